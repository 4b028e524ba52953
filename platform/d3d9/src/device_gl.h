// The device: state as Direct3D 9 keeps it, applied to a GL context
// lazily at each draw.
#pragma once

#include "context_egl.h"
#include "resources_gl.h"
#include "shader_gl.h"
#include "window_surface_egl.h"

#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>

class CDirect3D9;
class CSwapChain;

// Groups of GL state that ApplyStates sends together; a render state
// change marks only its group.
enum EStateGroup : unsigned
{
    kGroupViewport,  // viewport and depth range
    kGroupDepth,     // depth test, function and write mask
    kGroupBlend,     // blending and its factors and equations
    kGroupRaster,    // winding, culling, fill mode, colour mask, multisampling
    kGroupStencil,   // stencil test, function, operations and write mask
    kGroupScissor,   // scissor test and rectangle
    kGroupDepthBias, // polygon offset
    kGroupSamplers,  // the device's sampler objects bound to the units
    kStateGroupCount,
};
constexpr unsigned kAllStateGroups = (1u << kStateGroupCount) - 1;
// What the layer's clears and blits change: the scissor test, the colour,
// depth and stencil write masks.
constexpr unsigned kGroupsOfBlitsAndClears =
    (1u << kGroupScissor) | (1u << kGroupRaster) | (1u << kGroupDepth) | (1u << kGroupStencil);

// What one GL context of a device has: its own frame buffers and vertex
// array, and which device state it has seen.
struct SContextGL
{
    EGLContext context = EGL_NO_CONTEXT;
    // The device's draw stamp when a draw last prepared all of this
    // context's state (0: not since it was made or since ForgetGroups).
    unsigned long long readyStamp = 0;
    unsigned long long elementSerial = 0; // the index buffer the vertex array holds
    bool drawFramebufferBound = false;    // drawFramebuffer is GL_DRAW_FRAMEBUFFER
    GLuint vertexArray = 0;
    GLuint drawFramebuffer = 0;
    GLuint blitRead = 0;
    GLuint blitDraw = 0;
    unsigned long long attachedColor = 0;
    unsigned long long attachedDepth = 0;
    // The device's state generation when this context last took it, and
    // each group's (0: the context's GL state of the group is unknown).
    unsigned long long appliedStateGeneration = 0;
    unsigned long long appliedGroups[kStateGroupCount] = {};
    // What the last draw left bound on this context, so that a draw only
    // sends what changed. Objects are named by serial: a GL name can be
    // reused once its object is deleted.
    unsigned long long programSerial = 0;
    unsigned long long textureSerials[16] = {};
    unsigned long long textureGeneration = 0; // the device's, when textureSerials was last checked
    unsigned long long inputGeneration = 0;   // the device's, when the vertex array was last specified
    unsigned enabledAttribs = 0;              // vertex array attributes enabled
    unsigned defaultedAttribs = 0;            // current generic values at their defaults

    // Forgets the GL state the layer's own blits and clears changed.
    void ForgetGroups(unsigned groups)
    {
        readyStamp = 0;
        for (unsigned g = 0; g < kStateGroupCount; ++g)
            if (groups & (1u << g))
                appliedGroups[g] = 0;
        appliedStateGeneration = 0;
    }
};

constexpr UINT kMaxSamplers = 16;
constexpr UINT kMaxStreams = 4;
constexpr UINT kSamplerStateCount = 14;
constexpr UINT kRenderStateCount = 256;

struct SStream
{
    CVertexBuffer* buffer = nullptr;
    UINT offset = 0;
    UINT stride = 0;
};

class CDevice final : public TComObject<IDirect3DDevice9>
{
  public:
    // Null (logged) when the GL context or back buffer cannot be made.
    static CDevice* Create(CDirect3D9* d3d, HWND window, DWORD flags, const D3DPRESENT_PARAMETERS& pp);

    // IDirect3DDevice9
    HRESULT TestCooperativeLevel() override;
    HRESULT GetDirect3D(IDirect3D9** ppD3D9) override;
    HRESULT GetDeviceCaps(D3DCAPS9* pCaps) override;
    HRESULT GetDisplayMode(UINT iSwapChain, D3DDISPLAYMODE* pMode) override;
    HRESULT CreateAdditionalSwapChain(D3DPRESENT_PARAMETERS* pPresentationParameters,
                                      IDirect3DSwapChain9** pSwapChain) override;
    HRESULT GetSwapChain(UINT iSwapChain, IDirect3DSwapChain9** pSwapChain) override;
    HRESULT Reset(D3DPRESENT_PARAMETERS* pPresentationParameters) override;
    HRESULT Present(const RECT* pSourceRect, const RECT* pDestRect, HWND hDestWindowOverride,
                    const void* pDirtyRegion) override;
    HRESULT GetBackBuffer(UINT iSwapChain, UINT iBackBuffer, D3DBACKBUFFER_TYPE Type,
                          IDirect3DSurface9** ppBackBuffer) override;
    HRESULT CreateTexture(UINT Width, UINT Height, UINT Levels, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool,
                          IDirect3DTexture9** ppTexture, HANDLE* pSharedHandle) override;
    HRESULT CreateCubeTexture(UINT EdgeLength, UINT Levels, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool,
                              IDirect3DCubeTexture9** ppCubeTexture, HANDLE* pSharedHandle) override;
    HRESULT CreateVertexBuffer(UINT Length, DWORD Usage, DWORD FVF, D3DPOOL Pool,
                               IDirect3DVertexBuffer9** ppVertexBuffer, HANDLE* pSharedHandle) override;
    HRESULT CreateIndexBuffer(UINT Length, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool,
                              IDirect3DIndexBuffer9** ppIndexBuffer, HANDLE* pSharedHandle) override;
    HRESULT CreateRenderTarget(UINT Width, UINT Height, D3DFORMAT Format, D3DMULTISAMPLE_TYPE MultiSample,
                               DWORD MultisampleQuality, BOOL Lockable, IDirect3DSurface9** ppSurface,
                               HANDLE* pSharedHandle) override;
    HRESULT CreateDepthStencilSurface(UINT Width, UINT Height, D3DFORMAT Format,
                                      D3DMULTISAMPLE_TYPE MultiSample, DWORD MultisampleQuality, BOOL Discard,
                                      IDirect3DSurface9** ppSurface, HANDLE* pSharedHandle) override;
    HRESULT CreateOffscreenPlainSurface(UINT Width, UINT Height, D3DFORMAT Format, D3DPOOL Pool,
                                        IDirect3DSurface9** ppSurface, HANDLE* pSharedHandle) override;
    HRESULT UpdateSurface(IDirect3DSurface9* pSourceSurface, const RECT* pSourceRect,
                          IDirect3DSurface9* pDestinationSurface, const POINT* pDestPoint) override;
    HRESULT GetRenderTargetData(IDirect3DSurface9* pRenderTarget, IDirect3DSurface9* pDestSurface) override;
    HRESULT StretchRect(IDirect3DSurface9* pSourceSurface, const RECT* pSourceRect,
                        IDirect3DSurface9* pDestSurface, const RECT* pDestRect,
                        D3DTEXTUREFILTERTYPE Filter) override;
    HRESULT ColorFill(IDirect3DSurface9* pSurface, const RECT* pRect, D3DCOLOR color) override;
    HRESULT SetRenderTarget(DWORD RenderTargetIndex, IDirect3DSurface9* pRenderTarget) override;
    HRESULT GetRenderTarget(DWORD RenderTargetIndex, IDirect3DSurface9** ppRenderTarget) override;
    HRESULT SetDepthStencilSurface(IDirect3DSurface9* pNewZStencil) override;
    HRESULT GetDepthStencilSurface(IDirect3DSurface9** ppZStencilSurface) override;
    HRESULT BeginScene() override;
    HRESULT EndScene() override;
    HRESULT Clear(DWORD Count, const D3DRECT* pRects, DWORD Flags, D3DCOLOR Color, float Z,
                  DWORD Stencil) override;
    HRESULT SetViewport(const D3DVIEWPORT9* pViewport) override;
    HRESULT GetViewport(D3DVIEWPORT9* pViewport) override;
    HRESULT SetRenderState(D3DRENDERSTATETYPE State, DWORD Value) override;
    HRESULT GetRenderState(D3DRENDERSTATETYPE State, DWORD* pValue) override;
    HRESULT SetTexture(DWORD Stage, IDirect3DBaseTexture9* pTexture) override;
    HRESULT GetTexture(DWORD Stage, IDirect3DBaseTexture9** ppTexture) override;
    HRESULT SetSamplerState(DWORD Sampler, D3DSAMPLERSTATETYPE Type, DWORD Value) override;
    HRESULT GetSamplerState(DWORD Sampler, D3DSAMPLERSTATETYPE Type, DWORD* pValue) override;
    HRESULT SetScissorRect(const RECT* pRect) override;
    HRESULT GetScissorRect(RECT* pRect) override;
    HRESULT DrawPrimitive(D3DPRIMITIVETYPE PrimitiveType, UINT StartVertex, UINT PrimitiveCount) override;
    HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE PrimitiveType, INT BaseVertexIndex, UINT MinVertexIndex,
                                 UINT NumVertices, UINT startIndex, UINT primCount) override;
    HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE PrimitiveType, UINT PrimitiveCount,
                            const void* pVertexStreamZeroData, UINT VertexStreamZeroStride) override;
    HRESULT DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE PrimitiveType, UINT MinVertexIndex, UINT NumVertices,
                                   UINT PrimitiveCount, const void* pIndexData, D3DFORMAT IndexDataFormat,
                                   const void* pVertexStreamZeroData, UINT VertexStreamZeroStride) override;
    HRESULT CreateVertexDeclaration(const D3DVERTEXELEMENT9* pVertexElements,
                                    IDirect3DVertexDeclaration9** ppDecl) override;
    HRESULT SetVertexDeclaration(IDirect3DVertexDeclaration9* pDecl) override;
    HRESULT GetVertexDeclaration(IDirect3DVertexDeclaration9** ppDecl) override;
    HRESULT SetFVF(DWORD FVF) override;
    HRESULT GetFVF(DWORD* pFVF) override;
    HRESULT CreateVertexShader(const DWORD* pFunction, IDirect3DVertexShader9** ppShader) override;
    HRESULT SetVertexShader(IDirect3DVertexShader9* pShader) override;
    HRESULT GetVertexShader(IDirect3DVertexShader9** ppShader) override;
    HRESULT SetVertexShaderConstantF(UINT StartRegister, const float* pConstantData,
                                     UINT Vector4fCount) override;
    HRESULT SetVertexShaderConstantI(UINT StartRegister, const int* pConstantData,
                                     UINT Vector4iCount) override;
    HRESULT SetVertexShaderConstantB(UINT StartRegister, const BOOL* pConstantData, UINT BoolCount) override;
    HRESULT SetStreamSource(UINT StreamNumber, IDirect3DVertexBuffer9* pStreamData, UINT OffsetInBytes,
                            UINT Stride) override;
    HRESULT SetIndices(IDirect3DIndexBuffer9* pIndexData) override;
    HRESULT CreatePixelShader(const DWORD* pFunction, IDirect3DPixelShader9** ppShader) override;
    HRESULT SetPixelShader(IDirect3DPixelShader9* pShader) override;
    HRESULT GetPixelShader(IDirect3DPixelShader9** ppShader) override;
    HRESULT SetPixelShaderConstantF(UINT StartRegister, const float* pConstantData,
                                    UINT Vector4fCount) override;
    HRESULT SetPixelShaderConstantI(UINT StartRegister, const int* pConstantData,
                                    UINT Vector4iCount) override;
    HRESULT SetPixelShaderConstantB(UINT StartRegister, const BOOL* pConstantData, UINT BoolCount) override;

    // Layer-internal.
    std::recursive_mutex& Mutex() { return m_mutex; }
    // Only a multithreaded device is called from more than one thread; the
    // calls of any other one take no lock (see CDeviceCallLock).
    bool Multithreaded() const { return (m_flags & D3DCREATE_MULTITHREADED) != 0; }
    // Makes this thread's context of the device current (creating it on
    // first use); the caller holds the call lock.
    SContextGL* BindContext()
    {
        // The common case: the thread called this device last, and its
        // context is current and known to be.
        const SThreadGL& thread = t_threadGL;
        if (thread.lastDevice == this && thread.lastDeviceSerial == m_serial && thread.videoCalls &&
            thread.Trusted() && thread.current == thread.lastContext->context &&
            thread.lastContext->vertexArray != 0) [[likely]]
            return thread.lastContext;
        return BindContextSlow();
    }
    // Whether contexts of other threads share the device's objects.
    bool SharesObjects() const { return m_contexts.size() > 1; }
    void OnResourceCreated(D3DPOOL pool)
    {
        if (pool == D3DPOOL_DEFAULT)
            ++m_defaultResources;
    }
    void OnResourceDestroyed(D3DPOOL pool)
    {
        if (pool == D3DPOOL_DEFAULT)
            --m_defaultResources;
    }
    void ForceLost() { m_lostState = ELost::Lost; }
    CDirect3D9* Direct3D() const { return m_d3d; }
    // The presentation parameters in force (sizes filled in).
    const D3DPRESENT_PARAMETERS& PresentParams() const;
    // Attaches a surface pair to a context's blit frame buffers.
    void BindBlitSurfaces(SContextGL& ctx, CSurface* read, CSurface* draw);
    // Drops linked programs of a shader about to be deleted.
    void ForgetShader(unsigned long long serial);
    // Presents the back buffer of a swap chain to a window: through the
    // chain's window surface when the window is the chain's own and can
    // have one, else by reading the frame back into the window's SDL
    // surface.
    HRESULT PresentSurface(CSwapChain& chain, const RECT* sourceRect, HWND window);

  private:
    CDevice(CDirect3D9* d3d, HWND window, DWORD flags);
    ~CDevice() override;
    bool Init(const D3DPRESENT_PARAMETERS& pp);
    void ResetStateToDefaults();
    // Deletes what the last Reset replaced (see m_retiredChain).
    void DestroyRetired();
    void SetRenderTargetInternal(CSurface* surface);
    void SetDepthStencilInternal(CSurface* surface);
    // Marks state groups (EStateGroup bits) changed for every context.
    void MarkStates(unsigned groups);
    // The vertex input (declaration, streams, indices) changed.
    void MarkInput()
    {
        ++m_inputGeneration;
        ++m_drawStamp;
    }
    // The shader pair, or what chooses its variant, changed.
    void MarkProgram()
    {
        m_programValid = false;
        ++m_drawStamp;
    }
    // A value behind the internal uniforms (viewport, alpha test, sRGB
    // write, stage 0 texture) changed.
    void MarkInternalUniforms()
    {
        ++m_internalGeneration;
        ++m_drawStamp;
    }
    // A new generation of the device's texture bindings or constants,
    // unique over the device's lifetime (contexts and programs of this
    // device compare them with the one they took last).
    unsigned long long NextChange() { return ++m_changes; }

    // Drawing (draw_gl.cpp, states_gl.cpp).
    // lastVertex: the highest vertex the draw reads (after the base vertex);
    // stream0Length: the byte length behind an UP draw's stream 0.
    inline bool PrepareDraw(SContextGL& ctx, const SStream* stream0, size_t stream0Length, GLuint indexBuffer,
                            uint64_t lastVertex);
    // PrepareDraw's part for a draw after the draw state changed: frame
    // buffer, GL states, program, internal uniforms, textures, vertex array.
    bool PrepareState(SContextGL& ctx, const SStream* stream0);
    // The linked program of the current shaders (cached until they change).
    SProgram* CurrentProgram();
    void UploadInternalUniforms(SProgram& program);
    // Whether the draw's highest vertex lies inside every stream it reads
    // (logged when not). The highest vertex every stream holds depends only
    // on the input: it is found again when the input changed, and for every
    // user-pointer draw (whose stream 0 is its own).
    bool VerticesInside(const SStream* stream0, size_t stream0Length, uint64_t lastVertex)
    {
        if (stream0 || m_inputChecked != m_inputGeneration)
            FindLastVertex(stream0, stream0Length);
        return (m_lastVertex >= 0 && lastVertex <= uint64_t(m_lastVertex)) || VertexOutside(lastVertex);
    }
    [[gnu::cold]] void FindLastVertex(const SStream* stream0, size_t stream0Length);
    [[gnu::cold]] bool VertexOutside(uint64_t lastVertex) const;
    void SpecifyInput(SContextGL& ctx, const SStream* stream0);
    void ApplyStates(SContextGL& ctx);
    void ApplyGroup(unsigned group);
    void UpdateSampler(UINT stage);
    bool BindFramebuffer(SContextGL& ctx, bool withDepth = true);
    // The depth surface can serve the render target: as many samples and
    // at least its size.
    bool DepthFitsTarget() const;
    // Presenting (swapchain_gl.cpp): false when the window surface could
    // not take the frame (the caller reads it back instead).
    bool PresentThroughWindowSurface(SContextGL& ctx, CSwapChain& chain, const RECT& source);
    HRESULT PresentByReadBack(CSurface* backBuffer, const RECT& source, SDL_Window* window);
    // Draws count vertices (or indices) as GL primitives of the mode; the
    // caller holds a CDeviceScope (ctx is its context).
    inline HRESULT DrawCommon(SContextGL* ctx, GLenum mode, UINT count, const SStream* stream0,
                              size_t stream0Length, GLuint indexBuffer, const uint8_t* indices, UINT indexSize,
                              INT baseVertex, UINT startIndex, UINT startVertex);
    void SetStreamInternal(UINT stream, CVertexBuffer* buffer, UINT offset, UINT stride);
    void SetIndicesInternal(CIndexBuffer* buffer);
    void SetDeclarationInternal(CVertexDeclaration* decl);
    [[gnu::cold]] SContextGL* BindContextSlow();

    CDirect3D9* m_d3d;
    HWND m_window;
    DWORD m_flags;
    // Names this device in the threads' records of the device they last
    // called (an address can be reused by a later device).
    const unsigned long long m_serial = NextObjectSerial();
    // What a draw after new constants reads, together (a draw runs
    // between GL calls that evict most of the caches).
    int m_scopeDepth = 0;
    friend class CDeviceScope;
    // Changes with everything a draw prepares but the constants, the vertex
    // range and the index buffer: states, input, program, internal
    // uniforms, textures, render target (see SContextGL::readyStamp).
    unsigned long long m_drawStamp = 1;
    SProgram* m_program = nullptr; // CurrentProgram's answer while m_programValid
    CIndexBuffer* m_indices = nullptr;
    unsigned long long m_inputGeneration = 1;
    unsigned long long m_inputChecked = 0; // m_inputGeneration when m_lastVertex was found
    int64_t m_lastVertex = -1;             // highest vertex every stream holds (-1: none)
    unsigned long long m_changes = 1;
    GLuint m_upIndexBuffer = 0;
    bool m_programValid = false;
    std::unordered_map<std::thread::id, SContextGL*> m_contexts;
    SConstants m_constants;
    std::recursive_mutex m_mutex;
    EGLContext m_rootContext = EGL_NO_CONTEXT;

    enum class ELost
    {
        None,
        Lost,
        NotReset,
    };
    ELost m_lostState = ELost::None;
    int m_defaultResources = 0;

    CSwapChain* m_swapChain = nullptr; // implicit chain 0
    CSurface* m_autoDepth = nullptr;   // owned
    // What the last Reset replaced: kept (owned) until the next Reset or the
    // device's end, as another thread may still use a back buffer it took
    // just before the reset (a video frame in flight releases it after its
    // presenter's lock is gone).
    CSwapChain* m_retiredChain = nullptr;
    CSurface* m_retiredDepth = nullptr;

    // Counters of what changed (the device's lifetime): contexts and
    // programs compare them with what they last took.
    unsigned long long m_stateGeneration = 1; // the latest of m_groupGenerations
    unsigned long long m_groupGenerations[kStateGroupCount] = {};
    UINT m_lastVertexStream = 0; // the stream that sets m_lastVertex
    unsigned long long m_internalGeneration = 1;

    // Device state (the lifetime of one Reset).
    DWORD m_renderStates[kRenderStateCount] = {};
    DWORD m_samplerStates[kMaxSamplers][kSamplerStateCount] = {};
    GLuint m_samplers[kMaxSamplers] = {};
    IDirect3DBaseTexture9* m_textures[kMaxSamplers] = {};
    unsigned long long m_textureGeneration = 1; // changes with every SetTexture
    UINT m_textureStages = 0;                   // 1 + the highest stage ever given a texture
    SStream m_streams[kMaxStreams];
    CVertexDeclaration* m_declaration = nullptr;
    DWORD m_fvf = 0;
    std::map<DWORD, CVertexDeclaration*> m_fvfDeclarations; // owned
    CSurface* m_renderTarget = nullptr;
    CSurface* m_depthStencil = nullptr;
    D3DVIEWPORT9 m_viewport{};
    RECT m_scissor{};
    bool m_inScene = false;
    CShaderCache m_shaders;
    IDirect3DVertexShader9* m_vertexShader = nullptr;
    IDirect3DPixelShader9* m_pixelShader = nullptr;
    GLuint m_upVertexBuffer = 0;
};

// The lock of one device call: the device's mutex when the device is
// multithreaded, nothing otherwise (a device that is not is used from its
// creating thread only).
class CDeviceCallLock
{
  public:
    explicit CDeviceCallLock(CDevice* device) : m_mutex(device->Multithreaded() ? &device->Mutex() : nullptr)
    {
        if (m_mutex)
            m_mutex->lock();
    }
    ~CDeviceCallLock()
    {
        if (m_mutex)
            m_mutex->unlock();
    }
    CDeviceCallLock(const CDeviceCallLock&) = delete;
    CDeviceCallLock& operator=(const CDeviceCallLock&) = delete;

  private:
    std::recursive_mutex* m_mutex;
};

// Holds the call lock and this thread's context current for a scope.
class CDeviceScope
{
  public:
    explicit CDeviceScope(CDevice* device) : m_device(device), m_lock(device)
    {
        ++m_device->m_scopeDepth;
        m_context = m_device->BindContext();
    }
    ~CDeviceScope()
    {
        // When other threads' contexts share the objects, the work is
        // flushed before the lock passes on, so that they see it.
        if (--m_device->m_scopeDepth == 0 && m_context && m_device->SharesObjects())
            glFlush();
    }
    CDeviceScope(const CDeviceScope&) = delete;
    CDeviceScope& operator=(const CDeviceScope&) = delete;
    SContextGL* Context() const { return m_context; }

  private:
    CDevice* m_device;
    CDeviceCallLock m_lock;
    SContextGL* m_context;
};

// A back buffer (with the window it is shown in). The implicit chain 0
// belongs to the device and forwards its counting to it; additional chains
// hold the device like any other resource.
class CSwapChain final : public TResource<IDirect3DSwapChain9>
{
  public:
    static CSwapChain* Create(CDevice* device, const D3DPRESENT_PARAMETERS& pp, HWND window, bool implicit);
    static void DestroyImplicit(CSwapChain* chain) { delete chain; }

    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT Present(const RECT* pSourceRect, const RECT* pDestRect, HWND hDestWindowOverride,
                    const void* pDirtyRegion, DWORD dwFlags) override;
    HRESULT GetBackBuffer(UINT iBackBuffer, D3DBACKBUFFER_TYPE Type,
                          IDirect3DSurface9** ppBackBuffer) override;
    HRESULT GetPresentParameters(D3DPRESENT_PARAMETERS* pPresentationParameters) override;
    HRESULT GetDevice(IDirect3DDevice9** ppDevice) override;

    CSurface* BackBuffer() const { return m_backBuffer; }
    const D3DPRESENT_PARAMETERS& Params() const { return m_params; }
    HWND Window() const { return m_window; }
    // The EGL window surface of the chain's window (see CWindowSurface).
    CWindowSurface& WindowSurface() { return m_windowSurface; }

  private:
    CSwapChain(CDevice* device, bool implicit)
        : TResource(device, !implicit), m_device(device), m_implicit(implicit)
    {
    }
    ~CSwapChain() override;
    CDevice* m_device;
    bool m_implicit;
    D3DPRESENT_PARAMETERS m_params{};
    HWND m_window = nullptr;
    CSurface* m_backBuffer = nullptr; // owned
    CWindowSurface m_windowSurface;
};

// Makes a target surface of its own (a back buffer, render target or
// depth-stencil surface); null when GL refuses.
// container null: a stand-alone resource; otherwise the owner that
// receives the counting (the device, a swap chain).
CSurface* CreateTargetSurface(CDevice* device, IUnknown* container, UINT width, UINT height, D3DFORMAT format,
                              D3DMULTISAMPLE_TYPE multiSample, DWORD usage,
                              IBindable* containerBind = nullptr);
