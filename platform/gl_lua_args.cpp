// Arguments of the gl and glu modules: the enumeration names they take.
//
// Only the names that the modules' own functions can use are listed: a name
// that no function of ours takes is more likely a typing error than a need.
#include "platform/gl_lua_args.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <cmath>
#include <string>
#include <unordered_map>

namespace olm::platform {
namespace {

// Translates between GL enumeration names and their values for the script bindings. Two constant
// tables hold the pairs: errors, which are also searched from value to name, and everything else.
// Both feed one hash index, built at the first lookup, that serves name to value. check_gl_enum
// splits a Lua string at its commas, looks up each piece there and ORs the results, while numbers
// bypass the tables.
struct NamedEnum {
  const char* name;
  std::uint32_t value;
};

// Builds the string and the constant from one word, so they cannot drift apart: DEPTH_TEST gives
// {"DEPTH_TEST", GL_DEPTH_TEST}.
#define OLM_GL_ENUM(name) {#name, GL_##name}

// Kept apart from the other names because values repeat across GL: NO_ERROR, POINTS and ZERO are
// all 0, so a search by value is only meaningful within the errors.
const NamedEnum kErrors[] = {
    OLM_GL_ENUM(NO_ERROR),          OLM_GL_ENUM(INVALID_ENUM),   OLM_GL_ENUM(INVALID_VALUE),
    OLM_GL_ENUM(INVALID_OPERATION), OLM_GL_ENUM(STACK_OVERFLOW), OLM_GL_ENUM(STACK_UNDERFLOW),
    OLM_GL_ENUM(OUT_OF_MEMORY),     OLM_GL_ENUM(INVALID_FRAMEBUFFER_OPERATION),
};

// The groups are for the reader only. Any listed name is accepted by any function that takes an
// enumeration, and GL itself rejects one that does not suit the call.
const NamedEnum kEnums[] = {
    // Begin
    OLM_GL_ENUM(POINTS), OLM_GL_ENUM(LINES), OLM_GL_ENUM(LINE_LOOP), OLM_GL_ENUM(LINE_STRIP),
    OLM_GL_ENUM(TRIANGLES), OLM_GL_ENUM(TRIANGLE_STRIP), OLM_GL_ENUM(TRIANGLE_FAN), OLM_GL_ENUM(QUADS),
    OLM_GL_ENUM(QUAD_STRIP), OLM_GL_ENUM(POLYGON),
    // Clear and PushAttrib masks
    OLM_GL_ENUM(COLOR_BUFFER_BIT), OLM_GL_ENUM(DEPTH_BUFFER_BIT), OLM_GL_ENUM(STENCIL_BUFFER_BIT),
    OLM_GL_ENUM(ACCUM_BUFFER_BIT), OLM_GL_ENUM(CURRENT_BIT), OLM_GL_ENUM(POINT_BIT), OLM_GL_ENUM(LINE_BIT),
    OLM_GL_ENUM(POLYGON_BIT), OLM_GL_ENUM(LIGHTING_BIT), OLM_GL_ENUM(ENABLE_BIT), OLM_GL_ENUM(TRANSFORM_BIT),
    OLM_GL_ENUM(VIEWPORT_BIT), OLM_GL_ENUM(HINT_BIT), OLM_GL_ENUM(ALL_ATTRIB_BITS),
    // MatrixMode
    OLM_GL_ENUM(MODELVIEW), OLM_GL_ENUM(PROJECTION), OLM_GL_ENUM(TEXTURE),
    // Enable, Disable, IsEnabled
    OLM_GL_ENUM(DEPTH_TEST), OLM_GL_ENUM(LIGHTING), OLM_GL_ENUM(COLOR_MATERIAL), OLM_GL_ENUM(BLEND),
    OLM_GL_ENUM(CULL_FACE), OLM_GL_ENUM(NORMALIZE), OLM_GL_ENUM(RESCALE_NORMAL), OLM_GL_ENUM(POINT_SMOOTH),
    OLM_GL_ENUM(LINE_SMOOTH), OLM_GL_ENUM(POLYGON_SMOOTH), OLM_GL_ENUM(LIGHT0), OLM_GL_ENUM(LIGHT1),
    OLM_GL_ENUM(LIGHT2), OLM_GL_ENUM(LIGHT3), OLM_GL_ENUM(LIGHT4), OLM_GL_ENUM(LIGHT5), OLM_GL_ENUM(LIGHT6),
    OLM_GL_ENUM(LIGHT7),
    // BlendFunc
    OLM_GL_ENUM(ZERO), OLM_GL_ENUM(ONE), OLM_GL_ENUM(SRC_COLOR), OLM_GL_ENUM(ONE_MINUS_SRC_COLOR),
    OLM_GL_ENUM(SRC_ALPHA), OLM_GL_ENUM(ONE_MINUS_SRC_ALPHA), OLM_GL_ENUM(DST_ALPHA),
    OLM_GL_ENUM(ONE_MINUS_DST_ALPHA), OLM_GL_ENUM(DST_COLOR), OLM_GL_ENUM(ONE_MINUS_DST_COLOR),
    OLM_GL_ENUM(SRC_ALPHA_SATURATE),
    // DepthFunc
    OLM_GL_ENUM(NEVER), OLM_GL_ENUM(LESS), OLM_GL_ENUM(EQUAL), OLM_GL_ENUM(LEQUAL), OLM_GL_ENUM(GREATER),
    OLM_GL_ENUM(NOTEQUAL), OLM_GL_ENUM(GEQUAL), OLM_GL_ENUM(ALWAYS),
    // ShadeModel, PolygonMode, CullFace, FrontFace, ColorMaterial
    OLM_GL_ENUM(FLAT), OLM_GL_ENUM(SMOOTH), OLM_GL_ENUM(FRONT), OLM_GL_ENUM(BACK), OLM_GL_ENUM(FRONT_AND_BACK),
    OLM_GL_ENUM(POINT), OLM_GL_ENUM(LINE), OLM_GL_ENUM(FILL), OLM_GL_ENUM(CW), OLM_GL_ENUM(CCW),
    // Light, Material, LightModel
    OLM_GL_ENUM(AMBIENT), OLM_GL_ENUM(DIFFUSE), OLM_GL_ENUM(SPECULAR), OLM_GL_ENUM(POSITION),
    OLM_GL_ENUM(SPOT_DIRECTION), OLM_GL_ENUM(SPOT_EXPONENT), OLM_GL_ENUM(SPOT_CUTOFF),
    OLM_GL_ENUM(CONSTANT_ATTENUATION), OLM_GL_ENUM(LINEAR_ATTENUATION), OLM_GL_ENUM(QUADRATIC_ATTENUATION),
    OLM_GL_ENUM(EMISSION), OLM_GL_ENUM(SHININESS), OLM_GL_ENUM(AMBIENT_AND_DIFFUSE),
    OLM_GL_ENUM(LIGHT_MODEL_AMBIENT), OLM_GL_ENUM(LIGHT_MODEL_LOCAL_VIEWER), OLM_GL_ENUM(LIGHT_MODEL_TWO_SIDE),
    // Hint
    OLM_GL_ENUM(PERSPECTIVE_CORRECTION_HINT), OLM_GL_ENUM(POINT_SMOOTH_HINT), OLM_GL_ENUM(LINE_SMOOTH_HINT),
    OLM_GL_ENUM(POLYGON_SMOOTH_HINT), OLM_GL_ENUM(FASTEST), OLM_GL_ENUM(NICEST), OLM_GL_ENUM(DONT_CARE),
    // GetString
    OLM_GL_ENUM(VENDOR), OLM_GL_ENUM(RENDERER), OLM_GL_ENUM(VERSION), OLM_GL_ENUM(EXTENSIONS),
};

#undef OLM_GL_ENUM

// The static's initialiser runs once, even with several threads calling. The map is never deleted,
// so it stays usable during program exit, and its keys can be views because the names are string
// literals.
const std::unordered_map<std::string_view, std::uint32_t>& enum_index() {
  static const auto* index = [] {
    auto* map = new std::unordered_map<std::string_view, std::uint32_t>;
    for (const auto& e : kEnums) map->emplace(e.name, e.value);
    // Error names are indexed too, so that a name from gl.GetError can be passed to
    // glu.ErrorString.
    for (const auto& e : kErrors) map->emplace(e.name, e.value);
    return map;
  }();
  return *index;
}

// Other white space, such as a newline, stays part of the name and makes it unknown.
bool is_blank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

// The match is exact and case-sensitive: "LINES" is found, "lines" and "GL_LINES" are not.
std::optional<std::uint32_t> gl_enum_value(std::string_view name) {
  const auto& index = enum_index();
  auto it = index.find(name);
  if (it == index.end()) return std::nullopt;
  return it->second;
}

// The result points at a string literal, so the caller may keep it and must not free it.
const char* gl_error_name(std::uint32_t code) {
  for (const auto& e : kErrors)
    if (e.value == code) return e.name;
  return nullptr;
}

std::uint32_t check_gl_enum(lua_State* L, int arg) {
  // Tests the actual type, since lua_isnumber would also accept numeric strings. The string "1" is
  // therefore looked up as a name and refused.
  if (lua_type(L, arg) == LUA_TNUMBER) {
    const lua_Number n = lua_tonumber(L, arg);
    // The range is that of 32 unsigned bits, checked before the cast, which would be undefined
    // outside it. -1 and 2.5 fail, and so does NaN, for which each comparison is false.
    luaL_argcheck(L, n >= 0 && n <= 4294967295.0 && n == std::floor(n), arg, "enumeration number out of range");
    return std::uint32_t(n);
  }
  if (lua_type(L, arg) != LUA_TSTRING) luaL_typerror(L, arg, "enumeration (string or number)");
  // The view points into Lua's own string, which stays alive while the argument is on the stack.
  std::string_view rest = lua_tostring(L, arg);
  std::uint32_t value = 0;
  for (;;) {
    const size_t comma = rest.find(',');
    std::string_view name = rest.substr(0, comma);
    while (!name.empty() && is_blank(name.front())) name.remove_prefix(1);
    while (!name.empty() && is_blank(name.back())) name.remove_suffix(1);
    // An empty piece is no name, so "", "LINES," and "LINES,,POINTS" all raise the error below.
    const auto one = gl_enum_value(name);
    if (!one) {
      const std::string text(name);
      luaL_argerror(L, arg, lua_pushfstring(L, "unknown OpenGL enumeration '%s'", text.c_str()));
    }
    // Reached only for a known name, because luaL_argerror does not return. "COLOR_BUFFER_BIT,
    // DEPTH_BUFFER_BIT" gives 0x4000 | 0x100 = 0x4100; a single name gives its plain value.
    value |= *one;
    if (comma == std::string_view::npos) return value;
    rest.remove_prefix(comma + 1);
  }
}

// glGetString returns null on an error and gluErrorString does for a code it does not know; the
// script then sees nil. The cast is needed because GL strings are unsigned char.
void push_gl_string(lua_State* L, const unsigned char* text) {
  if (text)
    lua_pushstring(L, reinterpret_cast<const char*>(text));
  else
    lua_pushnil(L);
}

}  // namespace olm::platform
