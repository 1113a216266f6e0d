// The gl and glu modules: a chunk drawing through them leaves the same
// pixels as the same calls made from C++, enumerations read as names, masks
// and numbers, and bad arguments raise errors that name them.
#include <GL/gl.h>
#include <GL/glu.h>
#include <gtest/gtest.h>

#include "tests/platform/lua_testing.h"

#include <functional>
#include <set>
#include <string>

#include "lauxlib.h"
#include "lua.h"
#include "lualib.h"
#include "platform/lua_lock.h"
#include "platform/lua_modules.h"
#include "tests/platform/gl_testing.h"

namespace olm::platform {
namespace {

// Draws through the gl and glu Lua modules on a small real context and compares the result with
// pixels and GL state read back from C++. The fixture gives a test its own context and Lua state,
// and run passes a chunk to that state and returns its error text, empty when the chunk succeeded.
// The Lua calls and the direct GL calls act on the same current context, so a chunk's effect can
// be read with plain GL. The scene table pairs a chunk with the equivalent C++ calls, and the
// later tests cover masks, numeric enumerations and error texts.
constexpr int kWidth = 16;
constexpr int kHeight = 8;

// The context is made before the Lua state. TearDown closes the state while gl is still held,
// because the members are destroyed only after TearDown has returned.
class GlLua : public ::testing::Test {
 protected:
  // make_context throws when there is no context, which ends SetUp before a Lua state exists, and
  // googletest reports that as a failure.
  void SetUp() override {
    gl = make_context(kWidth, kHeight);
    L = luaL_newstate();
    luaL_openlibs(L);
    // The open functions are called with no arguments and their results are dropped, so the chunks
    // can find gl and glu only if opening sets the globals. lua_call is unprotected: an error
    // raised while opening would reach Lua's panic handler and abort the whole program.
    for (lua_CFunction open : {luaopen_gl, luaopen_glu}) {
      lua_pushcfunction(L, open);
      lua_call(L, 0, 0);
    }
  }
  void TearDown() override { close_lua_state(L); }

  // An empty string means that the chunk ran to its end, which is why the tests compare the result
  // with "". A failing assert in the chunk comes back as its message.
  std::string run(const std::string& code) { return testing::run_chunk(L, code); }

  std::unique_ptr<GlContext> gl;
  lua_State* L = nullptr;
};

// The second argument of assert becomes the error text, so a failure shows the version found or
// the name of the absent function. The last line requires that the globals and the entries in
// package.loaded are the same tables, so that require and the global give one module.
TEST_F(GlLua, ModulesAreRegistered) {
  EXPECT_EQ(run("assert(gl._VERSION == '1.6', gl._VERSION)\n"
                "for _, name in ipairs{'Begin', 'End', 'Vertex', 'Color', 'Clear', 'Ortho', 'Frustum',\n"
                "                      'Light', 'Material', 'GetError'} do\n"
                "  assert(type(gl[name]) == 'function', name)\n"
                "end\n"
                "for _, name in ipairs{'Perspective', 'LookAt', 'Ortho2D', 'ErrorString'} do\n"
                "  assert(type(glu[name]) == 'function', name)\n"
                "end\n"
                "assert(package.loaded.gl == gl and package.loaded.glu == glu)"),
            "");
}

// The projection maps one unit to one pixel, and a pixel is filled when its centre lies inside the
// quad. Column 4 has its centre at 4.5 and is red, while column 12 has its centre at 12.5 and
// stays blue.
TEST_F(GlLua, QuadDrawnFromLuaMatchesExpectedPixels) {
  ASSERT_EQ(run("gl.ClearColor(0, 0, 1, 1)\n"
                "gl.Clear('COLOR_BUFFER_BIT')\n"
                "gl.MatrixMode('PROJECTION')\n"
                "gl.LoadIdentity()\n"
                "gl.Ortho(0, 16, 0, 8, -1, 1)\n"
                "gl.MatrixMode('MODELVIEW')\n"
                "gl.LoadIdentity()\n"
                "gl.Color(1, 0, 0)\n"
                "gl.Begin('QUADS')\n"
                "gl.Vertex(4, 2) gl.Vertex(12, 2) gl.Vertex(12, 6) gl.Vertex(4, 6)\n"
                "gl.End()"),
            "");
  // Here the expected colours come from arithmetic on x and y, not from a second GL drawing. That
  // catches a mistake which the Lua and C++ drawings of a scene would share.
  const Pixels pixels = read_all(*gl);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x)
      EXPECT_EQ(pixel_at(pixels, kWidth, x, y), reference_quad_pixel(x, y)) << "at " << x << ", " << y;
}

// Each scene is drawn once through the module and once by the GL calls the
// module should make; the framebuffers must agree to the byte.
struct SceneCase {
  // Goes into the failure trace, so a mismatch says which scene it belongs to.
  const char* name;
  // Must run without an error. It repeats the calls of cpp in the same order, since GL state set
  // by one call changes what the next ones draw.
  const char* lua;
  std::function<void()> cpp;
};

// Column by column, as glLoadMatrixd reads it, so the last four numbers are the translation. x =
// 16 gives 16 * 2/16 - 1 = 1 and x = 0 gives -1; y = 8 gives 8 * 2/8 - 1 = 1. The -1 in the third
// column flips z.
const double kOrtho16x8[16] = {2.0 / 16, 0, 0, 0, 0, 2.0 / 8, 0, 0, 0, 0, -1, 0, -1, -1, 0, 1};
// A move by 2 in x and 1 in y: the vertex (0, 0) lands on (2, 1). If the module read its table by
// rows, the 2 and the 1 would end up in the bottom row and the picture would change.
const double kShift[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 2, 1, 0, 1};

// A new scene has to load both the projection and the modelview matrix itself. glPushAttrib in the
// test saves the matrix mode but not the matrices, so what one scene leaves there is still present
// when the next begins.
const SceneCase kScenes[] = {
    {"ortho quad",
     "gl.ClearColor(0, 0, 1, 1)\n"
     "gl.Clear('COLOR_BUFFER_BIT')\n"
     "gl.MatrixMode('PROJECTION') gl.LoadIdentity() gl.Ortho(0, 16, 0, 8, -1, 1)\n"
     "gl.MatrixMode('MODELVIEW') gl.LoadIdentity()\n"
     "gl.Color(1, 0, 0)\n"
     "gl.Begin('QUADS')\n"
     "gl.Vertex(4, 2) gl.Vertex(12, 2) gl.Vertex(12, 6) gl.Vertex(4, 6)\n"
     "gl.End()",
     [] { draw_reference_quad(); }},
    {"perspective, transforms and depth",
     "gl.ClearColor(0.1, 0.2, 0.3, 1)\n"
     "gl.Clear('COLOR_BUFFER_BIT,DEPTH_BUFFER_BIT')\n"
     "gl.Enable('DEPTH_TEST')\n"
     "gl.MatrixMode('PROJECTION') gl.LoadIdentity() glu.Perspective(60, 2, 0.5, 20)\n"
     "gl.MatrixMode('MODELVIEW') gl.LoadIdentity() glu.LookAt(0.5, 0.25, 1.5, 0, 0, 0, 0, 1, 0)\n"
     "gl.PushMatrix()\n"
     "gl.Translate(0.5, 0, -0.5) gl.Rotate(50, 0.3, 0.2, 1) gl.Scale(1.5, 0.75, 1)\n"
     "gl.Color{0, 1, 0}\n"
     "gl.Begin('TRIANGLES') gl.Vertex{-1, -1, 0} gl.Vertex{1, -1, 0} gl.Vertex{0, 1, 0} gl.End()\n"
     "gl.PopMatrix()\n"
     "gl.Color(1, 1, 0, 1)\n"
     "gl.Begin('TRIANGLE_FAN')\n"
     "gl.Vertex(-2.5, -0.5, 0.2) gl.Vertex(-0.5, -0.5, 0.2) gl.Vertex(-0.5, 0.5, -1) gl.Vertex(-2.5, 0.5, -1)\n"
     "gl.End()",
     [] {
       glClearColor(0.1f, 0.2f, 0.3f, 1);
       // The comma-separated names in the chunk have to become this bitwise or. If the depth bit
       // were lost no error would appear, only a depth buffer that keeps its earlier contents.
       glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
       glEnable(GL_DEPTH_TEST);
       glMatrixMode(GL_PROJECTION);
       glLoadIdentity();
       // The aspect ratio 2 is that of the 16 by 8 framebuffer.
       gluPerspective(60, 2, 0.5, 20);
       glMatrixMode(GL_MODELVIEW);
       glLoadIdentity();
       // gluLookAt multiplies the current matrix, so it needs the identity loaded before it and
       // the modelview mode selected.
       gluLookAt(0.5, 0.25, 1.5, 0, 0, 0, 0, 1, 0);
       // The push and pop confine the move, turn and scale to the triangle. The fan after the pop
       // sees only the camera; a lost pop would shift it as well.
       glPushMatrix();
       glTranslated(0.5, 0, -0.5);
       glRotated(50, 0.3, 0.2, 1);
       glScaled(1.5, 0.75, 1);
       // The chunk gives this colour and the triangle's vertices as tables, while the fan passes
       // separate numbers, so both argument forms are drawn. Three components leave alpha at 1.
       glColor3d(0, 1, 0);
       glBegin(GL_TRIANGLES);
       glVertex3d(-1, -1, 0);
       glVertex3d(1, -1, 0);
       glVertex3d(0, 1, 0);
       glEnd();
       glPopMatrix();
       glColor4d(1, 1, 0, 1);
       glBegin(GL_TRIANGLE_FAN);
       // The fan slopes from z = 0.2 at its lower edge to z = -1 at its upper one. Where it
       // overlaps the triangle, the depth test and not the drawing order decides which colour
       // stays.
       glVertex3d(-2.5, -0.5, 0.2);
       glVertex3d(-0.5, -0.5, 0.2);
       glVertex3d(-0.5, 0.5, -1);
       glVertex3d(-2.5, 0.5, -1);
       glEnd();
     }},
    {"lighting and materials",
     "gl.ClearColor(0, 0, 0, 1)\n"
     "gl.Clear('COLOR_BUFFER_BIT,DEPTH_BUFFER_BIT')\n"
     "gl.MatrixMode('PROJECTION') gl.LoadIdentity() gl.Frustum(-1, 1, -0.5, 0.5, 1, 10)\n"
     "gl.MatrixMode('MODELVIEW') gl.LoadIdentity()\n"
     "gl.Enable('LIGHTING') gl.Enable('LIGHT0') gl.Enable('NORMALIZE')\n"
     "gl.Light('LIGHT0', 'POSITION', {1, 1, 1, 0})\n"
     "gl.Light('LIGHT0', 'DIFFUSE', {1, 0.5, 0.25, 1})\n"
     "gl.Light('LIGHT0', 'SPECULAR', {1, 1, 1, 1})\n"
     "gl.Light('LIGHT0', 'CONSTANT_ATTENUATION', 1)\n"
     "gl.LightModel('LIGHT_MODEL_AMBIENT', {0.2, 0.1, 0.3, 1})\n"
     "gl.Material('FRONT_AND_BACK', 'AMBIENT_AND_DIFFUSE', {0.8, 0.7, 0.6, 1})\n"
     "gl.Material('FRONT_AND_BACK', 'SPECULAR', {0.5, 0.5, 0.5, 1})\n"
     "gl.Material('FRONT', 'SHININESS', 20)\n"
     "gl.ShadeModel('SMOOTH')\n"
     "gl.Begin('TRIANGLES')\n"
     "gl.Normal(0, 0, 2) gl.Vertex(-3, -1, -3)\n"
     "gl.Normal{0, 1, 1} gl.Vertex(3, -1, -3)\n"
     "gl.Normal(1, 0, 1) gl.Vertex(0, 1.5, -3)\n"
     "gl.End()",
     [] {
       glClearColor(0, 0, 0, 1);
       glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
       glMatrixMode(GL_PROJECTION);
       glLoadIdentity();
       // At z = -3 the view is three times as wide as at the near plane: x from -3 to 3 and y from
       // -1.5 to 1.5. The triangle therefore reaches the left, right and top borders.
       glFrustum(-1, 1, -0.5, 0.5, 1, 10);
       glMatrixMode(GL_MODELVIEW);
       glLoadIdentity();
       glEnable(GL_LIGHTING);
       glEnable(GL_LIGHT0);
       // The normals below are not of unit length, (0, 0, 2) being 2 long and (0, 1, 1) about
       // 1.41. Without this the lighting would be scaled by those lengths.
       glEnable(GL_NORMALIZE);
       const GLfloat position[] = {1, 1, 1, 0}, diffuse[] = {1, 0.5f, 0.25f, 1}, white[] = {1, 1, 1, 1};
       const GLfloat ambient[] = {0.2f, 0.1f, 0.3f, 1}, material[] = {0.8f, 0.7f, 0.6f, 1};
       const GLfloat specular[] = {0.5f, 0.5f, 0.5f, 1};
       // A last component of 0 makes the light directional. GL transforms the position by the
       // modelview matrix current at this call, so it comes after glLoadIdentity.
       glLightfv(GL_LIGHT0, GL_POSITION, position);
       glLightfv(GL_LIGHT0, GL_DIFFUSE, diffuse);
       glLightfv(GL_LIGHT0, GL_SPECULAR, white);
       glLightf(GL_LIGHT0, GL_CONSTANT_ATTENUATION, 1);
       glLightModelfv(GL_LIGHT_MODEL_AMBIENT, ambient);
       glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE, material);
       glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, specular);
       // The shininess and the attenuation above are single numbers and use the scalar calls,
       // while the colours use the array ones. The triangle runs counter-clockwise, so its front
       // material is the one that shows.
       glMaterialf(GL_FRONT, GL_SHININESS, 20);
       glShadeModel(GL_SMOOTH);
       glBegin(GL_TRIANGLES);
       glNormal3d(0, 0, 2);
       glVertex3d(-3, -1, -3);
       glNormal3d(0, 1, 1);
       glVertex3d(3, -1, -3);
       glNormal3d(1, 0, 1);
       glVertex3d(0, 1.5, -3);
       glEnd();
     }},
    {"points, lines, blending and culling",
     "gl.ClearColor(1, 1, 1, 1)\n"
     "gl.Clear('COLOR_BUFFER_BIT')\n"
     "gl.MatrixMode('PROJECTION') gl.LoadIdentity() glu.Ortho2D(0, 16, 0, 8)\n"
     "gl.MatrixMode('MODELVIEW') gl.LoadIdentity()\n"
     "gl.Hint('LINE_SMOOTH_HINT', 'NICEST')\n"
     "gl.PointSize(3) gl.Color(1, 0, 0)\n"
     "gl.Begin('POINTS') gl.Vertex(2.5, 2.5) gl.Vertex(13.5, 5.5) gl.End()\n"
     "gl.LineWidth(2) gl.Color(0, 0, 1)\n"
     "gl.Begin('LINE_LOOP') gl.Vertex(5, 1) gl.Vertex(11, 1) gl.Vertex(11, 7) gl.End()\n"
     "gl.Enable('BLEND') gl.BlendFunc('SRC_ALPHA', 'ONE_MINUS_SRC_ALPHA')\n"
     "gl.Color(0, 1, 0, 0.5) gl.Rect(6, 0, 10, 8)\n"
     "gl.Disable('BLEND')\n"
     "gl.Enable('CULL_FACE') gl.FrontFace('CW') gl.CullFace('BACK')\n"
     "gl.Color(0, 0, 0)\n"
     "gl.Begin('TRIANGLES') gl.Vertex(0, 0) gl.Vertex(4, 0) gl.Vertex(0, 4) gl.End()\n"
     "gl.Begin('TRIANGLES') gl.Vertex(16, 8) gl.Vertex(16, 4) gl.Vertex(12, 8) gl.End()\n"
     "gl.Disable('CULL_FACE')\n"
     "gl.PolygonMode('FRONT_AND_BACK', 'LINE') gl.Color(1, 0, 1)\n"
     "gl.Begin('QUADS') gl.Vertex(1, 5) gl.Vertex(4, 5) gl.Vertex(4, 7) gl.Vertex(1, 7) gl.End()\n"
     "gl.PolygonMode('FRONT_AND_BACK', 'FILL')",
     [] {
       glClearColor(1, 1, 1, 1);
       glClear(GL_COLOR_BUFFER_BIT);
       glMatrixMode(GL_PROJECTION);
       glLoadIdentity();
       gluOrtho2D(0, 16, 0, 8);
       glMatrixMode(GL_MODELVIEW);
       glLoadIdentity();
       // LINE_SMOOTH is never enabled here, so the hint leaves the pixels alone. Only the
       // glGetError check after the scene would reveal a wrongly passed enumeration.
       glHint(GL_LINE_SMOOTH_HINT, GL_NICEST);
       glPointSize(3);
       glColor3d(1, 0, 0);
       glBegin(GL_POINTS);
       // A point of size 3 centred on 2.5 covers columns 1 to 3 and rows 1 to 3.
       glVertex2d(2.5, 2.5);
       glVertex2d(13.5, 5.5);
       glEnd();
       glLineWidth(2);
       glColor3d(0, 0, 1);
       glBegin(GL_LINE_LOOP);
       glVertex2d(5, 1);
       glVertex2d(11, 1);
       glVertex2d(11, 7);
       glEnd();
       glEnable(GL_BLEND);
       glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
       // Half-transparent green over the white background gives half red, full green and half
       // blue; over the blue lines it gives a different mix. Wrong blend factors show in either
       // place.
       glColor4d(0, 1, 0, 0.5);
       glRectd(6, 0, 10, 8);
       glDisable(GL_BLEND);
       glEnable(GL_CULL_FACE);
       // With clockwise as the front, the first triangle below runs counter-clockwise and is
       // culled, and the second runs clockwise and is drawn. A swapped face or winding would
       // blacken the opposite corner.
       glFrontFace(GL_CW);
       glCullFace(GL_BACK);
       glColor3d(0, 0, 0);
       glBegin(GL_TRIANGLES);
       glVertex2d(0, 0);
       glVertex2d(4, 0);
       glVertex2d(0, 4);
       glEnd();
       glBegin(GL_TRIANGLES);
       glVertex2d(16, 8);
       glVertex2d(16, 4);
       glVertex2d(12, 8);
       glEnd();
       // The outlined quad that follows runs counter-clockwise, so with culling still on it would
       // vanish.
       glDisable(GL_CULL_FACE);
       glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
       glColor3d(1, 0, 1);
       glBegin(GL_QUADS);
       glVertex2d(1, 5);
       glVertex2d(4, 5);
       glVertex2d(4, 7);
       glVertex2d(1, 7);
       glEnd();
       glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
     }},
    {"matrices from tables, depth function and mask",
     "gl.ClearColor(0, 0, 0, 1) gl.ClearDepth(0)\n"
     "gl.Clear('COLOR_BUFFER_BIT,DEPTH_BUFFER_BIT')\n"
     "gl.MatrixMode('PROJECTION')\n"
     "gl.LoadMatrix{2/16, 0, 0, 0, 0, 2/8, 0, 0, 0, 0, -1, 0, -1, -1, 0, 1}\n"
     "gl.MatrixMode('MODELVIEW') gl.LoadIdentity()\n"
     "gl.MultMatrix{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 2, 1, 0, 1}\n"
     "gl.Enable('DEPTH_TEST') gl.DepthFunc('GREATER')\n"
     "gl.Color(1, 0, 0) gl.Begin('QUADS')\n"
     "gl.Vertex(0, 0, 0.5) gl.Vertex(8, 0, 0.5) gl.Vertex(8, 5, 0.5) gl.Vertex(0, 5, 0.5) gl.End()\n"
     "gl.DepthMask(false)\n"
     "gl.Color(0, 1, 0) gl.Begin('QUADS')\n"
     "gl.Vertex(4, 2, -0.5) gl.Vertex(12, 2, -0.5) gl.Vertex(12, 6, -0.5) gl.Vertex(4, 6, -0.5) gl.End()\n"
     "gl.Color(0, 0, 1) gl.Rect(6, 3, 14, 7)\n"
     "gl.DepthMask(true) gl.DepthFunc('LESS')",
     [] {
       glClearColor(0, 0, 0, 1);
       // Depth is cleared to 0 because the comparison below is GREATER: against the usual 1
       // nothing could pass.
       glClearDepth(0);
       glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
       glMatrixMode(GL_PROJECTION);
       // The matrix turns z = 0.5 into -0.5, which the default depth range stores as 0.25. The
       // green quad at z = -0.5 gets 0.75 and the rectangle at z = 0 gets 0.5.
       glLoadMatrixd(kOrtho16x8);
       glMatrixMode(GL_MODELVIEW);
       glLoadIdentity();
       glMultMatrixd(kShift);
       glEnable(GL_DEPTH_TEST);
       glDepthFunc(GL_GREATER);
       glColor3d(1, 0, 0);
       glBegin(GL_QUADS);
       glVertex3d(0, 0, 0.5);
       glVertex3d(8, 0, 0.5);
       glVertex3d(8, 5, 0.5);
       glVertex3d(0, 5, 0.5);
       glEnd();
       // Green passes with 0.75 over red's 0.25 but must not store its depth. The blue rectangle
       // at 0.5 then still covers green; had 0.75 been written, blue would fail there.
       glDepthMask(GL_FALSE);
       glColor3d(0, 1, 0);
       glBegin(GL_QUADS);
       glVertex3d(4, 2, -0.5);
       glVertex3d(12, 2, -0.5);
       glVertex3d(12, 6, -0.5);
       glVertex3d(4, 6, -0.5);
       glEnd();
       glColor3d(0, 0, 1);
       glRectd(6, 3, 14, 7);
       glDepthMask(GL_TRUE);
       glDepthFunc(GL_LESS);
     }},
};

// The C++ drawing gives the reference picture and the chunk is then drawn over the same starting
// state. Comparing the two on one context removes differences between GL drivers from the result.
TEST_F(GlLua, ScenesMatchTheSameCallsFromCpp) {
  // Each drawing starts from the same GL state and leaves it as it found it.
  auto draw = [&](const std::function<void()>& scene) {
    glClearColor(0.5f, 0.5f, 0.5f, 0.5f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // Taken after the clear, so the pop brings back the state that this clear relied on. Without
    // it the fifth scene's clear depth of 0 would remain for the next drawing.
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    scene();
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    Pixels pixels = read_all(*gl);
    glPopAttrib();
    return pixels;
  };
  for (const SceneCase& scene : kScenes) {
    SCOPED_TRACE(scene.name);
    const Pixels expected = draw(scene.cpp);
    // A scene that draws nothing would match anything.
    std::set<Rgba> colours;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) colours.insert(pixel_at(expected, kWidth, x, y));
    // One colour is the background, so a second one proves that something was drawn.
    EXPECT_GE(colours.size(), 2u);
    // ASSERT_EQ returns only from this small lambda when the chunk fails. draw then goes on to
    // read the pixels and pop the attributes, so the next scene is not disturbed.
    EXPECT_EQ(draw([&] { ASSERT_EQ(run(scene.lua), ""); }), expected);
  }
}

TEST_F(GlLua, MaskNamesAreCombined) {
  // The blanks around the names and the comma must be trimmed before the lookup. Each buffer gets
  // a clear value of its own, so the reads below show that both bits arrived.
  ASSERT_EQ(run("gl.ClearColor(0, 1, 0, 1) gl.ClearDepth(0.25)\n"
                "gl.Clear(' COLOR_BUFFER_BIT , DEPTH_BUFFER_BIT ')"),
            "");
  GLfloat depth = 0;
  glReadPixels(3, 3, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
  // A fixed-point depth buffer may not hold 0.25 exactly, hence the tolerance.
  EXPECT_NEAR(depth, 0.25, 1e-6);
  EXPECT_EQ(pixel_at(read_all(*gl), kWidth, 3, 3), (Rgba{0, 255, 0, 255}));

  // ENABLE_BIT brings back the blend switch and POINT_BIT the point size, so dropping either name
  // would leave one of the two changes in place. The size must return from 5 to 2.
  ASSERT_EQ(run("gl.PointSize(2)\n"
                "gl.PushAttrib('ENABLE_BIT,POINT_BIT')\n"
                "gl.Enable('BLEND') gl.PointSize(5)\n"
                "gl.PopAttrib()\n"
                "assert(not gl.IsEnabled('BLEND'))"),
            "");
  GLfloat point_size = 0;
  glGetFloatv(GL_POINT_SIZE, &point_size);
  EXPECT_EQ(point_size, 2);
}

TEST_F(GlLua, EnumerationsAsNumbers) {
  // A value set by number is read by name and the other way round, which shows that both reach the
  // same GL constant: 0x0B71 is 2929 in decimal.
  EXPECT_EQ(run("gl.Enable(0x0B71)\n"  // DEPTH_TEST
                "assert(gl.IsEnabled('DEPTH_TEST'))\n"
                "gl.Disable('DEPTH_TEST')\n"
                "assert(not gl.IsEnabled(2929))\n"
                "gl.ClearColor(1, 0, 1, 1) gl.Clear(16384)"),  // COLOR_BUFFER_BIT
            "");
  EXPECT_EQ(pixel_at(read_all(*gl), kWidth, 0, 0), (Rgba{255, 0, 255, 255}));
}

TEST_F(GlLua, ErrorsByName) {
  // POINTS is a known name but no matrix mode, so the module lets it through and GL itself records
  // the error. Reading an error clears it, hence NO_ERROR on the second call. PopMatrix underflows
  // because nothing was pushed, and a negative viewport width is an invalid value.
  EXPECT_EQ(run("assert(gl.GetError() == 'NO_ERROR')\n"
                "gl.MatrixMode('POINTS')\n"
                "local e = gl.GetError()\n"
                "assert(e == 'INVALID_ENUM', e)\n"
                "assert(gl.GetError() == 'NO_ERROR')\n"
                "gl.PopMatrix()\n"
                "e = gl.GetError() assert(e == 'STACK_UNDERFLOW', e)\n"
                "gl.Viewport(0, 0, -1, 4)\n"
                "e = gl.GetError() assert(e == 'INVALID_VALUE', e)\n"
                "local text = glu.ErrorString('INVALID_ENUM')\n"
                "assert(type(text) == 'string' and #text > 0)\n"
                "assert(glu.ErrorString(0x0500) == text)\n"
                "assert(glu.ErrorString('NO_ERROR') ~= text)\n"
                "local renderer = gl.GetString('RENDERER')\n"
                "assert(type(renderer) == 'string' and #renderer > 0)"),
            "");
}

// The module raises these errors itself while reading the arguments, unlike the ones that GL
// records for GetError. When two arguments are bad, the first is reported. Names are written
// without the GL_ prefix, and an empty name after a trailing comma is refused instead of skipped.
TEST_F(GlLua, BadArgumentsRaiseNamedErrors) {
  const struct {
    const char* code;
    const char* message;
  } cases[] = {
      {"gl.Enable('DEPTH_TSET')", "bad argument #1 to 'Enable' (unknown OpenGL enumeration 'DEPTH_TSET')"},
      {"gl.Clear('COLOR_BUFFER_BIT,BOGUS')", "bad argument #1 to 'Clear' (unknown OpenGL enumeration 'BOGUS')"},
      {"gl.Clear('COLOR_BUFFER_BIT,')", "bad argument #1 to 'Clear' (unknown OpenGL enumeration '')"},
      {"gl.Begin('GL_POINTS')", "bad argument #1 to 'Begin' (unknown OpenGL enumeration 'GL_POINTS')"},
      {"gl.Enable()", "bad argument #1 to 'Enable' (enumeration (string or number) expected, got no value)"},
      {"gl.Enable(-1)", "bad argument #1 to 'Enable' (enumeration number out of range)"},
      {"gl.Enable(2929.5)", "bad argument #1 to 'Enable' (enumeration number out of range)"},
      {"gl.BlendFunc('ONE', 'TWO')", "bad argument #2 to 'BlendFunc' (unknown OpenGL enumeration 'TWO')"},
      {"gl.BlendFunc('UNO', 'DOS')", "bad argument #1 to 'BlendFunc' (unknown OpenGL enumeration 'UNO')"},
      {"gl.Vertex(1)", "bad argument #2 to 'Vertex' (number expected, got no value)"},
      {"gl.Vertex('x', 2)", "bad argument #1 to 'Vertex' (number expected, got string)"},
      {"gl.Vertex({1})", "bad argument #1 to 'Vertex' (table of 2 to 4 numbers expected, got 1)"},
      {"gl.Vertex({1, 2, 3, 4, 5})", "bad argument #1 to 'Vertex' (table of 2 to 4 numbers expected, got 5)"},
      {"gl.Color({1, 'a', 0})", "bad argument #1 to 'Color' (number expected at index 2, got string)"},
      {"gl.Normal(0, 1)", "bad argument #3 to 'Normal' (number expected, got no value)"},
      {"gl.Ortho(0, 1, 0, 1, -1)", "bad argument #6 to 'Ortho' (number expected, got no value)"},
      {"gl.Rotate(nil, 0, 0, 1)", "bad argument #1 to 'Rotate' (number expected, got nil)"},
      {"gl.LoadMatrix({1, 2})", "bad argument #1 to 'LoadMatrix' (table of 16 numbers expected, got 2)"},
      {"gl.MultMatrix(1)", "bad argument #1 to 'MultMatrix' (table expected, got number)"},
      {"gl.Light('LIGHT0', 'DIFFUSE', {1, 2, 3, 4, 5})",
       "bad argument #3 to 'Light' (table of 1 to 4 numbers expected, got 5)"},
      {"gl.Material('FRONT', 'SHININESS')", "bad argument #3 to 'Material' (number expected, got no value)"},
      {"gl.Light('LIGHT9', 'DIFFUSE', 1)", "bad argument #1 to 'Light' (unknown OpenGL enumeration 'LIGHT9')"},
      {"gl.DepthMask(1)", "bad argument #1 to 'DepthMask' (boolean expected, got number)"},
      {"glu.LookAt(0, 0, 1, 0, 0, 0, 0, 1)", "bad argument #9 to 'LookAt' (number expected, got no value)"},
      {"glu.Perspective('wide', 1, 1, 10)", "bad argument #1 to 'Perspective' (number expected, got string)"},
      {"glu.ErrorString('OOPS')", "bad argument #1 to 'ErrorString' (unknown OpenGL enumeration 'OOPS')"},
  };
  // The cases share one Lua state and context, so a refused call must not have reached GL. A Begin
  // that got through, for example, would leave the following cases inside an open primitive.
  for (const auto& c : cases) {
    const std::string error = run(c.code);
    // Searches within the text, because Lua may put the chunk's name and line before the message.
    EXPECT_NE(error.find(c.message), std::string::npos) << c.code << "\n  gave: " << error;
  }
}

}  // namespace
}  // namespace olm::platform
