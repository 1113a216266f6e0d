// Full shading on small hand-made buffers: a plane z = 0 seen from (0, 0, 5)
// straight down, lit by lights whose results can be worked out by hand.
#include "render/camera/full_shading.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <span>
#include <thread>
#include <vector>

#include "host/nodes/ifs_shader.h"
#include "tests/support/picture_fixtures.h"

namespace olm {
namespace {

using testing::eye_above;
using testing::picture;

const auto never = [] { return false; };
const std::function<void(double)> no_progress;

// Fills every sample with the plane z = height; with_normals gives the
// samples the plane's normal as a ray pass would.
void plane(pixel_buffer& px, int o, const camera_view& v, double height, bool with_normals,
           std::span<const sample_ref> samples = {}) {
  for (uint32_t j = 0; j < px.height(); ++j)
    for (uint32_t c = 0; c < px.width(); ++c) {
      vec3 d = v.pixel_direction(double(c) / o, double(j) / o);
      normalize3_len(d);
      const double t = (v.location[2] - height) / -d[2];
      const size_t i = size_t(j) * px.width() + c;
      px.depth_write(i, t * t, samples);
      if (with_normals) px.set_record(i, 0, 0, 1);
    }
}

shading_light point_light(vec3 at, double intensity, vec3 attenuation = {1, 0, 0}) {
  shading_light l;
  for (int i = 0; i < 3; ++i) l.params.location[i] = at[i], l.params.attenuation[i] = attenuation[i];
  l.params.intensity = intensity;
  return l;
}

struct shaded {
  picture pic;
  bool done;
};

shaded shade(const pixel_buffer& px, int o, int w, int h, const shading_scene& scene,
             std::span<ifs_shader* const> shaders = {}) {
  shaded s{picture(w, h), false};
  shading_rows rows;
  s.done = shade_picture(px, o, eye_above(w, h), scene, shaders, rows, never, no_progress, s.pic.planes);
  return s;
}

// A map that forgets its input and gives fixed numbers; none: it fails.
class constant_map final : public ifs {
 public:
  constant_map(int in, std::vector<double> v)
      : ifs(in, static_cast<int>(v.size()), mode_source), values(std::move(v)) {}
  bool apply(double* out, const double*, point_state& ps) const override {
    if (values.empty()) return false;
    std::copy(values.begin(), values.end(), out);
    ps.length = static_cast<uint32_t>(values.size());
    return true;
  }
  std::vector<double> values;
};

template <class Shader>
ref_ptr<ifs_shader> shader_of(int in, std::vector<double> outputs) {
  auto sh = ref_ptr<ifs_shader>::adopt(new Shader);
  sh->chain.maps.emplace_back(ref_ptr<ifs>::adopt(new constant_map(in, std::move(outputs))));
  EXPECT_TRUE(sh->chain.validate());
  return sh;
}

// The picture's centre pixel looks straight down the view.
constexpr int kW = 8, kH = 8;
constexpr size_t kCentre = 4 * kW + 4;

TEST(FullShading, LightsAmbientAndBackgroundOnAPlaneFacingTheEye) {
  struct light_case {
    const char* what;
    std::vector<shading_light> lights;
    double ambient;
    int centre;  // the centre pixel's grey level
  };
  const light_case cases[] = {
      {"nothing lights the plane", {}, 0, 0},
      // Diffuse 1 and specular 1 straight on: twice the light, clamped.
      {"a light at the eye", {point_light({0, 0, 5}, 1)}, 0, 255},
      {"a quarter light at the eye", {point_light({0, 0, 5}, 0.25)}, 0, 128},
      {"ambient only", {}, 0.5, 128},
      // 1 / (0 + 0 d + 1 d²) at d = 5: 0.04 of diffuse and specular.
      {"the default attenuation", {point_light({0, 0, 5}, 1, {0, 0, 1})}, 0, 20},
      // Denominators of zero and below add nothing instead of inf or NaN,
      // which would swallow the ambient light.
      {"zero attenuation", {point_light({0, 0, 5}, 1, {0, 0, 0})}, 0.5, 128},
      {"negative attenuation", {point_light({0, 0, 5}, 1, {-1, 0, 0})}, 0.5, 128},
      {"a light below the plane", {point_light({0, 0, -5}, 1)}, 0, 0},
  };
  for (bool normals : {true, false}) {
    pixel_buffer px;
    ASSERT_TRUE(px.resize(kW, kH));
    plane(px, 1, eye_above(kW, kH), 0, normals);
    for (const light_case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (normals ? ", traced normals" : ", estimated normals"));
      shading_scene scene;
      scene.lights = c.lights;
      scene.ambient[0] = scene.ambient[1] = scene.ambient[2] = c.ambient;
      const shaded s = shade(px, 1, kW, kH, scene);
      ASSERT_TRUE(s.done);
      EXPECT_NEAR(s.pic.r[kCentre], c.centre, 1);
      EXPECT_EQ(s.pic.r[kCentre], s.pic.b[kCentre]);
      for (uint8_t a : s.pic.a) EXPECT_EQ(a, 255);
    }
  }
}

TEST(FullShading, ShaderSamplesGiveMaterialsAndTheirOwnLight) {
  const ref_ptr<ifs_shader> shaders[] = {
      shader_of<ifs_shader_phong>(3, {0.5, 0.25, 1}),
      // Cook-Torrance: roughness 0 would divide by zero; the specular term
      // is skipped and the diffuse light stays.
      shader_of<ifs_shader_phong>(3, {1, 1, 1, 0, 0.5}),
      shader_of<ifs_shader_phong>(3, {1, 1, 1, 0.5, 0.5}),
      shader_of<ifs_shader_amb>(12, {0.2, 0.4, 0.6}),
      shader_of<ifs_shader_brdf>(15, {0.1, 0.2, 0.3}),
      shader_of<ifs_shader_phong>(3, {}),
  };
  ifs_shader* table[std::size(shaders)];
  for (size_t i = 0; i < std::size(shaders); ++i) table[i] = shaders[i].get();
  const struct {
    const char* what;
    uint32_t shader;
    int lights;  // each a light at the eye of intensity 0.25
    uint8_t r, g, b;
  } cases[] = {
      {"Phong: diffuse and specular, both the tint", 1, 1, 64, 32, 128},
      {"Cook-Torrance without roughness", 2, 2, 128, 128, 128},
      // D = 1, F = 0.5, G = 1 straight on: specular half the light.
      {"Cook-Torrance", 3, 2, 191, 191, 191},
      {"an ambient shader ignores the lights", 4, 1, 51, 102, 153},
      {"a lighting shader once per light", 5, 2, 51, 102, 153},
      {"a failed material leaves the default one", 6, 2, 255, 255, 255},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    pixel_buffer px;
    ASSERT_TRUE(px.resize(kW, kH));
    const sample_ref samples[] = {{c.shader, nullptr, 0}};
    plane(px, 1, eye_above(kW, kH), 0, true, samples);
    shading_scene scene;
    scene.lights.assign(size_t(c.lights), point_light({0, 0, 5}, 0.25));
    const shaded s = shade(px, 1, kW, kH, scene, table);
    ASSERT_TRUE(s.done);
    EXPECT_EQ(s.pic.r[kCentre], c.r);
    EXPECT_EQ(s.pic.g[kCentre], c.g);
    EXPECT_EQ(s.pic.b[kCentre], c.b);
  }
}

TEST(FullShading, EmptySamplesShowTheBackgroundAndCoverageGivesAlpha) {
  pixel_buffer px;
  ASSERT_TRUE(px.resize(4, 2));  // two pixels of 2 x 2 samples
  for (size_t i = 0; i < px.size(); ++i) px.set_record(i, 0.2f, 0.4f, 0.6f);
  px.depth_write(0, 25, {});  // pixel 0: two samples of four covered
  px.depth_write(4, 25, {});
  shading_scene scene;
  scene.ambient[0] = scene.ambient[1] = scene.ambient[2] = 1;
  const shaded s = shade(px, 2, 2, 1, scene);
  ASSERT_TRUE(s.done);
  EXPECT_EQ(s.pic.a[0], 128);
  EXPECT_EQ(s.pic.r[0], 153);  // red (1 + 1 + 0.2 + 0.2) / 4 = 0.6
  EXPECT_EQ(s.pic.a[1], 0);
  EXPECT_EQ(s.pic.r[1], 51);
  EXPECT_EQ(s.pic.g[1], 102);
  EXPECT_EQ(s.pic.b[1], 153);
}

TEST(FullShading, FogKeepsTheFractionExpMinusRhoDOfTheColour) {
  // A tilted view of the plane gives pixels at different distances.
  constexpr int w = 16, h = 16;
  pixel_buffer px;
  ASSERT_TRUE(px.resize(w, h));
  const camera_view v = eye_above(w, h);
  plane(px, 1, v, 0, true);
  shading_scene clear;
  clear.ambient[0] = clear.ambient[1] = clear.ambient[2] = 0.9;
  shading_scene foggy = clear;
  foggy.fog = true;
  foggy.fog_density = 0.15;
  const double F[3] = {0.1, 0.3, 0.5};
  std::copy(F, F + 3, foggy.fog_color);
  shading_scene thin = foggy;
  thin.fog = false;  // density 0: no fog element counts
  thin.fog_density = 0;

  const shaded a = shade(px, 1, w, h, clear), b = shade(px, 1, w, h, foggy), c = shade(px, 1, w, h, thin);
  ASSERT_TRUE(a.done && b.done && c.done);
  EXPECT_EQ(a.pic.r, c.pic.r);
  // The centre and a corner: 5 and about 6.9 from the eye.
  const size_t centre = 8 * w + 8, corner = 0;
  for (size_t p : {centre, corner}) {
    vec3 d = v.pixel_direction(double(p % w), double(p / w));
    const double dist = 5 * length(d) / -d[2];
    const double t = std::exp(-foggy.fog_density * dist);
    const uint8_t* planes[3] = {b.pic.r.data(), b.pic.g.data(), b.pic.b.data()};
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(planes[k][p], (0.9 * t + F[k] * (1 - t)) * 255, 1) << p << " " << k;
  }
  // Fog lowers the contrast between the two as the predicted fractions do.
  const double d_centre = 5, d_corner = [&] {
    vec3 d = v.pixel_direction(0, 0);
    return 5 * length(d) / -d[2];
  }();
  EXPECT_GT(d_corner, 6);
  const double predicted = 0.9 * (std::exp(-0.15 * d_centre) - std::exp(-0.15 * d_corner)) +
                           F[0] * (std::exp(-0.15 * d_corner) - std::exp(-0.15 * d_centre));
  EXPECT_NEAR((int(b.pic.r[centre]) - int(b.pic.r[corner])) / 255.0, predicted, 2 / 255.0);
  EXPECT_EQ(a.pic.r[centre], a.pic.r[corner]);  // ambient alone: no contrast

  // Without anything in front, the fog's colour covers the sample.
  pixel_buffer empty;
  ASSERT_TRUE(empty.resize(2, 2));
  const shaded e = shade(empty, 1, 2, 2, foggy);
  ASSERT_TRUE(e.done);
  EXPECT_EQ(e.pic.b[3], 128);
  EXPECT_EQ(e.pic.a[3], 255);
}

TEST(FullShading, ASpotLightWithEqualConesHasAHardEdge) {
  constexpr int w = 32, h = 32;
  pixel_buffer px;
  ASSERT_TRUE(px.resize(w, h));
  plane(px, 1, eye_above(w, h), 0, true);
  shading_light spot = point_light({0, 0, 5}, 1);
  spot.params.type = light_kind::spot;
  spot.params.direction[2] = -1;
  spot.params.cone[0] = spot.params.cone[1] = 0.995;  // about 5.7 degrees
  spot.params.cone[2] = 1;
  shading_scene scene;
  scene.lights = {spot};
  const shaded s = shade(px, 1, w, h, scene);
  ASSERT_TRUE(s.done);
  EXPECT_GT(s.pic.r[16 * w + 16], 200);
  // Five pixels off the centre the ray leans 8.9 degrees: outside.
  EXPECT_EQ(s.pic.r[16 * w + 21], 0);
  EXPECT_EQ(s.pic.r[0], 0);
}

TEST(FullShading, OcclusionDarkensTheAmbientLightInACrease) {
  // A step: the left half of the plane raised toward the eye. Samples at the
  // foot of the step see it above them; samples far from it see nothing.
  constexpr int w = 32, h = 8;
  pixel_buffer px;
  ASSERT_TRUE(px.resize(w, h));
  const camera_view v = eye_above(w, h);
  plane(px, 1, v, 0, true);
  pixel_buffer step;
  ASSERT_TRUE(step.resize(w, h));
  plane(step, 1, v, 1, true);
  for (uint32_t j = 0; j < h; ++j)
    for (uint32_t c = 0; c < w / 2; ++c) px.depth_write(j * w + c, step.depth(j * w + c), {});
  shading_scene scene;
  scene.ambient[0] = scene.ambient[1] = scene.ambient[2] = 1;
  scene.occlusion = true;
  scene.occlusion_radius = 4;
  scene.occlusion_strength = 1;
  const shaded s = shade(px, 1, w, h, scene);
  ASSERT_TRUE(s.done);
  const size_t foot = 4 * w + w / 2, far = 4 * w + w - 1, top = 4 * w + 2;
  EXPECT_LT(s.pic.r[foot], s.pic.r[far]);
  EXPECT_EQ(s.pic.r[far], 255);
  EXPECT_EQ(s.pic.r[top], 255);  // nothing above the raised half
  // Strength 0 changes nothing.
  scene.occlusion_strength = 0;
  scene.occlusion = false;
  EXPECT_EQ(shade(px, 1, w, h, scene).pic.r[foot], 255);
}

TEST(FullShading, AStopRequestEndsTheShading) {
  pixel_buffer px;
  ASSERT_TRUE(px.resize(kW, kH));
  plane(px, 1, eye_above(kW, kH), 0, true);
  picture pic(kW, kH);
  shading_rows rows;
  int polls = 0;
  const auto after_ten = [&] { return ++polls > 10; };
  EXPECT_FALSE(shade_picture(px, 1, eye_above(kW, kH), shading_scene{}, {}, rows, after_ten, no_progress,
                             pic.planes));
  EXPECT_EQ(polls, 11);
}

// Bands of any height give the picture of one pass over the whole buffer,
// byte for byte, also when several threads take them: a step and holes, with
// normals estimated from the neighbours, occlusion and oversampling 2.
TEST(FullShading, BandsAndThreadsGiveThePictureOfOnePass) {
  constexpr int w = 24, h = 40, o = 2;
  const camera_view v = eye_above(w, h);
  pixel_buffer low, high, px;
  ASSERT_TRUE(low.resize(w * o, h * o) && high.resize(w * o, h * o) && px.resize(w * o, h * o));
  plane(low, o, v, 0, false);
  plane(high, o, v, 1.5, false);
  for (uint32_t j = 0; j < px.height(); ++j)
    for (uint32_t c = 0; c < px.width(); ++c) {
      const size_t i = size_t(j) * px.width() + c;
      if ((c * 7 + j * 3) % 23 == 0) continue;  // a hole
      const bool raised = (c / 9 + j / 13) % 2 == 0;
      px.depth_write(i, (raised ? high : low).depth(i), {});
    }
  shading_scene scene;
  scene.ambient[0] = scene.ambient[1] = scene.ambient[2] = 0.6;
  scene.occlusion = true;
  scene.occlusion_radius = 3;
  scene.occlusion_strength = 1;
  scene.lights.push_back(point_light({2, 1, 4}, 0.8));
  // Several threads at once, as the worker pool would run them.
  const shared_runner four_threads = [](const std::function<void()>& work) {
    std::vector<std::thread> others;
    for (int k = 0; k < 3; ++k) others.emplace_back(work);
    work();
    for (std::thread& t : others) t.join();
  };
  auto shade_with = [&](uint32_t band, const shared_runner& run) {
    picture pic(w, h);
    shading_rows rows;
    EXPECT_TRUE(shade_picture(px, o, v, scene, {}, rows, never, no_progress, pic.planes, run, band));
    return pic;
  };
  const picture whole = shade_with(1000, {});
  size_t dark = 0;
  for (uint8_t r : whole.r) dark += r < 150;
  EXPECT_GT(dark, 0u) << "the occlusion and the light show";
  const struct {
    uint32_t band;
    bool threads;
  } cases[] = {{1, false}, {3, false}, {7, false}, {32, false}, {1, true}, {7, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "band " << c.band << (c.threads ? ", four threads" : ""));
    const picture p = shade_with(c.band, c.threads ? four_threads : shared_runner{});
    EXPECT_TRUE(p.r == whole.r && p.g == whole.g && p.b == whole.b && p.a == whole.a);
  }
}

}  // namespace
}  // namespace olm
