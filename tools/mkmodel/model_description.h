// The text description of a model that mkmodel turns into a ".mdl" file.
//
// A description is a script in the system's script form: one key and its
// values per line, blocks in braces (a brace ends its line: "bone {" then
// one key per line, "}"), "//" comments. Angles are degrees, applied as
// Ry(y) x Rx(x) x Rz(z) like a map's "angles"; lengths are the engine's
// units (metres). Every key but `part` is optional. Below, a block's keys
// are shown on one line only to save room.
//
//   materials  "models/props/crate"      one line per material slot: skin 0
//   skin { materials "models/props/crate_dark" }   a further skin, as many slots
//   lod_distances 40                     level k starts k-th distance away
//   bone { name lid  parent root  position 0 0.5 0  angles 0 0 0 }
//       bones in order, parents first; a description without bones gets
//       one bone "root" at the origin. An empty parent makes a root.
//   part
//   {
//       shape    box | cylinder | quad | mesh
//       slot     0          material slot of its triangles
//       bone     lid        the bone it moves with (default: the first)
//       group    body       body group (default "body")
//       lod_min 0  lod_max 7    levels of detail it is drawn at
//       centre   0 0 0      where the shape stands, in the model's frame
//       angles   0 0 0      its rotation
//       size     1 1 1      box: full extents; quad: width and height
//       radius   0.5        cylinder
//       length   1          cylinder, along its axis
//       sides    16         cylinder
//       axis     y          cylinder axis, quad normal: x, y, z, -x, -y, -z
//       uv       1 1        texture repeats over each face
//       twosided false      quad: also a face towards -axis
//       vertex   x y z  nx ny nz  u v     mesh: one line per vertex
//       triangle 0 1 2                    mesh: indices into its vertices
//   }
//   animation
//   {
//       name   idle
//       length 1            seconds; time wraps at it
//       channel { bone lid  key 0  0 0.5 0  0 0 0   key 0.5 ... }
//           key: time, position x y z, angles x y z (the bone's local pose)
//   }
//   controller { name steer  bone wheel  kind rotate  axis 0 1 0  range -30 30 }
//       kind rotate (range in degrees) or translate (range in units)
//   attachment { name light  bone root  position 0 1 0  angles 0 0 0 }
//
// Triangles face outwards: mesh triangles are listed clockwise as seen from
// the side their normals point to (the device's front faces).
#pragma once

#include "MdlFile.h"

#include <string>

// Reads a description (text, with a name for messages) into a model with
// bounds and tangent frames. False with a message on any fault.
bool BuildModelFromDescription(const std::string& text, const char* name, SMdlModel& out, std::string& error);
