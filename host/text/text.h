// Text helpers. Narrow strings are UTF-8 everywhere and paths use '/'.
#ifndef OLM_HOST_TEXT_H
#define OLM_HOST_TEXT_H

#include <string>
#include <string_view>

namespace olm {

// The part of a path up to and including its last '/'; empty when none.
std::string directory_of(std::string_view path);

// A number as "%.14g" would print it in the "C" locale, whatever the locale.
std::string format_number(double x);

}  // namespace olm

#endif
