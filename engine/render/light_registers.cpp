// UploadObjectLights.
#include "light_registers.h"

#include "CBaseLight.h"
#include "shader_constants.h"

void UploadObjectLights(IDirect3DDevice9* device, CBaseLight* const* lights, int count)
{
    if (!device)
        return;
    if (count < 0)
        count = 0;
    // A fourth light's colour would land in c26, the first light's position.
    if (count > 3)
        count = 3;
    for (int k = 0; k < count; ++k)
    {
        const CBaseLight* light = lights[k];
        // A null entry keeps its place: later lights do not move up, and it still counts in i0.
        if (!light)
            continue;
        const UINT place = UINT(k);
        SetPixelRegister(device, 23 + place, LightColourRegister(*light));
        SetPixelRegister(device, 26 + place, LightPositionRegister(*light));
        // Sent when false as well, or the flag of the object drawn before would remain.
        const BOOL hasCube = light->m_pShadowCube ? TRUE : FALSE;
        device->SetPixelShaderConstantB(3 + place, &hasCube, 1);
        if (light->m_pShadowCube)
        {
            device->SetTexture(10 + place, light->m_pShadowCube);
            device->SetPixelShaderConstantF(3 * place + 3, light->m_mLight, 3);
        }
        SetVertexRegister(device, 156 + place, LightPositionRegister(*light));
    }
    // Sent even for zero lights, to replace the previous object's count.
    const int lightCount[4] = {count, 0, 0, 0};
    device->SetPixelShaderConstantI(0, lightCount, 1);
}

// Whatever its place, the light goes into the registers of place 0: primary 2 still fills c23 and
// c26. UploadObjectLights writes the same two, so the later call wins.
void UploadCubeMapLight(IDirect3DDevice9* device, CBaseLight* const* lights, int count, int primary)
{
    if (!device || count <= 0 || primary < 0 || primary >= count || !lights[primary])
        return;
    SetPixelRegister(device, 23, LightColourRegister(*lights[primary]));
    SetPixelRegister(device, 26, LightPositionRegister(*lights[primary]));
}

void UploadMapLighting(IDirect3DDevice9* device, const D3DXVECTOR4& light, const D3DXVECTOR4& ambient,
                       const xVec3& sunDirection)
{
    // Vertex and pixel shaders have separate constant registers, hence the two uploads of this
    // vector below.
    const D3DXVECTOR4 sun(sunDirection.x, sunDirection.y, sunDirection.z, 0.0f);
    SetPixelRegister(device, 17, light);
    SetPixelRegister(device, 16, ambient);
    SetVertexRegister(device, 81, sun);
    SetPixelRegister(device, 30, sun);
}
