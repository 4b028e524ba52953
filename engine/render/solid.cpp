// CSolid: its transparent draw and its release.
#include "solid.h"

#include "Material.h"
#include "MaterialLoadList.h"
#include "engine.h"
#include "light_registers.h"
#include "shader_table.h"

CSolid::CSolid(CEngine* engine) : m_mEditor(xMat34::Identity()), m_pEngine(engine) {}

CSolid::~CSolid()
{
    // Without a list, empty slots are only nulled. While requests are still queued,
    // ReleaseMaterials must be called with their list before destruction.
    ReleaseMaterials(nullptr);
}

void CSolid::ReleaseMaterials(CMaterialLoadList* materials)
{
    if (m_pColourBuffer)
        m_pColourBuffer->Release();
    // Clearing the pointer here and each range's material below makes a repeated call harmless, as
    // when the destructor follows an explicit release.
    m_pColourBuffer = nullptr;
    for (SDrawRange& range : m_Ranges)
    {
        // An empty slot may still await its material. The request is identified by the slot's
        // address, since there is no material to name it by.
        if (range.material)
            range.material->Release();
        else if (materials)
            materials->CancelRequest(&range.material);
        range.material = nullptr;
    }
}

bool CSolid::HasTransparentRange() const
{
    // These are the tests Render applies to each range, but visibility is not considered here.
    for (const SDrawRange& range : m_Ranges)
        if (range.material && range.material->IsValid() && range.material->IsTransparent())
            return true;
    return false;
}

xVec3* CSolid::GetPosition(xVec3* out)
{
    *out = m_vCentre;
    return out;
}

void CSolid::Render(IDirect3DDevice9* device)
{
    if (m_nVisible == 0 || !device)
        return;
    CRenderState& r = m_pEngine->GetRenderState();
    UploadObjectLights(device, m_pLights, m_nLights);
    device->SetStreamSource(0, m_pVB, 0, sizeof(BASEVERTEX));
    device->SetStreamSource(1, nullptr, 0, 0);
    device->SetStreamSource(2, m_pColourBuffer, 0, sizeof(COLORVERTEX));
    device->SetIndices(m_pIB);
    // The HDR surface takes precedence when it exists; otherwise the back buffer is the frame
    // handed to each material's Apply.
    IDirect3DSurface9* frame =
        r.m_Device.m_pHDRFullScreenSurfFSAA ? r.m_Device.m_pHDRFullScreenSurfFSAA : r.m_Device.m_pBackBuffer;
    CMaterialLoadList* materials = m_pEngine->GetMaterialLoadList();
    for (const SDrawRange& range : m_Ranges)
    {
        IMaterialManager* material = range.material;
        if (!material || !material->IsValid() || !material->IsTransparent())
            continue;
        material->Apply(device, materials, MATERIAL_STATES_BLEND,
                        MATERIAL_PASS_TRANSPARENT | MATERIAL_PASS_BRUSH, frame);
        DrawRange(device, range);
        // The highlight replaces the pixel shader and c0 outside Apply, so the list's applied
        // state is reset afterwards, before the next range's material is applied.
        if (m_bSelected)
        {
            // The editor's highlight: the same range again in translucent red.
            device->SetPixelShader(r.m_pPixelShaders[BONES]);
            const float red[4] = {1.0f, 0.0f, 0.0f, 0.5f};
            device->SetPixelShaderConstantF(0, red, 1);
            DrawRange(device, range);
            if (materials)
                materials->ResetAppliedState();
        }
    }
    // Stream 2 is unbound so that later draws do not keep reading this solid's colours.
    device->SetStreamSource(2, nullptr, 0, 0);
}
