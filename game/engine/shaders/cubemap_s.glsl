// cubemap_s (vertex slot 10): world brushes (world-space vertices, their
// colours from stream 2) into the environment cube, for the pixel part of
// cubemap; the registers of cube_vertex.glsl.
//@vertex
#include "cube_vertex.glsl"

void main()
{
    CubeOutputs(in_Position.xyz, in_Normal.xyz);
}
