// The Lua binding of formula texts and the formula map node.
#include "formula/formula_module.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "formula/limits.h"
#include "host/scene/ifs_lua.h"
#include "host/scene/ifs_module.h"
#include "lauxlib.h"
#include "lua.h"
#include "platform/lua_boundary.h"
#include "platform/relaxed.h"

namespace olm {
namespace formula {
namespace {

const char kFormulaMeta[] = "ifs_formula";

// The userdata behind a formula object.
struct formula_handle {
  formula_def* def;
  std::shared_ptr<parser> owner;
};

// UTF-8 to code points; a byte that starts no valid sequence stands for itself.
std::u32string decode_utf8(const char* s, size_t n) {
  std::u32string out;
  out.reserve(n);
  for (size_t i = 0; i < n;) {
    const auto b = static_cast<unsigned char>(s[i]);
    int len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    char32_t c = len == 1 ? b : len == 2 ? b & 0x1f : len == 3 ? b & 0x0f : b & 0x07;
    for (int k = 1; k < len; ++k) {
      if (i + k >= n || (static_cast<unsigned char>(s[i + k]) & 0xc0) != 0x80) {
        len = 0;
        break;
      }
      c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3f);
    }
    if (len == 0) {
      out.push_back(b);
      ++i;
    } else {
      out.push_back(c);
      i += static_cast<size_t>(len);
    }
  }
  return out;
}

// The formula object at index, or null for anything else.
formula_handle* to_handle(lua_State* L, int index) {
  if (lua_type(L, index) != LUA_TUSERDATA || !lua_getmetatable(L, index)) return nullptr;
  luaL_getmetatable(L, kFormulaMeta);
  const bool ours = lua_rawequal(L, -1, -2);
  lua_pop(L, 2);
  return ours ? static_cast<formula_handle*>(lua_touserdata(L, index)) : nullptr;
}

// Copies the few doubles of a point. The empty asm keeps the compiler from
// turning the loop into a library call, which costs more than such a copy and
// was a tenth of a formula map's time.
void copy_few(double* dst, const double* src, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    dst[i] = src[i];
    asm volatile("");
  }
}

int formula_new(lua_State* L) {
  const int t = lua_type(L, 1);
  if (t != LUA_TSTRING && t != LUA_TNUMBER) return 0;
  size_t len = 0;
  const char* text = lua_tolstring(L, 1, &len);  // a number becomes its text
  // A text may need more memory than there is: one more way for it to fail,
  // reported as a parse error is. Nothing in here calls Lua.
  std::shared_ptr<parser> owner;
  bool parsed = false;
  try {
    owner = std::make_shared<parser>();
    parsed = owner->parse(decode_utf8(text, len));
  } catch (const std::bad_alloc&) {
    owner.reset();  // gives the memory back before Lua needs some
  }
  if (!parsed) {
    lua_settop(L, 0);
    lua_pushstring(L, owner ? owner->error_text().c_str() : "not enough memory");
    return 1;
  }
  lua_newtable(L);
  const int table = lua_gettop(L);
  for (formula_def* d : owner->ordered()) {
    auto* h = static_cast<formula_handle*>(lua_newuserdata(L, sizeof(formula_handle)));
    new (h) formula_handle{d, owner};
    luaL_getmetatable(L, kFormulaMeta);
    lua_setmetatable(L, -2);
    lua_pushvalue(L, -1);
    lua_setfield(L, table, d->name.c_str());
    lua_rawseti(L, table, static_cast<int>(d->position) + 1);
  }
  return 1;
}

int formula_gc(lua_State* L) {
  if (formula_handle* h = to_handle(L, 1)) h->~formula_handle();
  return 0;
}

int formula_dim(lua_State* L) {
  formula_handle* h = to_handle(L, 1);
  if (!h) return 0;
  lua_pushinteger(L, h->def->argument_count);
  lua_pushinteger(L, static_cast<lua_Integer>(h->def->outputs.size()));
  return 2;
}

int formula_args(lua_State* L) {
  formula_handle* h = to_handle(L, 1);
  if (!h) return 0;
  lua_newtable(L);
  for (size_t i = 0; i < h->def->arguments.size(); ++i) {
    lua_pushstring(L, h->def->arguments[i]->name.c_str());
    lua_rawseti(L, -2, static_cast<int>(i) + 1);
  }
  return 1;
}

int formula_call(lua_State* L) {
  formula_handle* h = to_handle(L, 1);
  if (!h) return 0;
  formula_def* def = h->def;
  auto* node = new ifs_compiler(h->owner, def);
  lua_remove(L, 1);
  push_formula_node(node, L);  // the Lua object owns the node from here
  const size_t n_args = def->argument_count, n_out = def->outputs.size();
  // Arguments and outputs share the evaluation frame.
  const size_t n_params = node->params_copy().size();
  if (n_params > n_args || n_args + n_out > kFrameSize)
    return luaL_error(L, "invalid dimension");
  if (!def->compile()) return 0;
  node->in_dim = static_cast<int32_t>(n_args - n_params);
  node->out_dim = static_cast<int32_t>(def->output_count);
  return 1;
}

}  // namespace

ifs_compiler::ifs_compiler(std::shared_ptr<parser> p, formula_def* def)
    : ifs_formula(static_cast<int32_t>(def->argument_count),
                  static_cast<int32_t>(def->outputs.size())),
      definition(def),
      owner(std::move(p)) {}

bool ifs_compiler::prepare(const app_settings&) {
  publish_params(committed);
  return true;
}

bool ifs_compiler::apply(double* out, const double* in, point_state&) const {
  double frame[kFrameSize];
  const size_t n_in = static_cast<size_t>(in_dim);
  const size_t n_args = definition->argument_count;
  copy_few(frame, in, n_in);
  const size_t n_params = std::min(committed.size(), n_args - n_in);
  load_relaxed(frame + n_in, committed.data(), n_params);
  for (size_t i = n_in + n_params; i < n_args; ++i) {
    frame[i] = 0;
    asm volatile("");
  }
  if (definition->value_code)
    definition->value_code(frame);  // no domain checks: NaN or infinities pass on
  else if (!definition->evaluate(frame))
    return false;
  copy_few(out, frame + n_args, static_cast<size_t>(out_dim));
  return true;
}

void open_formula(lua_State* L) {
  luaL_newmetatable(L, kFormulaMeta);
  const luaL_Reg methods[] = {{"dim", formula_dim}, {"args", formula_args}, {nullptr, nullptr}};
  lua_newtable(L);
  luaL_register(L, nullptr, methods);
  lua_pushvalue(L, -1);
  lua_setfield(L, -3, "__index");
  lua_setfield(L, -2, "__metatable");
  lua_pushcfunction(L, guarded<formula_call>);  // compiling may run out of memory
  lua_setfield(L, -2, "__call");
  lua_pushcfunction(L, formula_gc);
  lua_setfield(L, -2, "__gc");
  lua_pop(L, 1);
  lua_pushcfunction(L, formula_new);
  lua_setfield(L, -2, "formula");
}

}  // namespace formula

void register_formula() { set_ifs_opener(ifs_opener_slot::formula, formula::open_formula); }

}  // namespace olm
