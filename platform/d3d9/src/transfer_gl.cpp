// Copies between surfaces: blits, read-backs, fills and uploads.
#include "device_gl.h"
#include "logging.h"

#include <cstring>

namespace
{
RECT WholeOf(const CSurface* s)
{
    return RECT{0, 0, LONG(s->Desc().Width), LONG(s->Desc().Height)};
}

// True for a non-empty rectangle within the surface. Right and bottom are exclusive, so 0 to 64
// fits a width of 64. The signed tests run first, which keeps negative values from reaching the
// UINT casts; mirrored rectangles fail as well.
bool Inside(const RECT& r, const CSurface* s)
{
    return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom &&
           UINT(r.right) <= s->Desc().Width && UINT(r.bottom) <= s->Desc().Height;
}

GLenum AttachmentOf(const CSurface* s)
{
    return s->IsDepth() ? GL_DEPTH_STENCIL_ATTACHMENT : GL_COLOR_ATTACHMENT0;
}
} // namespace

// Sets up the context's two scratch framebuffers for a copy. Both attachment points of both are
// emptied first, so that nothing of another kind or size stays from the last copy. A null surface
// leaves its side empty; callers use that to attach a renderbuffer themselves or to let go of the
// surfaces afterwards.
void CDevice::BindBlitSurfaces(SContextGL& ctx, CSurface* read, CSurface* draw)
{
    glNamedFramebufferRenderbuffer(ctx.blitRead, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, 0);
    glNamedFramebufferRenderbuffer(ctx.blitRead, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0);
    glNamedFramebufferRenderbuffer(ctx.blitDraw, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, 0);
    glNamedFramebufferRenderbuffer(ctx.blitDraw, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0);
    if (read)
    {
        read->AttachTo(ctx.blitRead, AttachmentOf(read));
        // The read buffer is kept by the framebuffer between calls, so it is set each time. A
        // depth surface has no colour image, and naming one could make the framebuffer incomplete.
        glNamedFramebufferReadBuffer(ctx.blitRead, read->IsDepth() ? GL_NONE : GL_COLOR_ATTACHMENT0);
    }
    if (draw)
    {
        draw->AttachTo(ctx.blitDraw, AttachmentOf(draw));
        glNamedFramebufferDrawBuffer(ctx.blitDraw, draw->IsDepth() ? GL_NONE : GL_COLOR_ATTACHMENT0);
    }
}

// Copies with one GL blit, preceded by a resolve into a temporary renderbuffer when the source's
// samples rule out a single step. Once GL work has begun, failures go through the common clean-up
// at the end.
HRESULT CDevice::StretchRect(IDirect3DSurface9* pSourceSurface, const RECT* pSourceRect,
                             IDirect3DSurface9* pDestSurface, const RECT* pDestRect,
                             D3DTEXTUREFILTERTYPE Filter)
{
    CSurface* src = static_cast<CSurface*>(pSourceSurface);
    CSurface* dst = static_cast<CSurface*>(pDestSurface);
    if (!src || !dst || src == dst)
        return D3DERR_INVALIDCALL;
    const RECT sr = pSourceRect ? *pSourceRect : WholeOf(src);
    const RECT dr = pDestRect ? *pDestRect : WholeOf(dst);
    // Inside also rules out empty and mirrored rectangles, so the blit below never flips.
    if (!Inside(sr, src) || !Inside(dr, dst) || src->Kind() == CSurface::EKind::Memory ||
        dst->Kind() == CSurface::EKind::Memory || src->IsDepth() != dst->IsDepth() ||
        src->Format().compressed || dst->Format().compressed || !dst->Format().renderable)
        return D3DERR_INVALIDCALL;
    if (dst->Kind() == CSurface::EKind::TextureLevel && dst->HasMemory())
        return D3DERR_INVALIDCALL; // managed and system-memory textures are not blit targets
    const bool scaled =
        (sr.right - sr.left) != (dr.right - dr.left) || (sr.bottom - sr.top) != (dr.bottom - dr.top);
    // Depth is copied whole and unscaled only; even a rectangle that covers the whole surface is
    // refused.
    if (src->IsDepth() && (scaled || pSourceRect || pDestRect))
        return D3DERR_INVALIDCALL;
    CDeviceScope scope(this);
    SContextGL* ctx = scope.Context();
    if (!ctx)
        return D3DERR_INVALIDCALL;
    const GLbitfield mask =
        src->IsDepth() ? GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT : GL_COLOR_BUFFER_BIT;
    // GL allows only nearest filtering when depth or stencil is blitted. Anisotropic has no blit
    // counterpart and is treated as linear.
    const GLenum filter = (Filter == D3DTEXF_LINEAR || Filter == D3DTEXF_ANISOTROPIC) && !src->IsDepth()
                              ? GL_LINEAR
                              : GL_NEAREST;
    // A scissor left on by drawing would clip the blit. These calls change GL directly, so the
    // context must forget what it recorded for these groups.
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDepthMask(GL_TRUE);
    glStencilMask(0xFF);
    ctx->ForgetGroups(kGroupsOfBlitsAndClears);

    // GL blits either resolve or scale: a multisampled source that is also
    // scaled (or lands in a multisampled target) is resolved first.
    GLuint resolved = 0;
    CSurface* read = src;
    // A 4-sample 800x600 source copied whole to a plain 800x600 target skips this and is resolved
    // by the final blit; copied to 400x300 it takes both steps.
    if (src->Samples() > 0 && (scaled || dst->Samples() > 0 || sr.left != dr.left || sr.top != dr.top))
    {
        glCreateRenderbuffers(1, &resolved);
        // Single-sampled and as large as the whole source, so that sr still holds as coordinates
        // in it.
        glNamedRenderbufferStorage(resolved, src->Format().internalFormat, GLsizei(src->Desc().Width),
                                   GLsizei(src->Desc().Height));
        BindBlitSurfaces(*ctx, src, nullptr);
        glNamedFramebufferRenderbuffer(ctx->blitDraw, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, resolved);
        glNamedFramebufferDrawBuffer(ctx->blitDraw, GL_COLOR_ATTACHMENT0);
        glBlitNamedFramebuffer(ctx->blitRead, ctx->blitDraw, 0, 0, GLint(src->Desc().Width),
                               GLint(src->Desc().Height), 0, 0, GLint(src->Desc().Width),
                               GLint(src->Desc().Height), GL_COLOR_BUFFER_BIT, GL_NEAREST);
        // Keeps the next BindBlitSurfaces from attaching the multisampled source again.
        read = nullptr;
    }
    BindBlitSurfaces(*ctx, read, dst);
    if (resolved)
    {
        // Must follow BindBlitSurfaces, which empties the attachment points.
        glNamedFramebufferRenderbuffer(ctx->blitRead, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, resolved);
        glNamedFramebufferReadBuffer(ctx->blitRead, GL_COLOR_ATTACHMENT0);
    }
    const GLenum readStatus = glCheckNamedFramebufferStatus(ctx->blitRead, GL_READ_FRAMEBUFFER);
    const GLenum drawStatus = glCheckNamedFramebufferStatus(ctx->blitDraw, GL_DRAW_FRAMEBUFFER);
    HRESULT hr = D3D_OK;
    if (readStatus != GL_FRAMEBUFFER_COMPLETE || drawStatus != GL_FRAMEBUFFER_COMPLETE)
    {
        LogPrintf(LogLevel::Error, "StretchRect: surfaces cannot be blitted (0x%x, 0x%x)", readStatus,
                  drawStatus);
        hr = D3DERR_INVALIDCALL;
    }
    else
        glBlitNamedFramebuffer(ctx->blitRead, ctx->blitDraw, sr.left, sr.top, sr.right, sr.bottom, dr.left,
                               dr.top, dr.right, dr.bottom, mask, filter);
    // Detached before deletion: GL does not detach a deleted renderbuffer from framebuffers that
    // are not bound, and its storage would live on there.
    BindBlitSurfaces(*ctx, nullptr, nullptr);
    if (resolved)
        glDeleteRenderbuffers(1, &resolved);
    return hr;
}

HRESULT CDevice::GetRenderTargetData(IDirect3DSurface9* pRenderTarget, IDirect3DSurface9* pDestSurface)
{
    CSurface* src = static_cast<CSurface*>(pRenderTarget);
    CSurface* dst = static_cast<CSurface*>(pDestSurface);
    // Size and format must match because the pixels are read straight into dst's memory, without
    // scaling or conversion. That also makes the pitch worked out from src right for dst.
    if (!src || !dst || dst->Kind() != CSurface::EKind::Memory || src->Kind() == CSurface::EKind::Memory ||
        src->Desc().Width != dst->Desc().Width || src->Desc().Height != dst->Desc().Height ||
        src->Desc().Format != dst->Desc().Format)
        return D3DERR_INVALIDCALL;
    CDeviceScope scope(this);
    const RECT whole = WholeOf(src);
    std::vector<uint8_t>& memory = dst->Memory();
    if (!src->Read(whole, memory.data(), FormatPitch(src->Format(), src->Desc().Width)))
        return D3DERR_INVALIDCALL;
    return D3D_OK;
}

// Fills by a clear limited with the scissor, so no shader or vertex state is touched.
HRESULT CDevice::ColorFill(IDirect3DSurface9* pSurface, const RECT* pRect, D3DCOLOR color)
{
    CSurface* surface = static_cast<CSurface*>(pSurface);
    if (!surface || surface->IsDepth() || surface->Kind() == CSurface::EKind::Memory ||
        !surface->Format().renderable || surface->HasMemory())
        return D3DERR_INVALIDCALL; // default-pool surfaces only
    const RECT r = pRect ? *pRect : WholeOf(surface);
    if (!Inside(r, surface))
        return D3DERR_INVALIDCALL;
    CDeviceScope scope(this);
    SContextGL* ctx = scope.Context();
    if (!ctx)
        return D3DERR_INVALIDCALL;
    BindBlitSurfaces(*ctx, nullptr, surface);
    // glClearBufferfv works on the bound draw framebuffer, unlike the named blits elsewhere here.
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, ctx->blitDraw);
    glEnable(GL_SCISSOR_TEST);
    // GL wants a size, not a far corner: {10, 20, 110, 70} becomes 10, 20, 100, 50. The top is not
    // flipped, as row 0 of the image is the surface's top row.
    glScissor(r.left, r.top, r.right - r.left, r.bottom - r.top);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    // D3DCOLOR is packed as ARGB and GL takes RGBA: 0x80FF0000 becomes 1, 0, 0 and about 0.5.
    const float colour[4] = {float((color >> 16) & 0xFF) / 255.0f, float((color >> 8) & 0xFF) / 255.0f,
                             float(color & 0xFF) / 255.0f, float((color >> 24) & 0xFF) / 255.0f};
    glClearBufferfv(GL_COLOR, 0, colour);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    // The context's records are reset along with the bindings, so that they do not claim a
    // framebuffer or attachments that are no longer in place.
    ctx->drawFramebufferBound = false;
    BindBlitSurfaces(*ctx, nullptr, nullptr);
    ctx->ForgetGroups(kGroupsOfBlitsAndClears);
    ctx->attachedColor = ctx->attachedDepth = 0;
    return D3D_OK;
}

HRESULT CDevice::UpdateSurface(IDirect3DSurface9* pSourceSurface, const RECT* pSourceRect,
                               IDirect3DSurface9* pDestinationSurface, const POINT* pDestPoint)
{
    CSurface* src = static_cast<CSurface*>(pSourceSurface);
    CSurface* dst = static_cast<CSurface*>(pDestinationSurface);
    if (!src || !dst || src->Kind() != CSurface::EKind::Memory ||
        dst->Kind() != CSurface::EKind::TextureLevel || src->Desc().Format != dst->Desc().Format)
        return D3DERR_INVALIDCALL;
    const RECT sr = pSourceRect ? *pSourceRect : WholeOf(src);
    const POINT at = pDestPoint ? *pDestPoint : POINT{0, 0};
    // The copy is never scaled: the target takes the source's size. Source {16, 16, 48, 32} at
    // point (64, 0) gives {64, 0, 96, 16}.
    const RECT dr{at.x, at.y, at.x + (sr.right - sr.left), at.y + (sr.bottom - sr.top)};
    if (!Inside(sr, src) || !Inside(dr, dst))
        return D3DERR_INVALIDCALL;
    const SFormatGL& f = src->Format();
    // Compressed formats store 4x4 blocks, so both corners must be multiples of 4. OR-ing them
    // tests all four at once: 8, 4, 0, 12 pass, a single 6 fails. Sizes are not tested here, which
    // lets a 2x2 level through.
    if (f.compressed && ((sr.left | sr.top | dr.left | dr.top) & 3))
        return D3DERR_INVALIDCALL;
    CDeviceScope scope(this);
    const size_t pitch = FormatPitch(f, src->Desc().Width);
    // Bytes of the rows above the rectangle plus those to its left. With a pitch of 256, 4-byte
    // pixels, top 2 and left 16 this is 2 * 256 + 64 = 576.
    const size_t offset = FormatRows(f, UINT(sr.top)) * pitch + FormatPitch(f, UINT(sr.left));
    // The pitch is that of the whole source, not of the rectangle, because its rows lie that far
    // apart in memory.
    dst->Write(dr, src->Memory().data() + offset, pitch);
    return D3D_OK;
}
