// The transforms against golden tables from an independent model
// (xd_reference.py, written from the formulas alone).
//
// One case per line, 21 fields separated by single spaces; '#' starts a
// comment line:
//   n a b c x y z seed branch mode latch X Y Z E1 E2 E3
//   seed_after branch_after mode_after latch_after
// Doubles are hexadecimal floats or nan, inf, -inf; seed is the thread's
// rand15 state before the call and seed_after after it, which checks the
// number of draws; branch, mode and latch are the object's state fields.
// XD213's lines carry two more fields, last_w before and after the call.
// A comment "# sensitive case: ... by N ulps" before a case says that one
// ulp in an input moves an output by N: that case is compared within N times
// the usual tolerance.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "host/lua/rand15.h"
#include "xd/ifs_xd.h"
#include "xd/xd_213_257.h"

namespace olm {
namespace {

struct golden_case {
  int line = 0;
  int n = 0;
  double abc[3], in[3], want[6];
  uint32_t seed = 0, seed_after = 0;
  int64_t st[3], st_after[3];
  uint64_t sensitivity = 1;
  bool has_last_w = false;
  double last_w = 0, last_w_after = 0;
};

std::string golden_path(const std::string& name) {
  const char* dir = std::getenv("OLM_SOURCE_DIR");
  return std::string(dir ? dir : OLM_XD_SOURCE_DIR) + "/tests/xd/golden/" + name;
}

double parse_double(const std::string& s, bool& ok) {
  char* end = nullptr;
  const double v = std::strtod(s.c_str(), &end);
  ok = ok && end && *end == '\0' && !s.empty();
  return v;
}

int64_t parse_int(const std::string& s, bool& ok) {
  char* end = nullptr;
  const long long v = std::strtoll(s.c_str(), &end, 10);
  ok = ok && end && *end == '\0' && !s.empty();
  return v;
}

// The cases of a table; a malformed line fails the test that reads it.
std::vector<golden_case> read_table(const std::string& name) {
  std::vector<golden_case> cases;
  std::ifstream f(golden_path(name));
  EXPECT_TRUE(f.good()) << "cannot open " << golden_path(name);
  std::string text;
  int line = 0;
  uint64_t sensitivity = 1;
  while (std::getline(f, text)) {
    ++line;
    if (text.rfind("# sensitive case:", 0) == 0) {
      unsigned long long n = 0;
      const size_t by = text.rfind(" by ");
      if (by != std::string::npos && std::sscanf(text.c_str() + by, " by %llu ulps", &n) == 1 && n > 1)
        sensitivity = n;
      continue;
    }
    if (text.empty() || text[0] == '#') continue;
    std::istringstream fields(text);
    std::vector<std::string> v;
    for (std::string w; fields >> w;) v.push_back(w);
    const bool fed_back = v.size() == 23 && v[0] == "213";
    if (v.size() != 21 && !fed_back) {
      ADD_FAILURE() << name << ":" << line << ": " << v.size() << " fields";
      continue;
    }
    golden_case c;
    bool ok = true;
    c.line = line;
    c.sensitivity = sensitivity;
    sensitivity = 1;
    c.n = static_cast<int>(parse_int(v[0], ok));
    for (int i = 0; i < 3; ++i) c.abc[i] = parse_double(v[1 + i], ok);
    for (int i = 0; i < 3; ++i) c.in[i] = parse_double(v[4 + i], ok);
    c.seed = static_cast<uint32_t>(parse_int(v[7], ok));
    for (int i = 0; i < 3; ++i) c.st[i] = parse_int(v[8 + i], ok);
    for (int i = 0; i < 6; ++i) c.want[i] = parse_double(v[11 + i], ok);
    c.seed_after = static_cast<uint32_t>(parse_int(v[17], ok));
    for (int i = 0; i < 3; ++i) c.st_after[i] = parse_int(v[18 + i], ok);
    if (fed_back) {
      c.has_last_w = true;
      c.last_w = parse_double(v[21], ok);
      c.last_w_after = parse_double(v[22], ok);
    }
    if (!ok) {
      ADD_FAILURE() << name << ":" << line << ": unreadable field";
      continue;
    }
    cases.push_back(c);
  }
  return cases;
}

// Distance in units in the last place between two finite doubles.
uint64_t ulps_apart(double a, double b) {
  auto key = [](double v) {
    int64_t i;
    std::memcpy(&i, &v, sizeof i);
    return i < 0 ? INT64_MIN - i : i;  // monotonic over all finite doubles
  };
  const int64_t ka = key(a), kb = key(b);
  return ka > kb ? static_cast<uint64_t>(ka) - static_cast<uint64_t>(kb)
                 : static_cast<uint64_t>(kb) - static_cast<uint64_t>(ka);
}

// The two sides may round a sum or product in another order.
constexpr uint64_t kMaxUlps = 4;

bool same_value(double got, double want, uint64_t sensitivity) {
  if (std::isnan(want) || std::isnan(got)) return std::isnan(want) && std::isnan(got);
  if (std::isinf(want) || std::isinf(got)) return got == want;
  if (got == want) return true;  // 0 and -0 too
  return ulps_apart(got, want) <= kMaxUlps * sensitivity;
}

std::string hex(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%a", v);
  return buf;
}

// Runs one case; an empty string when it matches.
std::string run_case(const golden_case& c) {
  std::unique_ptr<xd_ctx> t = ifs_xd::create_xd(c.n);
  if (!t) return "no member " + std::to_string(c.n);
  t->set_params(c.abc[0], c.abc[1], c.abc[2]);
  t->state.branch.store(static_cast<int32_t>(c.st[0]));
  t->state.mode.store(static_cast<int32_t>(c.st[1]));
  t->state.latch.store(static_cast<uint8_t>(c.st[2]));
  XD213* fed = dynamic_cast<XD213*>(t.get());
  if (fed) fed->fed.last_w.store(c.has_last_w ? c.last_w : 0);
  set_rand15_state(c.seed);
  double out[6];
  t->apply(out, c.in);
  const uint32_t seed_after = rand15_state();
  std::ostringstream diff;
  static const char* names[6] = {"X", "Y", "Z", "E1", "E2", "E3"};
  for (int i = 0; i < 6; ++i)
    if (!same_value(out[i], c.want[i], c.sensitivity))
      diff << " " << names[i] << " " << hex(out[i]) << " want " << hex(c.want[i]);
  if (seed_after != c.seed_after) diff << " seed " << seed_after << " want " << c.seed_after;
  const int64_t st[3] = {t->state.branch.load(), t->state.mode.load(), t->state.latch.load()};
  static const char* st_names[3] = {"branch", "mode", "latch"};
  for (int i = 0; i < 3; ++i)
    if (st[i] != c.st_after[i]) diff << " " << st_names[i] << " " << st[i] << " want " << c.st_after[i];
  if (fed && c.has_last_w && !same_value(fed->fed.last_w.load(), c.last_w_after, c.sensitivity))
    diff << " last_w " << hex(fed->fed.last_w.load()) << " want " << hex(c.last_w_after);
  return diff.str();
}

// Cases where the model and the members part on purpose: the table keeps
// its value and the member keeps its own. A rule names the table, the
// member and the branch the case ends in, and says why.
struct known_difference {
  const char* table;
  int n;
  int64_t branch_after;
  const char* reason;
};
constexpr std::array<known_difference, 1> kKnownDifferences{{
    // A second draw of exactly 1 gives XD292 a fifth branch index, whose
    // point the formulas leave open. The model keeps (x, y, z) before the
    // final shift, so its Y and Z move by -p/2 and -q/2; the member keeps the
    // point where it was, as cases 2 and 3 do without their shift of x.
    {"xd_213_304.txt", 292, 4, "XD292 fifth branch: the point stays"},
}};

bool known(const std::string& table, const golden_case& c) {
  for (const known_difference& k : kKnownDifferences)
    if (table == k.table && c.n == k.n && c.st_after[0] == k.branch_after) return true;
  return false;
}

void check_table(const std::string& name, int first, int last) {
  const std::vector<golden_case> cases = read_table(name);
  std::set<int> seen;
  for (const golden_case& c : cases) {
    seen.insert(c.n);
    const std::string diff = run_case(c);
    if (known(name, c)) {
      EXPECT_NE(diff, "") << name << ":" << c.line << " is listed as different but matches";
      continue;
    }
    EXPECT_EQ(diff, "") << name << ":" << c.line << " XD" << c.n << " abc " << c.abc[0] << " "
                        << c.abc[1] << " " << c.abc[2] << " at " << c.in[0] << " " << c.in[1] << " "
                        << c.in[2] << " seed " << c.seed;
  }
  // Every member of the range has cases.
  for (int n : xd_numbers()) {
    if (n >= first && n <= last) {
      EXPECT_TRUE(seen.count(n)) << name << " has no case of XD" << n;
    }
  }
}

TEST(XdGolden, Members0To55) { check_table("xd_0_55.txt", 0, 55); }

TEST(XdGolden, Members56To90) { check_table("xd_56_90.txt", 56, 90); }

TEST(XdGolden, Members105To156) { check_table("xd_105_156.txt", 105, 156); }

TEST(XdGolden, Members165To212) { check_table("xd_165_212.txt", 165, 212); }

TEST(XdGolden, Members213To304) { check_table("xd_213_304.txt", 213, 304); }

TEST(XdGolden, WorkedExamples) {
  const std::vector<golden_case> cases = read_table("worked_examples.txt");
  ASSERT_FALSE(cases.empty());
  for (const golden_case& c : cases) EXPECT_EQ(run_case(c), "") << "worked_examples.txt:" << c.line;
}

}  // namespace
}  // namespace olm
