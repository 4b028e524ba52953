// Shader code, programs and the constant register files.
//
// Code handed to CreateVertexShader/CreatePixelShader is what
// D3DXCompileShader makes: a header of three DWORDs (the tag 'GLSL', the
// stage 0 = vertex / 1 = pixel, the byte length of the text that follows,
// its terminating zero included) and the complete GLSL text.
#pragma once

#include "gl_headers.h"
#include "windows.h"

#include <cstdint>
#include <map>
#include <string>
#include <utility>

enum class EShaderStage : uint32_t
{
    Vertex = 0,
    Pixel = 1,
};

constexpr DWORD kShaderCodeTag = 0x4C534C47; // "GLSL"
constexpr UINT kVertexFloatConstants = 256;
constexpr UINT kPixelFloatConstants = 224;
constexpr UINT kIntConstants = 16;
constexpr UINT kBoolConstants = 16;

// Wraps a shader body in the preamble (register files, fixed attribute and
// interpolator locations) and the epilogue (the Direct3D pixel-centre
// offset, alpha test). entry is the body's entry function.
std::string BuildShaderSource(EShaderStage stage, const std::string& body, const std::string& entry);
// The same pixel stage text without the alpha test and sRGB write, for
// draws with both off (a stage that may discard loses early depth tests on
// many GL implementations); empty when text is not a layer-built stage.
std::string PlainPixelVariant(const std::string& text);
// The serial that stands for the internal pixel stage's plain variant in
// CShaderCache::Get (0 stands for the internal stages themselves).
constexpr unsigned long long kInternalPlainPixelSerial = ~0ull - 1;
// Reads code made by D3DXCompileShader; false for anything else.
bool ParseShaderCode(const DWORD* code, EShaderStage stage, std::string& text);
// Compiles one stage; 0 (logged) on failure.
GLuint CompileShaderGL(EShaderStage stage, const std::string& text, std::string* log);

// Registers written since the last upload: one range per register file.
struct SDirtyRange
{
    UINT lo = ~0u;
    UINT hi = 0;
    bool Empty() const { return hi <= lo; }
    void Mark(UINT start, UINT count)
    {
        lo = start < lo ? start : lo;
        hi = start + count > hi ? start + count : hi;
    }
};

struct SProgram;

// The register files as the device holds them. An upload to the program
// that took the previous upload sends only the ranges written since; any
// other program takes the whole files (as far as it uses them).
struct SConstants
{
    // The bookkeeping first: a draw reads it, and only the registers it
    // changed.
    unsigned long long vertexGeneration = 1;
    unsigned long long pixelGeneration = 1;
    SDirtyRange vertexFDirty, vertexIDirty, vertexBDirty;
    SDirtyRange pixelFDirty, pixelIDirty, pixelBDirty;
    const SProgram* lastVertexProgram = nullptr; // took the last vertex-side upload
    const SProgram* lastPixelProgram = nullptr;
    unsigned long long lastVertexGeneration = 0; // what that upload sent
    unsigned long long lastPixelGeneration = 0;
    float vertexF[kVertexFloatConstants][4] = {};
    int vertexI[kIntConstants][4] = {};
    int vertexB[kBoolConstants] = {};
    float pixelF[kPixelFloatConstants][4] = {};
    int pixelI[kIntConstants][4] = {};
    int pixelB[kBoolConstants] = {};
};

struct SProgram
{
    GLuint program = 0;
    unsigned long long serial = 0;
    // The device's constant generations the program last took (first: a
    // draw reads them with the float files' location and size).
    unsigned long long vertexGeneration = 0;
    unsigned long long pixelGeneration = 0;
    GLint vertexF = -1, vertexI = -1, vertexB = -1;
    GLint pixelF = -1, pixelI = -1, pixelB = -1;
    // Registers of each file the program uses (its active array sizes).
    GLint vertexFCount = 0, vertexICount = 0, vertexBCount = 0;
    GLint pixelFCount = 0, pixelICount = 0, pixelBCount = 0;
    GLint viewport = -1;    // vec4 viewport x, y, width, height (internal vertex stage)
    GLint alphaTest = -1;   // ivec2 (function, reference 0..255)
    GLint srgbWrite = -1;   // int, D3DRS_SRGBWRITEENABLE
    GLint stage0Bound = -1; // int (internal pixel stage)
    // The device's generation of the values behind the internal uniforms
    // when they were last checked, and the values last sent.
    unsigned long long internalGeneration = 0;
    float sentViewport[4] = {0, 0, 0, 0};
    GLint sentAlphaTest[2] = {-1, -1};
    GLint sentSrgbWrite = -1;
    GLint sentStage0Bound = -1;
};

// Linked programs per (vertex, pixel) shader pair; serial 0 stands for the
// internal stage (pre-transformed vertices; stage 0 texture times diffuse).
class CShaderCache
{
  public:
    ~CShaderCache();
    // Null when the pair does not link (logged once per pair).
    SProgram* Get(GLuint vertexShader, unsigned long long vertexSerial, GLuint pixelShader,
                  unsigned long long pixelSerial);
    // Drops programs that use a shader about to be deleted.
    void Forget(unsigned long long serial);
    void Clear();
    // Uploads the register files the program has not seen; the program
    // must be the current one (glUseProgram).
    static void Upload(SProgram& program, SConstants& constants)
    {
        // The common case, in a few lines: only vertex float registers were
        // written since this program took the last upload (UploadFiles
        // would send the same range).
        SConstants& c = constants;
        SProgram& p = program;
        if (p.pixelGeneration == c.pixelGeneration && c.lastVertexProgram == &p &&
            p.vertexGeneration == c.lastVertexGeneration && c.vertexIDirty.Empty() && c.vertexBDirty.Empty())
            [[likely]]
        {
            const UINT used = UINT(p.vertexFCount);
            const UINT lo = c.vertexFDirty.lo, hi = c.vertexFDirty.hi < used ? c.vertexFDirty.hi : used;
            if (p.vertexF >= 0 && hi > lo)
                glUniform4fv(p.vertexF + GLint(lo), GLsizei(hi - lo), &c.vertexF[lo][0]);
            c.vertexFDirty = SDirtyRange();
            c.lastVertexGeneration = p.vertexGeneration = c.vertexGeneration;
            return;
        }
        UploadFiles(program, constants);
    }

  private:
    [[gnu::cold]] static void UploadFiles(SProgram& program, SConstants& constants);
    GLuint InternalShader(EShaderStage stage, bool plain = false);
    std::map<std::pair<unsigned long long, unsigned long long>, SProgram> m_programs;
    GLuint m_internalVertex = 0;
    GLuint m_internalPixel = 0;
    GLuint m_internalPlainPixel = 0;
};
