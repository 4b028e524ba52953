// A material: what Apply, SetTexture and EndDraw set on the device.
#include "material.h"

#include "MaterialLoadList.h"
#include "logging.h"

#include <cmath>

// Holds one loaded material and puts it on the device for a draw. Load reads the file and takes
// textures and shaders from the list, which must outlive the material because Release and EndDraw
// call it too. Apply sets shaders, textures and states and notes them in the list, so that an
// identical Apply can be skipped; EndDraw puts back alpha test and culling and clears that note.
// Only the frame copy is owned here: OnLost frees it and OnReset makes it again.
CMaterial::CMaterial(CMaterialLoadList* list, std::string name, uint32_t serial)
    : m_pList(list), m_Name(std::move(name)), m_nSerial(serial)
{
}

CMaterial::~CMaterial()
{
    OnLost();
}

void CMaterial::Load(IDirect3DDevice9* device)
{
    // A parse error also makes the material invalid, and Apply then sets nothing.
    m_bValid = ReadMaterialFile(m_Name.c_str(), m_File);
    if (!m_bValid)
        return;
    for (int stage = 0; stage < SMaterialFile::Stages; ++stage)
    {
        if (!m_File.textures[stage].empty())
            m_pTextures[stage] = m_pList->Texture(device, m_File.textures[stage]);
        for (const std::string& frame : m_File.frames[stage])
            m_Frames[stage].push_back(m_pList->Texture(device, frame));
    }
    if (!m_File.shaderFile.empty())
        m_pList->ShaderFile(device, m_File.shaderFile.c_str(), &m_pOwnPixel, &m_pOwnVertex);
    // While the list has no screen size yet, the frame copy waits for a call of OnReset.
    if (m_File.frameCopyStage >= 0 && m_pList->ScreenWidth() > 0)
        OnReset(device, m_pList->ScreenWidth(), m_pList->ScreenHeight());
}

void CMaterial::OnLost()
{
    if (m_pFrameCopySurface)
        m_pFrameCopySurface->Release();
    if (m_pFrameCopy)
        m_pFrameCopy->Release();
    m_pFrameCopySurface = nullptr;
    m_pFrameCopy = nullptr;
}

void CMaterial::OnReset(IDirect3DDevice9* device, int width, int height)
{
    // Frees the old copy first, so a repeated call with a new size leaks nothing. Direct3D 9 also
    // refuses to reset a device while default-pool resources are alive, hence the separate OnLost.
    OnLost();
    if (!m_bValid || m_File.frameCopyStage < 0 || !device || width <= 0 || height <= 0)
        return;
    if (FAILED(device->CreateTexture(UINT(width), UINT(height), 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8,
                                     D3DPOOL_DEFAULT, &m_pFrameCopy, nullptr)))
    {
        LogPrintf(LogLevel::Error, "Material %s: the %dx%d frame copy cannot be created", m_Name.c_str(),
                  width, height);
        m_pFrameCopy = nullptr;
        return;
    }
    // The surface comes with a reference of its own, which OnLost releases besides the texture's.
    m_pFrameCopy->GetSurfaceLevel(0, &m_pFrameCopySurface);
}

void CMaterial::Advance(float dt)
{
    // Written as a negated comparison so that a NaN step is rejected along with zero and negative
    // ones.
    if (!m_bValid || !m_File.Animated() || !(dt > 0.0f))
        return;
    const float period = 1.0f / m_File.framesPerSecond;
    m_fFrameTime += dt;
    if (m_fFrameTime >= period)
    {
        // A long step may pass several frames: at 10 fps, 0.05 s stored plus a step of 0.28 s
        // makes 0.33 s, so the tick rises by 3 and about 0.03 s stays.
        const float whole = std::floor(m_fFrameTime / period);
        m_nFrameTick += uint64_t(whole);
        m_fFrameTime -= whole * period;
        // Rounding in the subtraction can land just outside the period; restarting at 0 keeps the
        // stored time within [0, period).
        if (m_fFrameTime < 0.0f || m_fFrameTime >= period)
            m_fFrameTime = 0.0f;
    }
}

IDirect3DBaseTexture9* CMaterial::StageTexture(int stage) const
{
    const std::vector<IDirect3DTexture9*>& frames = m_Frames[stage];
    // Each stage wraps the shared tick at its own frame count: at tick 7 a stage with 3 frames
    // shows frame 1 and one with 4 shows frame 3.
    if (!frames.empty())
        return frames[size_t(m_nFrameTick % frames.size())];
    return m_pTextures[stage];
}

void CMaterial::SetShaders(IDirect3DDevice9* device, int pass)
{
    // A shader file of the material's own takes precedence over the table slots, for brushes as
    // well.
    if (!m_File.shaderFile.empty())
    {
        device->SetPixelShader(m_pOwnPixel);
        device->SetVertexShader(m_pOwnVertex);
        return;
    }
    // A slot of -1 leaves the pass's shader; a slot the table left empty
    // sets none.
    if (m_File.pixelSlot != SMaterialFile::NoSlot)
        device->SetPixelShader(m_pList->PixelShader(m_File.pixelSlot));
    const int vertexSlot = (pass & MATERIAL_PASS_BRUSH) ? m_File.brushVertexSlot : m_File.vertexSlot;
    if (vertexSlot != SMaterialFile::NoSlot)
        device->SetVertexShader(m_pList->VertexShader(vertexSlot));
}

void CMaterial::SetStates(IDirect3DDevice9* device, int states, int pass)
{
    if (states & MATERIAL_STATES_DEPTH)
        device->SetRenderState(D3DRS_ZWRITEENABLE, (pass & MATERIAL_PASS_OPAQUE) ? TRUE : FALSE);
    if (!(states & MATERIAL_STATES_BLEND))
        return;
    const bool blending = (pass & MATERIAL_PASS_TRANSPARENT) && m_File.blend != SMaterialFile::EBlend::None;
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, blending ? TRUE : FALSE);
    if (blending)
    {
        const bool additive = m_File.blend == SMaterialFile::EBlend::Additive;
        device->SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_ADD);
        // Additive sums source and target and ignores alpha. Otherwise alpha 0.25 gives a quarter
        // of the source plus three quarters of the target.
        device->SetRenderState(D3DRS_SRCBLEND, additive ? D3DBLEND_ONE : D3DBLEND_SRCALPHA);
        device->SetRenderState(D3DRS_DESTBLEND, additive ? D3DBLEND_ONE : D3DBLEND_INVSRCALPHA);
    }
    // Remembered for EndDraw, which only undoes what was switched on here.
    m_bAlphaTestOn = m_File.alphaTest > 0;
    device->SetRenderState(D3DRS_ALPHATESTENABLE, m_bAlphaTestOn ? TRUE : FALSE);
    if (m_bAlphaTestOn)
    {
        device->SetRenderState(D3DRS_ALPHAREF, DWORD(m_File.alphaTest));
        device->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
    }
    m_bCullChanged = m_File.twoSided;
    device->SetRenderState(D3DRS_CULLMODE, m_File.twoSided ? D3DCULL_NONE : D3DCULL_CCW);
}

void CMaterial::Apply(IDirect3DDevice9* device, CMaterialLoadList* list, int states, int pass,
                      IDirect3DSurface9* frame)
{
    if (!device || !m_bValid)
        return;
    const bool copiesFrame = m_File.frameCopyStage >= 0 && frame && m_pFrameCopySurface;
    // An animated material may show another frame by now, and a frame copy must be taken afresh,
    // so neither is skipped. Without a list everything is set each time.
    if (list && list->m_dwAppliedState[0] == m_nSerial && list->m_dwAppliedState[1] == uint32_t(states) &&
        list->m_dwAppliedState[2] == uint32_t(pass) && !m_File.Animated() && !copiesFrame)
        return;
    SetShaders(device, pass);
    // A stage without a texture keeps what was bound before.
    for (int stage = 0; stage < SMaterialFile::Stages; ++stage)
        if (IDirect3DBaseTexture9* texture = StageTexture(stage))
            device->SetTexture(DWORD(stage), texture);
    if (copiesFrame)
    {
        // A target cannot be sampled while it is drawn to, so the shader reads this copy. It is
        // bound after the loop and thus replaces a texture the file names for the same stage.
        device->StretchRect(frame, nullptr, m_pFrameCopySurface, nullptr, D3DTEXF_NONE);
        device->SetTexture(DWORD(m_File.frameCopyStage), m_pFrameCopy);
    }
    SetStates(device, states, pass);
    if (list)
    {
        list->m_dwAppliedState[0] = m_nSerial;
        list->m_dwAppliedState[1] = uint32_t(states);
        list->m_dwAppliedState[2] = uint32_t(pass);
    }
}

void CMaterial::SetTexture(IDirect3DDevice9* device, DWORD stage)
{
    const int base = m_File.BaseStage();
    if (device && m_bValid && base >= 0)
        device->SetTexture(stage, StageTexture(base));
}

void CMaterial::EndDraw(IDirect3DDevice9* device)
{
    if (!device || (!m_bAlphaTestOn && !m_bCullChanged))
        return;
    if (m_bAlphaTestOn)
        device->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    if (m_bCullChanged)
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    m_bAlphaTestOn = false;
    m_bCullChanged = false;
    // The states the list records as applied are no longer on the device.
    m_pList->ResetAppliedState();
}

void CMaterial::Release()
{
    // The count starts at 0, so a Release without AddRef frees as well. No member may be touched
    // after Free.
    if (--m_nReferences <= 0)
        m_pList->Free(this);
}
