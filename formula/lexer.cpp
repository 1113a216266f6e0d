// Identifier, "pi" and number scanners.
#include "formula/lexer.h"

#include <clocale>
#include <cstdlib>
#include <locale.h>

namespace olm::formula {

bool scan_identifier(std::u32string_view line, size_t& pos, std::string& name) {
  size_t p = pos;
  if (p >= line.size() || !(is_letter(line[p]) || line[p] == '_')) return false;
  while (p < line.size() && is_name_char(line[p])) ++p;
  name.assign(line.begin() + static_cast<std::ptrdiff_t>(pos),
              line.begin() + static_cast<std::ptrdiff_t>(p));  // ASCII only
  pos = p;
  return true;
}

bool scan_pi(std::u32string_view line, size_t& pos) {
  if (line.substr(pos, 2) != U"pi") return false;
  // A longer name that begins with pi, such as pi2 or pi_x, is refused here and left whole for
  // scan_identifier.
  if (pos + 2 < line.size() && is_name_char(line[pos + 2])) return false;
  pos += 2;
  return true;
}

// Checks the grammar by hand and gives strtod_l just the accepted span, so forms that strtod_l
// alone would take, such as hex or inf, are not read: 0x10 yields 0 and leaves pos at the x.
bool scan_number(std::u32string_view line, size_t& pos, double& value) {
  size_t p = pos;
  auto digits = [&]() {
    const size_t start = p;
    while (p < line.size() && is_digit(line[p])) ++p;
    return p - start;
  };
  if (p < line.size() && (line[p] == '+' || line[p] == '-')) ++p;
  if (p < line.size() && line[p] == '.') {
    ++p;
    if (digits() == 0) return false;
  } else {
    if (digits() == 0) return false;
    if (p < line.size() && line[p] == '.') {
      ++p;
      // The count is ignored because digits after the point are optional here: 5. is a number,
      // while a lone point has failed above.
      digits();
    }
  }
  if (p < line.size() && (line[p] == 'e' || line[p] == 'E')) {
    ++p;
    if (p < line.size() && (line[p] == '+' || line[p] == '-')) ++p;
    // An e commits to an exponent: 2e fails as a whole, with pos unmoved, rather than yielding 2.
    if (digits() == 0) return false;
  }
  std::string text(line.begin() + static_cast<std::ptrdiff_t>(pos),
                   line.begin() + static_cast<std::ptrdiff_t>(p));
  // The decimal point is '.' whatever the process locale says.
  static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", nullptr);
  value = strtod_l(text.c_str(), nullptr, c_locale);
  pos = p;
  return true;
}

}  // namespace olm::formula
