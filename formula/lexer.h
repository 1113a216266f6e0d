// Tokens of formula texts. Each scanner looks at line[pos]; on success it
// advances pos past the token, on failure it leaves pos alone.
#ifndef OLM_FORMULA_LEXER_H
#define OLM_FORMULA_LEXER_H

#include <string>
#include <string_view>

namespace olm::formula {

inline bool is_blank(char32_t c) { return c == ' ' || c == '\t'; }
inline bool is_digit(char32_t c) { return c >= '0' && c <= '9'; }
inline bool is_letter(char32_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
inline bool is_name_char(char32_t c) { return is_letter(c) || is_digit(c) || c == '_'; }

// A letter or '_', then letters, digits and '_'.
bool scan_identifier(std::u32string_view line, size_t& pos, std::string& name);
// "pi" not followed by a name character.
bool scan_pi(std::u32string_view line, size_t& pos);
// [+-] (digits ['.' digits] | '.' digits) [(e|E) [+-] digits], to the nearest
// double.
bool scan_number(std::u32string_view line, size_t& pos, double& value);

}  // namespace olm::formula

#endif
