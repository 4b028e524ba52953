// The pixel canvas: texture lifetime, processor access and the GPU
// operations. Blending over the destination uses the blending unit
// (source alpha over, alpha added and saturated by the target) rather than
// sampling the destination texture while it is the render target, which
// is a read-write loop on the GPU.
#include "GUI2Canvas.h"

#include "GUI2Manager.h"
#include "Reslist.h"
#include "d3dx9tex.h"
#include "gamepath.h"
#include "gui_core_check.h"
#include "logging.h"

#include <cstdio>
#include <cstring>

namespace
{
constexpr const char* kSource = "gui_core";
constexpr float kEdgeShift = 0.51f;
} // namespace

// Creates no texture: that takes a manager from init() and then a size or a file. A lockable
// canvas is written by the processor, the other kind is a render target, and alphaOnly changes the
// format of lockable canvases only.
CGUI2Canvas::CGUI2Canvas(bool lockable, bool alphaOnly)
    : m_Texture(nullptr), m_pManager(nullptr), m_bLockable(lockable), m_pRawData(nullptr), m_nWidth(0),
      m_nHeight(0), m_bAlphaOnly(alphaOnly)
{
}

void CGUI2Canvas::init(CGUI2Manager* manager)
{
    // Only a render target that has no manager yet registers, so calling init() again does not
    // register it twice.
    if (!m_bLockable && !m_pManager && manager)
        manager->registerCanvas(this);
    m_pManager = manager;
}

IDirect3DDevice9* CGUI2Canvas::device() const
{
    // Null before init(); the drawing and creating methods take that as nothing to do.
    return m_pManager ? m_pManager->getDevice() : nullptr;
}

// Uses the stored size and overwrites m_Texture without releasing it, so the caller must have
// released the old texture first.
bool CGUI2Canvas::createTexture()
{
    IDirect3DDevice9* dev = device();
    if (!dev)
        return false;
    const D3DFORMAT format = (m_bLockable && m_bAlphaOnly) ? D3DFMT_A8 : D3DFMT_A8R8G8B8;
    const DWORD usage = m_bLockable ? 0 : D3DUSAGE_RENDERTARGET;
    // A render target has to live in the default pool, which does not survive a device reset; that
    // is why lost() and reset() exist. Direct3D restores managed textures itself, and they can be
    // locked.
    const D3DPOOL pool = m_bLockable ? D3DPOOL_MANAGED : D3DPOOL_DEFAULT;
    m_Texture = nullptr;
    if (FAILED(GUI2_CHECK(kSource, dev->CreateTexture(UINT(m_nWidth), UINT(m_nHeight), 1, usage, format, pool,
                                                      &m_Texture, nullptr))))
    {
        m_Texture = nullptr;
        return false;
    }
    return m_Texture != nullptr;
}

bool CGUI2Canvas::setDimmensions(int width, int height)
{
    if (width <= 0 || height <= 0)
        return false;
    // The same size keeps the texture and its pixels. The texture is part of the test so that a
    // call after a failed creation tries again instead of reporting success.
    if (width == m_nWidth && height == m_nHeight && m_Texture)
        return true;
    if (m_Texture)
    {
        m_Texture->Release();
        m_Texture = nullptr;
    }
    // It pointed into the texture just released.
    m_pRawData = nullptr;
    // Stored before the creation, so that reset() can still build a render target of this size if
    // creating it fails now.
    m_nWidth = width;
    m_nHeight = height;
    return createTexture();
}

// Locks the whole texture for the processor and returns the row pitch in bytes, or 0 when nothing
// was locked, as for each render target. Pair a successful call with end().
int CGUI2Canvas::begin()
{
    if (!m_bLockable || !m_Texture)
    {
        if (m_bLockable)
            m_pRawData = nullptr;
        return 0;
    }
    D3DLOCKED_RECT lr{};
    if (FAILED(GUI2_CHECK(kSource, m_Texture->LockRect(0, &lr, nullptr, 0))))
    {
        m_pRawData = nullptr;
        return 0;
    }
    m_pRawData = static_cast<GUI2Color*>(lr.pBits);
    return lr.Pitch;
}

void CGUI2Canvas::end()
{
    if (m_bLockable && m_Texture)
        GUI2_CHECK(kSource, m_Texture->UnlockRect(0));
}

void CGUI2Canvas::setPixel(GUI2Color c, const GUI2Point& p)
{
    // Pixels are written as 32-bit colours, so an alpha-only canvas, with one byte per pixel, is
    // refused, as are points outside the canvas and calls without a lock.
    if (!m_pRawData || m_bAlphaOnly || p.x < 0 || p.y < 0 || p.x >= m_nWidth || p.y >= m_nHeight)
        return;
    m_pRawData[p.y * m_nWidth + p.x] = c;
}

void CGUI2Canvas::blendPixel(GUI2Color c, const GUI2Point& p)
{
    if (!m_pRawData || m_bAlphaOnly || p.x < 0 || p.y < 0 || p.x >= m_nWidth || p.y >= m_nHeight)
        return;
    GUI2Color& d = m_pRawData[p.y * m_nWidth + p.x];
    const uint32_t a = c.color >> 24;
    // The weights a and 255 - a with a shift by 8 keep each sum at 254 or less, so no channel
    // carries into the next. With a = 128, a source of 200 over 100 gives 100 + 49 = 149.
    const uint32_t ia = 255 - a;
    uint32_t out = 0;
    for (int shift = 0; shift < 24; shift += 8)
    {
        const uint32_t sc = (c.color >> shift) & 0xFF;
        const uint32_t dc = (d.color >> shift) & 0xFF;
        out |= (((sc * a) >> 8) + ((dc * ia) >> 8)) << shift;
    }
    out |= ((((d.color >> 24) * ia) >> 8) + ((a * a) >> 8)) << 24;
    d.color = out;
}

GUI2Color CGUI2Canvas::getColor(const GUI2Point&) const
{
    return GUI2Color(0u);
}

// Gives up the registration and the texture; the size and the manager pointer stay set.
void CGUI2Canvas::release()
{
    if (!m_bLockable && m_pManager)
        m_pManager->unregisterCanvas(this);
    if (m_Texture)
    {
        m_Texture->Release();
        m_Texture = nullptr;
    }
    m_pRawData = nullptr;
}

// Direct3D 9 refuses to reset a device while default-pool textures exist, so a render target lets
// go of its texture here. The size is kept for reset().
void CGUI2Canvas::lost()
{
    if (m_bLockable || !m_Texture)
        return;
    m_Texture->Release();
    m_Texture = nullptr;
}

void CGUI2Canvas::reset()
{
    // Runs only for a render target that has a size but no texture, so a live texture is not
    // overwritten. The new texture has the old size but not the old picture, which must be drawn
    // again.
    if (m_bLockable || m_Texture || m_nWidth <= 0 || m_nHeight <= 0)
        return;
    createTexture();
}

// Replaces whatever the canvas held with a managed texture of the image. On failure the canvas
// ends up without a texture and with size 0 x 0, and the attempt is entered in gReslist as failed,
// except for a null path.
void CGUI2Canvas::loadFromFile(const char* path)
{
    // The texture loaded below lives in the managed pool and needs no release and rebuild around a
    // device reset.
    if (!m_bLockable && m_pManager)
        m_pManager->unregisterCanvas(this);
    if (m_Texture)
    {
        m_Texture->Release();
        m_Texture = nullptr;
    }
    m_pRawData = nullptr;
    // With a size of zero, reset() builds no blank texture after a failed load, and copy() and
    // blendA() skip this canvas as a source.
    m_nWidth = 0;
    m_nHeight = 0;
    if (!path)
        return;
    char resolved[1024];
    const bool bounded = std::strlen(path) < 260;
    if (!bounded || !ResolveGamePathA(path, resolved, sizeof resolved))
    {
        LogPrintf(LogLevel::Error, "CGUI2Canvas::loadFromFile: %.259s is not a file below the game root",
                  path);
        gReslist.add(path, true);
        return;
    }
    wchar_t wide[1024];
    std::swprintf(wide, sizeof wide / sizeof wide[0], L"%s", resolved);
    IDirect3DDevice9* dev = device();
    // Starts as a failure so that a missing device takes the same path as a file that does not
    // load.
    HRESULT hr = E_FAIL;
    if (dev)
        hr = GUI2_CHECK(kSource,
                        D3DXCreateTextureFromFileExW(dev, wide, D3DX_DEFAULT_NONPOW2, D3DX_DEFAULT_NONPOW2, 1,
                                                     0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, D3DX_FILTER_POINT,
                                                     D3DX_FILTER_POINT, 0, nullptr, nullptr, &m_Texture));
    gReslist.add(resolved, FAILED(hr) || !m_Texture);
    if (FAILED(hr) || !m_Texture)
    {
        m_Texture = nullptr;
        return;
    }
    // The size comes from the created texture, since the caller gives none. If the query fails it
    // stays 0 x 0.
    D3DSURFACE_DESC desc{};
    if (SUCCEEDED(m_Texture->GetLevelDesc(0, &desc)))
    {
        m_nWidth = int(desc.Width);
        m_nHeight = int(desc.Height);
    }
}

// A depth-stencil surface smaller than the canvas would cut drawing to its
// size, and the GUI draws without depth: while one is set (the host's),
// each operation detaches it and sets it back. The manager's render pass
// detaches it once for the whole pass.
namespace
{
class CNoDepth
{
  public:
    explicit CNoDepth(IDirect3DDevice9* dev) : m_pDevice(dev)
    {
        // GetDepthStencilSurface adds a reference, which the destructor gives back. If no surface
        // is set, m_pDepth stays null and the destructor restores nothing, so an object made
        // inside an outer detach has no effect.
        if (m_pDevice && SUCCEEDED(m_pDevice->GetDepthStencilSurface(&m_pDepth)) && m_pDepth)
            m_pDevice->SetDepthStencilSurface(nullptr);
        else
            m_pDepth = nullptr;
    }
    ~CNoDepth()
    {
        if (m_pDepth)
        {
            m_pDevice->SetDepthStencilSurface(m_pDepth);
            m_pDepth->Release();
        }
    }
    // A copy would set the surface back and release it a second time.
    CNoDepth(const CNoDepth&) = delete;
    CNoDepth& operator=(const CNoDepth&) = delete;

  private:
    IDirect3DDevice9* m_pDevice;
    IDirect3DSurface9* m_pDepth = nullptr;
};
} // namespace

// Makes this canvas render target 0 and leaves it set: nothing here restores the previous target.
// Lockable canvases return false, so clear(), copy() and the blends do nothing on them.
bool CGUI2Canvas::bindAsTarget() const
{
    IDirect3DDevice9* dev = device();
    if (!dev || !m_Texture || m_bLockable)
        return false;
    IDirect3DSurface9* surface = nullptr;
    if (FAILED(GUI2_CHECK(kSource, m_Texture->GetSurfaceLevel(0, &surface))) || !surface)
        return false;
    const HRESULT hr = GUI2_CHECK(kSource, dev->SetRenderTarget(0, surface));
    // The device holds its own reference to the current target, so the local one can go at once.
    surface->Release();
    return SUCCEEDED(hr);
}

void CGUI2Canvas::clear(GUI2Color c) const
{
    if (!bindAsTarget())
        return;
    // Setting the render target also reset the viewport to the full surface, so the clear reaches
    // the whole canvas.
    CNoDepth noDepth(device());
    GUI2_CHECK(kSource, device()->Clear(0, nullptr, D3DCLEAR_TARGET, c.color, 1.0f, 0));
}

// One quad into this canvas with the current textures. blend: the blend
// declaration and shader with the blending unit laying the result over the
// destination; otherwise the plain shader replacing it.
void CGUI2Canvas::drawQuad(const GUI2Quad& dst, float u0, float v0, float u1, float v1, bool blend) const
{
    IDirect3DDevice9* dev = device();
    if (!bindAsTarget())
        return;
    CNoDepth noDepth(dev);
    GUI2_CHECK(kSource, dev->SetRenderState(D3DRS_ZENABLE, FALSE));
    GUI2_CHECK(kSource, dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE));
    // Edges are in pixels of this canvas; the texture coordinates are not shifted.
    const float l = dst.left - kEdgeShift, t = dst.top - kEdgeShift;
    const float r = dst.right - kEdgeShift, b = dst.bottom - kEdgeShift;
    if (!blend)
    {
        GUI2_CHECK(kSource, dev->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE));
        GUI2_CHECK(kSource, dev->SetPixelShader(m_pManager->getShader()));
        GUI2_CHECK(kSource, dev->SetVertexDeclaration(m_pManager->getVertexDeclaration()));
        const GUI2Vert v[4] = {{l, t, 1.0f, 1.0f, u0, v0},
                               {l, b, 1.0f, 1.0f, u0, v1},
                               {r, t, 1.0f, 1.0f, u1, v0},
                               {r, b, 1.0f, 1.0f, u1, v1}};
        GUI2_CHECK(kSource, dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(GUI2Vert)));
        return;
    }
    const float w = float(m_nWidth), h = float(m_nHeight);
    // The second coordinate pair is the corner's place within this canvas, from 0 to 1. A left
    // edge at 100 on a canvas 200 wide gives 99.49 / 200, about 0.497.
    const GUI2BlendVert v[4] = {{l, t, 1.0f, 1.0f, u0, v0, l / w, t / h},
                                {l, b, 1.0f, 1.0f, u0, v1, l / w, b / h},
                                {r, t, 1.0f, 1.0f, u1, v0, r / w, t / h},
                                {r, b, 1.0f, 1.0f, u1, v1, r / w, b / h}};
    GUI2_CHECK(kSource, dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE));
    GUI2_CHECK(kSource, dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA));
    GUI2_CHECK(kSource, dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA));
    // Alpha needs its own factors so that layers add up: 0.25 over 0.5 gives 0.75. With the colour
    // factors it would be 0.0625 + 0.375 = 0.4375, and a faint layer would make the canvas more
    // transparent.
    GUI2_CHECK(kSource, dev->SetRenderState(D3DRS_SEPARATEALPHABLENDENABLE, TRUE));
    GUI2_CHECK(kSource, dev->SetRenderState(D3DRS_SRCBLENDALPHA, D3DBLEND_ONE));
    GUI2_CHECK(kSource, dev->SetRenderState(D3DRS_DESTBLENDALPHA, D3DBLEND_ONE));
    m_pManager->setBlendShader();
    GUI2_CHECK(kSource, dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(GUI2BlendVert)));
    // Puts the plain state back, so that later draws do not inherit the blending, the shader or
    // the vertex layout.
    GUI2_CHECK(kSource, dev->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE));
    GUI2_CHECK(kSource, dev->SetRenderState(D3DRS_SEPARATEALPHABLENDENABLE, FALSE));
    GUI2_CHECK(kSource, dev->SetPixelShader(m_pManager->getShader()));
    GUI2_CHECK(kSource, dev->SetVertexDeclaration(m_pManager->getVertexDeclaration()));
}

// Replaces the pixels of d, alpha included, with the part s of src, scaled if the sizes differ.
// src must be another canvas, because a texture cannot be read while it is the render target.
void CGUI2Canvas::copy(const CGUI2Canvas& src, const GUI2Bounds& s, const GUI2Bounds& d,
                       GUI2_INTERPOLATION_MODE) const
{
    if (!device() || !src.m_Texture || src.m_nWidth <= 0 || src.m_nHeight <= 0)
        return;
    GUI2_CHECK(kSource, device()->SetTexture(0, src.m_Texture));
    const float sw = float(src.m_nWidth), sh = float(src.m_nHeight);
    // Source pixels become fractions of the source size: a left edge of 16 in a canvas 64 wide is
    // 0.25.
    drawQuad(GUI2Quad(float(d.left), float(d.top), float(d.right), float(d.bottom)), float(s.left) / sw,
             float(s.top) / sh, float(s.right) / sw, float(s.bottom) / sh, false);
}

void CGUI2Canvas::copy(const CGUI2Canvas& src, const GUI2Bounds& d, GUI2_INTERPOLATION_MODE mode) const
{
    copy(src, GUI2Bounds(0, 0, src.m_nWidth, src.m_nHeight), d, mode);
}

// Takes the same rectangles as copy(), but lays the source over what d already shows.
void CGUI2Canvas::blendA(const CGUI2Canvas& src, const GUI2Bounds& s, const GUI2Bounds& d,
                         GUI2_INTERPOLATION_MODE) const
{
    if (!device() || !src.m_Texture || src.m_nWidth <= 0 || src.m_nHeight <= 0)
        return;
    GUI2_CHECK(kSource, device()->SetTexture(0, src.m_Texture));
    const float sw = float(src.m_nWidth), sh = float(src.m_nHeight);
    drawQuad(GUI2Quad(float(d.left), float(d.top), float(d.right), float(d.bottom)), float(s.left) / sw,
             float(s.top) / sh, float(s.right) / sw, float(s.bottom) / sh, true);
}

void CGUI2Canvas::blendA(const CGUI2Canvas& src, const GUI2Bounds& d, GUI2_INTERPOLATION_MODE mode) const
{
    blendA(src, GUI2Bounds(0, 0, src.m_nWidth, src.m_nHeight), d, mode);
}

// Copies surface to surface, without touching the render target, shaders or bound textures. Null
// rectangles mean both whole surfaces, so different sizes are stretched, unfiltered. StretchRect
// needs both in the default pool.
void CGUI2Canvas::clone(const CGUI2Canvas& src) const
{
    IDirect3DDevice9* dev = device();
    if (!dev || !m_Texture || !src.m_Texture)
        return;
    IDirect3DSurface9* to = nullptr;
    IDirect3DSurface9* from = nullptr;
    if (SUCCEEDED(GUI2_CHECK(kSource, m_Texture->GetSurfaceLevel(0, &to))) &&
        SUCCEEDED(GUI2_CHECK(kSource, src.m_Texture->GetSurfaceLevel(0, &from))))
        GUI2_CHECK(kSource, dev->StretchRect(from, nullptr, to, nullptr, D3DTEXF_NONE));
    // Tested one by one, since the second surface can fail after the first was obtained.
    if (from)
        from->Release();
    if (to)
        to->Release();
}

// Blends src1 and src2 over this canvas with prc as a third texture in stage 2.
void CGUI2Canvas::lerp_blendA(const CGUI2Canvas& src1, const CGUI2Canvas& src2, const GUI2Quad& source,
                              const GUI2Quad& destination, const CGUI2Canvas& prc) const
{
    IDirect3DDevice9* dev = device();
    if (!dev || prc.m_nWidth <= 0 || prc.m_nHeight <= 0)
        return;
    GUI2_CHECK(kSource, dev->SetTexture(0, src1.m_Texture));
    GUI2_CHECK(kSource, dev->SetTexture(1, src2.m_Texture));
    GUI2_CHECK(kSource, dev->SetTexture(2, prc.m_Texture));
    const float pw = float(prc.m_nWidth), ph = float(prc.m_nHeight);
    // source is measured in pixels of prc, not of src1: 32 on a prc 128 wide gives 0.25.
    drawQuad(destination, source.left / pw, source.top / ph, source.right / pw, source.bottom / ph, true);
    // A bound texture stays referenced by the device and visible to later draws, so the extra
    // stages are emptied. Stage 0 is set again by each textured draw here.
    GUI2_CHECK(kSource, dev->SetTexture(1, nullptr));
    GUI2_CHECK(kSource, dev->SetTexture(2, nullptr));
}

void CGUI2Canvas::lerp_blendA(const CGUI2Canvas& src1, const CGUI2Canvas& src2, const GUI2Quad& source,
                              const GUI2Quad& destination, float prc) const
{
    IDirect3DDevice9* dev = device();
    if (!dev || src1.m_nWidth <= 0 || src1.m_nHeight <= 0)
        return;
    GUI2_CHECK(kSource, dev->SetTexture(0, src1.m_Texture));
    GUI2_CHECK(kSource, dev->SetTexture(1, src2.m_Texture));
    // The single factor travels in the first component of pixel shader constant 10; here source is
    // in pixels of src1.
    const float factor[4] = {prc, 0.0f, 0.0f, 0.0f};
    GUI2_CHECK(kSource, dev->SetPixelShaderConstantF(10, factor, 1));
    const float sw = float(src1.m_nWidth), sh = float(src1.m_nHeight);
    drawQuad(destination, source.left / sw, source.top / sh, source.right / sw, source.bottom / sh, true);
    // The overload with a prc canvas does not set constant 10, so it must find zero there rather
    // than this draw's factor.
    const float zero[4] = {};
    GUI2_CHECK(kSource, dev->SetPixelShaderConstantF(10, zero, 1));
    GUI2_CHECK(kSource, dev->SetTexture(1, nullptr));
}

void CGUI2Canvas::lerp_blendA(const CGUI2Canvas& src1, const CGUI2Canvas& src2, const GUI2Bounds& d,
                              float prc) const
{
    // Uses all of src1 and stretches it to d.
    lerp_blendA(src1, src2, GUI2Quad(0.0f, 0.0f, float(src1.m_nWidth), float(src1.m_nHeight)),
                GUI2Quad(float(d.left), float(d.top), float(d.right), float(d.bottom)), prc);
}
