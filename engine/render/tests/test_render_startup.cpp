// Renderer start-up on a headless device: the configuration commands in
// file order (bounded lines), the shader table slot by slot with missing
// and broken files, the bright-pass choice, the declarations and counters,
// release; and every shader the game root ships compiling and linking.
#include "MeshShaders.h"
#include "VertexFormats.h"
#include "render_test_support.h"
#include "shader_table.h"

#include <cstring>
#include <set>

namespace
{
const char* kPassThrough = R"(//@vertex
void main() { gl_Position = vec4(in_Position.xyz, 1.0); }
//@pixel
void main() { out_Color = pc[0]; }
)";
const char* kPixelOnly = "//@pixel\nvoid main() { out_Color = vec4(1.0); }\n";
const char* kVertexOnly = "//@vertex\nvoid main() { gl_Position = vec4(in_Position.xyz, 1.0); }\n";

// Draws one triangle with the slots' shaders through the mesh declaration;
// a pair that does not link fails the draw.
HRESULT DrawWith(IDirect3DDevice9* device, IDirect3DVertexDeclaration9* decl, IDirect3DVertexShader9* vs,
                 IDirect3DPixelShader9* ps)
{
    BASEVERTEX v[3] = {};
    v[0].x = -1;
    v[0].y = -1;
    v[1].x = 0;
    v[1].y = 1;
    v[2].x = 1;
    v[2].y = -1;
    device->SetVertexDeclaration(decl);
    device->SetVertexShader(vs);
    device->SetPixelShader(ps);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    const HRESULT hr = device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v, sizeof(BASEVERTEX));
    device->SetVertexShader(nullptr);
    device->SetPixelShader(nullptr);
    device->SetVertexDeclaration(nullptr);
    return hr;
}
} // namespace

class RenderStartup : public RenderFixture
{
};

TEST_F(RenderStartup, ConfigurationCommandsRunInFileOrder)
{
    UseWorkingFolderAsRoot();
    WriteFileText("engine/scripts/config.txt", "// engine configuration\n"
                                               "commands\tsmooth_shadows\t1\n"
                                               "commands\twater_physics\t\"\"\n"
                                               "commands\trender_mode\t3\n"
                                               "commands\trender_mode\t2\n"
                                               "commands\tno_such_command\t5\n");
    SetConsoleLine(L"smooth_shadows 0");
    SetConsoleLine(L"water_physics 7");
    MakeEngine();
    engine->StartRenderer();
    EXPECT_EQ(ConsoleValue(L"smooth_shadows"), L"1");
    EXPECT_EQ(ConsoleValue(L"render_mode"), L"2") << "a later record sees an earlier one's effect";
    // An empty argument runs the name and one blank: the variable is set to "".
    EXPECT_EQ(ConsoleValue(L"water_physics"), L"");
    SetConsoleLine(L"water_physics 0.0");
    SetConsoleLine(L"smooth_shadows 0");
}

// Regression: a record whose command and argument together pass the 259
// characters of the joined line was copied past the line's end; it is cut
// at the end and the start-up goes on.
TEST_F(RenderStartup, ConfigurationLineLongerThanItsBufferIsCut)
{
    UseWorkingFolderAsRoot();
    const std::string longValue(250, '7');
    WriteFileText("engine/scripts/config.txt", "commands render_mode " + longValue + "\ncommands " +
                                                   std::string(200, 'x') + " " + std::string(200, 'y') +
                                                   "\ncommands smooth_shadows 1\n");
    SetConsoleLine(L"smooth_shadows 0");
    CCapturedLog log;
    MakeEngine();
    engine->StartRenderer();
    // "render_mode " and 247 sevens fill the 259 characters; the variable
    // keeps its 199.
    EXPECT_EQ(ConsoleValue(L"render_mode"), std::wstring(199, L'7'));
    EXPECT_EQ(ConsoleValue(L"smooth_shadows"), L"1") << "the records after the long ones still run";
    EXPECT_NE(log.Text().find("is cut to 259 characters"), std::string::npos);
    SetConsoleLine(L"smooth_shadows 0");
}

TEST_F(RenderStartup, MissingConfigurationRunsNothingAndGoesOn)
{
    UseWorkingFolderAsRoot();
    std::remove("engine/scripts/config.txt");
    SetConsoleLine(L"render_mode 4");
    MakeEngine();
    engine->StartRenderer();
    EXPECT_EQ(ConsoleValue(L"render_mode"), L"4");
    EXPECT_NE(State().m_pVertDecl, nullptr);
}

// Each file fills the slots of its entry; a missing file leaves its slots
// empty (logged once), a broken one is named with the compiler's message.
TEST_F(RenderStartup, ShaderTableFillsTheSlotsOfEachFile)
{
    UseWorkingFolderAsRoot();
    std::remove("engine/scripts/config.txt");
    WriteFileText("engine/shaders/ambient.glsl", kVertexOnly);
    WriteFileText("engine/shaders/bone.glsl", kPassThrough);
    WriteFileText("engine/shaders/blurh.glsl", kPixelOnly);
    WriteFileText("engine/shaders/bright_pass.glsl", kPixelOnly);
    WriteFileText("engine/shaders/hdr_bright_pass.glsl", "//@pixel\nvoid main() { out_Color = missing; }\n");
    WriteFileText("engine/shaders/simple.glsl", "//@vertex\nvoid main() { gl_Position = undeclared_here; }\n"
                                                "//@pixel\nvoid main() { out_Color = vec4(0.5); }\n");
    CCapturedLog log;
    MakeEngine();
    engine->StartRenderer();
    const CRenderState& r = State();
    EXPECT_NE(r.m_pVertexShaders[SHADER_AMBIENT], nullptr);
    EXPECT_NE(r.m_pPixelShaders[BONES], nullptr);
    EXPECT_NE(r.m_pVertexShaders[BONES], nullptr);
    EXPECT_NE(r.m_pPixelShaders[45], nullptr);
    // Without HDR slot 50 comes from bright_pass; hdr_bright_pass is not read.
    EXPECT_NE(r.m_pPixelShaders[SHADER_BRIGHT_PASS], nullptr);
    // simple: the vertex part fails, the pixel part stands.
    EXPECT_EQ(r.m_pVertexShaders[SHADER_SIMPLE], nullptr);
    EXPECT_NE(r.m_pPixelShaders[SHADER_SIMPLE], nullptr);
    // Missing files and slots no entry fills stay empty.
    EXPECT_EQ(r.m_pPixelShaders[SHADER_CUBEMAP], nullptr);
    EXPECT_EQ(engine->GetVertexShader(TEST), nullptr);
    EXPECT_EQ(engine->GetVertexShader(2), nullptr);
    EXPECT_EQ(engine->GetVertexShader(86), nullptr);
    EXPECT_EQ(engine->GetVertexShader(-1), nullptr);
    EXPECT_EQ(engine->GetVertexShader(SHADER_AMBIENT), r.m_pVertexShaders[SHADER_AMBIENT]);
    const std::string text = log.Text();
    EXPECT_NE(text.find("engine/shaders/simple.glsl: the vs_3_0 part does not compile"), std::string::npos);
    EXPECT_NE(text.find("undeclared_here"), std::string::npos) << "the compiler's message is kept";
    EXPECT_EQ(text.find("hdr_bright_pass.glsl"), std::string::npos);
    // Once per missing file.
    const std::string missing = "engine/shaders/cubemap.glsl not found";
    const size_t first = text.find(missing);
    EXPECT_NE(first, std::string::npos);
    EXPECT_EQ(text.find(missing, first + 1), std::string::npos);

    // The pairs draw (and so link) with the mesh declaration.
    EXPECT_EQ(DrawWith(device->device, r.m_pVertDecl, r.m_pVertexShaders[BONES], r.m_pPixelShaders[BONES]),
              D3D_OK);
    EXPECT_EQ(
        DrawWith(device->device, r.m_pVertDecl, r.m_pVertexShaders[SHADER_AMBIENT], r.m_pPixelShaders[45]),
        D3D_OK);

    // The bundle, the declarations and the draw counters.
    const RenderResources* bundle = engine->GetRenderResources();
    EXPECT_EQ(bundle->Ps, r.m_pPixelShaders);
    EXPECT_EQ(bundle->Vs, r.m_pVertexShaders);
    EXPECT_EQ(bundle->reserved, nullptr);
    EXPECT_EQ(bundle->vertDecl, r.m_pVertDecl);
    EXPECT_EQ(bundle->ppVertDecl, r.m_pPPVertDecl);
    EXPECT_EQ(bundle->reservedDecl, nullptr);
    EXPECT_NE(r.m_pBonesVertDecl, nullptr);
    EXPECT_EQ(triangles, &r.m_nTriangles);
    EXPECT_EQ(vertices, &r.m_nVertices);
    EXPECT_FALSE(r.m_bShaderModel2) << "the headless device offers shader model 3";

    // Release lets everything go (the checked device sees no object left),
    // and the counters no longer point into the engine.
    const int* engineTriangles = &r.m_nTriangles;
    engine->Release();
    engine = nullptr;
    EXPECT_NE(triangles, engineTriangles);
    CountDraw(1, 3); // must not write into the freed engine
}

TEST_F(RenderStartup, HdrLoadsTheHdrBrightPass)
{
    UseWorkingFolderAsRoot();
    WriteFileText("engine/shaders/bright_pass.glsl", "//@pixel\nvoid main() { out_Color = broken; }\n");
    WriteFileText("engine/shaders/hdr_bright_pass.glsl", kPixelOnly);
    SRenderOptions hdr;
    hdr.hdr = true;
    MakeEngine(hdr);
    engine->StartRenderer();
    EXPECT_NE(State().m_pPixelShaders[SHADER_BRIGHT_PASS], nullptr);
    // A second start releases the first table and loads it again.
    engine->StartRenderer();
    EXPECT_NE(State().m_pPixelShaders[SHADER_BRIGHT_PASS], nullptr);
}

// Every shader file the game root ships fills its slots and links: the
// vertex part with the entry's pixel part, or with a plain one.
TEST_F(RenderStartup, ShippedShadersCompileAndLink)
{
    UseShippedRoot();
    MakeEngine();
    engine->StartRenderer();
    const CRenderState& r = State();
    IDirect3DPixelShader9* plainPixel = nullptr;
    IDirect3DVertexShader9* plainVertex = nullptr;
    UseWorkingFolderAsRoot();
    WriteFileText("plain.glsl", kPassThrough);
    ASSERT_TRUE(LoadShader(device->device, &plainPixel, &plainVertex, "plain", false));
    UseShippedRoot();
    int shipped = 0;
    for (int i = 0; i < kShaderTableSize; ++i)
    {
        const SShaderTableEntry& entry = kShaderTable[i];
        char path[128];
        std::snprintf(path, sizeof(path), "engine/shaders/%s.glsl", entry.file);
        FILE* file = OpenGameFileA(path, "rb");
        if (!file)
            continue;
        std::fclose(file);
        ++shipped;
        SCOPED_TRACE(entry.file);
        IDirect3DVertexShader9* vs =
            entry.vertexSlot >= 0 ? r.m_pVertexShaders[entry.vertexSlot] : plainVertex;
        IDirect3DPixelShader9* ps = entry.pixelSlot >= 0 ? r.m_pPixelShaders[entry.pixelSlot] : plainPixel;
        EXPECT_NE(vs, nullptr);
        EXPECT_NE(ps, nullptr);
        EXPECT_EQ(DrawWith(device->device, r.m_pVertDecl, vs, ps), D3D_OK);
    }
    RecordProperty("shipped_shader_files", shipped);
    plainPixel->Release();
    plainVertex->Release();
}

// The shipped configuration: the world runs in real time (the engine's own
// default is 0.01), also on a dedicated server, which has no device.
TEST_F(RenderStartup, ShippedConfigurationRunsWithoutADevice)
{
    UseShippedRoot();
    SetConsoleLine(L"time 0.01");
    engine = static_cast<CEngine*>(CreateEngine());
    engine->Init(nullptr, nullptr, 0, 0, false, D3DFMT_UNKNOWN, D3DFMT_UNKNOWN, 0, false, false, 0, nullptr,
                 nullptr, L"tavmor.dll");
    engine->StartRenderer();
    EXPECT_EQ(ConsoleValue(L"time"), L"1");
    EXPECT_EQ(ConsoleValue(L"render_mode"), L"0");
    EXPECT_EQ(ConsoleValue(L"water_physics"), L"1");
    EXPECT_EQ(State().m_pVertDecl, nullptr) << "no device: nothing but the commands";
    SetConsoleLine(L"time 0.01");
    SetConsoleLine(L"water_physics 0.0");
}
