// libFuzzer target: any bytes through the PNG and JPEG loaders (told apart
// by their first bytes, as load_image does), read from memory with a cap of
// 32 MiB so that no input may allocate more than the fuzzer's memory limit.
// Built twice, once per seed corpus (OLM_FUZZ_FORMAT names it).
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "platform/image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  FILE* f = fmemopen(const_cast<uint8_t*>(data), size, "rb");
  if (!f) return 0;
  olm::platform::ImageResult r = olm::platform::load_image(f, OLM_FUZZ_FORMAT, size_t(32) << 20);
  std::fclose(f);
  // Either a picture or the reason, never both or neither.
  if (bool(r.image) == !r.error.empty()) __builtin_trap();
  if (r.image) {
    const olm::platform::Image& im = *r.image;
    double sum = 0;
    for (int p = 0; p < im.plane_count(); ++p)
      sum += im.get(p, im.width() - 1, im.height() - 1) + im.get(p, 0, 0);
    if (!(sum >= 0)) __builtin_trap();
  }
  return 0;
}
