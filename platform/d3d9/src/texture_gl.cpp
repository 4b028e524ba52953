/*
 * Builds the GL texture behind a 2D or cube texture, with one CSurface for each face and level,
 * and routes level access to those surfaces. CTexture2D and CCubeTexture each hold a
 * CTextureStorage; their level calls look up a surface in it, then forward to that surface or hand
 * it out with a reference. The storage constructor checks the request, allocates in GL and only
 * then makes the surfaces. The two functions at the end get from a base texture pointer to the
 * storage or to the binding interface.
 */
#include "device_gl.h"
#include "logging.h"

#include <algorithm>

namespace
{
// Levels down to 1x1, found by halving the larger side and rounding down: 256x64 gives 9, 5x3
// gives 3 (5, 2, 1).
UINT FullChain(UINT width, UINT height)
{
    UINT levels = 1;
    for (UINT size = std::max(width, height); size > 1; size >>= 1)
        ++levels;
    return levels;
}
} // namespace

CTextureStorage::CTextureStorage(CDevice* device, IUnknown* owner, IBindable* bindable, GLenum target,
                                 UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                                 D3DPOOL pool)
    : m_device(device), m_target(target), m_faces(target == GL_TEXTURE_CUBE_MAP ? 6 : 1), m_usage(usage),
      m_pool(pool), m_serial(NextObjectSerial())
{
    const SFormatGL* f = FindFormatGL(format);
    // The null test comes first because the last one reads f. A constructor cannot return an
    // error, so a refusal is logged and no surfaces are made.
    if (!f || width == 0 || height == 0 || width > 16384 || height > 16384 || (f->depth && m_faces == 6))
    {
        LogPrintf(LogLevel::Error, "CreateTexture: format %d at %ux%u is not supported", int(format), width,
                  height);
        return;
    }
    if ((usage & D3DUSAGE_RENDERTARGET) && !f->renderable)
    {
        LogPrintf(LogLevel::Error, "CreateTexture: format %d cannot be a render target", int(format));
        return;
    }
    const UINT chain = FullChain(width, height);
    const bool autogen = (usage & D3DUSAGE_AUTOGENMIPMAP) != 0;
    // With autogen the caller sees one level while GL gets the full chain for GenerateMips to
    // fill: 256x256 has m_levels 1 and glLevels 9. Otherwise 0 asks for the full chain and larger
    // requests are cut to it, so 12 becomes 9.
    m_levels = autogen ? 1 : (levels == 0 ? chain : std::min(levels, chain));
    const UINT glLevels = autogen ? chain : m_levels;

    CDeviceScope scope(device);
    glCreateTextures(target, 1, &m_texture);
    if (!AllocateTextureLevels(m_texture, target, *f, glLevels, width, height))
    {
        LogPrintf(LogLevel::Error, "CreateTexture: GL refused %ux%u of format %d", width, height,
                  int(format));
        glDeleteTextures(1, &m_texture);
        // Zero tells the destructor to skip its work, including OnResourceDestroyed, whose
        // counterpart has not run yet.
        m_texture = 0;
        return;
    }
    // The swizzle acts when shaders sample the texture; blits and read-backs see the stored
    // channels.
    glTextureParameteriv(m_texture, GL_TEXTURE_SWIZZLE_RGBA, f->swizzle);

    const bool shadowed = pool == D3DPOOL_MANAGED || pool == D3DPOOL_SYSTEMMEM;
    // All levels of a face are pushed together, the order Surface() relies on for its index.
    for (UINT face = 0; face < m_faces; ++face)
        for (UINT level = 0; level < m_levels; ++level)
        {
            D3DSURFACE_DESC desc{};
            desc.Format = format;
            desc.Type = D3DRTYPE_SURFACE;
            desc.Usage = usage;
            desc.Pool = pool;
            // The shorter side reaches 0 first and is held at 1: level 2 of 8x2 is 2x1.
            desc.Width = std::max(1u, width >> level);
            desc.Height = std::max(1u, height >> level);
            m_surfaces.push_back(new CSurface(device, owner, bindable, m_texture, target,
                                              m_faces == 6 ? int(face) : -1, level, desc, shadowed));
        }
    device->OnResourceCreated(pool);
}

CTextureStorage::~CTextureStorage()
{
    if (!m_texture)
        return;
    CDeviceScope scope(m_device);
    // The surfaces were built on m_texture's name, so they go before it is deleted.
    for (CSurface* surface : m_surfaces)
        CSurface::DestroyOwned(surface);
    glDeleteTextures(1, &m_texture);
    m_device->OnResourceDestroyed(m_pool);
}

CSurface* CTextureStorage::Surface(int face, UINT level) const
{
    if (level >= m_levels || face < 0 || UINT(face) >= m_faces)
        return nullptr;
    // With 9 levels, face 2 and level 3 give index 21. The negative face is refused above, before
    // the cast could turn it into a large number.
    return m_surfaces[size_t(face) * m_levels + level];
}

HRESULT CTextureStorage::LevelDesc(UINT level, D3DSURFACE_DESC* desc) const
{
    // Face 0 answers for a cube too, since the faces get the same size at each level.
    const CSurface* surface = Surface(0, level);
    if (!surface || !desc)
        return D3DERR_INVALIDCALL;
    *desc = surface->Desc();
    return D3D_OK;
}

void CTextureStorage::GenerateMips()
{
    CDeviceScope scope(m_device);
    // GL derives the lower levels from level 0, so the loop below starts at 1. With autogen
    // m_levels is 1 and the loop does nothing.
    glGenerateTextureMipmap(m_texture);
    // Managed levels keep what GL now holds.
    for (UINT face = 0; face < m_faces; ++face)
        for (UINT level = 1; level < m_levels; ++level)
            Surface(int(face), level)->RefreshShadowFromGL();
}

// The storage takes `this` as owner and bindable before construction ends; its constructor only
// passes both on to the surfaces.
CTexture2D::CTexture2D(CDevice* device, UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                       D3DPOOL pool)
    : TResource(device, true), m_device(device),
      m_storage(device, this, this, GL_TEXTURE_2D, width, height, levels, usage, format, pool)
{
}

CTexture2D::~CTexture2D() = default;

HRESULT CTexture2D::GetDevice(IDirect3DDevice9** ppDevice)
{
    if (!ppDevice)
        return D3DERR_INVALIDCALL;
    m_device->AddRef();
    *ppDevice = m_device;
    return D3D_OK;
}

HRESULT CTexture2D::GetLevelDesc(UINT Level, D3DSURFACE_DESC* pDesc)
{
    return m_storage.LevelDesc(Level, pDesc);
}

HRESULT CTexture2D::GetSurfaceLevel(UINT Level, IDirect3DSurface9** ppSurfaceLevel)
{
    CSurface* surface = m_storage.Surface(0, Level);
    if (!surface || !ppSurfaceLevel)
        return D3DERR_INVALIDCALL;
    // The reference belongs to the caller, who must release it.
    surface->AddRef();
    *ppSurfaceLevel = surface;
    return D3D_OK;
}

HRESULT CTexture2D::LockRect(UINT Level, D3DLOCKED_RECT* pLockedRect, const RECT* pRect, DWORD Flags)
{
    CSurface* surface = m_storage.Surface(0, Level);
    return surface ? surface->LockRect(pLockedRect, pRect, Flags) : D3DERR_INVALIDCALL;
}

HRESULT CTexture2D::UnlockRect(UINT Level)
{
    CSurface* surface = m_storage.Surface(0, Level);
    return surface ? surface->UnlockRect() : D3DERR_INVALIDCALL;
}

CCubeTexture::CCubeTexture(CDevice* device, UINT edge, UINT levels, DWORD usage, D3DFORMAT format,
                           D3DPOOL pool)
    : TResource(device, true), m_device(device),
      m_storage(device, this, this, GL_TEXTURE_CUBE_MAP, edge, edge, levels, usage, format, pool)
{
}

CCubeTexture::~CCubeTexture() = default;

HRESULT CCubeTexture::GetDevice(IDirect3DDevice9** ppDevice)
{
    if (!ppDevice)
        return D3DERR_INVALIDCALL;
    m_device->AddRef();
    *ppDevice = m_device;
    return D3D_OK;
}

HRESULT CCubeTexture::GetLevelDesc(UINT Level, D3DSURFACE_DESC* pDesc)
{
    return m_storage.LevelDesc(Level, pDesc);
}

HRESULT CCubeTexture::GetCubeMapSurface(D3DCUBEMAP_FACES FaceType, UINT Level,
                                        IDirect3DSurface9** ppCubeMapSurface)
{
    // The D3D face values run from 0 (positive X) to 5 (negative Z), in GL's order of faces, so
    // they serve as indices unchanged. Others give null.
    CSurface* surface = m_storage.Surface(int(FaceType), Level);
    if (!surface || !ppCubeMapSurface)
        return D3DERR_INVALIDCALL;
    surface->AddRef();
    *ppCubeMapSurface = surface;
    return D3D_OK;
}

HRESULT CCubeTexture::LockRect(D3DCUBEMAP_FACES FaceType, UINT Level, D3DLOCKED_RECT* pLockedRect,
                               const RECT* pRect, DWORD Flags)
{
    CSurface* surface = m_storage.Surface(int(FaceType), Level);
    return surface ? surface->LockRect(pLockedRect, pRect, Flags) : D3DERR_INVALIDCALL;
}

HRESULT CCubeTexture::UnlockRect(D3DCUBEMAP_FACES FaceType, UINT Level)
{
    CSurface* surface = m_storage.Surface(int(FaceType), Level);
    return surface ? surface->UnlockRect() : D3DERR_INVALIDCALL;
}

// GetType picks the cast, so the pointer must be one of this layer's own textures. Null and other
// texture types give null.
CTextureStorage* TextureStorageOf(IDirect3DBaseTexture9* texture)
{
    if (!texture)
        return nullptr;
    if (texture->GetType() == D3DRTYPE_TEXTURE)
        return &static_cast<CTexture2D*>(texture)->Storage();
    if (texture->GetType() == D3DRTYPE_CUBETEXTURE)
        return &static_cast<CCubeTexture*>(texture)->Storage();
    return nullptr;
}

IBindable* BindableOf(IDirect3DBaseTexture9* texture)
{
    if (!texture)
        return nullptr;
    // The cast to the concrete class must come first: IBindable is a separate base, and the
    // conversion on return adjusts the pointer to it.
    if (texture->GetType() == D3DRTYPE_TEXTURE)
        return static_cast<CTexture2D*>(texture);
    if (texture->GetType() == D3DRTYPE_CUBETEXTURE)
        return static_cast<CCubeTexture*>(texture);
    return nullptr;
}
