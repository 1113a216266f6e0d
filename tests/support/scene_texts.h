// Lua texts of scenes that several tests build.
#ifndef OLM_TESTS_SUPPORT_SCENE_TEXTS_H
#define OLM_TESTS_SUPPORT_SCENE_TEXTS_H

namespace olm::testing {

// Makes `t`, the Sierpinski tetrahedron with corners (±1, ±1, ±1), and `A`,
// the affine constructors, as locals of the chunk.
constexpr char kTetrahedronLua[] =
    "local A = ifs.affine3d\n"
    "local t = ifs{}\n"
    "local parts = {}\n"
    "for i, c in ipairs{{1, 1, 1}, {1, -1, -1}, {-1, 1, -1}, {-1, -1, 1}} do\n"
    "  parts[i] = {A.translate{c[1] / 2, c[2] / 2, c[3] / 2}, A.scale{0.5}, t}\n"
    "end\n"
    "parts[#parts + 1] = '+'\n"
    "ifs.eq(t, ifs(parts))\n";

}  // namespace olm::testing

#endif
