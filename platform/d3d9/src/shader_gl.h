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
// Reads code made by D3DXCompileShader; false for anything else.
bool ParseShaderCode(const DWORD* code, EShaderStage stage, std::string& text);
// Compiles one stage; 0 (logged) on failure.
GLuint CompileShaderGL(EShaderStage stage, const std::string& text, std::string* log);

struct SConstants
{
    float vertexF[kVertexFloatConstants][4] = {};
    int vertexI[kIntConstants][4] = {};
    int vertexB[kBoolConstants] = {};
    float pixelF[kPixelFloatConstants][4] = {};
    int pixelI[kIntConstants][4] = {};
    int pixelB[kBoolConstants] = {};
    unsigned long long vertexGeneration = 1;
    unsigned long long pixelGeneration = 1;
};

struct SProgram
{
    GLuint program = 0;
    GLint vertexF = -1, vertexI = -1, vertexB = -1;
    GLint pixelF = -1, pixelI = -1, pixelB = -1;
    GLint pixelFixup = -1;  // vec2: the pixel-centre shift in clip units
    GLint viewport = -1;    // vec4 viewport x, y, width, height (internal vertex stage)
    GLint alphaTest = -1;   // ivec2 (function, reference 0..255)
    GLint srgbWrite = -1;   // int, D3DRS_SRGBWRITEENABLE
    GLint stage0Bound = -1; // int (internal pixel stage)
    unsigned long long vertexGeneration = 0;
    unsigned long long pixelGeneration = 0;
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
    // Uploads the register files the program has not seen.
    static void Upload(SProgram& program, const SConstants& constants);

  private:
    GLuint InternalShader(EShaderStage stage);
    std::map<std::pair<unsigned long long, unsigned long long>, SProgram> m_programs;
    GLuint m_internalVertex = 0;
    GLuint m_internalPixel = 0;
};
