// LoadShader: one shader file, its vertex and pixel parts compiled apart.
#include "MeshShaders.h"

#include "Reslist.h"
#include "d3dx9shader.h"
#include "gamepath.h"
#include "logging.h"

#include <cstdio>

namespace
{
// Includes the terminating zero: with ".glsl" taking 5 of the 259 characters, a name may have up
// to 254.
constexpr size_t kPathChars = 260;

// Compiles one stage of the file; null (with a log line) when it fails.
ID3DXBuffer* CompileStage(const char* path, const char* profile, bool shaderModel2)
{
    // The file can test SHADER_MODEL to suit the profile. The null pair ends the list for the
    // compiler.
    const D3DXMACRO defines[] = {{"SHADER_MODEL", shaderModel2 ? "2" : "3"}, {nullptr, nullptr}};
    ID3DXBuffer* code = nullptr;
    ID3DXBuffer* errors = nullptr;
    const HRESULT hr =
        D3DXCompileShaderFromFileA(path, defines, nullptr, "main", profile, 0, &code, &errors, nullptr);
    if (FAILED(hr))
    {
        LogPrintf(LogLevel::Error, "LoadShader: %s: the %s part does not compile: %s", path, profile,
                  errors ? static_cast<const char*>(errors->GetBufferPointer()) : "(no message)");
        code = nullptr;
    }
    // The compiler can return messages with a successful result too, so this runs on both paths.
    if (errors)
        errors->Release();
    return code;
}
} // namespace

// Fills the slots the caller asked for and returns true only if all of them were filled. The
// stages are independent: when one fails, the other is still tried and kept, so false does not
// mean that both are null.
bool LoadShader(IDirect3DDevice9* device, IDirect3DPixelShader9** pixel, IDirect3DVertexShader9** vertex,
                const char* name, bool shaderModel2)
{
    // Cleared before any check, so every early return leaves null in the slots.
    if (pixel)
        *pixel = nullptr;
    if (vertex)
        *vertex = nullptr;
    char path[kPathChars];
    if (!device || !name || std::snprintf(path, sizeof(path), "%s.glsl", name) >= int(sizeof(path)))
    {
        LogPrintf(LogLevel::Error, "LoadShader: no device, or no name that fits %zu characters",
                  kPathChars - 1);
        return false;
    }
    // Opened only to learn whether the file exists and to record that; the compiler reads it again
    // by its path.
    FILE* file = OpenGameFileA(path, "rb");
    gReslist.add(path, file == nullptr);
    if (!file)
    {
        LogPrintf(LogLevel::Warning, "LoadShader: %s not found; its slots stay empty", path);
        return false;
    }
    std::fclose(file);

    bool filled = true;
    if (vertex)
    {
        ID3DXBuffer* code = CompileStage(path, shaderModel2 ? "vs_2_0" : "vs_3_0", shaderModel2);
        // The null test comes first, as a failed compile has no bytecode to pass on.
        if (!code ||
            FAILED(device->CreateVertexShader(static_cast<const DWORD*>(code->GetBufferPointer()), vertex)))
        {
            *vertex = nullptr;
            filled = false;
        }
        if (code)
            code->Release();
    }
    if (pixel)
    {
        ID3DXBuffer* code = CompileStage(path, shaderModel2 ? "ps_2_0" : "ps_3_0", shaderModel2);
        if (!code ||
            FAILED(device->CreatePixelShader(static_cast<const DWORD*>(code->GetBufferPointer()), pixel)))
        {
            *pixel = nullptr;
            filled = false;
        }
        // The device keeps its own copy of the bytecode, so the buffer can go at once.
        if (code)
            code->Release();
    }
    return filled;
}
