// Paths and locale-independent number text.
#include "host/text/text.h"

#include <charconv>

namespace olm {

std::string directory_of(std::string_view path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return {};
  return std::string(path.substr(0, slash + 1));
}

std::string format_number(double x) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::general, 14);
  return std::string(buf, r.ptr);  // as printf would, in the "C" locale
}

}  // namespace olm
