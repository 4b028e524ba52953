// CPU time per frame of 10000 draw calls of a small indexed mesh (one
// constant upload per draw, a texture change every 10 draws, a blend state
// change every 100) through the Direct3D 9 layer, beside the same GL work
// issued directly on a GL 4.5 core context of its own. Both run on EGL
// (surfaceless Mesa); each frame ends with glFinish so that no work is
// queued across frames; one frame before the timing lets the driver
// compile its shader variants. The figure to compare is the ratio of the
// two CPU times per frame (the calling thread's; GL's rasteriser threads
// are not counted on either side).
#include "d3d9.h"
#include "d3dx9shader.h"
#include "headless_device.h"

#define GL_GLEXT_PROTOTYPES 1
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/glcorearb.h>
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <cstring>
#include <vector>

namespace
{
constexpr int kDraws = 10000;
constexpr int kTextures = 8;
constexpr UINT kSize = 64;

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

// Runs the frames of one side: timed by Google Benchmark, or a fixed number
// of them for a profiler (BENCH_D3D9_FRAMES=N BENCH_D3D9_SIDE=layer|raw:
// the difference between two counts is the cost of the extra frames, free
// of set-up and of the driver's first-frame shader compilation).
class IFrameLoop
{
  public:
    virtual void SkipWithError(const char* message) = 0;
    virtual void Run(const std::function<void()>& frame) = 0;

  protected:
    ~IFrameLoop() = default;
};

class CBenchmarkLoop final : public IFrameLoop
{
  public:
    explicit CBenchmarkLoop(benchmark::State& state) : m_state(state) {}
    void SkipWithError(const char* message) override { m_state.SkipWithError(message); }
    void Run(const std::function<void()>& frame) override
    {
        for (auto _ : m_state)
            frame();
        m_state.counters["draws"] = kDraws;
    }

  private:
    benchmark::State& m_state;
};

class CCountedLoop final : public IFrameLoop
{
  public:
    explicit CCountedLoop(int frames) : m_frames(frames) {}
    void SkipWithError(const char* message) override { std::fprintf(stderr, "bench_d3d9: %s\n", message); }
    void Run(const std::function<void()>& frame) override
    {
        for (int i = 0; i < m_frames; ++i)
            frame();
    }

  private:
    int m_frames;
};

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

void LayerFrames(IFrameLoop& state)
{
    CHeadlessDevice headless(kSize, kSize);
    IDirect3DDevice9* device = headless.device;
    if (!device)
    {
        state.SkipWithError("no Direct3D 9 device");
        return;
    }
    std::vector<SVertex> vertices;
    std::vector<uint16_t> indices;
    MakeMesh(vertices, indices);
    IDirect3DVertexBuffer9* vb = nullptr;
    IDirect3DIndexBuffer9* ib = nullptr;
    void* bits = nullptr;
    device->CreateVertexBuffer(UINT(vertices.size() * sizeof(SVertex)), D3DUSAGE_WRITEONLY, 0,
                               D3DPOOL_MANAGED, &vb, nullptr);
    vb->Lock(0, 0, &bits, 0);
    std::memcpy(bits, vertices.data(), vertices.size() * sizeof(SVertex));
    vb->Unlock();
    device->CreateIndexBuffer(UINT(indices.size() * 2), D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_MANAGED,
                              &ib, nullptr);
    ib->Lock(0, 0, &bits, 0);
    std::memcpy(bits, indices.data(), indices.size() * 2);
    ib->Unlock();
    const D3DVERTEXELEMENT9 elements[] = {
        {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
        {0, 12, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
        D3DDECL_END()};
    IDirect3DVertexDeclaration9* decl = nullptr;
    device->CreateVertexDeclaration(elements, &decl);
    IDirect3DTexture9* textures[kTextures] = {};
    for (int t = 0; t < kTextures; ++t)
    {
        device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &textures[t], nullptr);
        D3DLOCKED_RECT lr{};
        textures[t]->LockRect(0, &lr, nullptr, 0);
        for (int i = 0; i < 16; ++i)
            reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(lr.pBits) + (i / 4) * lr.Pitch)[i % 4] =
                TexelOf(t, i);
        textures[t]->UnlockRect(0);
    }
    IDirect3DVertexShader9* vs = Make<IDirect3DVertexShader9>(device, "vs_3_0");
    IDirect3DPixelShader9* ps = Make<IDirect3DPixelShader9>(device, "ps_3_0");
    const float tint[4] = {1.0f, 1.0f, 1.0f, 1.0f};

    auto frame = [&]
    {
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
        device->BeginScene();
        device->SetVertexDeclaration(decl);
        device->SetStreamSource(0, vb, 0, sizeof(SVertex));
        device->SetIndices(ib);
        device->SetVertexShader(vs);
        device->SetPixelShader(ps);
        device->SetPixelShaderConstantF(0, tint, 1);
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        for (int draw = 0; draw < kDraws; ++draw)
        {
            if (draw % 100 == 0)
                device->SetRenderState(D3DRS_ALPHABLENDENABLE, (draw / 100) & 1);
            if (draw % 10 == 0)
                device->SetTexture(0, textures[(draw / 10) % kTextures]);
            float offset[4];
            Offset(draw, offset);
            device->SetVertexShaderConstantF(4, offset, 1);
            device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, UINT(vertices.size()), 0,
                                         UINT(indices.size() / 3));
        }
        device->EndScene();
        device->Present(nullptr, nullptr, nullptr, nullptr);
        glFinish(); // the layer's context is current on this thread
    };
    frame(); // compiles the GL driver's shader variants outside the timing
    state.Run(frame);

    device->SetTexture(0, nullptr);
    device->SetStreamSource(0, nullptr, 0, 0);
    device->SetIndices(nullptr);
    device->SetVertexDeclaration(nullptr);
    device->SetVertexShader(nullptr);
    device->SetPixelShader(nullptr);
    for (IDirect3DTexture9* t : textures)
        t->Release();
    vs->Release();
    ps->Release();
    decl->Release();
    vb->Release();
    ib->Release();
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

void RawGLFrames(IFrameLoop& state)
{
    const EGLDisplay display =
        eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    EGLint major = 0, minor = 0;
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, &major, &minor) || !eglBindAPI(EGL_OPENGL_API))
    {
        state.SkipWithError("no EGL surfaceless display");
        return;
    }
    const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION,
                                 4,
                                 EGL_CONTEXT_MINOR_VERSION,
                                 5,
                                 EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                 EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                 EGL_NONE};
    const EGLContext context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
    if (context == EGL_NO_CONTEXT || !eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context))
    {
        state.SkipWithError("no GL 4.5 core context");
        return;
    }
    GLuint fbo = 0, colour = 0, depth = 0;
    glGenFramebuffers(1, &fbo);
    glGenRenderbuffers(1, &colour);
    glGenRenderbuffers(1, &depth);
    glBindRenderbuffer(GL_RENDERBUFFER, colour);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, kSize, kSize);
    glBindRenderbuffer(GL_RENDERBUFFER, depth);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, kSize, kSize);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depth);
    glViewport(0, 0, kSize, kSize);

    std::vector<SVertex> vertices;
    std::vector<uint16_t> indices;
    MakeMesh(vertices, indices);
    GLuint vao = 0, buffers[2] = {};
    glGenVertexArrays(1, &vao);
    glBindVertexArray(vao);
    glGenBuffers(2, buffers);
    glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(vertices.size() * sizeof(SVertex)), vertices.data(),
                 GL_STATIC_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(indices.size() * 2), indices.data(), GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(SVertex), nullptr);
    glEnableVertexAttribArray(8);
    glVertexAttribPointer(8, 2, GL_FLOAT, GL_FALSE, sizeof(SVertex), reinterpret_cast<void*>(12));

    GLuint textures[kTextures] = {};
    glGenTextures(kTextures, textures);
    for (int t = 0; t < kTextures; ++t)
    {
        uint32_t texels[16];
        for (int i = 0; i < 16; ++i)
            texels[i] = TexelOf(t, i);
        glBindTexture(GL_TEXTURE_2D, textures[t]);
        glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, 4, 4);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 4, 4, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, texels);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    }
    const GLuint program = glCreateProgram();
    const GLuint vs = Stage(GL_VERTEX_SHADER, kRawVertex), fs = Stage(GL_FRAGMENT_SHADER, kRawPixel);
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    glLinkProgram(program);
    GLint linked = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (!linked)
    {
        state.SkipWithError("raw GL program does not link");
        return;
    }
    glUseProgram(program);
    const GLint vc = glGetUniformLocation(program, "vc");
    const GLint pc = glGetUniformLocation(program, "pc");
    glUniform1i(glGetUniformLocation(program, "s0"), 0);
    const float tint[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);

    auto frame = [&]
    {
        glClearColor(0, 0, 0, 1);
        glClearDepth(1.0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glUniform4fv(pc, 1, tint);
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
                glBindTexture(GL_TEXTURE_2D, textures[(draw / 10) % kTextures]);
            float offset[4];
            Offset(draw, offset);
            glUniform4fv(vc + 4, 1, offset);
            glDrawElements(GL_TRIANGLES, GLsizei(indices.size()), GL_UNSIGNED_SHORT, nullptr);
        }
        glFlush();
        glFinish();
    };
    frame();
    state.Run(frame);

    glDeleteProgram(program);
    glDeleteShader(vs);
    glDeleteShader(fs);
    glDeleteTextures(kTextures, textures);
    glDeleteBuffers(2, buffers);
    glDeleteVertexArrays(1, &vao);
    glDeleteRenderbuffers(1, &colour);
    glDeleteRenderbuffers(1, &depth);
    glDeleteFramebuffers(1, &fbo);
    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(display, context);
}

void RawGLFrame(benchmark::State& state)
{
    CBenchmarkLoop loop(state);
    RawGLFrames(loop);
}

void LayerFrame(benchmark::State& state)
{
    CBenchmarkLoop loop(state);
    LayerFrames(loop);
}
} // namespace

BENCHMARK(RawGLFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(LayerFrame)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    if (const char* frames = std::getenv("BENCH_D3D9_FRAMES"))
    {
        const char* side = std::getenv("BENCH_D3D9_SIDE");
        CCountedLoop loop(std::atoi(frames));
        if (side && std::strcmp(side, "raw") == 0)
            RawGLFrames(loop);
        else
            LayerFrames(loop);
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
