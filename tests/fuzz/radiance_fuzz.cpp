// libFuzzer target: any bytes through the Radiance reader, from memory, with
// a cap of 32 MiB of floats.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "host/images/radiance.h"
#include "platform/image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  FILE* f = fmemopen(const_cast<uint8_t*>(data), size, "rb");
  if (!f) return 0;
  auto image = olm::read_radiance(f, size_t(32) << 20);
  std::fclose(f);
  if (image) {
    const int w = image->width(), h = image->height();
    float sum = 0;
    for (int c = 0; c < 3; ++c) sum += float(image->get(c, w - 1, 0) + image->get(c, 0, h - 1));
    if (!(sum >= 0)) __builtin_trap();  // RGBE is never negative or NaN
  }
  return 0;
}
