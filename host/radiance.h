// Radiance RGBE (.hdr) pictures, flat or run-length encoded per scanline.
#ifndef OLM_HOST_RADIANCE_H
#define OLM_HOST_RADIANCE_H

#include <cstdint>
#include <memory>
#include <string>

namespace olm {
namespace platform {
class Image;
}

// Pictures above this many pixels are refused: the header alone would
// otherwise make a few bytes claim tens of GiB of floats.
constexpr uint64_t kMaxRadiancePixels = uint64_t(1) << 27;

// An RGB float picture, first scanline at the top; null for a file that
// cannot be opened, a malformed or oversized resolution line, or too little
// memory. A file that ends early keeps the rows read, the rest black.
std::shared_ptr<platform::Image> read_radiance(const std::string& path);

// One RGBE pixel as floats: (c + 0.5) * 2^(e - 136), black when e = 0.
void rgbe_to_float(const uint8_t rgbe[4], float out[3]);

}  // namespace olm

#endif
