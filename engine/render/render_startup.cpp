// Renderer start-up (IEngine::StartRenderer): the configuration commands
// of engine/scripts/config.txt, the shader-model check, raw input, the
// vertex declarations and the shader table; and their release at the end
// of the engine. Nothing here is a default-pool object: device loss and
// reset leave all of it alone.
#include "engine.h"

#include "CConsole.h"
#include "MeshShaders.h"
#include "ScriptXP.h"
#include "VertexFormats.h"
#include "crtsecure.h"
#include "logging.h"
#include "shader_table.h"

#include <cstdlib>
#include <cstring>
#include <cwchar>

const SShaderTableEntry kShaderTable[] = {
    {"ambient", -1, SHADER_AMBIENT},
    {"color_pick", 1, -1},
    {"bone", BONES, BONES},
    {"marker", -1, TEST},
    {"sun_disc", 40, 40},
    {"fog", 13, 13},
    {"fog_s", 12, 12},
    {"fog_inside", 42, 42},
    {"water_backface", 39, 39},
    {"cubemap", SHADER_CUBEMAP, SHADER_CUBEMAP},
    {"cubemap_s", -1, 10},
    {"simple", SHADER_SIMPLE, SHADER_SIMPLE},
    {"_test_shadowmask", 16, 16},
    {"_test_shadowmask_s", -1, 17},
    {"_test_shadowmask_ns", -1, 18},
    {"blurh", 45, -1},
    {"blurv", 66, -1},
    {"hdr_tone_mapping", 43, -1},
    {"hdr_bright_pass", SHADER_BRIGHT_PASS, -1},
    {"bloom_composite", 51, -1},
    {"radial_blur", 47, -1},
    {"post", 84, -1},
    {"skybox", 14, 14},
    {"skybox_n", 75, -1},
    {"terrain", 19, 19},
    {"terrain_small", 20, 20},
    {"terrain_cube", 21, 21},
    {"motion_blur", 80, 80},
    {"motion_blur_static", 81, 81},
    {"depth", 73, 73},
    {"depth_s", -1, 74},
    {"static_depth", DEPTH_STATIC_POINT, DEPTH_STATIC_POINT},
    {"static_depth_s", -1, 57},
    {"static_depth_trans", 58, 58},
    {"static_depth_trans_s", -1, 59},
    {"shadowmap_dynamic_depth", DEPTH_DYNAMIC_POINT, -1},
    {"depth_trans", SHADER_DEPTH_TRANS, SHADER_DEPTH_TRANS},
    {"depth_trans_s", -1, 64},
    {"dynamic_depth", 61, 61},
    {"dynamic_depth_s", -1, 62},
};
const int kShaderTableSize = int(sizeof(kShaderTable) / sizeof(kShaderTable[0]));
static_assert(sizeof(kShaderTable) / sizeof(kShaderTable[0]) == 40);

namespace
{
constexpr size_t kConfigChars = 260; // each field of a record, and the joined line

template <typename T> void ReleaseAndNull(T*& object)
{
    if (object)
        object->Release();
    object = nullptr;
}

// "command argument" in a line of kConfigChars wide characters. A pair too
// long for it is cut at the line's end (and logged), never written past it.
void JoinCommandLine(const char* command, const char* argument, wchar_t (&line)[kConfigChars])
{
    wchar_t wideCommand[kConfigChars] = {};
    wchar_t wideArgument[kConfigChars] = {};
    size_t converted = 0;
    mbstowcs_s(&converted, wideCommand, command, _TRUNCATE);
    mbstowcs_s(&converted, wideArgument, argument, _TRUNCATE);
    size_t at = 0;
    const auto append = [&](const wchar_t* text)
    {
        for (; *text && at + 1 < kConfigChars; ++text)
            line[at++] = *text;
        return *text == L'\0';
    };
    const bool whole = append(wideCommand) && append(L" ") && append(wideArgument);
    line[at] = L'\0';
    if (!whole)
        LogPrintf(LogLevel::Warning,
                  "StartRenderer: the configuration line \"%.40ls...\" is cut to %zu characters", line,
                  kConfigChars - 1);
}
} // namespace

void CEngine::RunConfigurationCommands()
{
    buffer records = {nullptr, 0};
    CScriptXP script;
    script.addArray(-1, "commands", &records, int(kConfigChars), 2, "%s", std::malloc);
    if (script.Parse("engine/scripts/config.txt") == 0 && CConsole::getConsole())
    {
        const auto* items = static_cast<const char(*)[kConfigChars]>(records.data);
        for (int i = 0; items && i < records.count; ++i)
        {
            wchar_t line[kConfigChars];
            JoinCommandLine(items[2 * i], items[2 * i + 1], line);
            CConsole::getConsole()->Parse(line); // the reply is dropped
        }
    }
    std::free(records.data);
}

void CEngine::StartRenderer()
{
    CRenderState& r = m_Render;
    // A second start (the editor run after the host's) releases the first.
    ReleaseShaderTable();
    RunConfigurationCommands();
    IDirect3DDevice9* const device = m_pDevice;
    if (!device)
    {
        LogPrintf(LogLevel::Info, "StartRenderer: no device: only the configuration commands run");
        return;
    }

    IDirect3D9* d3d = nullptr;
    device->GetDirect3D(&d3d);
    D3DCAPS9 caps{};
    r.m_bShaderModel2 = true;
    if (d3d && SUCCEEDED(d3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps)))
        r.m_bShaderModel2 = !(caps.PixelShaderVersion >= D3DPS_VERSION(3, 0) &&
                              caps.VertexShaderVersion >= D3DVS_VERSION(3, 0));
    if (d3d)
        d3d->Release();

    // Raw mouse and keyboard for the engine's window, also while it is not
    // in front (HandleMessage reads WM_INPUT).
    RAWINPUTDEVICE devices[2] = {{1, 2, RIDEV_INPUTSINK, m_hWnd}, {1, 6, RIDEV_INPUTSINK, m_hWnd}};
    RegisterRawInputDevices(devices, 2, sizeof(RAWINPUTDEVICE));

    device->CreateVertexDeclaration(VertDecl, &r.m_pVertDecl);
    device->CreateVertexDeclaration(PPVERT::Decl, &r.m_pPPVertDecl);
    device->CreateVertexDeclaration(SIMPLEVERTEX::Decl, &r.m_pBonesVertDecl);

    r.m_Resources = RenderResources{};
    r.m_Resources.Ps = r.m_pPixelShaders;
    r.m_Resources.Vs = r.m_pVertexShaders;
    r.m_Resources.vertDecl = r.m_pVertDecl;
    r.m_Resources.ppVertDecl = r.m_pPPVertDecl;
    triangles = &r.m_nTriangles;
    vertices = &r.m_nVertices;

    // Each file fills the slots of its entry; a missing one is logged once
    // by the loader and leaves them empty.
    for (int i = 0; i < kShaderTableSize; ++i)
    {
        const SShaderTableEntry& entry = kShaderTable[i];
        const char* file = entry.file;
        if (entry.pixelSlot == SHADER_BRIGHT_PASS && !m_bHdr)
            file = kBrightPassFileLdr;
        char path[64];
        std::snprintf(path, sizeof(path), "engine/shaders/%s", file);
        LoadShader(device, entry.pixelSlot >= 0 ? &r.m_pPixelShaders[entry.pixelSlot] : nullptr,
                   entry.vertexSlot >= 0 ? &r.m_pVertexShaders[entry.vertexSlot] : nullptr, path,
                   r.m_bShaderModel2);
    }
}

void CEngine::ReleaseRenderResources()
{
    ReleaseShaderTable();
    // A host that releases the engine with a game still loaded leaves the
    // default-pool objects behind; they go with the engine.
    m_Render.m_Device.ReleaseAll();
}

void CEngine::ReleaseShaderTable()
{
    CRenderState& r = m_Render;
    ReleaseAndNull(r.m_pBonesVertDecl);
    ReleaseAndNull(r.m_pVertDecl);
    ReleaseAndNull(r.m_pPPVertDecl);
    for (int i = 0; i < CRenderState::ShaderCount; ++i)
    {
        ReleaseAndNull(r.m_pPixelShaders[i]);
        ReleaseAndNull(r.m_pVertexShaders[i]);
    }
    r.m_Resources = RenderResources{};
    // The library's draws must not count into an engine that is gone.
    if (triangles == &r.m_nTriangles)
        UseOwnDrawCounters();
}
