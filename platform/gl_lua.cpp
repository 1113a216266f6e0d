// The gl module: the OpenGL 1.x calls that a script drawing a preview uses.
//
// Functions drop the "gl" prefix and the type suffix: gl.Vertex takes two to
// four numbers, or one table of them, and calls the matching glVertex. They
// draw into whatever context is current on the calling thread (a GL canvas
// makes its own current before it calls the script). GL's own errors are not
// raised: as in C, the script asks gl.GetError.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#include <array>

#include "lauxlib.h"
#include "lua.h"
#include "platform/gl_lua_args.h"
#include "platform/lua_modules.h"

namespace olm::platform {
namespace {

// Reads from min to max numbers, either as arguments from arg on or as the
// elements of a table at arg; returns how many. Missing trailing ones stay as
// the caller preset them.
int check_numbers(lua_State* L, int arg, int min, int max, GLdouble* out) {
  if (lua_istable(L, arg)) {
    const int n = int(lua_objlen(L, arg));
    if (n < min || n > max) {
      const char* expected = min == max ? lua_pushfstring(L, "table of %d numbers", min)
                                        : lua_pushfstring(L, "table of %d to %d numbers", min, max);
      luaL_argerror(L, arg, lua_pushfstring(L, "%s expected, got %d", expected, n));
    }
    for (int i = 0; i < n; ++i) {
      lua_rawgeti(L, arg, i + 1);
      if (!lua_isnumber(L, -1))
        luaL_argerror(L, arg, lua_pushfstring(L, "number expected at index %d, got %s", i + 1,
                                              luaL_typename(L, -1)));
      out[i] = lua_tonumber(L, -1);
      lua_pop(L, 1);
    }
    return n;
  }
  int n = 0;
  for (; n < max && (n < min || !lua_isnoneornil(L, arg + n)); ++n) out[n] = luaL_checknumber(L, arg + n);
  return n;
}

// Whole pixel counts; out-of-range numbers saturate instead of overflowing
// the cast, and GL judges what is left.
GLint to_int(GLdouble x) {
  return x >= 2147483647.0 ? 2147483647 : x <= -2147483648.0 ? -2147483647 - 1 : x == x ? GLint(x) : 0;
}

// Two enumerations, checked in order.
std::array<GLenum, 2> check_enum_pair(lua_State* L) {
  const GLenum first = check_gl_enum(L, 1);
  return {first, check_gl_enum(L, 2)};
}

// Light and material values are one number or a table of up to four. The
// vector forms of the GL calls take every parameter, the single-valued ones
// included.
std::array<GLfloat, 4> check_parameter(lua_State* L, int arg) {
  GLdouble values[4] = {0, 0, 0, 0};
  if (lua_istable(L, arg))
    check_numbers(L, arg, 1, 4, values);
  else
    values[0] = luaL_checknumber(L, arg);
  return {GLfloat(values[0]), GLfloat(values[1]), GLfloat(values[2]), GLfloat(values[3])};
}

int begin(lua_State* L) {
  glBegin(check_gl_enum(L, 1));
  return 0;
}

int end(lua_State* L) {
  glEnd();
  return 0;
}

int vertex(lua_State* L) {
  GLdouble v[4] = {0, 0, 0, 1};
  check_numbers(L, 1, 2, 4, v);
  glVertex4dv(v);
  return 0;
}

int color(lua_State* L) {
  GLdouble c[4] = {0, 0, 0, 1};
  check_numbers(L, 1, 3, 4, c);
  glColor4dv(c);
  return 0;
}

int normal(lua_State* L) {
  GLdouble n[3];
  check_numbers(L, 1, 3, 3, n);
  glNormal3dv(n);
  return 0;
}

int rect(lua_State* L) {
  const auto a = check_gl_numbers<4>(L, 1);
  glRectd(a[0], a[1], a[2], a[3]);
  return 0;
}

int clear(lua_State* L) {
  glClear(check_gl_enum(L, 1));
  return 0;
}

int clear_color(lua_State* L) {
  const auto a = check_gl_numbers<4>(L, 1);
  glClearColor(GLfloat(a[0]), GLfloat(a[1]), GLfloat(a[2]), GLfloat(a[3]));
  return 0;
}

int clear_depth(lua_State* L) {
  glClearDepth(luaL_checknumber(L, 1));
  return 0;
}

int viewport(lua_State* L) {
  const auto a = check_gl_numbers<4>(L, 1);
  glViewport(to_int(a[0]), to_int(a[1]), to_int(a[2]), to_int(a[3]));
  return 0;
}

int matrix_mode(lua_State* L) {
  glMatrixMode(check_gl_enum(L, 1));
  return 0;
}

int load_identity(lua_State* L) {
  glLoadIdentity();
  return 0;
}

// Matrices are tables of 16 numbers in GL's column-major order.
std::array<GLdouble, 16> check_matrix(lua_State* L, int arg) {
  luaL_checktype(L, arg, LUA_TTABLE);
  std::array<GLdouble, 16> m;
  check_numbers(L, arg, 16, 16, m.data());
  return m;
}

int load_matrix(lua_State* L) {
  glLoadMatrixd(check_matrix(L, 1).data());
  return 0;
}

int mult_matrix(lua_State* L) {
  glMultMatrixd(check_matrix(L, 1).data());
  return 0;
}

int push_matrix(lua_State* L) {
  glPushMatrix();
  return 0;
}

int pop_matrix(lua_State* L) {
  glPopMatrix();
  return 0;
}

int translate(lua_State* L) {
  const auto a = check_gl_numbers<3>(L, 1);
  glTranslated(a[0], a[1], a[2]);
  return 0;
}

int rotate(lua_State* L) {
  const auto a = check_gl_numbers<4>(L, 1);
  glRotated(a[0], a[1], a[2], a[3]);
  return 0;
}

int scale(lua_State* L) {
  const auto a = check_gl_numbers<3>(L, 1);
  glScaled(a[0], a[1], a[2]);
  return 0;
}

int ortho(lua_State* L) {
  const auto a = check_gl_numbers<6>(L, 1);
  glOrtho(a[0], a[1], a[2], a[3], a[4], a[5]);
  return 0;
}

int frustum(lua_State* L) {
  const auto a = check_gl_numbers<6>(L, 1);
  glFrustum(a[0], a[1], a[2], a[3], a[4], a[5]);
  return 0;
}

int enable(lua_State* L) {
  glEnable(check_gl_enum(L, 1));
  return 0;
}

int disable(lua_State* L) {
  glDisable(check_gl_enum(L, 1));
  return 0;
}

int is_enabled(lua_State* L) {
  lua_pushboolean(L, glIsEnabled(check_gl_enum(L, 1)) == GL_TRUE);
  return 1;
}

int push_attrib(lua_State* L) {
  glPushAttrib(check_gl_enum(L, 1));
  return 0;
}

int pop_attrib(lua_State* L) {
  glPopAttrib();
  return 0;
}

int point_size(lua_State* L) {
  glPointSize(GLfloat(luaL_checknumber(L, 1)));
  return 0;
}

int line_width(lua_State* L) {
  glLineWidth(GLfloat(luaL_checknumber(L, 1)));
  return 0;
}

int blend_func(lua_State* L) {
  const auto e = check_enum_pair(L);
  glBlendFunc(e[0], e[1]);
  return 0;
}

int depth_func(lua_State* L) {
  glDepthFunc(check_gl_enum(L, 1));
  return 0;
}

int depth_mask(lua_State* L) {
  luaL_checktype(L, 1, LUA_TBOOLEAN);
  glDepthMask(lua_toboolean(L, 1) ? GL_TRUE : GL_FALSE);
  return 0;
}

int shade_model(lua_State* L) {
  glShadeModel(check_gl_enum(L, 1));
  return 0;
}

int polygon_mode(lua_State* L) {
  const auto e = check_enum_pair(L);
  glPolygonMode(e[0], e[1]);
  return 0;
}

int cull_face(lua_State* L) {
  glCullFace(check_gl_enum(L, 1));
  return 0;
}

int front_face(lua_State* L) {
  glFrontFace(check_gl_enum(L, 1));
  return 0;
}

int hint(lua_State* L) {
  const auto e = check_enum_pair(L);
  glHint(e[0], e[1]);
  return 0;
}

int light(lua_State* L) {
  const GLenum which = check_gl_enum(L, 1);
  const GLenum pname = check_gl_enum(L, 2);
  glLightfv(which, pname, check_parameter(L, 3).data());
  return 0;
}

int material(lua_State* L) {
  const GLenum face = check_gl_enum(L, 1);
  const GLenum pname = check_gl_enum(L, 2);
  glMaterialfv(face, pname, check_parameter(L, 3).data());
  return 0;
}

int light_model(lua_State* L) {
  const GLenum pname = check_gl_enum(L, 1);
  glLightModelfv(pname, check_parameter(L, 2).data());
  return 0;
}

int color_material(lua_State* L) {
  const auto e = check_enum_pair(L);
  glColorMaterial(e[0], e[1]);
  return 0;
}

int flush(lua_State* L) {
  glFlush();
  return 0;
}

int finish(lua_State* L) {
  glFinish();
  return 0;
}

// The error's name ("NO_ERROR", "INVALID_ENUM"...), or its number for one
// that has no name here.
int get_error(lua_State* L) {
  const GLenum code = glGetError();
  if (const char* name = gl_error_name(code))
    lua_pushstring(L, name);
  else
    lua_pushnumber(L, code);
  return 1;
}

int get_string(lua_State* L) {
  push_gl_string(L, glGetString(check_gl_enum(L, 1)));
  return 1;
}

const luaL_Reg kFunctions[] = {
    {"Begin", begin},
    {"BlendFunc", blend_func},
    {"Clear", clear},
    {"ClearColor", clear_color},
    {"ClearDepth", clear_depth},
    {"Color", color},
    {"ColorMaterial", color_material},
    {"CullFace", cull_face},
    {"DepthFunc", depth_func},
    {"DepthMask", depth_mask},
    {"Disable", disable},
    {"Enable", enable},
    {"End", end},
    {"Finish", finish},
    {"Flush", flush},
    {"FrontFace", front_face},
    {"Frustum", frustum},
    {"GetError", get_error},
    {"GetString", get_string},
    {"Hint", hint},
    {"IsEnabled", is_enabled},
    {"Light", light},
    {"LightModel", light_model},
    {"LineWidth", line_width},
    {"LoadIdentity", load_identity},
    {"LoadMatrix", load_matrix},
    {"Material", material},
    {"MatrixMode", matrix_mode},
    {"MultMatrix", mult_matrix},
    {"Normal", normal},
    {"Ortho", ortho},
    {"PointSize", point_size},
    {"PolygonMode", polygon_mode},
    {"PopAttrib", pop_attrib},
    {"PopMatrix", pop_matrix},
    {"PushAttrib", push_attrib},
    {"PushMatrix", push_matrix},
    {"Rect", rect},
    {"Rotate", rotate},
    {"Scale", scale},
    {"ShadeModel", shade_model},
    {"Translate", translate},
    {"Vertex", vertex},
    {"Viewport", viewport},
    {nullptr, nullptr},
};

}  // namespace

int luaopen_gl(lua_State* L) {
  luaL_register(L, "gl", kFunctions);
  lua_pushliteral(L, "1.6");
  lua_setfield(L, -2, "_VERSION");
  return 1;
}

}  // namespace olm::platform
