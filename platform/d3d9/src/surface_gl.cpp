/*
 * Gives texture levels, render and depth targets and plain memory images one surface interface. A
 * texture level works on its container's GL texture, perhaps with a shadow copy in memory; a
 * target owns its GL image and can be locked for reading only; a memory surface has no GL object.
 * LockRect hands out either the memory itself or a buffer filled by Read, and UnlockRect sends a
 * changed level to GL through Write. Surfaces with a container pass their reference counting on to
 * it. CreateTargetSurface makes the GL image first and the surface object after that has worked.
 */
#include "device_gl.h"
#include "logging.h"

#include <cstring>

namespace
{
// Sign and order are tested before the casts to UINT, so a negative edge cannot pass as a huge
// number. Empty rectangles are refused.
bool RectInside(const RECT& r, UINT width, UINT height)
{
    return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom && UINT(r.right) <= width &&
           UINT(r.bottom) <= height;
}

// Rows of a rectangle are copied one by one between two pitches.
void CopyRows(uint8_t* dst, size_t dstPitch, const uint8_t* src, size_t srcPitch, size_t rowBytes,
              size_t rows)
{
    for (size_t y = 0; y < rows; ++y)
        std::memcpy(dst + y * dstPitch, src + y * srcPitch, rowBytes);
}
} // namespace

// A level borrows the container's GL texture and does not delete it. The format must be one
// FindFormatGL knows, since m_format is used unchecked. With shadowed set, a zeroed copy of the
// level is kept in memory and locks point into it.
CSurface::CSurface(CDevice* device, IUnknown* container, IBindable* containerBind, GLuint texture,
                   GLenum target, int face, UINT level, const D3DSURFACE_DESC& desc, bool shadowed)
    : TResource(device, false), m_device(device), m_container(container), m_containerBind(containerBind),
      m_kind(EKind::TextureLevel), m_texture(texture), m_target(target), m_face(face), m_level(level),
      m_desc(desc), m_format(FindFormatGL(desc.Format)), m_serial(NextObjectSerial())
{
    if (shadowed)
        m_memory.assign(FormatImageSize(*m_format, desc.Width, desc.Height), 0);
}

// The texture flag says whether image is a texture or a renderbuffer name, and just one of the two
// members is set; an image of 0 makes a memory surface. A surface without a container is counted
// with the device here and counted out in the destructor.
CSurface::CSurface(CDevice* device, IUnknown* container, IBindable* containerBind, GLuint image, bool texture,
                   UINT samples, const D3DSURFACE_DESC& desc)
    : TResource(device, container == nullptr), m_device(device), m_container(container),
      m_containerBind(containerBind), m_kind(image ? EKind::Target : EKind::Memory),
      m_texture(texture ? image : 0), m_target(texture ? GL_TEXTURE_2D : 0),
      m_renderbuffer(texture ? 0 : image), m_samples(samples), m_desc(desc),
      m_format(FindFormatGL(desc.Format)), m_serial(NextObjectSerial())
{
    if (!image)
        m_memory.assign(FormatImageSize(*m_format, desc.Width, desc.Height), 0);
    if (!container)
        m_device->OnResourceCreated(desc.Pool);
}

CSurface::~CSurface()
{
    if (!m_container)
        m_device->OnResourceDestroyed(m_desc.Pool);
    ReleaseGL();
}

void CSurface::ReleaseGL()
{
    if (m_kind != EKind::Target)
        return;
    CDeviceScope scope(m_device);
    if (m_renderbuffer)
        glDeleteRenderbuffers(1, &m_renderbuffer);
    else
        glDeleteTextures(1, &m_texture);
    // With the names cleared, a later call such as the destructor's passes 0, which GL ignores
    // when deleting.
    m_renderbuffer = m_texture = 0;
}

// A contained surface has no count of its own: a reference to a level is a reference to its
// container.
ULONG CSurface::AddRef()
{
    return m_container ? m_container->AddRef() : TResource::AddRef();
}

ULONG CSurface::Release()
{
    return m_container ? m_container->Release() : TResource::Release();
}

// containerBind may be null although there is a container; the binding is then not counted. Unbind
// takes the same branches, and the two must stay alike or the counts drift apart.
void CSurface::Bind()
{
    if (m_container)
    {
        if (m_containerBind)
            m_containerBind->Bind();
    }
    else
        TResource::Bind();
}

void CSurface::Unbind()
{
    if (m_container)
    {
        if (m_containerBind)
            m_containerBind->Unbind();
    }
    else
        TResource::Unbind();
}

HRESULT CSurface::GetDevice(IDirect3DDevice9** ppDevice)
{
    if (!ppDevice)
        return D3DERR_INVALIDCALL;
    m_device->AddRef();
    *ppDevice = m_device;
    return D3D_OK;
}

HRESULT CSurface::GetDesc(D3DSURFACE_DESC* pDesc)
{
    if (!pDesc)
        return D3DERR_INVALIDCALL;
    *pDesc = m_desc;
    return D3D_OK;
}

// A cube face goes through the layer call, because glNamedFramebufferTexture would attach all six
// faces as a layered image.
void CSurface::AttachTo(GLuint framebuffer, GLenum attachment) const
{
    if (m_renderbuffer)
        glNamedFramebufferRenderbuffer(framebuffer, attachment, GL_RENDERBUFFER, m_renderbuffer);
    else if (m_target == GL_TEXTURE_CUBE_MAP)
        glNamedFramebufferTextureLayer(framebuffer, attachment, m_texture, GLint(m_level), m_face);
    else
        glNamedFramebufferTexture(framebuffer, attachment, m_texture, GLint(m_level));
}

// Updates the memory copy first and then the GL level. The rectangle must already lie inside the
// surface, as it is not checked here. For a target surface, which has no memory, the call does
// nothing.
void CSurface::Write(const RECT& rect, const uint8_t* src, size_t pitch)
{
    const SFormatGL& f = *m_format;
    const UINT w = UINT(rect.right - rect.left), h = UINT(rect.bottom - rect.top);
    const size_t rowBytes = FormatPitch(f, w);
    const size_t rows = FormatRows(f, h);
    const size_t fullPitch = FormatPitch(f, m_desc.Width);
    // Byte position of the rectangle's corner: with rows of 1024 bytes, top row 2 and a left edge
    // at byte 40 give 2 * 1024 + 40 = 2088.
    const size_t offset = FormatRows(f, UINT(rect.top)) * fullPitch + FormatPitch(f, UINT(rect.left));
    // UnlockRect passes a pointer into the shadow itself; that copy is skipped, as memcpy must not
    // get overlapping ranges.
    if (!m_memory.empty() && m_memory.data() + offset != src)
        CopyRows(m_memory.data() + offset, fullPitch, src, pitch, rowBytes, rows);
    if (m_kind != EKind::TextureLevel)
        return;
    // GL takes the rectangle tightly packed.
    std::vector<uint8_t> tight;
    const uint8_t* data = src;
    if (pitch != rowBytes)
    {
        tight.resize(rowBytes * rows);
        CopyRows(tight.data(), rowBytes, src, pitch, rowBytes, rows);
        data = tight.data();
    }
    const GLint level = GLint(m_level);
    if (f.compressed)
    {
        const GLsizei size = GLsizei(rowBytes * rows);
        // These GL calls see a cube map as six layers, so the face is the z offset and the depth
        // is 1.
        if (m_target == GL_TEXTURE_CUBE_MAP)
            glCompressedTextureSubImage3D(m_texture, level, rect.left, rect.top, m_face, GLsizei(w),
                                          GLsizei(h), 1, f.internalFormat, size, data);
        else
            glCompressedTextureSubImage2D(m_texture, level, rect.left, rect.top, GLsizei(w), GLsizei(h),
                                          f.internalFormat, size, data);
    }
    else if (m_target == GL_TEXTURE_CUBE_MAP)
        glTextureSubImage3D(m_texture, level, rect.left, rect.top, m_face, GLsizei(w), GLsizei(h), 1,
                            f.uploadFormat, f.uploadType, data);
    else
        glTextureSubImage2D(m_texture, level, rect.left, rect.top, GLsizei(w), GLsizei(h), f.uploadFormat,
                            f.uploadType, data);
}

// Takes the memory copy if there is one and asks GL otherwise. It returns false for a target
// surface when there is no context or the format is compressed.
bool CSurface::Read(const RECT& rect, uint8_t* dst, size_t pitch)
{
    const SFormatGL& f = *m_format;
    const UINT w = UINT(rect.right - rect.left), h = UINT(rect.bottom - rect.top);
    const size_t rowBytes = FormatPitch(f, w);
    const size_t rows = FormatRows(f, h);
    if (!m_memory.empty())
    {
        const size_t fullPitch = FormatPitch(f, m_desc.Width);
        const size_t offset = FormatRows(f, UINT(rect.top)) * fullPitch + FormatPitch(f, UINT(rect.left));
        CopyRows(dst, pitch, m_memory.data() + offset, fullPitch, rowBytes, rows);
        return true;
    }
    std::vector<uint8_t> tight(rowBytes * rows);
    const GLsizei size = GLsizei(tight.size());
    if (m_kind == EKind::TextureLevel)
    {
        const GLint z = m_target == GL_TEXTURE_CUBE_MAP ? m_face : 0;
        if (f.compressed)
            glGetCompressedTextureSubImage(m_texture, GLint(m_level), rect.left, rect.top, z, GLsizei(w),
                                           GLsizei(h), 1, size, tight.data());
        else
            glGetTextureSubImage(m_texture, GLint(m_level), rect.left, rect.top, z, GLsizei(w), GLsizei(h), 1,
                                 f.uploadFormat, f.uploadType, size, tight.data());
    }
    else
    {
        // Target surfaces are read through a frame buffer; a multisampled
        // one is resolved into a single-sampled copy first.
        SContextGL* ctx = m_device->BindContext();
        if (!ctx || f.compressed)
            return false;
        GLuint resolved = 0;
        const GLenum attachment = f.depth ? GL_DEPTH_STENCIL_ATTACHMENT : GL_COLOR_ATTACHMENT0;
        const GLbitfield mask = f.depth ? GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT : GL_COLOR_BUFFER_BIT;
        // glReadnPixels cannot read a multisampled frame buffer, so the samples are resolved into
        // a temporary renderbuffer. It has the surface's format and size, because a multisample
        // blit does not scale.
        if (m_samples > 0)
        {
            glCreateRenderbuffers(1, &resolved);
            glNamedRenderbufferStorage(resolved, f.internalFormat, GLsizei(m_desc.Width),
                                       GLsizei(m_desc.Height));
            AttachTo(ctx->blitRead, attachment);
            glNamedFramebufferRenderbuffer(ctx->blitDraw, attachment, GL_RENDERBUFFER, resolved);
            glBlitNamedFramebuffer(ctx->blitRead, ctx->blitDraw, 0, 0, GLint(m_desc.Width),
                                   GLint(m_desc.Height), 0, 0, GLint(m_desc.Width), GLint(m_desc.Height),
                                   mask, GL_NEAREST);
            // The read frame buffer now points at the copy, so the reading code below serves both
            // cases.
            glNamedFramebufferRenderbuffer(ctx->blitRead, attachment, GL_RENDERBUFFER, resolved);
        }
        else
            AttachTo(ctx->blitRead, attachment);
        if (!f.depth)
            glNamedFramebufferReadBuffer(ctx->blitRead, GL_COLOR_ATTACHMENT0);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, ctx->blitRead);
        glReadnPixels(rect.left, rect.top, GLsizei(w), GLsizei(h), f.uploadFormat, f.uploadType, size,
                      tight.data());
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        // Attaching renderbuffer 0 empties the point, whether it held a texture or a renderbuffer.
        // GL detaches a deleted image from bound frame buffers only, so these are cleared by hand
        // before the delete.
        glNamedFramebufferRenderbuffer(ctx->blitRead, attachment, GL_RENDERBUFFER, 0);
        if (resolved)
        {
            glNamedFramebufferRenderbuffer(ctx->blitDraw, attachment, GL_RENDERBUFFER, 0);
            glDeleteRenderbuffers(1, &resolved);
        }
    }
    CopyRows(dst, pitch, tight.data(), rowBytes, rowBytes, rows);
    return true;
}

void CSurface::RefreshShadowFromGL()
{
    if (m_memory.empty() || m_kind != EKind::TextureLevel)
        return;
    // Read prefers memory when it has any, so the shadow is swapped out to force the GL path and
    // swapped back once filled. The pixels land in the same storage, so its size does not change.
    std::vector<uint8_t> keep;
    keep.swap(m_memory);
    Read(FullRect(), keep.data(), FormatPitch(*m_format, m_desc.Width));
    keep.swap(m_memory);
}

HRESULT CSurface::LockRect(D3DLOCKED_RECT* pLockedRect, const RECT* pRect, DWORD Flags)
{
    if (!pLockedRect)
        return D3DERR_INVALIDCALL;
    CDeviceScope scope(m_device);
    const RECT rect = pRect ? *pRect : FullRect();
    const SFormatGL& f = *m_format;
    // A surface holds one lock at a time; a second one fails until UnlockRect.
    if (m_locked || !RectInside(rect, m_desc.Width, m_desc.Height))
        return D3DERR_INVALIDCALL;
    // Compressed data comes in 4x4 blocks, so the corner must fall on multiples of four: (6 | 0) &
    // 3 is 2 and is refused, (8 | 4) & 3 is 0 and passes.
    if (f.compressed && ((rect.left | rect.top) & 3))
        return D3DERR_INVALIDCALL;
    // Render targets and depth surfaces are readable, never writable.
    if (m_kind == EKind::Target && !(Flags & D3DLOCK_READONLY))
        return D3DERR_INVALIDCALL;
    const size_t fullPitch = FormatPitch(f, m_desc.Width);
    if (!m_memory.empty())
    {
        const size_t offset = FormatRows(f, UINT(rect.top)) * fullPitch + FormatPitch(f, UINT(rect.left));
        // The pointer leads straight into the image, so the pitch is that of a full row and not of
        // the rectangle.
        pLockedRect->pBits = m_memory.data() + offset;
        pLockedRect->Pitch = INT(fullPitch);
    }
    else
    {
        const UINT w = UINT(rect.right - rect.left), h = UINT(rect.bottom - rect.top);
        const size_t pitch = FormatPitch(f, w);
        // The buffer covers just the rectangle and has its own, shorter pitch. D3DLOCK_DISCARD
        // skips the read and leaves it zeroed.
        m_lockBuffer.assign(pitch * FormatRows(f, h), 0);
        if (!(Flags & D3DLOCK_DISCARD) && !Read(rect, m_lockBuffer.data(), pitch))
            return D3DERR_INVALIDCALL;
        pLockedRect->pBits = m_lockBuffer.data();
        pLockedRect->Pitch = INT(pitch);
    }
    // Set after the read has worked, so a failed lock leaves the surface unlocked. Rectangle and
    // flags are kept because UnlockRect is given neither.
    m_locked = true;
    m_lockRect = rect;
    m_lockFlags = Flags;
    return D3D_OK;
}

HRESULT CSurface::UnlockRect()
{
    CDeviceScope scope(m_device);
    if (!m_locked)
        return D3DERR_INVALIDCALL;
    m_locked = false;
    // A read-only lock has nothing to send, and a memory surface was written in place.
    if (!(m_lockFlags & D3DLOCK_READONLY) && m_kind == EKind::TextureLevel)
    {
        const SFormatGL& f = *m_format;
        if (!m_memory.empty())
        {
            // This is the position LockRect handed out, so Write skips the shadow copy and goes on
            // to GL.
            const size_t fullPitch = FormatPitch(f, m_desc.Width);
            const size_t offset =
                FormatRows(f, UINT(m_lockRect.top)) * fullPitch + FormatPitch(f, UINT(m_lockRect.left));
            Write(m_lockRect, m_memory.data() + offset, fullPitch);
        }
        else
            Write(m_lockRect, m_lockBuffer.data(), FormatPitch(f, UINT(m_lockRect.right - m_lockRect.left)));
    }
    // Swapping with an empty vector gives the memory back, where clear would keep the capacity.
    std::vector<uint8_t>().swap(m_lockBuffer);
    return D3D_OK;
}

// Returns null on failure, after logging. It makes GL calls without a scope of its own, so the
// caller must have a context current.
CSurface* CreateTargetSurface(CDevice* device, IUnknown* container, UINT width, UINT height, D3DFORMAT format,
                              D3DMULTISAMPLE_TYPE multiSample, DWORD usage, IBindable* containerBind)
{
    const SFormatGL* f = FindFormatGL(format);
    if (!f || !f->renderable || width == 0 || height == 0 || width > 16384 || height > 16384)
    {
        LogPrintf(LogLevel::Error, "CreateRenderTarget: format %d at %ux%u is not renderable", int(format),
                  width, height);
        return nullptr;
    }
    // D3DMULTISAMPLE_NONE (0) and NONMASKABLE (1) both give 0 samples; from 2 up the enum's value
    // is the sample count.
    const UINT samples = multiSample >= D3DMULTISAMPLE_2_SAMPLES ? UINT(multiSample) : 0;
    // A single-sampled surface kept in its transfer order is a texture:
    // renderbuffers have no such storage (see KeptInTransferOrder).
    const bool texture = samples == 0 && KeptInTransferOrder(*f);
    GLuint image = 0;
    bool made = false;
    if (texture)
    {
        glCreateTextures(GL_TEXTURE_2D, 1, &image);
        made = AllocateTextureLevels(image, GL_TEXTURE_2D, *f, 1, width, height);
    }
    else
    {
        glCreateRenderbuffers(1, &image);
        // Older errors are drained first, so that the check below speaks for the storage call
        // alone.
        while (glGetError() != GL_NO_ERROR)
        {
        }
        if (samples)
            glNamedRenderbufferStorageMultisample(image, GLsizei(samples), f->internalFormat, GLsizei(width),
                                                  GLsizei(height));
        else
            glNamedRenderbufferStorage(image, f->internalFormat, GLsizei(width), GLsizei(height));
        made = glGetError() == GL_NO_ERROR;
    }
    if (!made)
    {
        LogPrintf(LogLevel::Error, "CreateRenderTarget: GL refused a %ux%u surface of format %d", width,
                  height, int(format));
        // No surface exists yet to own the image, so it is deleted here.
        if (texture)
            glDeleteTextures(1, &image);
        else
            glDeleteRenderbuffers(1, &image);
        return nullptr;
    }
    D3DSURFACE_DESC desc{};
    desc.Format = format;
    desc.Type = D3DRTYPE_SURFACE;
    desc.Usage = usage;
    desc.Pool = D3DPOOL_DEFAULT;
    desc.MultiSampleType = multiSample;
    desc.Width = width;
    desc.Height = height;
    return new CSurface(device, container, containerBind, image, texture, samples, desc);
}
