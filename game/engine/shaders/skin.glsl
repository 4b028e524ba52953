// Skin (included by the vertex parts of the skinned model shaders): a
// position through the mesh's bone palette, summed over up to four
// weighted bones.
//   vertex c4-c67     bone palette: bone i's rows 0-2 of (world x skinning)
//                     in c(4 + 4i) to c(6 + 4i)
vec3 Skin(vec4 p)
{
    vec3 sum = vec3(0.0);
    for (int k = 0; k < 4; ++k)
    {
        float weight = in_BlendWeight[k];
        if (weight == 0.0)
            continue;
        int n = 4 + 4 * int(in_BlendIndices[k] + 0.5);
        sum += weight * vec3(dot(p, vc[n]), dot(p, vc[n + 1]), dot(p, vc[n + 2]));
    }
    return sum;
}
