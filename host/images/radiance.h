// Radiance RGBE (.hdr) pictures, flat or run-length encoded per scanline.
#ifndef OLM_HOST_RADIANCE_H
#define OLM_HOST_RADIANCE_H

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "platform/image.h"

namespace olm {

// An RGB float picture, first scanline at the top; null for a file that
// cannot be opened, a malformed resolution line, a picture whose planes would
// take more than max_bytes (checked before anything is allocated), or too
// little memory. Scanlines are read as they come: a file that ends early
// keeps the rows read, the rest black.
std::shared_ptr<platform::Image> read_radiance(const std::string& path);
std::shared_ptr<platform::Image> read_radiance(std::FILE* file,
                                               size_t max_bytes = platform::kMaxFilePictureBytes);

// One RGBE pixel as floats: (c + 0.5) * 2^(e - 136), black when e = 0.
void rgbe_to_float(const uint8_t rgbe[4], float out[3]);

}  // namespace olm

#endif
