// Tables with one row per value of a closed list (an enum class ending in
// `count`): each row names its kind, and a static_assert on
// one_row_per_kind holds the table to the list, so a new kind does not build
// until its row is written, and rows cannot drift out of order.
#ifndef OLM_PLATFORM_KIND_TABLE_H
#define OLM_PLATFORM_KIND_TABLE_H

#include <cstddef>

namespace olm {

// True when rows[i].kind is the i-th kind and every kind has its row.
template <class Row, std::size_t N>
constexpr bool one_row_per_kind(const Row (&rows)[N]) {
  using kind = decltype(rows[0].kind);
  if (N != static_cast<std::size_t>(kind::count)) return false;
  for (std::size_t i = 0; i < N; ++i)
    if (rows[i].kind != static_cast<kind>(i)) return false;
  return true;
}

}  // namespace olm

#endif
