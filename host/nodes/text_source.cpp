// ifs.text: the glyph outlines of a text as quadratic curves.
//
// The default font (font/vera.ttf of the application folder) is loaded once
// per process, on first use, and kept to the end; FreeType faces are not
// safe to use from two threads at once, so its use is serialised. A font
// given by name is loaded for the one call.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "host/lua/lua_main.h"
#include "host/lua/thread_context.h"
#include "host/mesh/mesh.h"
#include "host/nodes/mesh_source.h"
#include "host/scene/ifs_lua.h"
#include "lauxlib.h"
#include "lua.h"
#include "platform/lua_boundary.h"

namespace olm {
namespace {

// Turns a text into quadratic curves in em units and draws random points on them. text_fn() has
// the bytes decoded to code points, each glyph loaded unscaled and the curves of its contours
// gathered while a pen moves along the line; the finished node then only reads its segments. This
// wrapper owns the FreeType library and face and frees both when it is destroyed. The default font
// sits in a function static, where one flag covers its loading and a mutex its use.
struct font {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  font() = default;
  font(const font&) = delete;
  font& operator=(const font&) = delete;
  ~font() {
    // The face belongs to the library, so it has to be released first.
    if (face) FT_Done_Face(face);
    if (library) FT_Done_FreeType(library);
  }
  // Units per em as a signed 16-bit value: a font claiming none (or a
  // negative number) would divide every coordinate by zero or flip it.
  int units() const { return face ? static_cast<int16_t>(face->units_per_EM) : 0; }
  bool load(const std::string& path, long index) {
    if (FT_Init_FreeType(&library) != 0) {
      // Reset to null so that the destructor does not release a handle that was never obtained.
      library = nullptr;
      return false;
    }
    if (FT_New_Face(library, path.c_str(), index, &face) != 0) {
      face = nullptr;
      return false;
    }
    return units() > 0;
  }
};

// A failed load leaves usable false for the rest of the process, since once does not run the
// loading again.
struct default_font {
  std::once_flag once;
  font f;
  bool usable = false;
  std::mutex use;
};

default_font& the_default_font() {
  static default_font d;
  return d;
}

struct vec2 {
  double x, y;
};

// Code points of UTF-8 text; a byte that starts no valid sequence stands for
// itself (as a Latin-1 code).
std::vector<uint32_t> code_points(const std::string& s) {
  std::vector<uint32_t> out;
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    size_t n = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
    uint32_t cp = n == 1 ? c : n == 2 ? (c & 0x1Fu) : n == 3 ? (c & 0x0Fu) : (c & 0x07u);
    // The length is tested before the following bytes are read, so a sequence cut short by the end
    // of the text does not lead past it.
    bool ok = n > 0 && i + n <= s.size();
    for (size_t k = 1; ok && k < n; ++k) {
      const unsigned char d = static_cast<unsigned char>(s[i + k]);
      ok = (d & 0xC0) == 0x80;
      cp = (cp << 6) | (d & 0x3F);
    }
    if (!ok) {
      // Just one byte is consumed, so the bytes after it are decoded afresh. The pair C3 A9 gives
      // (3 << 6) | 0x29 = 0xE9, while a lone A9 stands for 0xA9.
      out.push_back(c);
      ++i;
    } else {
      out.push_back(cp);
      i += n;
    }
  }
  return out;
}

// Makes each contour a cyclic list in which on-curve and control points alternate, so that every
// second entry starts a curve.
void add_glyph_outline(const FT_Outline& o, double x_pen, double y_line, double units,
                       std::vector<text_segment>& out) {
  int first = 0;
  std::vector<vec2> list;
  for (int k = 0; k < o.n_contours; ++k) {
    const int last = o.contours[k];
    // An end index that runs backwards or past the points ends the glyph; contours already added
    // stay.
    if (last < first || last >= o.n_points) break;
    list.clear();
    auto point = [&](int i) { return vec2{double(o.points[i].x), double(o.points[i].y)}; };
    auto on = [&](int i) { return (o.tags[i] & 1) != 0; };
    list.push_back(point(first));
    int prev = first;
    // The extra step after the last point compares it with the first, to close the contour.
    for (int i = first + 1; i <= last + 1; ++i) {
      const bool closing = i == last + 1;
      const int j = closing ? first : i;
      if (on(j) == on(prev)) {
        // Between two control points the midpoint is the on-curve point that the outline implies.
        // Between two on-curve points it serves as the control point of a straight piece.
        const vec2 a = point(prev), b = point(j);
        list.push_back({(a.x + b.x) / 2, (a.y + b.y) / 2});
      }
      if (!closing) list.push_back(point(j));
      prev = j;
    }
    const size_t n = list.size();
    // Starts at an on-curve entry, which is entry 1 when the contour begins with a control point.
    // Three on-curve points give six entries and curves from 0, 2 and 4, the last one wrapping
    // round to entry 0.
    for (size_t j = on(first) ? 0 : 1; j < n; j += 2) {
      const vec2 &p0 = list[j % n], &p1 = list[(j + 1) % n], &p2 = list[(j + 2) % n];
      // x_pen is in font units and is added before the division, while y_line is already in em:
      // with 2048 units per em, x 512 and a pen at 1024 give 0.75.
      out.push_back({(p0.x + x_pen) / units, p0.y / units + y_line, (p1.x + x_pen) / units,
                     p1.y / units + y_line, (p2.x + x_pen) / units, p2.y / units + y_line});
    }
    first = last + 1;
  }
}

void build_segments(FT_Face face, const std::string& text, std::vector<text_segment>& out) {
  const double units = static_cast<int16_t>(face->units_per_EM);
  double x_pen = 0, y_line = 0;
  for (uint32_t code : code_points(text)) {
    if (code == '\n') {
      x_pen = 0;
      // A new line lies one em lower, whatever line spacing the font states.
      y_line -= 1;
      continue;
    }
    // FT_LOAD_NO_SCALE keeps points and advances in font units. A character that fails to load is
    // skipped without moving the pen.
    if (FT_Load_Char(face, code, FT_LOAD_NO_SCALE) != 0) continue;
    if (face->glyph->format == FT_GLYPH_FORMAT_OUTLINE)
      add_glyph_outline(face->glyph->outline, x_pen, y_line, units, out);
    x_pen += static_cast<double>(face->glyph->metrics.horiAdvance);
  }
}

// ifs.text(text [, font file [, face index]])
int text_fn(lua_State* L) {
  const int n = lua_gettop(L);
  if (n < 1) return arg_count_error(L, kConstructorArgCount);
  const int t = lua_type(L, 1);
  if (t != LUA_TSTRING && t != LUA_TNUMBER) return 0;
  size_t len = 0;
  const char* p = lua_tolstring(L, 1, &len);
  const std::string text(p, len);
  std::string font_path;
  const bool given = n >= 2 && (lua_type(L, 2) == LUA_TSTRING || lua_type(L, 2) == LUA_TNUMBER);
  if (given) font_path = lua_tostring(L, 2);
  long index = 0;
  if (n >= 3 && is_numeric(L, 3)) {
    const double d = lua_tonumber(L, 3);
    // The range is tested before the cast, so NaN, negative and very large numbers fall back to
    // face 0.
    index = d > 0 && d < 65536 ? static_cast<long>(d) : 0;
  }
  LuaMain* host = LuaMain::of(L);
  const std::string default_path = host ? host->app_folder() + "font/vera.ttf" : std::string();
  lua_settop(L, 0);

  // The unique_ptr frees the node on the early returns below, until release() hands it to
  // push_node().
  auto node = std::make_unique<ifs_text>();
  if (given) {
    font f;
    if (!f.load(font_path, index)) return 0;
    build_segments(f.face, text, node->segments);
  } else {
    default_font& d = the_default_font();
    std::call_once(d.once, [&] { d.usable = d.f.load(default_path, 0); });
    if (!d.usable) return 0;
    std::lock_guard<std::mutex> lock(d.use);
    build_segments(d.f.face, text, node->segments);
  }
  push_node(L, node.release());
  return 1;
}

}  // namespace

bool ifs_text::apply(double* out, const double*, point_state& ps) const {
  twister* gen = current_random;
  if (segments.empty() || !gen) return false;
  const double v = uniform01(*gen) * static_cast<double>(segments.size());
  // The whole part of v picks the curve and the fraction the place on it: with 4 curves and a draw
  // of 0.6, v is 2.4, which means curve 2 at 0.4. Curves are equally likely whatever their length.
  // The cap covers a product that reaches the count.
  const size_t i = std::min(static_cast<size_t>(v), segments.size() - 1);
  const double tau = v - static_cast<double>(i);
  const text_segment& s = segments[i];
  const double a = (1 - tau) * (1 - tau), b = 2 * tau * (1 - tau), c = tau * tau;
  out[0] = a * s.x0 + b * s.x1 + c * s.x2;
  out[1] = a * s.y0 + b * s.y1 + c * s.y2;
  out[2] = 0;
  ps.length = 3;
  return true;
}

void open_text(lua_State* L) {
  lua_pushcfunction(L, guarded<text_fn>);
  lua_setfield(L, -2, "text");
}

}  // namespace olm
