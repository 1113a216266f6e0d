// Cube maps: a direction split into one of six faces and two coordinates in
// -1..1 on it. Image maps, the environment output and the lights' shadow
// cubes all number faces and orient coordinates this way.
#ifndef OLM_RENDER_CUBE_MAP_H
#define OLM_RENDER_CUBE_MAP_H

namespace olm {

enum cube_face : int { face_pos_z = 0, face_neg_z, face_pos_y, face_neg_y, face_neg_x, face_pos_x };

struct cube_hit {
  int face;
  double u, v;
};

// The face whose axis dominates the direction (ties go to z, then y, then
// -x); the zero direction gives face +z with NaN coordinates.
cube_hit cube_map_face(double x, double y, double z);

}  // namespace olm

#endif
