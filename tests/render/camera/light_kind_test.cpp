// Light kinds: the names scripts give (and the reference lists), the light
// arriving at a point, and the numbers the OpenGL preview gets for each kind.
#include "render/camera/light_kind.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace olm {
namespace {

using enum light_kind;

// The direction is stored as given, without normalising, so callers that need a unit vector must
// pass one. Cone, attenuation and intensity keep the defaults of light_params.
light_params light_of(light_kind kind, vec3 location, vec3 direction = {0, 0, 1}) {
  light_params l;
  l.type = kind;
  for (int i = 0; i < 3; ++i) l.location[i] = location[i], l.direction[i] = direction[i];
  return l;
}

// Every kind, in number order: the names' switch ends the list.
std::vector<light_kind> every_kind() {
  std::vector<light_kind> kinds;
  // The loop stops at the first number without a name, so the list is complete only while the
  // kinds are numbered from 0 without gaps.
  for (int32_t i = 0; light_kind_name(static_cast<light_kind>(i)); ++i) kinds.push_back(static_cast<light_kind>(i));
  return kinds;
}

TEST(LightKind, NamesAreExactAndGoBothWays) {
  const std::vector<light_kind> kinds = every_kind();
  // The numbers scripts and stored scenes know.
  ASSERT_GE(kinds.size(), 3u);
  EXPECT_STREQ(light_kind_name(point), "point");
  EXPECT_STREQ(light_kind_name(spot), "spot");
  EXPECT_STREQ(light_kind_name(directional), "directional");
  EXPECT_EQ(int32_t(point), 0);
  EXPECT_EQ(int32_t(spot), 1);
  EXPECT_EQ(int32_t(directional), 2);
  for (light_kind k : kinds) {
    const char* name = light_kind_name(k);
    // Starts from a kind other than k, so a lookup that returns true without writing its result
    // fails the next check.
    light_kind back = k == point ? spot : point;
    EXPECT_TRUE(light_kind_of_name(name, back)) << name;
    EXPECT_EQ(back, k) << name;
  }
  // Near misses: wrong case, a trailing space, an empty name and a kind's number as text. Starting
  // from spot, which is 1, also shows up a failed lookup that resets the kind to 0.
  for (const char* other : {"Point", "spot ", "", "0", "lamp"}) {
    light_kind k = spot;
    EXPECT_FALSE(light_kind_of_name(other, k)) << "'" << other << "'";
    EXPECT_EQ(k, spot) << "an unknown name leaves the kind";
  }
}

// The reference's table of ifs.light names every kind a script may give.
TEST(LightKind, TheReferenceNamesEveryKind) {
  // The environment variable takes precedence over the directory compiled in.
  const char* src = std::getenv("OLM_SOURCE_DIR");
  std::ifstream page(std::string(src ? src : OLM_LIGHT_SOURCE_DIR) + "/docs/reference.md");
  ASSERT_TRUE(page) << "docs/reference.md is missing";
  std::string line;
  bool in_light = false;
  while (std::getline(page, line)) {
    // Each second-level heading sets the flag anew, so a `type` row in another section is passed
    // over. The break leaves the row itself in line for the search below.
    if (line.rfind("## ", 0) == 0) in_light = line == "## `ifs.light`";
    if (in_light && line.rfind("| `type` |", 0) == 0) break;
  }
  ASSERT_TRUE(in_light) << "no `type` row under ## `ifs.light`";
  // The quotes are part of the searched text, so a name that merely occurs inside a longer word
  // does not count.
  for (light_kind k : every_kind())
    EXPECT_NE(line.find(std::string("\"") + light_kind_name(k) + "\""), std::string::npos)
        << light_kind_name(k) << " is missing from: " << line;
}

// What arrives at the origin from a light with colour intensity 1.
TEST(LightKind, TheArrivingIntensityFollowsTheKind) {
  auto with = [](light_params l, vec3 attenuation, vec3 cone = {0, 0.2, 10}) {
    for (int i = 0; i < 3; ++i) l.attenuation[i] = attenuation[i], l.cone[i] = cone[i];
    return l;
  };
  // The axis (0, -0.5, -c30) has length 1, and its cosine with the way from the light to the
  // origin is c30, about 0.866. Between cones 0.95 and 0.5 with exponent 1 that gives 0.866 *
  // 0.366 / 0.45, about 0.704.
  const double c30 = std::cos(M_PI / 6);  // 30 degrees off the spot's axis
  const struct {
    const char* what;
    light_params light;
    vec3 l;            // expected direction toward the light
    double intensity;  // expected; < 0: nothing arrives
  } cases[] = {
      {"a point light two away, 1 + d²", with(light_of(point, {0, 0, 2}), {1, 0, 1}), {0, 0, 1}, 0.2},
      {"a point light, zero attenuation", with(light_of(point, {0, 0, 2}), {0, 0, 0}), {0, 0, 1}, -1},
      {"a point light ignores the cone", with(light_of(point, {0, 0, 2}, {1, 0, 0}), {1, 0, 0}), {0, 0, 1}, 1},
      {"a directional light ignores the attenuation", with(light_of(directional, {0, 0, 2}, {0, -0.6, -0.8}), {0, 0, 0}),
       {0, 0.6, 0.8}, 1},
      {"a spot on its axis", with(light_of(spot, {0, 0, 2}, {0, 0, -1}), {1, 0, 0}, {0.9, 0.5, 2}), {0, 0, 1}, 1},
      {"a spot between its cones", with(light_of(spot, {0, 0, 2}, {0, -0.5, -c30}), {1, 0, 0}, {0.95, 0.5, 1}),
       {0, 0, 1}, c30 * (c30 - 0.5) / (0.95 - 0.5)},
      {"a spot outside its outer cone", with(light_of(spot, {0, 0, 2}, {0, -0.5, -c30}), {1, 0, 0}, {0.95, 0.9, 1}),
       {0, 0, 1}, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const light_ray r = toward_light(c.light, {0, 0, 0});
    // The direction is checked even where no light arrives, so those rows need a true direction
    // too.
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(r.l[i], c.l[i], 1e-12);
    EXPECT_EQ(std::isinf(r.distance), !light_has_position(c.light.type));
    // No case expects -7, so a call that reports light without writing the intensity is noticed.
    double I = -7;
    const bool arrives = arriving_intensity(c.light, r, I);
    EXPECT_EQ(arrives, c.intensity >= 0);
    if (arrives) {
      EXPECT_NEAR(I, c.intensity, 1e-12);
    }
  }
}

// The fixed pipeline's light for each kind; the cut-off in degrees is 0..90
// or 180, the exponent 0..128, else OpenGL refuses the value.
TEST(LightKind, TheOpenGlSetUpFollowsTheKind) {
  // The cone holds the inner cosine, the outer cosine and the exponent. The cut-off comes from the
  // outer one: 0.5 gives 60 degrees, while -0.5 would give 120, past the limit of 90, and so
  // becomes 180.
  auto spot_with = [](vec3 direction, vec3 cone) {
    light_params l = light_of(spot, {1, 2, 3}, direction);
    for (int i = 0; i < 3; ++i) l.cone[i] = cone[i];
    return l;
  };
  const struct {
    const char* what;
    light_params light;
    bool on;
    // 1 marks a place, 0 a direction at infinity, as OpenGL reads a light's position.
    float w;  // of the position
    float cutoff, exponent;
  } cases[] = {
      {"a point light", light_of(point, {1, 2, 3}), true, 1, 180, 0},
      {"a spot of cosine 0.5", spot_with({0, 0, -1}, {0.9, 0.5, 4}), true, 1, 60, 4},
      {"a spot of cosine 0", spot_with({0, 0, -1}, {0.9, 0, 4}), true, 1, 90, 4},
      {"a spot wider than a half-space", spot_with({0, 0, -1}, {0.9, -0.5, 4}), true, 1, 180, 4},
      {"a spot of a large exponent", spot_with({0, 0, -1}, {0.9, 0.5, 500}), true, 1, 60, 128},
      {"a spot of a negative exponent", spot_with({0, 0, -1}, {0.9, 0.5, -2}), true, 1, 60, 0},
      {"a spot without direction", spot_with({0, 0, 0}, {0.9, 0.5, 4}), false, 1, 180, 0},
      {"a spot of outer cosine 1", spot_with({0, 0, -1}, {1, 1, 4}), false, 1, 180, 0},
      {"a spot of outer cosine NaN", spot_with({0, 0, -1}, {1, NAN, 4}), false, 1, 180, 0},
      {"a directional light", light_of(directional, {1, 2, 3}, {0, 0.6, -0.8}), true, 0, 180, 0},
      {"a directional light without direction", light_of(directional, {1, 2, 3}, {0, 0, 0}), false, 0, 180, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const gl_light_setup g = gl_light_of(c.light);
    EXPECT_EQ(g.on, c.on);
    // For a light that is off nothing more is compared, so the remaining numbers in those rows
    // have no effect.
    if (!g.on) continue;
    EXPECT_EQ(g.position[3], c.w);
    // With w = 0 the position points toward the light, against its direction: (0, 0.6, -0.8)
    // becomes (0, -0.6, 0.8).
    for (int i = 0; i < 3; ++i)
      EXPECT_EQ(g.position[i], float(c.w == 1 ? c.light.location[i] : -c.light.direction[i]));
    EXPECT_NEAR(g.spot_cutoff, c.cutoff, 1e-4);
    EXPECT_EQ(g.spot_exponent, c.exponent);
    // Unlike the position of a directional light, the spot's axis keeps its sign.
    if (c.light.type == spot) {
      for (int i = 0; i < 3; ++i) EXPECT_EQ(g.spot_direction[i], float(c.light.direction[i]));
    }
  }
}

}  // namespace
}  // namespace olm
