// skybox (slot 14, both parts): the sky cube.
// Pixel part (the scene pass): drawn on a screen quad at depth 1 with no
// vertex shader; each pixel looks up the sky along its own view ray.
//   pixel c0-c3       inverse of (view x projection x screen bias)
//                     (transposed): texture-space screen position and
//                     depth to world
//   stage 0           the sky cube (clamped)
// Vertex part (the environment cube's faces): a quad of 56-byte vertices
// at (+-10, +-10, 1) in the face's view space fills the face.
//   vertex c68-c71    the face's projection (transposed)
//   vertex c159-c162  inverse of the face's view (transposed)
// It passes the world direction of each corner in texture coordinate 0.
//@vertex
void main()
{
    mat4 projection = mat4(vc[68], vc[69], vc[70], vc[71]);
    mat4 toWorld = mat4(vc[159], vc[160], vc[161], vc[162]);
    vec4 view = vec4(in_Position.xyz, 1.0);
    gl_Position = view * projection;
    out_TexCoord0 = vec4((vec4(view.xyz, 0.0) * toWorld).xyz, 0.0);
}

//@pixel
uniform samplerCube s0;
void main()
{
    // The ray from the near plane to the far plane through this pixel:
    // no eye position is needed.
    mat4 toWorld = mat4(pc[0], pc[1], pc[2], pc[3]);
    vec4 nearPoint = vec4(in_TexCoord0.xy, 0.0, 1.0) * toWorld;
    vec4 farPoint = vec4(in_TexCoord0.xy, 1.0, 1.0) * toWorld;
    vec3 direction = farPoint.xyz / farPoint.w - nearPoint.xyz / nearPoint.w;
    out_Color = vec4(texture(s0, direction).rgb, 1.0);
}
