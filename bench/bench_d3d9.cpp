// CPU time per frame of 10000 draw calls of a small indexed mesh (one
// constant upload per draw, a texture change every 10 draws, a blend state
// change every 100) through the Direct3D 9 layer, beside the same GL work
// issued directly on a GL 4.5 core context of its own, drawing the same
// image (the same rows, the same depths). Both run on EGL
// (surfaceless Mesa) in one process; each frame ends with glFinish so that
// no work is queued across frames; one frame of each before the timing
// lets the driver compile its shader variants. Samples of one frame of
// each side run in many alternating pairs, after a few warm-up pairs that
// are not counted; the figure to compare is the median of the pairs'
// ratios of CPU time (the calling thread's; GL's rasteriser threads are
// not counted on either side). Goal: <= 1.05.
//
// The software rasteriser's thread count is fixed at 1 for both sides
// (LP_NUM_THREADS, unless set already): the 64x64 target is a single tile
// of it, so one thread rasterises each batch whatever the count, and more
// threads only wake up for nothing on cores the calling thread needs
// (under taskset they share its cores). So the figure does not depend on
// the machine's core count or on the cores the run is given.
//
// BENCH_D3D9_FRAMES=N BENCH_D3D9_SIDE=layer|raw runs N frames of one side
// and nothing else, for a profiler: the difference between two counts is
// the cost of the extra frames, free of set-up and of the driver's
// first-frame shader compilation.
#include "d3d9.h"
#include "d3dx9shader.h"
#include "headless_device.h"
#include "paired_runs.h"
#include "raw_egl.h"

#define GL_GLEXT_PROTOTYPES 1
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/glcorearb.h>
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <type_traits>
#include <vector>

namespace
{
constexpr int kDraws = 10000;
constexpr int kTextures = 8;
constexpr UINT kSize = 64;
constexpr int kFramesPerSample = 1;
constexpr int kPairs = 101;
constexpr int kWarmUpPairs = 5;

struct SVertex
{
    float x, y, z;
    float u, v;
};
static_assert(sizeof(SVertex) == 20);

// A 3x3-quad grid 0.1 wide: 16 vertices, 54 indices.
void MakeMesh(std::vector<SVertex>& vertices, std::vector<uint16_t>& indices)
{
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            vertices.push_back({float(x) * 0.033f, float(y) * 0.033f, 0.5f, float(x) / 3, float(y) / 3});
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x)
        {
            const uint16_t i = uint16_t(y * 4 + x);
            for (uint16_t k :
                 {i, uint16_t(i + 4), uint16_t(i + 1), uint16_t(i + 1), uint16_t(i + 4), uint16_t(i + 5)})
                indices.push_back(k);
        }
}

// The per-draw constant: where the mesh lands.
void Offset(int draw, float out[4])
{
    out[0] = float(draw % 19) * 0.1f - 0.95f;
    out[1] = float(draw % 17) * 0.1f - 0.85f;
    out[2] = 0.0f;
    out[3] = 0.0f;
}

const char* kLayerShader = R"(//@vertex
void main() {
    gl_Position = vec4(in_Position.xy + vc[4].xy, in_Position.z, 1.0);
    out_TexCoord0 = in_TexCoord0;
}
//@pixel
uniform sampler2D s0;
void main() { out_Color = texture(s0, in_TexCoord0.xy) * pc[0]; }
)";

// One side of the comparison: set up in its constructor (Ok() tells
// whether it could be), one frame per Frame(). MakeCurrent() puts the
// side's GL context back on the thread after the other side ran.
class IScene
{
  public:
    virtual ~IScene() = default;
    virtual bool Ok() const = 0;
    virtual void MakeCurrent() = 0;
    virtual void Frame() = 0;
};

double Sample(IScene& scene, int frames)
{
    scene.MakeCurrent();
    const double start = bench::ThreadSeconds();
    for (int i = 0; i < frames; ++i)
        scene.Frame();
    return bench::ThreadSeconds() - start;
}

uint32_t TexelOf(int texture, int i)
{
    return 0xFF000000u | uint32_t(texture * 30) << 16 | uint32_t(i * 13) << 8 | 0x40;
}

template <typename TShader> TShader* Make(IDirect3DDevice9* device, const char* profile)
{
    ID3DXBuffer* code = nullptr;
    if (FAILED(D3DXCompileShader(kLayerShader, UINT(std::strlen(kLayerShader)), nullptr, nullptr, "main",
                                 profile, 0, &code, nullptr, nullptr)))
        return nullptr;
    TShader* shader = nullptr;
    const DWORD* words = static_cast<const DWORD*>(code->GetBufferPointer());
    if constexpr (std::is_same_v<TShader, IDirect3DVertexShader9>)
        device->CreateVertexShader(words, &shader);
    else
        device->CreatePixelShader(words, &shader);
    code->Release();
    return shader;
}

const char* kRawVertex = R"(#version 450 core
layout(location = 0) in vec3 in_Position;
layout(location = 8) in vec2 in_TexCoord0;
uniform vec4 vc[8];
out vec2 uv;
void main() {
    gl_Position = vec4(in_Position.xy + vc[4].xy, in_Position.z, 1.0);
    uv = in_TexCoord0;
}
)";
const char* kRawPixel = R"(#version 450 core
in vec2 uv;
uniform sampler2D s0;
uniform vec4 pc[1];
layout(location = 0) out vec4 out_Color;
void main() { out_Color = texture(s0, uv) * pc[0]; }
)";

GLuint Stage(GLenum type, const char* text)
{
    const GLuint shader = glCreateShader(type);
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    return shader;
}

class CLayerScene final : public IScene
{
  public:
    CLayerScene() : m_headless(kSize, kSize), m_device(m_headless.device)
    {
        if (!m_device)
            return;
        // The device made its context current on this thread; the other
        // side's frames replace it, and MakeCurrent() puts it back.
        m_context = eglGetCurrentContext();
        m_display = eglGetCurrentDisplay();
        MakeMesh(m_vertices, m_indices);
        void* bits = nullptr;
        m_device->CreateVertexBuffer(UINT(m_vertices.size() * sizeof(SVertex)), D3DUSAGE_WRITEONLY, 0,
                                     D3DPOOL_MANAGED, &m_vb, nullptr);
        m_vb->Lock(0, 0, &bits, 0);
        std::memcpy(bits, m_vertices.data(), m_vertices.size() * sizeof(SVertex));
        m_vb->Unlock();
        m_device->CreateIndexBuffer(UINT(m_indices.size() * 2), D3DUSAGE_WRITEONLY, D3DFMT_INDEX16,
                                    D3DPOOL_MANAGED, &m_ib, nullptr);
        m_ib->Lock(0, 0, &bits, 0);
        std::memcpy(bits, m_indices.data(), m_indices.size() * 2);
        m_ib->Unlock();
        const D3DVERTEXELEMENT9 elements[] = {
            {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
            {0, 12, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
            D3DDECL_END()};
        m_device->CreateVertexDeclaration(elements, &m_decl);
        for (int t = 0; t < kTextures; ++t)
        {
            m_device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &m_textures[t], nullptr);
            D3DLOCKED_RECT lr{};
            m_textures[t]->LockRect(0, &lr, nullptr, 0);
            for (int i = 0; i < 16; ++i)
                reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(lr.pBits) + (i / 4) * lr.Pitch)[i % 4] =
                    TexelOf(t, i);
            m_textures[t]->UnlockRect(0);
        }
        m_vs = Make<IDirect3DVertexShader9>(m_device, "vs_3_0");
        m_ps = Make<IDirect3DPixelShader9>(m_device, "ps_3_0");
        m_ok = m_vb && m_ib && m_decl && m_vs && m_ps;
        if (m_ok)
            Frame(); // compiles the GL driver's shader variants outside the timing
    }

    ~CLayerScene() override
    {
        if (!m_device)
            return;
        MakeCurrent();
        m_device->SetTexture(0, nullptr);
        m_device->SetStreamSource(0, nullptr, 0, 0);
        m_device->SetIndices(nullptr);
        m_device->SetVertexDeclaration(nullptr);
        m_device->SetVertexShader(nullptr);
        m_device->SetPixelShader(nullptr);
        for (IDirect3DTexture9* t : m_textures)
            if (t)
                t->Release();
        for (IUnknown* o : std::initializer_list<IUnknown*>{m_vs, m_ps, m_decl, m_vb, m_ib})
            if (o)
                o->Release();
    }

    bool Ok() const override { return m_ok; }

    void MakeCurrent() override { eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, m_context); }

    void Frame() override
    {
        const float tint[4] = {1.0f, 1.0f, 1.0f, 1.0f};
        IDirect3DDevice9* device = m_device;
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
        device->BeginScene();
        device->SetVertexDeclaration(m_decl);
        device->SetStreamSource(0, m_vb, 0, sizeof(SVertex));
        device->SetIndices(m_ib);
        device->SetVertexShader(m_vs);
        device->SetPixelShader(m_ps);
        device->SetPixelShaderConstantF(0, tint, 1);
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        for (int draw = 0; draw < kDraws; ++draw)
        {
            if (draw % 100 == 0)
                device->SetRenderState(D3DRS_ALPHABLENDENABLE, (draw / 100) & 1);
            if (draw % 10 == 0)
                device->SetTexture(0, m_textures[(draw / 10) % kTextures]);
            float offset[4];
            Offset(draw, offset);
            device->SetVertexShaderConstantF(4, offset, 1);
            device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, UINT(m_vertices.size()), 0,
                                         UINT(m_indices.size() / 3));
        }
        device->EndScene();
        device->Present(nullptr, nullptr, nullptr, nullptr);
        glFinish(); // the layer's context is current on this thread
    }

  private:
    bool m_ok = false;
    CHeadlessDevice m_headless;
    IDirect3DDevice9* m_device;
    EGLDisplay m_display = EGL_NO_DISPLAY;
    EGLContext m_context = EGL_NO_CONTEXT;
    std::vector<SVertex> m_vertices;
    std::vector<uint16_t> m_indices;
    IDirect3DVertexBuffer9* m_vb = nullptr;
    IDirect3DIndexBuffer9* m_ib = nullptr;
    IDirect3DVertexDeclaration9* m_decl = nullptr;
    IDirect3DTexture9* m_textures[kTextures] = {};
    IDirect3DVertexShader9* m_vs = nullptr;
    IDirect3DPixelShader9* m_ps = nullptr;
};

class CRawScene final : public IScene
{
  public:
    CRawScene()
    {
        m_context = bench::CreateRawContext(EGL_PLATFORM_SURFACELESS_MESA, m_display);
        if (m_context == EGL_NO_CONTEXT)
            return;
        MakeCurrent();
        glGenFramebuffers(1, &m_fbo);
        glGenRenderbuffers(1, &m_colour);
        glGenRenderbuffers(1, &m_depth);
        glBindRenderbuffer(GL_RENDERBUFFER, m_colour);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, kSize, kSize);
        glBindRenderbuffer(GL_RENDERBUFFER, m_depth);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, kSize, kSize);
        glBindFramebuffer(GL_FRAMEBUFFER, m_fbo);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, m_colour);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, m_depth);
        glViewport(0, 0, kSize, kSize);

        std::vector<SVertex> vertices;
        MakeMesh(vertices, m_indices);
        glGenVertexArrays(1, &m_vao);
        glBindVertexArray(m_vao);
        glGenBuffers(2, m_buffers);
        glBindBuffer(GL_ARRAY_BUFFER, m_buffers[0]);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(vertices.size() * sizeof(SVertex)), vertices.data(),
                     GL_STATIC_DRAW);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_buffers[1]);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(m_indices.size() * 2), m_indices.data(),
                     GL_STATIC_DRAW);
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(SVertex), nullptr);
        glEnableVertexAttribArray(8);
        glVertexAttribPointer(8, 2, GL_FLOAT, GL_FALSE, sizeof(SVertex), reinterpret_cast<void*>(12));

        glGenTextures(kTextures, m_textures);
        for (int t = 0; t < kTextures; ++t)
        {
            uint32_t texels[16];
            for (int i = 0; i < 16; ++i)
                texels[i] = TexelOf(t, i);
            glBindTexture(GL_TEXTURE_2D, m_textures[t]);
            glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, 4, 4);
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 4, 4, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, texels);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        }
        m_program = glCreateProgram();
        m_vs = Stage(GL_VERTEX_SHADER, kRawVertex);
        m_fs = Stage(GL_FRAGMENT_SHADER, kRawPixel);
        glAttachShader(m_program, m_vs);
        glAttachShader(m_program, m_fs);
        glLinkProgram(m_program);
        GLint linked = 0;
        glGetProgramiv(m_program, GL_LINK_STATUS, &linked);
        if (!linked)
            return;
        glUseProgram(m_program);
        m_vc = glGetUniformLocation(m_program, "vc");
        m_pc = glGetUniformLocation(m_program, "pc");
        glUniform1i(glGetUniformLocation(m_program, "s0"), 0);
        // The same image as the layer draws: Direct3D's top row first and
        // depth from 0 to 1. (Drawn the other way up, its triangles would
        // turn the other way in the frame buffer, which Mesa's triangle
        // set-up takes in fewer instructions: about 500 of a draw's 22000.)
        glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        m_ok = true;
        Frame();
    }

    ~CRawScene() override
    {
        if (m_context == EGL_NO_CONTEXT)
            return;
        MakeCurrent();
        glDeleteProgram(m_program);
        glDeleteShader(m_vs);
        glDeleteShader(m_fs);
        glDeleteTextures(kTextures, m_textures);
        glDeleteBuffers(2, m_buffers);
        glDeleteVertexArrays(1, &m_vao);
        glDeleteRenderbuffers(1, &m_colour);
        glDeleteRenderbuffers(1, &m_depth);
        glDeleteFramebuffers(1, &m_fbo);
        eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroyContext(m_display, m_context);
    }

    bool Ok() const override { return m_ok; }

    void MakeCurrent() override { eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, m_context); }

    void Frame() override
    {
        const float tint[4] = {1.0f, 1.0f, 1.0f, 1.0f};
        glClearColor(0, 0, 0, 1);
        glClearDepth(1.0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glUniform4fv(m_pc, 1, tint);
        for (int draw = 0; draw < kDraws; ++draw)
        {
            if (draw % 100 == 0)
            {
                if ((draw / 100) & 1)
                    glEnable(GL_BLEND);
                else
                    glDisable(GL_BLEND);
            }
            if (draw % 10 == 0)
                glBindTexture(GL_TEXTURE_2D, m_textures[(draw / 10) % kTextures]);
            float offset[4];
            Offset(draw, offset);
            glUniform4fv(m_vc + 4, 1, offset);
            glDrawElements(GL_TRIANGLES, GLsizei(m_indices.size()), GL_UNSIGNED_SHORT, nullptr);
        }
        glFlush();
        glFinish();
    }

  private:
    bool m_ok = false;
    EGLDisplay m_display = EGL_NO_DISPLAY;
    EGLContext m_context = EGL_NO_CONTEXT;
    std::vector<uint16_t> m_indices;
    GLuint m_fbo = 0, m_colour = 0, m_depth = 0, m_vao = 0, m_buffers[2] = {};
    GLuint m_textures[kTextures] = {};
    GLuint m_program = 0, m_vs = 0, m_fs = 0;
    GLint m_vc = -1, m_pc = -1;
};

bench::SPairedResult g_result;

void BM_LayerVsRawGL(benchmark::State& state)
{
    // Both sides live for the whole run: the raw one first, so that the
    // layer's EGL display is already initialised by a twin that does not
    // own it.
    CRawScene raw;
    CLayerScene layer;
    if (!raw.Ok() || !layer.Ok())
    {
        state.SkipWithError(!raw.Ok() ? "no raw GL 4.5 core context" : "no Direct3D 9 device");
        return;
    }
    const auto layerSample = [&] { return Sample(layer, kFramesPerSample); };
    const auto rawSample = [&] { return Sample(raw, kFramesPerSample); };
    bench::RunPaired(kWarmUpPairs, layerSample, rawSample); // unrecorded
    bench::RunPairedIteration(state, kPairs, layerSample, rawSample, g_result, "layer ms/frame", "raw ms/frame",
                              1000.0 / kFramesPerSample);
}
} // namespace

BENCHMARK(BM_LayerVsRawGL)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    setenv("LP_NUM_THREADS", "1", 0); // read when the GL driver starts (see above)
    if (const char* frames = std::getenv("BENCH_D3D9_FRAMES"))
    {
        const char* side = std::getenv("BENCH_D3D9_SIDE");
        std::unique_ptr<IScene> scene;
        if (side && std::strcmp(side, "raw") == 0)
            scene = std::make_unique<CRawScene>();
        else
            scene = std::make_unique<CLayerScene>();
        if (!scene->Ok())
        {
            std::fprintf(stderr, "bench_d3d9: the scene could not be set up\n");
            return 1;
        }
        Sample(*scene, std::atoi(frames));
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    bench::PrintPaired("10000 draws a frame", "layer", "raw GL", g_result, 1000.0 / kFramesPerSample,
                       "ms/frame", "<= 1.05");
    return 0;
}
