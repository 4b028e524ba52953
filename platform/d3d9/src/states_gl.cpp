// Render and sampler states: kept as Direct3D numbers, turned into GL
// state when a draw needs it.
#include "device_gl.h"
#include "logging.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace
{
// What each render state feeds: bits of EStateGroup, and the two below.
constexpr uint16_t kFeedsProgram = 1u << 14;          // chooses the pixel stage's variant
constexpr uint16_t kFeedsInternalUniforms = 1u << 15; // an internal uniform's value
// Group g takes bit g, so fewer than 14 groups leave bits 14 and 15 free and the whole mask fits
// in uint16_t.
static_assert(kStateGroupCount < 14);

// Builds the table at compile time. The lists assign rather than OR, so a state put in two of them
// would keep the last one's bits; a state that feeds two things is given both at once. A state in
// no list keeps 0, so SetRenderState stores it and marks nothing.
constexpr std::array<uint16_t, kRenderStateCount> MakeRenderStateFeeds()
{
    std::array<uint16_t, kRenderStateCount> f{};
    for (D3DRENDERSTATETYPE s : {D3DRS_ZENABLE, D3DRS_ZFUNC, D3DRS_ZWRITEENABLE})
        f[s] = 1u << kGroupDepth;
    for (D3DRENDERSTATETYPE s :
         {D3DRS_ALPHABLENDENABLE, D3DRS_SEPARATEALPHABLENDENABLE, D3DRS_SRCBLEND, D3DRS_DESTBLEND,
          D3DRS_SRCBLENDALPHA, D3DRS_DESTBLENDALPHA, D3DRS_BLENDOP, D3DRS_BLENDOPALPHA})
        f[s] = 1u << kGroupBlend;
    for (D3DRENDERSTATETYPE s :
         {D3DRS_CULLMODE, D3DRS_FILLMODE, D3DRS_COLORWRITEENABLE, D3DRS_MULTISAMPLEANTIALIAS})
        f[s] = 1u << kGroupRaster;
    for (D3DRENDERSTATETYPE s :
         {D3DRS_STENCILENABLE, D3DRS_STENCILFUNC, D3DRS_STENCILREF, D3DRS_STENCILMASK, D3DRS_STENCILFAIL,
          D3DRS_STENCILZFAIL, D3DRS_STENCILPASS, D3DRS_STENCILWRITEMASK})
        f[s] = 1u << kGroupStencil;
    f[D3DRS_SCISSORTESTENABLE] = 1u << kGroupScissor;
    f[D3DRS_DEPTHBIAS] = f[D3DRS_SLOPESCALEDEPTHBIAS] = 1u << kGroupDepthBias;
    // Both flags together are 0x4000 | 0x8000 = 0xC000, so a change calls MarkProgram and
    // MarkInternalUniforms but marks no state group.
    f[D3DRS_ALPHATESTENABLE] = f[D3DRS_SRGBWRITEENABLE] = kFeedsProgram | kFeedsInternalUniforms;
    f[D3DRS_ALPHAFUNC] = f[D3DRS_ALPHAREF] = kFeedsInternalUniforms;
    return f;
}
constexpr std::array<uint16_t, kRenderStateCount> kRenderStateFeeds = MakeRenderStateFeeds();

// The pixel-centre shift, in pixels (see ApplyGroup).
constexpr float kPixelShift = 0.5f - 1.0f / 256.0f;

// Direct3D passes float states as the bits of a float in a DWORD: 0x3F800000 gives 1.0. Copying
// the bytes keeps them, where a cast would convert the number.
float AsFloat(DWORD value)
{
    float f;
    std::memcpy(&f, &value, sizeof(f));
    return f;
}

// Serves colour and alpha factors alike; GL uses the alpha component when a colour factor such as
// GL_SRC_COLOR is applied to alpha. Values without a case give GL_ONE.
GLenum BlendFactor(DWORD blend)
{
    switch (blend)
    {
    case D3DBLEND_ZERO:
        return GL_ZERO;
    case D3DBLEND_ONE:
        return GL_ONE;
    case D3DBLEND_SRCCOLOR:
        return GL_SRC_COLOR;
    case D3DBLEND_INVSRCCOLOR:
        return GL_ONE_MINUS_SRC_COLOR;
    case D3DBLEND_SRCALPHA:
        return GL_SRC_ALPHA;
    case D3DBLEND_INVSRCALPHA:
        return GL_ONE_MINUS_SRC_ALPHA;
    case D3DBLEND_DESTALPHA:
        return GL_DST_ALPHA;
    case D3DBLEND_INVDESTALPHA:
        return GL_ONE_MINUS_DST_ALPHA;
    case D3DBLEND_DESTCOLOR:
        return GL_DST_COLOR;
    case D3DBLEND_INVDESTCOLOR:
        return GL_ONE_MINUS_DST_COLOR;
    case D3DBLEND_SRCALPHASAT:
        return GL_SRC_ALPHA_SATURATE;
    default:
        return GL_ONE;
    }
}

GLenum BlendOp(DWORD op)
{
    switch (op)
    {
    case D3DBLENDOP_SUBTRACT:
        return GL_FUNC_SUBTRACT;
    case D3DBLENDOP_REVSUBTRACT:
        return GL_FUNC_REVERSE_SUBTRACT;
    case D3DBLENDOP_MIN:
        return GL_MIN;
    case D3DBLENDOP_MAX:
        return GL_MAX;
    default:
        return GL_FUNC_ADD;
    }
}

// Shared by the depth and the stencil test. D3DCMP_ALWAYS has no case of its own and comes out of
// the default together with unknown values, so a bad value lets everything pass.
GLenum CompareFunc(DWORD func)
{
    switch (func)
    {
    case D3DCMP_NEVER:
        return GL_NEVER;
    case D3DCMP_LESS:
        return GL_LESS;
    case D3DCMP_EQUAL:
        return GL_EQUAL;
    case D3DCMP_LESSEQUAL:
        return GL_LEQUAL;
    case D3DCMP_GREATER:
        return GL_GREATER;
    case D3DCMP_NOTEQUAL:
        return GL_NOTEQUAL;
    case D3DCMP_GREATEREQUAL:
        return GL_GEQUAL;
    default:
        return GL_ALWAYS;
    }
}

// The names cross over: Direct3D's INCRSAT saturates as GL_INCR does, while its plain INCR wraps
// like GL_INCR_WRAP. In an 8-bit buffer 255 stays 255 under the first and becomes 0 under the
// second.
GLenum StencilOp(DWORD op)
{
    switch (op)
    {
    case D3DSTENCILOP_ZERO:
        return GL_ZERO;
    case D3DSTENCILOP_REPLACE:
        return GL_REPLACE;
    case D3DSTENCILOP_INCRSAT:
        return GL_INCR;
    case D3DSTENCILOP_DECRSAT:
        return GL_DECR;
    case D3DSTENCILOP_INVERT:
        return GL_INVERT;
    case D3DSTENCILOP_INCR:
        return GL_INCR_WRAP;
    case D3DSTENCILOP_DECR:
        return GL_DECR_WRAP;
    default:
        return GL_KEEP;
    }
}

GLenum AddressMode(DWORD mode)
{
    switch (mode)
    {
    case D3DTADDRESS_MIRROR:
        return GL_MIRRORED_REPEAT;
    case D3DTADDRESS_CLAMP:
        return GL_CLAMP_TO_EDGE;
    case D3DTADDRESS_BORDER:
        return GL_CLAMP_TO_BORDER;
    case D3DTADDRESS_MIRRORONCE:
        return GL_MIRROR_CLAMP_TO_EDGE;
    default:
        return GL_REPEAT;
    }
}
} // namespace

// Puts the recorded state back to its defaults and marks everything, so that later draws send it
// to GL. It takes no lock or scope itself although UpdateSampler makes GL calls, so the caller
// must have the device's context ready.
void CDevice::ResetStateToDefaults()
{
    // States not named below start at 0: blending, the stencil and scissor tests are then off, and
    // the depth biases read as 0.0f.
    std::memset(m_renderStates, 0, sizeof(m_renderStates));
    DWORD* rs = m_renderStates;
    rs[D3DRS_ZENABLE] = m_autoDepth ? D3DZB_TRUE : D3DZB_FALSE;
    rs[D3DRS_FILLMODE] = D3DFILL_SOLID;
    rs[D3DRS_ZWRITEENABLE] = TRUE;
    rs[D3DRS_SRCBLEND] = D3DBLEND_ONE;
    rs[D3DRS_DESTBLEND] = D3DBLEND_ZERO;
    rs[D3DRS_CULLMODE] = D3DCULL_CCW;
    rs[D3DRS_ZFUNC] = D3DCMP_LESSEQUAL;
    rs[D3DRS_ALPHAFUNC] = D3DCMP_ALWAYS;
    rs[D3DRS_STENCILFAIL] = D3DSTENCILOP_KEEP;
    rs[D3DRS_STENCILZFAIL] = D3DSTENCILOP_KEEP;
    rs[D3DRS_STENCILPASS] = D3DSTENCILOP_KEEP;
    rs[D3DRS_STENCILFUNC] = D3DCMP_ALWAYS;
    rs[D3DRS_STENCILMASK] = 0xFFFFFFFF;
    rs[D3DRS_STENCILWRITEMASK] = 0xFFFFFFFF;
    rs[D3DRS_MULTISAMPLEANTIALIAS] = TRUE;
    rs[D3DRS_COLORWRITEENABLE] = 0xF;
    rs[D3DRS_BLENDOP] = D3DBLENDOP_ADD;
    rs[D3DRS_SRCBLENDALPHA] = D3DBLEND_ONE;
    rs[D3DRS_DESTBLENDALPHA] = D3DBLEND_ZERO;
    rs[D3DRS_BLENDOPALPHA] = D3DBLENDOP_ADD;
    for (UINT s = 0; s < kMaxSamplers; ++s)
    {
        DWORD* ss = m_samplerStates[s];
        std::memset(ss, 0, sizeof(DWORD) * kSamplerStateCount);
        ss[D3DSAMP_ADDRESSU] = ss[D3DSAMP_ADDRESSV] = ss[D3DSAMP_ADDRESSW] = D3DTADDRESS_WRAP;
        ss[D3DSAMP_MAGFILTER] = D3DTEXF_POINT;
        ss[D3DSAMP_MINFILTER] = D3DTEXF_POINT;
        ss[D3DSAMP_MIPFILTER] = D3DTEXF_NONE;
        ss[D3DSAMP_MAXANISOTROPY] = 1;
        // The GL sampler object holds its own copy of these values, so it is rewritten at once.
        UpdateSampler(s);
    }
    m_constants = SConstants{};
    // Generations never repeat on a device, so no program skips the zeroed
    // files.
    m_constants.vertexGeneration = NextChange();
    m_constants.pixelGeneration = NextChange();
    SetRenderTargetInternal(m_swapChain->BackBuffer());
    SetDepthStencilInternal(m_autoDepth);
    const D3DSURFACE_DESC& desc = m_swapChain->BackBuffer()->Desc();
    // Set after the target is bound and from the back buffer's size, so viewport and scissor cover
    // the whole surface whatever the target change did to them.
    m_viewport = D3DVIEWPORT9{0, 0, desc.Width, desc.Height, 0.0f, 1.0f};
    m_scissor = RECT{0, 0, LONG(desc.Width), LONG(desc.Height)};
    m_fvf = 0;
    MarkStates(kAllStateGroups);
    MarkInput();
    MarkProgram();
    MarkInternalUniforms();
}

// One number is drawn for all groups marked in a call. If it goes from 7 to 8 for blending, that
// group's generation becomes 8 and the others keep theirs; a context that had applied 7 then finds
// 8, compares its groups and sends blending alone. Each context catches up by itself, however many
// calls it missed.
void CDevice::MarkStates(unsigned groups)
{
    ++m_stateGeneration;
    ++m_drawStamp;
    for (unsigned g = 0; g < kStateGroupCount; ++g)
        if (groups & (1u << g))
            m_groupGenerations[g] = m_stateGeneration;
}

HRESULT CDevice::SetRenderState(D3DRENDERSTATETYPE State, DWORD Value)
{
    // The cast to unsigned turns a negative value into a large one, so a single test guards both
    // ends of the table.
    if (UINT(State) >= kRenderStateCount)
        return D3DERR_INVALIDCALL;
    const CDeviceCallLock lock(this);
    // A value that is already stored marks nothing, so repeated sets cause no GL work at the next
    // draw.
    if (m_renderStates[State] != Value)
    {
        m_renderStates[State] = Value;
        const uint16_t feeds = kRenderStateFeeds[State];
        if (feeds & kAllStateGroups)
            MarkStates(feeds & kAllStateGroups);
        if (feeds & kFeedsProgram)
            MarkProgram();
        if (feeds & kFeedsInternalUniforms)
            MarkInternalUniforms();
    }
    return D3D_OK;
}

HRESULT CDevice::GetRenderState(D3DRENDERSTATETYPE State, DWORD* pValue)
{
    if (UINT(State) >= kRenderStateCount || !pValue)
        return D3DERR_INVALIDCALL;
    const CDeviceCallLock lock(this);
    *pValue = m_renderStates[State];
    return D3D_OK;
}

HRESULT CDevice::SetSamplerState(DWORD Sampler, D3DSAMPLERSTATETYPE Type, DWORD Value)
{
    if (Sampler >= kMaxSamplers || UINT(Type) >= kSamplerStateCount)
        return D3DERR_INVALIDCALL;
    if (Type == D3DSAMP_SRGBTEXTURE && Value != 0)
    {
        // Not in use by the system; refused rather than ignored.
        LogPrintf(LogLevel::Error, "SetSamplerState: sRGB texture reads are not supported");
        return D3DERR_INVALIDCALL;
    }
    // UpdateSampler calls GL, so this setter takes a CDeviceScope where SetRenderState, which just
    // records, takes a CDeviceCallLock.
    CDeviceScope scope(this);
    if (m_samplerStates[Sampler][Type] != Value)
    {
        m_samplerStates[Sampler][Type] = Value;
        UpdateSampler(Sampler);
    }
    return D3D_OK;
}

// Returns the value as it was set, not as GL got it: an anisotropy of 40 reads back as 40 though
// UpdateSampler sends 16.
HRESULT CDevice::GetSamplerState(DWORD Sampler, D3DSAMPLERSTATETYPE Type, DWORD* pValue)
{
    if (Sampler >= kMaxSamplers || UINT(Type) >= kSamplerStateCount || !pValue)
        return D3DERR_INVALIDCALL;
    const CDeviceCallLock lock(this);
    *pValue = m_samplerStates[Sampler][Type];
    return D3D_OK;
}

// Rewrites the stage's sampler object from the stored states. The object is changed in place and
// stays bound, so SetSamplerState has no state group to mark.
void CDevice::UpdateSampler(UINT stage)
{
    const DWORD* ss = m_samplerStates[stage];
    const GLuint sampler = m_samplers[stage];
    // A NONE min filter is undefined in Direct3D 9; it acts as POINT.
    const bool minLinear =
        ss[D3DSAMP_MINFILTER] == D3DTEXF_LINEAR || ss[D3DSAMP_MINFILTER] == D3DTEXF_ANISOTROPIC;
    const bool magLinear =
        ss[D3DSAMP_MAGFILTER] == D3DTEXF_LINEAR || ss[D3DSAMP_MAGFILTER] == D3DTEXF_ANISOTROPIC;
    // GL folds the separate min and mip filters into one value: LINEAR min with POINT mip gives
    // GL_LINEAR_MIPMAP_NEAREST. With no mip filter the plain min filter reads the base level
    // alone.
    GLenum minFilter;
    switch (ss[D3DSAMP_MIPFILTER])
    {
    case D3DTEXF_POINT:
        minFilter = minLinear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
        break;
    case D3DTEXF_LINEAR:
    case D3DTEXF_ANISOTROPIC:
        minFilter = minLinear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
        break;
    default:
        minFilter = minLinear ? GL_LINEAR : GL_NEAREST;
        break;
    }
    glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, GLint(minFilter));
    glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, magLinear ? GL_LINEAR : GL_NEAREST);
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, GLint(AddressMode(ss[D3DSAMP_ADDRESSU])));
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, GLint(AddressMode(ss[D3DSAMP_ADDRESSV])));
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_R, GLint(AddressMode(ss[D3DSAMP_ADDRESSW])));
    // The colour is packed as ARGB while GL wants RGBA floats: 0x80FF0000 becomes {1, 0, 0,
    // 0.502}.
    const DWORD border = ss[D3DSAMP_BORDERCOLOR];
    const float borderColour[4] = {float((border >> 16) & 0xFF) / 255.0f,
                                   float((border >> 8) & 0xFF) / 255.0f, float(border & 0xFF) / 255.0f,
                                   float((border >> 24) & 0xFF) / 255.0f};
    glSamplerParameterfv(sampler, GL_TEXTURE_BORDER_COLOR, borderColour);
    // GL has no anisotropic filter mode: such filters count as linear above, and the degree set
    // here does the rest. Without one the degree is forced to 1, which turns it off whatever
    // MAXANISOTROPY says.
    const bool anisotropic =
        ss[D3DSAMP_MINFILTER] == D3DTEXF_ANISOTROPIC || ss[D3DSAMP_MAGFILTER] == D3DTEXF_ANISOTROPIC;
    // 0 becomes 1, since GL refuses values below 1, and 40 becomes 16.
    const DWORD maxAnisotropy =
        ss[D3DSAMP_MAXANISOTROPY] < 1 ? 1 : (ss[D3DSAMP_MAXANISOTROPY] > 16 ? 16 : ss[D3DSAMP_MAXANISOTROPY]);
    glSamplerParameterf(sampler, GL_TEXTURE_MAX_ANISOTROPY, anisotropic ? float(maxAnisotropy) : 1.0f);
    glSamplerParameterf(sampler, GL_TEXTURE_LOD_BIAS, AsFloat(ss[D3DSAMP_MIPMAPLODBIAS]));
    // MAXMIPLEVEL names the largest level that may be used, so a value of 2 becomes a minimum LOD
    // of 2 and keeps levels 0 and 1 out.
    glSamplerParameterf(sampler, GL_TEXTURE_MIN_LOD, float(ss[D3DSAMP_MAXMIPLEVEL]));
}

HRESULT CDevice::SetTexture(DWORD Stage, IDirect3DBaseTexture9* pTexture)
{
    // Vertex texture stages are not offered: clearing one succeeds without effect, binding one
    // fails.
    if (Stage >= D3DVERTEXTEXTURESAMPLER0)
        return pTexture ? D3DERR_INVALIDCALL : D3D_OK;
    if (Stage >= kMaxSamplers)
        return D3DERR_INVALIDCALL;
    const CDeviceCallLock lock(this);
    Rebind(BindableOf(pTexture), BindableOf(m_textures[Stage]));
    m_textures[Stage] = pTexture;
    m_textureGeneration = NextChange();
    ++m_drawStamp;
    // A high-water mark: binding stage 3 raises it to 4, and clearing that stage leaves it at 4.
    if (pTexture)
        m_textureStages = std::max(m_textureStages, UINT(Stage) + 1);
    if (Stage == 0)
        MarkInternalUniforms(); // the internal pixel stage asks whether one is bound
    return D3D_OK;
}

HRESULT CDevice::GetTexture(DWORD Stage, IDirect3DBaseTexture9** ppTexture)
{
    if (Stage >= kMaxSamplers || !ppTexture)
        return D3DERR_INVALIDCALL;
    const CDeviceCallLock lock(this);
    *ppTexture = m_textures[Stage];
    if (*ppTexture)
        (*ppTexture)->AddRef();
    return D3D_OK;
}

HRESULT CDevice::SetScissorRect(const RECT* pRect)
{
    // An empty rectangle (left == right) is accepted and shuts out all pixels while the test is
    // on. An inverted one would give glScissor a negative size, which is a GL error.
    if (!pRect || pRect->left > pRect->right || pRect->top > pRect->bottom)
        return D3DERR_INVALIDCALL;
    const CDeviceCallLock lock(this);
    m_scissor = *pRect;
    MarkStates(1u << kGroupScissor);
    return D3D_OK;
}

HRESULT CDevice::GetScissorRect(RECT* pRect)
{
    if (!pRect)
        return D3DERR_INVALIDCALL;
    const CDeviceCallLock lock(this);
    *pRect = m_scissor;
    return D3D_OK;
}

// GL state belongs to a context, so each one records what it has applied and is compared with the
// device's generations. ctx must be the current context, since ApplyGroup's GL calls go to
// whichever is current.
void CDevice::ApplyStates(SContextGL& ctx)
{
    if (ctx.appliedStateGeneration == m_stateGeneration)
        return;
    ctx.appliedStateGeneration = m_stateGeneration;
    for (unsigned g = 0; g < kStateGroupCount; ++g)
        if (ctx.appliedGroups[g] != m_groupGenerations[g])
        {
            ApplyGroup(g);
            ctx.appliedGroups[g] = m_groupGenerations[g];
        }
}

// Works from the stored state and reads nothing back from GL. The depth and stencil groups also
// look at m_depthStencil, so a change of that surface must mark both.
void CDevice::ApplyGroup(unsigned group)
{
    const DWORD* rs = m_renderStates;
    switch (group)
    {
    case kGroupViewport:
        // Direct3D 9 samples pixel k at coordinate k, GL at k + 0.5, so
        // geometry moves right and down by half a pixel, less 1/256: an
        // edge then never passes exactly through a pixel centre, and
        // Direct3D's top-left rule (a centre on a left or top edge is
        // inside, on a right or bottom edge outside) holds whatever GL's
        // tie rule is. The viewport's origin moves (GL keeps it in floats),
        // which is the same as moving clip-space positions by 2 * shift /
        // size units, without any work in the vertex stage.
        glViewportIndexedf(0, float(m_viewport.X) + kPixelShift, float(m_viewport.Y) + kPixelShift,
                           float(m_viewport.Width), float(m_viewport.Height));
        glDepthRangef(m_viewport.MinZ, m_viewport.MaxZ);
        break;
    case kGroupDepth:
        // Without a depth surface the test stays off even if ZENABLE is set. Any value but
        // D3DZB_FALSE, D3DZB_USEW included, means on.
        if (rs[D3DRS_ZENABLE] != D3DZB_FALSE && m_depthStencil)
            glEnable(GL_DEPTH_TEST);
        else
            glDisable(GL_DEPTH_TEST);
        glDepthFunc(CompareFunc(rs[D3DRS_ZFUNC]));
        glDepthMask(rs[D3DRS_ZWRITEENABLE] ? GL_TRUE : GL_FALSE);
        break;
    case kGroupBlend:
        // The factors are left as they are while blending is off; turning it on marks this group
        // again and sends them.
        if (!rs[D3DRS_ALPHABLENDENABLE])
        {
            glDisable(GL_BLEND);
            break;
        }
        glEnable(GL_BLEND);
        if (rs[D3DRS_SEPARATEALPHABLENDENABLE])
        {
            glBlendFuncSeparate(BlendFactor(rs[D3DRS_SRCBLEND]), BlendFactor(rs[D3DRS_DESTBLEND]),
                                BlendFactor(rs[D3DRS_SRCBLENDALPHA]), BlendFactor(rs[D3DRS_DESTBLENDALPHA]));
            glBlendEquationSeparate(BlendOp(rs[D3DRS_BLENDOP]), BlendOp(rs[D3DRS_BLENDOPALPHA]));
        }
        else
        {
            // These calls set colour and alpha together, which also replaces separate alpha
            // factors sent earlier.
            glBlendFunc(BlendFactor(rs[D3DRS_SRCBLEND]), BlendFactor(rs[D3DRS_DESTBLEND]));
            glBlendEquation(BlendOp(rs[D3DRS_BLENDOP]));
        }
        break;
    case kGroupRaster:
    {
        // Direct3D's front faces are clockwise on screen. With the upper-left
        // clip origin GL sees the same winding as the screen does.
        glFrontFace(GL_CW);
        switch (rs[D3DRS_CULLMODE])
        {
        case D3DCULL_NONE:
            glDisable(GL_CULL_FACE);
            break;
        // Clockwise faces are GL's front faces here, so culling CW means GL_FRONT, and the
        // default, CCW, means GL_BACK.
        case D3DCULL_CW:
            glEnable(GL_CULL_FACE);
            glCullFace(GL_FRONT);
            break;
        default:
            glEnable(GL_CULL_FACE);
            glCullFace(GL_BACK);
            break;
        }
        glPolygonMode(GL_FRONT_AND_BACK, rs[D3DRS_FILLMODE] == D3DFILL_WIREFRAME ? GL_LINE
                                         : rs[D3DRS_FILLMODE] == D3DFILL_POINT   ? GL_POINT
                                                                                 : GL_FILL);
        // Bits 1, 2, 4 and 8 are red, green, blue and alpha; a mask of 7 leaves the target's alpha
        // untouched.
        const DWORD mask = rs[D3DRS_COLORWRITEENABLE];
        glColorMask((mask & 1) != 0, (mask & 2) != 0, (mask & 4) != 0, (mask & 8) != 0);
        if (rs[D3DRS_MULTISAMPLEANTIALIAS])
            glEnable(GL_MULTISAMPLE);
        else
            glDisable(GL_MULTISAMPLE);
        break;
    }
    case kGroupStencil:
        if (rs[D3DRS_STENCILENABLE] && m_depthStencil)
        {
            glEnable(GL_STENCIL_TEST);
            glStencilFunc(CompareFunc(rs[D3DRS_STENCILFUNC]), GLint(rs[D3DRS_STENCILREF]),
                          rs[D3DRS_STENCILMASK]);
            glStencilOp(StencilOp(rs[D3DRS_STENCILFAIL]), StencilOp(rs[D3DRS_STENCILZFAIL]),
                        StencilOp(rs[D3DRS_STENCILPASS]));
        }
        else
            glDisable(GL_STENCIL_TEST);
        // Sent even with the test off; GL's stencil clears obey this mask as well.
        glStencilMask(rs[D3DRS_STENCILWRITEMASK]);
        break;
    case kGroupScissor:
        if (rs[D3DRS_SCISSORTESTENABLE])
        {
            glEnable(GL_SCISSOR_TEST);
            // RECT holds edges and GL takes a size: {10, 20, 110, 70} becomes 10, 20, 100, 50.
            glScissor(m_scissor.left, m_scissor.top, m_scissor.right - m_scissor.left,
                      m_scissor.bottom - m_scissor.top);
        }
        else
            glDisable(GL_SCISSOR_TEST);
        break;
    case kGroupDepthBias:
    {
        // Both arrive as float bits. A bias of 2^-20 turns into 2^24 / 2^20 = 16 GL units below.
        const float bias = AsFloat(rs[D3DRS_DEPTHBIAS]);
        const float slope = AsFloat(rs[D3DRS_SLOPESCALEDEPTHBIAS]);
        if (bias != 0.0f || slope != 0.0f)
        {
            glEnable(GL_POLYGON_OFFSET_FILL);
            // Wireframe needs this second switch, because the raster group draws it with GL_LINE.
            glEnable(GL_POLYGON_OFFSET_LINE);
            // Direct3D's bias is in depth units; GL's in steps of 2^-24.
            glPolygonOffset(slope, bias * 16777216.0f);
        }
        else
        {
            glDisable(GL_POLYGON_OFFSET_FILL);
            glDisable(GL_POLYGON_OFFSET_LINE);
        }
        break;
    }
    case kGroupSamplers:
        // One call binds the samplers to units 0 to kMaxSamplers - 1, so a stage and its texture
        // unit share a number.
        glBindSamplers(0, kMaxSamplers, m_samplers);
        break;
    default:
        break;
    }
}
