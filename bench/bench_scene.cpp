// The scene's costs on the headless device at 1024 x 768: a generated map
// of 2000 box brushes on a grid with 500 models (half static, half
// dynamic) among them, seen from the grid's edge. BM_PrepareRender times
// render preparation alone (culling planes, visibility, animation, the
// transparent sort, levels of detail and light assignment); BM_SimpleFrame
// times it with the simple path's whole frame, BM_SceneFrame with the lit
// and shadowed frame of render_mode 2. The counters give what was visible
// and the frame's draw calls and triangles.
#include "CConsole.h"
#include "IModel.h"
#include "engine.h"
#include "frame_costs.h"
#include "frame_scopes.h"
#include "gamepath.h"
#include "headless_device.h"
#include "render_model.h"
#include "solid.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace
{
constexpr int kBrushes = 2000, kColumns = 50, kModels = 500;
constexpr float kSpacing = 8.0f;

void Copy(const std::string& from, const std::string& to, const char* file)
{
    std::filesystem::create_directories(std::filesystem::path(to + "/" + file).parent_path());
    std::filesystem::copy_file(from + "/" + file, to + "/" + file,
                               std::filesystem::copy_options::overwrite_existing);
}

// A box brush in map coordinates (z up), its corners welded.
void Box(std::ostream& out, float x, float y, float w, float h)
{
    out << "brush\n{\n";
    for (int i = 0; i < 8; ++i)
        out << "\tvertices\t" << (i & 1 ? x + w : x) << ' ' << (i & 2 ? y + w : y) << ' '
            << (i & 4 ? h : 0.0f) << "\t0 0 1\t" << (i & 1) << ' ' << ((i >> 1) & 1) << '\t' << i
            << "\t255 255 255 255\n";
    out << "\ttriangles\n\t{\n\t\tmaterial\t\"dev/wall\"\n";
    static const int faces[12][3] = {{0, 1, 2}, {1, 3, 2}, {4, 6, 5}, {5, 6, 7}, {0, 4, 1}, {1, 4, 5},
                                     {2, 3, 6}, {3, 7, 6}, {0, 2, 4}, {2, 6, 4}, {1, 5, 3}, {3, 5, 7}};
    for (const auto& f : faces)
        out << "\t\tindices\t" << f[0] << ' ' << f[1] << ' ' << f[2] << '\n';
    out << "\t}\n}\n";
}

struct SceneRoot
{
    SceneRoot()
    {
        path = std::filesystem::temp_directory_path().string() + "/bench_scene_" + std::to_string(getpid());
        const std::string shipped = BENCH_GAME_ROOT;
        for (const char* file :
             {"engine/scripts/config.txt", "engine/tools/error.mdl", "engine/dev/noshadow.dds", "dev/wall.m",
              "dev/wall.tga", "models/props/barrel.mdl", "models/props/barrel.m", "models/props/barrel.tga"})
            Copy(shipped, path, file);
        for (const auto& shader : std::filesystem::directory_iterator(shipped + "/engine/shaders"))
            Copy(shipped, path, ("engine/shaders/" + shader.path().filename().string()).c_str());
        std::filesystem::create_directories(path + "/maps");
        std::ofstream map(path + "/maps/scene.mapa");
        for (int i = 0; i < kBrushes; ++i)
            Box(map, float(i % kColumns) * kSpacing, float(i / kColumns) * kSpacing, 2.0f,
                1.0f + float(i % 4));
        // Lights spread over the grid, and an entity named "view": the game
        // module makes no free camera, the benchmark places it.
        for (int i = 0; i < 16; ++i)
            map << "entity\n{\n\tlight\n\tkeyvalues\torigin\t\"" << (i % 4) * 100 << " 20 " << (i / 4) * 80
                << "\"\n\tkeyvalues\tlight_color\t\"255 255 255\"\n}\n";
        map << "entity\n{\n\tinfo_target\n\tkeyvalues\tname\tview\n}\n";
    }
    ~SceneRoot() { std::filesystem::remove_all(path); }
    std::string path;
};

struct SceneBench
{
    SceneBench() : headless(1024, 768)
    {
        SetGameRootA(root.path.c_str());
        engine = static_cast<CEngine*>(CreateEngine());
        engine->Init(headless.device, nullptr, 1024, 768, false, D3DFMT_A8R8G8B8, D3DFMT_D24S8, 3, false,
                     false, 0, nullptr, nullptr, L"tavmor.dll");
        engine->StartRenderer();
        engine->StartLocalGame("maps/scene.mapa");
        for (int i = 0; i < kModels; ++i)
        {
            IModel* model = engine->CreateModel("models/props/barrel", i % 2, nullptr, nullptr);
            const xMat34 at =
                xMat34::Translation(xVec3(float(i % 25) * 16.0f + 4.0f, 0.6f, float(i / 25) * 16.0f + 4.0f));
            if (model)
                model->SetTransform(&at);
            models.push_back(model);
        }
        Look(0);
    }
    // View 0 sees the whole grid from its corner; view 1 stands inside it
    // and looks along its rows, most of the grid out of view.
    void Look(int view)
    {
        const xVec3 eye = view == 0 ? xVec3(-20, 30, -20) : xVec3(200, 6, 160);
        const xVec3 at = view == 0 ? xVec3(150, 0, 150) : xVec3(400, 3, 160);
        const xVec3 up(0, 1, 0);
        engine->SetCameraLookAt(&eye, &at, &up);
    }
    ~SceneBench()
    {
        for (IModel* model : models)
            if (model)
                model->Release();
        engine->EndLocalGame();
        engine->Release();
    }
    void Counters(benchmark::State& state)
    {
        CRenderState& r = engine->GetRenderState();
        int solids = 0, visibleModels = 0;
        for (CSolid* solid : r.m_Solids)
            solids += solid->m_nVisible != 0;
        for (auto* list : {&r.m_StaticModels, &r.m_DynamicModels})
            for (CRenderModel* model : *list)
                visibleModels += model->m_nVisible != 0;
        state.counters["solids"] = double(r.m_Solids.size());
        state.counters["visible_solids"] = solids;
        state.counters["visible_models"] = visibleModels;
    }
    SceneRoot root;
    CHeadlessDevice headless;
    CEngine* engine = nullptr;
    std::vector<IModel*> models;
};

// Argument: the view.
void BM_PrepareRender(benchmark::State& state)
{
    SceneBench bench;
    bench.Look(int(state.range(0)));
    FrameScopes scopes(nullptr, false);
    for (auto _ : state)
        bench.engine->PrepareRender(scopes, 1.0f / 60.0f);
    bench.Counters(state);
}
BENCHMARK(BM_PrepareRender)->Arg(0)->Arg(1)->ArgName("view")->Unit(benchmark::kMicrosecond);

// Arguments: the view, the render mode (0 the simple path, 2 the lit and
// shadowed frame).
void Frames(benchmark::State& state, int mode)
{
    SceneBench bench;
    bench.Look(int(state.range(0)));
    const std::wstring line = L"render_mode " + std::to_wstring(mode);
    CConsole::getConsole()->Parse(line.c_str());
    FrameScopes scopes(nullptr, false);
    IDirect3DDevice9* device = bench.headless.device;
    const auto frame = [&]
    {
        bench.engine->PrepareRender(scopes, 1.0f / 60.0f);
        PresentedFrame(device, [&] { bench.engine->RenderFrame(1.0f / 60.0f, nullptr); });
    };
    // The first frames bake the lights' cubes and draw the large sun map.
    TimeFrames(state, bench.engine, 2, frame);
    bench.Counters(state);
    CConsole::getConsole()->Parse(L"render_mode 0");
}

void BM_SimpleFrame(benchmark::State& state)
{
    Frames(state, 0);
}
BENCHMARK(BM_SimpleFrame)->Arg(0)->Arg(1)->ArgName("view")->Unit(benchmark::kMillisecond);

void BM_SceneFrame(benchmark::State& state)
{
    Frames(state, 2);
}
BENCHMARK(BM_SceneFrame)->Arg(0)->Arg(1)->ArgName("view")->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
