// The resource objects of the layer: surfaces, textures, buffers,
// vertex declarations and shaders. All of them are made by CDevice and
// hold a reference to it (except the device's own back buffers).
#pragma once

#include "d3d9.h"
#include "format_gl.h"
#include "object_gl.h"

#include <cstdint>
#include <memory>
#include <vector>

class CDevice;

// One image: a level (or cube face level) of a texture, a render-target or
// depth-stencil surface of its own, or a system-memory image. GL rows hold
// the Direct3D rows in the same order (row 0 = top), so locks, uploads and
// blits copy rows as they are.
class CSurface final : public TResource<IDirect3DSurface9>
{
  public:
    enum class EKind
    {
        TextureLevel,
        Target, // a render target or depth-stencil surface of its own
        Memory,
    };

    // A level of a texture; the container receives the counting.
    CSurface(CDevice* device, IUnknown* container, IBindable* containerBind, GLuint texture, GLenum target,
             int face, UINT level, const D3DSURFACE_DESC& desc, bool shadowed);
    // A target surface held in a renderbuffer (samples 0 = single-sampled)
    // or in the one level of a 2D texture of its own (image is a texture
    // when texture is true; it is deleted with the surface), or, when image
    // is 0, a system-memory image. A container (the device or a swap chain)
    // receives the counting when given; containerBind may be null.
    CSurface(CDevice* device, IUnknown* container, IBindable* containerBind, GLuint image, bool texture,
             UINT samples, const D3DSURFACE_DESC& desc);
    // Deletes a surface its container owns.
    static void DestroyOwned(CSurface* surface) { delete surface; }

    ULONG AddRef() override;
    ULONG Release() override;
    void Bind() override;
    void Unbind() override;
    HRESULT GetDevice(IDirect3DDevice9** ppDevice) override;
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_SURFACE; }
    HRESULT GetDesc(D3DSURFACE_DESC* pDesc) override;
    HRESULT LockRect(D3DLOCKED_RECT* pLockedRect, const RECT* pRect, DWORD Flags) override;
    HRESULT UnlockRect() override;

    EKind Kind() const { return m_kind; }
    const D3DSURFACE_DESC& Desc() const { return m_desc; }
    const SFormatGL& Format() const { return *m_format; }
    UINT Samples() const { return m_samples; }
    unsigned long long Serial() const { return m_serial; }
    bool IsDepth() const { return m_format->depth; }

    // Binds the surface to an attachment point of a framebuffer object.
    void AttachTo(GLuint framebuffer, GLenum attachment) const;
    // Copies rows between GL (or the memory image) and caller memory. The
    // rectangle is inside the surface; pitch is the caller's row stride.
    // Callers hold the device lock.
    void Write(const RECT& rect, const uint8_t* src, size_t pitch);
    bool Read(const RECT& rect, uint8_t* dst, size_t pitch);
    // The memory image (system-memory surfaces; managed levels' shadow).
    std::vector<uint8_t>& Memory() { return m_memory; }
    bool HasMemory() const { return !m_memory.empty(); }
    // Reloads the memory copy after GL content changed behind it (a mip
    // regeneration).
    void RefreshShadowFromGL();

    // Deletes the GL image of a target surface (at destruction).
    void ReleaseGL();

  private:
    ~CSurface() override;
    RECT FullRect() const { return RECT{0, 0, LONG(m_desc.Width), LONG(m_desc.Height)}; }

    CDevice* m_device;
    IUnknown* m_container = nullptr;
    IBindable* m_containerBind = nullptr;
    EKind m_kind;
    GLuint m_texture = 0;
    GLenum m_target = 0;
    int m_face = -1;
    UINT m_level = 0;
    GLuint m_renderbuffer = 0;
    UINT m_samples = 0;
    D3DSURFACE_DESC m_desc{};
    const SFormatGL* m_format = nullptr;
    unsigned long long m_serial;
    std::vector<uint8_t> m_memory;

    bool m_locked = false;
    RECT m_lockRect{};
    DWORD m_lockFlags = 0;
    std::vector<uint8_t> m_lockBuffer;
};

// GL texture object with its level (and face) surfaces; shared by the 2D
// and cube texture objects.
class CTextureStorage
{
  public:
    CTextureStorage(CDevice* device, IUnknown* owner, IBindable* bindable, GLenum target, UINT size0,
                    UINT height0, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool);
    ~CTextureStorage();
    bool Valid() const { return m_texture != 0; }

    GLuint Texture() const { return m_texture; }
    GLenum Target() const { return m_target; }
    UINT Levels() const { return m_levels; }
    DWORD Usage() const { return m_usage; }
    D3DPOOL Pool() const { return m_pool; }
    CSurface* Surface(int face, UINT level) const;
    HRESULT LevelDesc(UINT level, D3DSURFACE_DESC* desc) const;
    void GenerateMips();
    unsigned long long Serial() const { return m_serial; }

  private:
    CDevice* m_device;
    GLuint m_texture = 0;
    GLenum m_target;
    UINT m_levels = 0;
    UINT m_faces = 1;
    DWORD m_usage;
    D3DPOOL m_pool;
    unsigned long long m_serial;
    std::vector<CSurface*> m_surfaces; // face-major; owned
};

class CTexture2D final : public TResource<IDirect3DTexture9>
{
  public:
    CTexture2D(CDevice* device, UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
               D3DPOOL pool);
    bool Valid() const { return m_storage.Valid(); }
    CTextureStorage& Storage() { return m_storage; }

    HRESULT GetDevice(IDirect3DDevice9** ppDevice) override;
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_TEXTURE; }
    DWORD GetLevelCount() override { return m_storage.Levels(); }
    void GenerateMipSubLevels() override { m_storage.GenerateMips(); }
    HRESULT GetLevelDesc(UINT Level, D3DSURFACE_DESC* pDesc) override;
    HRESULT GetSurfaceLevel(UINT Level, IDirect3DSurface9** ppSurfaceLevel) override;
    HRESULT LockRect(UINT Level, D3DLOCKED_RECT* pLockedRect, const RECT* pRect, DWORD Flags) override;
    HRESULT UnlockRect(UINT Level) override;

  private:
    ~CTexture2D() override;
    CDevice* m_device;
    CTextureStorage m_storage;
};

class CCubeTexture final : public TResource<IDirect3DCubeTexture9>
{
  public:
    CCubeTexture(CDevice* device, UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool);
    bool Valid() const { return m_storage.Valid(); }
    CTextureStorage& Storage() { return m_storage; }

    HRESULT GetDevice(IDirect3DDevice9** ppDevice) override;
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_CUBETEXTURE; }
    DWORD GetLevelCount() override { return m_storage.Levels(); }
    void GenerateMipSubLevels() override { m_storage.GenerateMips(); }
    HRESULT GetLevelDesc(UINT Level, D3DSURFACE_DESC* pDesc) override;
    HRESULT GetCubeMapSurface(D3DCUBEMAP_FACES FaceType, UINT Level,
                              IDirect3DSurface9** ppCubeMapSurface) override;
    HRESULT LockRect(D3DCUBEMAP_FACES FaceType, UINT Level, D3DLOCKED_RECT* pLockedRect, const RECT* pRect,
                     DWORD Flags) override;
    HRESULT UnlockRect(D3DCUBEMAP_FACES FaceType, UINT Level) override;

  private:
    ~CCubeTexture() override;
    CDevice* m_device;
    CTextureStorage m_storage;
};

// The texture storage behind a base texture the layer made; null for null.
CTextureStorage* TextureStorageOf(IDirect3DBaseTexture9* texture);
IBindable* BindableOf(IDirect3DBaseTexture9* texture);

// Vertex and index buffers keep a memory copy: a lock hands out a pointer
// into it and the last unlock uploads the locked ranges.
// Lowest and highest of `count` indices of indexSize (2 or 4) bytes each.
void ScanIndices(const uint8_t* indices, UINT count, UINT indexSize, uint32_t& lowest, uint32_t& highest);

class CBufferStorage
{
  public:
    CBufferStorage(CDevice* device, UINT length);
    ~CBufferStorage();
    bool Valid() const { return m_buffer != 0; }
    HRESULT Lock(UINT offset, UINT size, void** data, DWORD flags);
    HRESULT Unlock();
    GLuint Buffer() const { return m_buffer; }
    unsigned long long Serial() const { return m_serial; }
    UINT Length() const { return UINT(m_memory.size()); }
    const uint8_t* Data() const { return m_memory.data(); }
    // Lowest and highest of `count` indices of indexSize bytes from index
    // `start` of the memory copy (the caller has checked that they lie
    // inside it). The last answer is kept until the next lock.
    void IndexRange(UINT start, UINT count, UINT indexSize, uint32_t& lowest, uint32_t& highest)
    {
        const SIndexRange& r = m_range;
        if (r.valid && r.start == start && r.count == count && r.indexSize == indexSize) [[likely]]
        {
            lowest = r.lowest;
            highest = r.highest;
            return;
        }
        ScanRange(start, count, indexSize, lowest, highest);
    }

  private:
    struct SIndexRange
    {
        bool valid = false;
        UINT start = 0, count = 0, indexSize = 0;
        uint32_t lowest = 0, highest = 0;
    };
    [[gnu::cold]] void ScanRange(UINT start, UINT count, UINT indexSize, uint32_t& lowest, uint32_t& highest);
    CDevice* m_device;
    GLuint m_buffer = 0;
    SIndexRange m_range;
    unsigned long long m_serial = NextObjectSerial();
    std::vector<uint8_t> m_memory;
    int m_locks = 0;
    size_t m_dirtyBegin = SIZE_MAX;
    size_t m_dirtyEnd = 0;
};

class CVertexBuffer final : public TResource<IDirect3DVertexBuffer9>
{
  public:
    CVertexBuffer(CDevice* device, UINT length, DWORD usage, DWORD fvf, D3DPOOL pool);
    bool Valid() const { return m_storage.Valid(); }
    CBufferStorage& Storage() { return m_storage; }

    HRESULT GetDevice(IDirect3DDevice9** ppDevice) override;
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_VERTEXBUFFER; }
    HRESULT Lock(UINT OffsetToLock, UINT SizeToLock, void** ppbData, DWORD Flags) override;
    HRESULT Unlock() override;
    HRESULT GetDesc(D3DVERTEXBUFFER_DESC* pDesc) override;

  private:
    ~CVertexBuffer() override;
    CDevice* m_device;
    CBufferStorage m_storage;
    D3DVERTEXBUFFER_DESC m_desc{};
};

class CIndexBuffer final : public TResource<IDirect3DIndexBuffer9>
{
  public:
    CIndexBuffer(CDevice* device, UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool);
    bool Valid() const { return m_storage.Valid(); }
    CBufferStorage& Storage() { return m_storage; }
    UINT IndexSize() const { return m_desc.Format == D3DFMT_INDEX32 ? 4 : 2; }

    HRESULT GetDevice(IDirect3DDevice9** ppDevice) override;
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_INDEXBUFFER; }
    HRESULT Lock(UINT OffsetToLock, UINT SizeToLock, void** ppbData, DWORD Flags) override;
    HRESULT Unlock() override;
    HRESULT GetDesc(D3DINDEXBUFFER_DESC* pDesc) override;

  private:
    ~CIndexBuffer() override;
    CDevice* m_device;
    CBufferStorage m_storage;
    D3DINDEXBUFFER_DESC m_desc{};
};

// Fixed attribute locations of the vertex stage, one per usage.
enum EAttribLocation : GLuint
{
    kAttribPosition = 0,
    kAttribBlendWeight = 1,
    kAttribBlendIndices = 2,
    kAttribNormal = 3,
    kAttribTangent = 4,
    kAttribBinormal = 5,
    kAttribColor0 = 6,
    kAttribColor1 = 7,
    kAttribTexCoord0 = 8, // .. 15
    kAttribCount = 16,
};

struct SVertexAttrib
{
    GLuint location;
    UINT stream;
    UINT offset;
    GLint size;
    GLenum type;
    GLboolean normalized;
    UINT bytes;
};

class CVertexDeclaration final : public TResource<IDirect3DVertexDeclaration9>
{
  public:
    // Null (with a log line) when an element cannot be fed to GL.
    static CVertexDeclaration* Create(CDevice* device, const D3DVERTEXELEMENT9* elements, bool holdsDevice);
    // Deletes a declaration the device made for an FVF.
    static void DestroyOwned(CVertexDeclaration* decl) { delete decl; }

    HRESULT GetDevice(IDirect3DDevice9** ppDevice) override;
    HRESULT GetDeclaration(D3DVERTEXELEMENT9* pElement, UINT* pNumElements) override;

    const std::vector<SVertexAttrib>& Attribs() const { return m_attribs; }
    bool PreTransformed() const { return m_preTransformed; }
    unsigned long long Serial() const { return m_serial; }

  private:
    CVertexDeclaration(CDevice* device, bool holdsDevice) : TResource(device, holdsDevice), m_device(device)
    {
    }
    ~CVertexDeclaration() override;
    CDevice* m_device;
    std::vector<D3DVERTEXELEMENT9> m_elements; // with the end marker
    std::vector<SVertexAttrib> m_attribs;
    bool m_preTransformed = false;
    unsigned long long m_serial = NextObjectSerial();
};

// Elements for a flexible vertex format; false for bits not in use here.
bool ElementsFromFVF(DWORD fvf, std::vector<D3DVERTEXELEMENT9>& elements);

// A pixel shader may hold a second GL shader: its plain variant (see
// PlainPixelVariant), named by a serial of its own in the program cache.
template <class Interface> class TShader final : public TResource<Interface>
{
  public:
    TShader(CDevice* device, GLuint shader, GLuint variant = 0);
    HRESULT GetDevice(IDirect3DDevice9** ppDevice) override;
    GLuint Shader() const { return m_shader; }
    unsigned long long Serial() const { return m_serial; }
    GLuint Variant() const { return m_variant; } // 0 when there is none
    unsigned long long VariantSerial() const { return m_variantSerial; }

  private:
    ~TShader() override;
    CDevice* m_device;
    GLuint m_shader;
    unsigned long long m_serial;
    GLuint m_variant;
    unsigned long long m_variantSerial;
};
using CVertexShader = TShader<IDirect3DVertexShader9>;
using CPixelShader = TShader<IDirect3DPixelShader9>;
