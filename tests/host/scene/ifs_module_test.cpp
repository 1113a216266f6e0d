// Node objects, structures, map chains and the ifs table's functions, with a
// few small map kinds made for the tests.
#include "host/scene/ifs_module.h"

#include <gtest/gtest.h>

#include <string>

#include "host/scene/ifs_lua.h"
#include "host/scene/map_chain.h"
#include "lauxlib.h"
#include "lua.h"
#include "tests/support/test_host.h"

namespace olm {
namespace {

// x, y, z scaled by the parameter; further components pass behind.
class scale_map final : public ifs_formula {
 public:
  // Reads three components and writes three. With param_count at 1, the factor used in apply is
  // params[0].
  scale_map() : ifs_formula(3, 3) {}
  int param_count() const override { return 1; }
  bool prepare(const app_settings& settings) override {
    // Counted so that the update test can tell whether a parameter change reached prepare.
    ++prepared;
    return false;
  }
  bool apply(double* out, const double* in, point_state& ps) const override {
    for (int i = 0; i < 3; ++i) out[i] = in[i] * params[0];
    return true;
  }
  int prepared = 0;
};

// A source of the point (1, 2, 3).
class point_source final : public ifs {
 public:
  point_source() : ifs(0, 3, mode_source) {}
  bool apply(double* out, const double*, point_state& ps) const override {
    out[0] = 1, out[1] = 2, out[2] = 3;
    // A source starts a new point, so it states the length itself: {a, ifs.source()} called with
    // no arguments still returns three numbers.
    ps.length = 3;
    return true;
  }
};

// Reads four components: cannot follow a 3-component source.
class four_map final : public ifs {
 public:
  four_map() : ifs(4, 1) {}
  bool apply(double* out, const double* in, point_state&) const override {
    out[0] = in[0] + in[1] + in[2] + in[3];
    return true;
  }
};

// Appends one component each time: grows the vector.
class grow_map final : public ifs {
 public:
  // Reads nothing and writes one component, so nothing is used up and the vector gets longer:
  // after point_source the chain has 3 + 1 = 4.
  grow_map() : ifs(0, 1) {}
  bool apply(double* out, const double*, point_state&) const override {
    out[0] = 7;
    return true;
  }
};

// Counts its live objects.
class counted_map final : public ifs {
 public:
  // apply is not overridden, as the tests only create and collect these objects.
  counted_map() : ifs(3, 3) { ++alive; }
  ~counted_map() override { --alive; }
  static inline int alive = 0;
};

// The parameter count is checked before the map is allocated, so a refused call such as
// ifs.scale{1, 2} leaves no map to release.
int new_scale(lua_State* L) {
  check_param_count(L, 1);
  return push_formula_node(new scale_map, L);
}
// Lua wants a plain C function for each kind, so the class is a template argument. The result
// count of 1 is the node that push_node leaves on the stack.
template <class T>
int new_node(lua_State* L) {
  push_node(L, new T);
  return 1;
}

class IfsModule : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here also keeps the test body from running, so no test works with a host
    // that did not start.
    ASSERT_TRUE(h.started) << h.startup_error;
    lua_State* L = h.L();
    lua_getglobal(L, "ifs");
    const luaL_Reg kinds[] = {{"scale", new_scale},
                              {"source", new_node<point_source>},
                              {"four", new_node<four_map>},
                              {"grow", new_node<grow_map>},
                              {"counted", new_node<counted_map>},
                              {nullptr, nullptr}};
    for (const luaL_Reg* k = kinds; k->name; ++k) {
      lua_pushcfunction(L, k->func);
      // Pops the function again, which leaves the ifs table on top for the next round.
      lua_setfield(L, -2, k->name);
    }
    lua_pop(L, 1);
    // The tests count on these factors: a doubles and b triples, so a chain of both multiplies by
    // 6.
    ASSERT_EQ(h.run("a = ifs.scale{2} b = ifs.scale{3}"), "");
  }
  std::string eval(const std::string& expr) { return h.eval(expr); }
  // Gives null when the global is no node or a node of another kind. The pointer is borrowed: the
  // popped stack slot does not hold the object, the global does.
  ifs_struct* structure(const char* global) {
    lua_getglobal(h.L(), global);
    auto* s = dynamic_cast<ifs_struct*>(node_of_table(h.L(), -1));
    lua_pop(h.L(), 1);
    return s;
  }
  ifs_base* node(const char* global) {
    lua_getglobal(h.L(), global);
    ifs_base* n = node_of_table(h.L(), -1);
    lua_pop(h.L(), 1);
    return n;
  }
  // Each test gets a fresh fixture, and with it its own host, a and b.
  testing::TestHost h{""};
};

TEST_F(IfsModule, TablesBecomeStructures) {
  const struct {
    const char* table;
    node_kind kind;
    const char* members;  // a, b, s (itself)
  } cases[] = {
      {"{a, b, '+'}", node_kind::union_, "ab"},
      {"{a, b}", node_kind::compos, "ab"},
      {"{a, b, '?'}", node_kind::case_, "ab"},
      {"{a, b, ','}", node_kind::product, "ab"},
      {"{}", node_kind::compos, ""},
      {"{a, '', '+'}", node_kind::union_, "as"},
      {"{a, 'x', b}", node_kind::compos, "a"},
      {"{a, 5}", node_kind::compos, "a"},
      {"{a, b, '+junk'}", node_kind::union_, "ab"},
  };
  // The rows show that the first character of the string picks the kind ('+junk' is still a
  // union), that no string means a composition, and that an unknown string or a number ends the
  // list: {a, 'x', b} keeps only a.
  for (const auto& c : cases) {
    ASSERT_EQ(h.run(std::string("s = ifs(") + c.table + ")"), "") << c.table;
    ifs_struct* s = structure("s");
    ASSERT_NE(s, nullptr) << c.table;
    EXPECT_EQ(s->kind(), c.kind) << c.table;
    std::string members;
    // Members are compared by address and written as letters, so one string comparison covers
    // identity, number and order. A stranger becomes '?', which no row expects.
    for (ifs_base* m : s->members)
      members += m == node("a") ? 'a' : m == node("b") ? 'b' : m == s ? 's' : '?';
    EXPECT_EQ(members, c.members) << c.table;
  }
}

TEST_F(IfsModule, NestedTablesAndCheck) {
  ASSERT_EQ(h.run("s = ifs{{a, b, '+'}, a}"), "");
  ifs_struct* s = structure("s");
  // Fatal, since the next line indexes the list.
  ASSERT_EQ(s->members.size(), 2u);
  EXPECT_EQ(s->members[0]->kind(), node_kind::union_);
  // check only looks and does not convert: {} is refused here although ifs({}) would make a
  // structure of it.
  EXPECT_EQ(eval("ifs.check(a), ifs.check({}), ifs.check(1), ifs.check(), ifs.check(s)"),
            "true false false false true");
  // ifs(nil) returns no value at all; a returned nil would show as a second word in the result.
  EXPECT_EQ(eval("getmetatable(a) == ifs, ifs(nil)"), "true");
}

TEST_F(IfsModule, ErrorTexts) {
  const struct {
    const char* code;
    const char* error;
  } cases[] = {
      {"ifs()", "number of arguments"},
      {"ifs(a, b)", "number of arguments"},
      {"ifs(5)", "invalid argument"},
      {"ifs.scale{1, 2}", "number of arguments"},
      {"ifs.scale(2)", "number of arguments"},
      {"ifs.scale(300)", "Invalid argument"},
      {"ifs.scale('x')", "Invalid argument"},
      {"ifs.to_function()", "number of arguments"},
      {"ifs.to_function{a, b, '+'}", "type error"},
      {"local s = ifs{a, ''} ifs.to_function(s)", "type error"},
      {"ifs.to_function(a)(1, 2)", "number of arguments"},
      {"ifs.eq(a)", "expected 2 arguments"},
      {"ifs.eq(a, b)", "invalid 1st argument"},
      {"ifs.eq({}, 1)", "invalid 2nd argument"},
      {"ifs.update(a, 5)", "table expected, got number"},
      {"ifs(setmetatable({['&'] = getmetatable(a) and a['&']}, {}))", "invalid argument"},
  };
  // A script that runs without error gives an empty string, in which no expected text is found, so
  // a missing error fails too. The search is case-sensitive: 'Invalid argument' and 'invalid
  // argument' are different messages.
  for (const auto& c : cases) {
    const std::string err = h.run(c.code);
    EXPECT_NE(err.find(c.error), std::string::npos) << c.code << " gave: " << err;
  }
}

// io.stdout is a genuine userdata, so a test of the Lua type alone would take a file handle for a
// node.
TEST_F(IfsModule, ForgedNodeUserdataIsNotANode) {
  // A table whose "&" is some other userdata is no node object.
  ASSERT_EQ(h.run("t = {['&'] = io.stdout}"), "");
  lua_getglobal(h.L(), "t");
  EXPECT_EQ(node_of_table(h.L(), -1), nullptr);
  lua_pop(h.L(), 1);
}

TEST_F(IfsModule, ToFunctionEvaluatesChains) {
  const struct {
    const char* code;
    const char* results;
  } cases[] = {
      {"ifs.to_function(a)(1, 2, 3)", "2 4 6"},
      {"ifs.to_function(a)(1, 2, 3, 4, 5)", "2 4 6 4 5"},  // extra numbers pass behind
      {"ifs.to_function({a, b})(1, 1, 1)", "6 6 6"},
      {"ifs.to_function({a, ifs.source()})()", "2 4 6"},  // source applied first
      {"ifs.to_function({})(1, 'x', 3)", "1 0 3"},        // non-numbers count as 0
      {"ifs.to_function({ifs.four(), ifs.source()})", ""},  // 3 components, 4 needed
      {"ifs.to_function({a, b, a})(1, 0, 0, 9)", "12 0 0 9"},
  };
  // Members apply from last to first. Only the source row can show this, as scalings commute: with
  // a applied first the answer would be 1 2 3. In the last row 1 · 2 · 3 · 2 = 12, and the 9
  // passes by.
  for (const auto& c : cases) EXPECT_EQ(eval(c.code), c.results) << c.code;
}

TEST_F(IfsModule, EvalKeepsItsMapsAliveAfterCollection) {
  // No variable names the table or its two maps, so after the collection only f can keep them
  // alive.
  ASSERT_EQ(h.run("f = ifs.to_function{ifs.scale{5}, ifs.scale{2}} collectgarbage()"), "");
  EXPECT_EQ(eval("f(1, 2, 3)"), "10 20 30");
}

TEST_F(IfsModule, ChainsNeverOverrunTheirBuffers) {
  // 300 arguments: refused at the call.
  EXPECT_NE(h.run("local f = ifs.to_function(a) f(unpack((function() local t = {} for i = 1, "
                  "300 do t[i] = i end return t end)()))")
                .find("number of arguments"),
            std::string::npos);
  // A chain that grows its vector past the buffers fails the point instead.
  ASSERT_EQ(h.run("local t = {} for i = 1, 300 do t[i] = ifs.grow() end g = ifs.to_function(t)"),
            "");
  // Starting from 3 numbers, 300 growing maps would need 303 components. Building the function
  // succeeded; it is the call that ends without values.
  EXPECT_EQ(eval("g(1, 2, 3)"), "");
}

TEST_F(IfsModule, UpdateChangesParametersAndPrepares) {
  auto* m = dynamic_cast<scale_map*>(node("a"));
  ASSERT_NE(m, nullptr);
  // Only differences from here are tested, as creating the map may already have called prepare.
  const int before = m->prepared;
  ASSERT_EQ(h.run("ifs.update(a, {2})"), "");  // unchanged: no prepare
  EXPECT_EQ(m->prepared, before);
  ASSERT_EQ(h.run("a:update{4}"), "");  // method syntax through __index
  EXPECT_EQ(m->prepared, before + 1);
  EXPECT_EQ(m->params[0], 4);
  ASSERT_EQ(h.run("a:update{0/0}"), "");
  ASSERT_EQ(h.run("a:update{0/0}"), "");  // NaN always counts as a change
  EXPECT_EQ(m->prepared, before + 3);
  // 'x' is skipped and 9 lies beyond the single parameter, so nothing is assigned and the NaN from
  // before is not counted again.
  ASSERT_EQ(h.run("a:update{'x', 9}"), "");  // non-numbers and extras ignored
  EXPECT_EQ(m->prepared, before + 3);
  EXPECT_EQ(eval("ifs.update({a, b}, {1})"), "");  // structures: nothing
}

TEST_F(IfsModule, EqReplacesTheMembers) {
  ASSERT_EQ(h.run("s = ifs{a, b, '+'} r = ifs.eq(s, b)"), "");
  ifs_struct* s = structure("s");
  EXPECT_EQ(s->kind(), node_kind::union_);
  ASSERT_EQ(s->members.size(), 1u);
  EXPECT_EQ(s->members[0], node("b"));
  // The Lua table is rewritten along with the member list: the old b and '+' at 2 and 3 are gone,
  // though the structure remains a union. eq returns its second argument.
  EXPECT_EQ(eval("s[1] == b, s[2], s[3], r == b"), "true nil nil true");
}

// A table whose conversion fails on a later element is already a node: it
// kept null members for the elements not reached, and using it crashed.
TEST_F(IfsModule, AFailedConversionLeavesNoHoles) {
  // t fails on its own second element, u inside a nested table, so both levels of the conversion
  // are covered.
  ASSERT_EQ(h.run("t = {a, true, b} ok = pcall(ifs, t) u = {a, {b, false}, '+'} pcall(ifs, u)"), "");
  EXPECT_EQ(eval("ok"), "false");
  for (const char* name : {"t", "u"}) {
    ifs_struct* s = structure(name);
    ASSERT_NE(s, nullptr) << name;
    for (ifs_base* m : s->members) EXPECT_NE(m, nullptr) << name;
  }
  // The factor 2 of a does not show: after the failure t acts like an empty structure, which
  // passes its input through.
  EXPECT_EQ(eval("ifs.to_function(t)(1, 2, 3)"), "1 2 3");
}

// A member lives as long as its structure names it, whatever the script
// does to the table itself: the collector freed it while the list still
// pointed at it.
TEST_F(IfsModule, MembersOutliveEditsOfTheTable) {
  ASSERT_EQ(h.run("c = ifs{ifs.counted(), b} c[1] = nil collectgarbage('collect')"), "");
  // The exact count works because no other test creates counted maps.
  EXPECT_EQ(counted_map::alive, 1);
  ASSERT_EQ(structure("c")->members.size(), 2u);
  // Here u is also made a member of itself, which sets up the cycle for the last check.
  ASSERT_EQ(h.run("u = ifs{} ifs.eq(u, {ifs.counted(), u, '+'}) u[1] = nil collectgarbage('collect')"), "");
  EXPECT_EQ(counted_map::alive, 2);
  // Structures that name themselves are still collected whole.
  ASSERT_EQ(h.run("c, u = nil, nil collectgarbage('collect')"), "");
  // A plain reference count would never drop to zero for u, which holds itself; its counted map
  // must go all the same.
  EXPECT_EQ(counted_map::alive, 0);
}

TEST_F(IfsModule, ParamsFromCountsAndTables) {
  // A bare number is a count of parameters, not a value, so ifs.scale(1) starts with 0 just like
  // ifs.scale(). Values come from a table, where the string '7' is converted.
  ASSERT_EQ(h.run("z = ifs.scale() n = ifs.scale(1) t = ifs.scale{'7'}"), "");
  EXPECT_EQ(dynamic_cast<scale_map*>(node("z"))->params, std::vector<double>{0});
  EXPECT_EQ(dynamic_cast<scale_map*>(node("n"))->params, std::vector<double>{0});
  EXPECT_EQ(dynamic_cast<scale_map*>(node("t"))->params, std::vector<double>{7});
}

// Unlike in a Lua table, maps[0] is applied first here. The source needs no input, so in_dim is 0,
// and the growing map brings its 3 components to 4. In the second chain four_map finds only 3, and
// the failed validate also empties the list.
TEST(MapChain, ValidateDimensions) {
  map_chain c;
  c.maps.emplace_back(ref_ptr<ifs>::adopt(new point_source));
  c.maps.emplace_back(ref_ptr<ifs>::adopt(new grow_map));
  ASSERT_TRUE(c.validate());
  EXPECT_EQ(c.in_dim, 0);
  EXPECT_EQ(c.out_dim, 4);
  EXPECT_TRUE(c.restart);
  map_chain bad;
  bad.maps.emplace_back(ref_ptr<ifs>::adopt(new point_source));
  bad.maps.emplace_back(ref_ptr<ifs>::adopt(new four_map));
  EXPECT_FALSE(bad.validate());
  EXPECT_TRUE(bad.maps.empty());
}

}  // namespace
}  // namespace olm
