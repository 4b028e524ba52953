// D3DX shader compilation. Shader text in this system is GLSL 4.50 with
// the register files Direct3D numbers; the layer adds the declarations.
//
// What a shader body sees (declared by the layer; do not declare them):
//   vertex stage  inputs   in_Position, in_BlendWeight, in_BlendIndices,
//                          in_Normal, in_Tangent, in_Binormal, in_Color0,
//                          in_Color1, in_TexCoord0..7 (vec4 each; a
//                          component the declaration lacks reads 0, w 1;
//                          a colour the declaration or its stream lacks
//                          reads (1,1,1,1), any other input (0,0,0,1))
//                 outputs  gl_Position, out_Color0, out_Color1,
//                          out_TexCoord0..7 (vec4)
//                 registers uniform vec4 vc[256]; ivec4 vi[16]; bool vb[16]
//   pixel stage   inputs   in_Color0, in_Color1, in_TexCoord0..7 (what the
//                          vertex stage wrote to out_*; each is declared
//                          when the body names it, and only then
//                          interpolated)
//                 output   out_Color (vec4)
//                 registers uniform vec4 pc[224]; ivec4 pi[16]; bool pb[16]
// Samplers are declared by the body with the type it samples, named after
// their stage: "uniform sampler2D s0;", "uniform samplerCube s6;".
// The layer applies Direct3D's pixel-centre rule to gl_Position after the
// entry function returns (write clip-space positions as for Direct3D), and
// the alpha test and sRGB write after the pixel entry.
// Pre-transformed vertices (POSITIONT, D3DFVF_XYZRHW) never run a vertex
// shader: the layer's own stage places them and passes colours and
// texture coordinates through, so a pixel shader drawn with them reads
// in_TexCoord0.. as given in the vertices.
//
// A source may hold both stages: lines that read exactly "//@vertex" and
// "//@pixel" start the part of each stage, and "//@common" a part both
// share; text before the first such line is shared too. The profile's
// prefix ("vs_" or "ps_") picks the stage; a source without those lines is
// the one stage the profile names.
#pragma once

#include "d3d9.h"

struct ID3DXBuffer : IUnknown
{
    virtual void* GetBufferPointer() = 0;
    virtual DWORD GetBufferSize() = 0;

  protected:
    ~ID3DXBuffer() = default;
};
typedef ID3DXBuffer* LPD3DXBUFFER;

typedef struct _D3DXMACRO
{
    const char* Name;
    const char* Definition;
} D3DXMACRO;

// Never used by this system; must be null.
struct ID3DXInclude;
struct ID3DXConstantTable;
typedef ID3DXInclude* LPD3DXINCLUDE;
typedef ID3DXConstantTable* LPD3DXCONSTANTTABLE;

HRESULT D3DXCreateBuffer(DWORD NumBytes, LPD3DXBUFFER* ppBuffer);

// pFunctionName is the body's entry function ("main" as a rule). On a
// compile error the result is D3DERR_INVALIDCALL, the log has a line, and
// ppErrorMsgs (when given) holds the compiler's text, zero-terminated, each
// line as "source: 0:LINE(COLUMN): message" with LINE counted in the text
// as given (the file's name as the source for the file variants). ppConstantTable is
// always set to null.
HRESULT D3DXCompileShader(const char* pSrcData, UINT SrcDataLen, const D3DXMACRO* pDefines,
                          LPD3DXINCLUDE pInclude, const char* pFunctionName, const char* pProfile,
                          DWORD Flags, LPD3DXBUFFER* ppShader, LPD3DXBUFFER* ppErrorMsgs,
                          LPD3DXCONSTANTTABLE* ppConstantTable);
// The same, from a file opened through the game path resolver.
HRESULT D3DXCompileShaderFromFileA(const char* pSrcFile, const D3DXMACRO* pDefines, LPD3DXINCLUDE pInclude,
                                   const char* pFunctionName, const char* pProfile, DWORD Flags,
                                   LPD3DXBUFFER* ppShader, LPD3DXBUFFER* ppErrorMsgs,
                                   LPD3DXCONSTANTTABLE* ppConstantTable);
HRESULT D3DXCompileShaderFromFileW(const wchar_t* pSrcFile, const D3DXMACRO* pDefines, LPD3DXINCLUDE pInclude,
                                   const char* pFunctionName, const char* pProfile, DWORD Flags,
                                   LPD3DXBUFFER* ppShader, LPD3DXBUFFER* ppErrorMsgs,
                                   LPD3DXCONSTANTTABLE* ppConstantTable);

#define D3DXCompileShaderFromFile D3DXCompileShaderFromFileW
