// CubeOutputs (included by the vertex parts of the environment cube's
// model and brush shaders): a world point and normal placed in the face
// being drawn, with what cube_light.glsl reads.
//   vertex c68-c71    the face's projection (transposed)
//   vertex c72-c75    translation to the cube's centre x the face's view
//                     (transposed)
//   vertex c76-c79    large sun-shadow matrix x its texel bias (transposed)
//   vertex c81        the sun's direction
//   vertex c155.x     one large-map texel along the sun, in map depth
#include "sun_coordinates.glsl"

void CubeOutputs(vec3 world, vec3 normal)
{
    mat4 projection = mat4(vc[68], vc[69], vc[70], vc[71]);
    mat4 view = mat4(vc[72], vc[73], vc[74], vc[75]);
    gl_Position = vec4(world, 1.0) * view * projection;
    out_TexCoord0 = in_TexCoord0;
    out_TexCoord1 = vec4(world, 1.0);
    out_TexCoord2 = vec4(normal, 0.0);
    out_TexCoord3 = SunCoordinates(world, normal, 76, 1.0);
    out_Color0 = in_Color0;
}
