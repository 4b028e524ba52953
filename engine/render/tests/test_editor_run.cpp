// The self-hosted editor run on the headless machine: the run makes its own
// Direct3D object, device and tool window, loads the editor's fixed map
// (a fixture in a scratch game root), draws each turn into the viewport,
// selects the brush under a left click (highlighted in red, its box shown)
// and nothing for a click on empty space, ignores other buttons, and ends
// cleanly when the Exit button is pressed; and the device choice's checks.
#include "CBaseLight.h"
#include "CConsole.h"
#include "PerformanceMonitor.h"
#include "DXUTTimer.h"
#include "editor_run.h"
#include "editor_test_maps.h"
#include "editor_viewport.h"
#include "editor_window.h"
#include "headless_device.h"
#include "solid.h"
#include "static_geometry.h"

#include <atomic>
#include <cmath>
#include <chrono>
#include <thread>

namespace
{
// In map axes (z up): a slab under the world and a box straight ahead of
// the editor camera (at the origin, looking along the engine's +z, which is
// the map's +y), with a second one farther on behind it.
std::string RunMap()
{
    return MapBox(-50, -50, -12, 50, 50, -10, "dev/floor") + MapBox(-2, 5, -2, 2, 7, 2, "dev/wall") +
           // Behind the box, hidden by it at the centre of the view.
           MapBox(-3, 12, -3, 3, 14, 3, "dev/wall") +
           // A light (entity origins are in the engine's axes, y up) ahead
           // and to the right.
           "entity\n{\n\tlight\n\tkeyvalues\tname\tlamp\n\tkeyvalues\torigin\t\"1.5 0 3\"\n"
           "\tkeyvalues\tlight_color\t\"255 255 255\"\n}\n";
}

class EditorRun : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        UseScratchRoot("editor_run_root", {{"maps/pointery.mapa", RunMap()}});
        engine = static_cast<CEngine*>(CreateEngine());
        ASSERT_NE(engine, nullptr);
    }
    void TearDown() override
    {
        if (engine)
            engine->EndEditorRun(run);
        engine = nullptr;
    }
    // The back buffer's pixel at the viewport's centre after one more turn.
    uint32_t TurnAndCentre()
    {
        engine->EditorTurn(monitor, timer);
        const std::vector<uint32_t> frame = ReadBackBuffer(engine->GetDevice());
        const int w = engine->GetWidth();
        return frame.at(size_t(Height() / 2) * size_t(w) + size_t(Width() / 2));
    }
    int Width() const { return engine->GetRenderState().m_nEditorViewportWidth; }
    int Height() const { return engine->GetRenderState().m_nEditorViewportHeight; }
    void Click(float x, float y, int button) { engine->OnEditorViewportClick(nullptr, x, y, button); }

    CEngine* engine = nullptr;
    CEngine::SEditorRun run;
    CPerformanceMonitor monitor;
    CDXUTTimer timer;
};

int Red(uint32_t pixel)
{
    return int((pixel >> 16) & 0xFF);
}
} // namespace

TEST_F(EditorRun, DrawsPicksTheBrushUnderTheCursorAndEndsOnExit)
{
    CCapturedLog log;
    ASSERT_TRUE(engine->BeginEditorRun(run));
    ASSERT_NE(g_pEditorWindow, nullptr);
    ASSERT_NE(g_pEditorWindow->m_pViewport, nullptr);
    EXPECT_TRUE(engine->IsEditor());
    EXPECT_EQ(engine->GetState(), EngineState::Running);
    EXPECT_EQ(engine->GetNetworkMode(), NetworkMode::LocalGame);
    EXPECT_EQ(engine->GetGUI(), nullptr);
    ASSERT_EQ(engine->GetRenderState().m_EditorSolids.size(), size_t(3));
    CSolid* box = engine->GetRenderState().m_EditorSolids[1];
    timer.Start();
    monitor.Start();

    // The first turn takes the viewport's size; the frame counter follows
    // the turns.
    const uint32_t frame = engine->GetRenderState().m_nFrame;
    const uint32_t before = TurnAndCentre();
    EXPECT_EQ(engine->GetRenderState().m_nFrame, frame + 1);
    ASSERT_GT(Width(), 100);
    ASSERT_GT(Height(), 100);
    // The box ahead fills the middle of the view.
    EXPECT_NE(before & 0xFFFFFF, 0u);

    // A left click on the box selects it alone (the nearer of the two under
    // the cursor): its box shows and its opaque ranges are drawn again in
    // additive red.
    Click(float(Width()) / 2, float(Height()) / 2, 0);
    const uint32_t selected = TurnAndCentre();
    ASSERT_EQ(engine->GetSelection().size(), size_t(1));
    EXPECT_EQ(engine->GetSelection()[0], static_cast<IEditorObject*>(box));
    EXPECT_TRUE(box->m_bSelected);
    EXPECT_EQ(static_cast<CStaticGeometry*>(box->m_pBoundsBox)->GetFlags(), 1);
    EXPECT_GT(Red(selected), Red(before)) << std::hex << before << " " << selected;

    // A click on the light's icon selects the light instead: its yellow box
    // shows, and the brush's goes.
    auto* lamp = dynamic_cast<CPointLight*>(engine->FindEntityByName("lamp", nullptr));
    ASSERT_NE(lamp, nullptr);
    const float aspect = float(Width()) / float(Height());
    const float ndcX = (1.5f / 3.0f) / (std::tan(CEditorHandover::kFieldOfView / 2) * aspect);
    Click(float(Width()) / 2 * (1 + ndcX), float(Height()) / 2, 0);
    TurnAndCentre();
    ASSERT_EQ(engine->GetSelection().size(), size_t(1));
    EXPECT_EQ(engine->GetSelection()[0], static_cast<IEditorObject*>(lamp));
    EXPECT_TRUE(lamp->IsSelected());
    EXPECT_EQ(static_cast<CStaticGeometry*>(lamp->m_pBox)->GetFlags(), 1);
    EXPECT_FALSE(box->m_bSelected);
    Click(float(Width()) / 2, float(Height()) / 2, 0);
    TurnAndCentre();
    EXPECT_FALSE(lamp->IsSelected());
    ASSERT_EQ(engine->GetSelection().size(), size_t(1));
    EXPECT_EQ(engine->GetSelection()[0], static_cast<IEditorObject*>(box));

    // Another button asks for no pick; a left click on the sky deselects.
    Click(2, 2, 1);
    TurnAndCentre();
    EXPECT_EQ(engine->GetSelection().size(), size_t(1));
    Click(float(Width()) / 2, 2, 0);
    EXPECT_EQ(Red(TurnAndCentre()), Red(before));
    EXPECT_TRUE(engine->GetSelection().empty());
    EXPECT_FALSE(box->m_bSelected);
    EXPECT_EQ(static_cast<CStaticGeometry*>(box->m_pBoundsBox)->GetFlags(), 0);

    // The viewport shows what was drawn.
    EXPECT_EQ(g_pEditorWindow->m_pViewport->getCanvas().getWidth(), Width());

    // Exit ends the loop; the teardown releases everything, the engine too.
    EXPECT_TRUE(g_bEditorRunning);
    g_pEditorWindow->OnEditorExitButton(nullptr);
    EXPECT_FALSE(g_bEditorRunning);
    engine->EndEditorRun(run);
    engine = nullptr;
    EXPECT_EQ(g_pEditorWindow, nullptr);
    EXPECT_EQ(log.Text().find("Not all data was released"), std::string::npos) << log.Text();
}

TEST_F(EditorRun, TheWholeRunStartsLoopsAndEndsWhenExitIsPressed)
{
    // Exit pressed again and again until the run has returned: the loop ends
    // at the first turn after its start.
    std::atomic<bool> done{false};
    std::thread exit(
        [&done]
        {
            while (!done)
            {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                g_bEditorRunning = false;
            }
        });
    CCapturedLog log;
    CEngine* running = engine;
    engine = nullptr; // the run releases it
    running->RunEditor();
    done = true;
    exit.join();
    EXPECT_EQ(g_pEditorWindow, nullptr);
    EXPECT_EQ(log.Text().find("Not all data was released"), std::string::npos) << log.Text();
    EXPECT_EQ(log.Text().find("did not load"), std::string::npos) << log.Text();
}

TEST(EditorDeviceChoice, ShaderModelsBelowTwoAndTheMultisampleWish)
{
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(d3d, nullptr);
    D3DCAPS9 caps{};
    ASSERT_EQ(d3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps), D3D_OK);
    D3DPRESENT_PARAMETERS pp{};
    g_bAntialiasing = true;
    ASSERT_TRUE(FillPresentParameters(d3d, &pp, &caps));
    EXPECT_EQ(pp.BackBufferFormat, D3DFMT_A8R8G8B8);
    EXPECT_EQ(g_BackBufferFormat, D3DFMT_A8R8G8B8);
    EXPECT_EQ(pp.AutoDepthStencilFormat, D3DFMT_D24S8);
    EXPECT_EQ(g_DepthStencilFormat, D3DFMT_D24S8);
    EXPECT_TRUE(pp.Windowed);
    EXPECT_EQ(pp.PresentationInterval, D3DPRESENT_INTERVAL_IMMEDIATE);
    D3DDISPLAYMODE mode{};
    ASSERT_EQ(d3d->GetAdapterDisplayMode(0, &mode), D3D_OK);
    EXPECT_EQ(pp.BackBufferWidth, mode.Width);
    EXPECT_EQ(pp.MultiSampleType, g_bAntialiasing ? D3DMULTISAMPLE_4_SAMPLES : D3DMULTISAMPLE_NONE);
    // Once the wish is gone it stays gone.
    g_bAntialiasing = false;
    ASSERT_TRUE(FillPresentParameters(d3d, &pp, &caps));
    EXPECT_EQ(pp.MultiSampleType, D3DMULTISAMPLE_NONE);
    EXPECT_FALSE(g_bAntialiasing);

    // Pixel shader 3.0 but vertex shader 1.1: the device is refused.
    D3DCAPS9 old = caps;
    old.VertexShaderVersion = D3DVS_VERSION(1, 1);
    EXPECT_FALSE(FillPresentParameters(d3d, &pp, &old));
    old = caps;
    old.PixelShaderVersion = D3DPS_VERSION(1, 4);
    EXPECT_FALSE(FillPresentParameters(d3d, &pp, &old));

    // One adapter, not named for PerfHUD: adapter 0, the hardware type.
    UINT adapter = 7;
    D3DDEVTYPE type = D3DDEVTYPE_REF;
    adapter = 0;
    ChooseEditorAdapter(d3d, &adapter, &type);
    EXPECT_EQ(adapter, 0u);
    EXPECT_EQ(type, D3DDEVTYPE_HAL);
    d3d->Release();
    g_bAntialiasing = true;
}
