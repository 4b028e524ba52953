// The editor viewport on an embedded GUI manager (its own headless device)
// with a second, multithreaded headless device as the engine's: the fly
// camera against its formulas, keys and mouse through the manager's
// message routing, the events, the surfaces and their sizes, the copy of a
// known rendered picture into the canvas and its painting, and the engine
// taking the editor camera from the viewport and handing it its frame.
#include "GUI2Manager.h"
#include "GUI2Simple.h"
#include "editor_viewport.h"
#include "editor_window.h"
#include "render_test_support.h"

#include <chrono>
#include <cmath>
#include <vector>

namespace
{
LPARAM At(int x, int y)
{
    return LPARAM(uint32_t(uint16_t(x)) | uint32_t(uint16_t(y)) << 16);
}

// The pixels of a lockable canvas as 0xAARRGGBB, rows top-down.
std::vector<uint32_t> ReadCanvasPixels(const CGUI2Canvas& canvas)
{
    std::vector<uint32_t> pixels;
    IDirect3DTexture9* texture = canvas.getTexture();
    D3DLOCKED_RECT locked{};
    if (!texture || FAILED(texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY)))
        return pixels;
    for (int y = 0; y < canvas.getHeight(); ++y)
    {
        const uint32_t* row = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(locked.pBits) +
                                                                size_t(y) * size_t(locked.Pitch));
        pixels.insert(pixels.end(), row, row + canvas.getWidth());
    }
    texture->UnlockRect(0);
    return pixels;
}

// The known picture: every pixel different, alpha 0x80.
uint32_t Pattern(int x, int y)
{
    return 0x80000000u | uint32_t(x * 3 & 0xFF) << 16 | uint32_t(y * 5 & 0xFF) << 8 |
           uint32_t((x ^ y) & 0xFF);
}

struct SRecorded
{
    std::vector<float> clicks; // x, y, button per click
    std::vector<float> drags;  // x, y per drag
    std::vector<float> sizes;  // width, height per resize
};
SRecorded g_Recorded;
bool RecordClick(CGUI2Control*, float x, float y, int button)
{
    g_Recorded.clicks.insert(g_Recorded.clicks.end(), {x, y, float(button)});
    return false;
}
bool RecordDrag(CGUI2Control*, float x, float y)
{
    g_Recorded.drags.insert(g_Recorded.drags.end(), {x, y});
    return false;
}
bool RecordSize(CGUI2Control*, float w, float h)
{
    g_Recorded.sizes.insert(g_Recorded.sizes.end(), {w, h});
    return false;
}

// The viewport's rectangle in the manager: (10, 20) and 64 x 48.
constexpr int kX = 10, kY = 20, kW = 64, kH = 48;

class EditorViewport : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        const char* root = std::getenv("ENGINE_TEST_GAME_ROOT");
        ASSERT_NE(root, nullptr);
        SetGameRootA(root);
        gui = std::make_unique<CCheckedDevice>(128, 128);
        engineDevice = std::make_unique<CCheckedDevice>(
            128, 96, D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_MULTITHREADED);
        ASSERT_NE(gui->device, nullptr);
        ASSERT_NE(engineDevice->device, nullptr);
        manager = CGUI2Manager::create(gui->device);
        ASSERT_NE(manager, nullptr);
        manager->setDimmensions(xVec2(128.0f, 128.0f));
        viewport = new CEditorViewport(manager, engineDevice->device);
        viewport->m_OnClick.handlers.add({false, &RecordClick});
        viewport->m_OnDrag.handlers.add({false, &RecordDrag});
        viewport->m_OnResize.handlers.add({false, &RecordSize});
        viewport->setRect(GUI2Rect(float(kX), float(kY), float(kW), float(kH)));
        manager->addControl(viewport);
        manager->processMessages(nullptr, WM_NULL, 0, 0);
        g_Recorded = SRecorded{};
    }
    void TearDown() override
    {
        if (manager)
            manager->release();
        manager = nullptr;
        gui.reset();
        engineDevice.reset();
    }
    void Send(UINT msg, WPARAM wParam, int x, int y)
    {
        manager->processMessages(nullptr, msg, wParam, At(x, y));
    }
    void Move(int x, int y) { Send(WM_MOUSEMOVE, 0, x, y); }
    void Press(int x, int y)
    {
        Move(x, y);
        Send(WM_LBUTTONDOWN, MK_LBUTTON, x, y);
    }
    void Release(int x, int y) { Send(WM_LBUTTONUP, 0, x, y); }
    void Key(WPARAM vk, bool down) { Send(down ? WM_KEYDOWN : WM_KEYUP, vk, 0, 0); }
    // The first press inside claims the focus.
    void Focus()
    {
        Press(kX + 5, kY + 5);
        Release(kX + 5, kY + 5);
        ASSERT_TRUE(viewport->getFocus());
    }
    // Seconds of updates of one step each.
    void Run(float seconds, float step = 0.02f)
    {
        for (float t = 0.0f; t < seconds - 1e-6f; t += step)
            viewport->update(step);
    }
    // An engine on the engine device, as the editor run makes it.
    CEngine* MakeEngine()
    {
        CEngine* engine = static_cast<CEngine*>(CreateEngine());
        if (engine)
            engine->Init(engineDevice->device, nullptr, 128, 96, false, D3DFMT_A8R8G8B8, D3DFMT_D24S8, 3,
                         false, false, 0, nullptr, nullptr, L"tavmor.dll");
        return engine;
    }
    // The camera's place (the negated position) and speed.
    xVec3 Camera() const { return -viewport->getCameraPosition(); }
    float Speed() const { return viewport->getVelocity().length(); }

    std::unique_ptr<CCheckedDevice> gui;
    std::unique_ptr<CCheckedDevice> engineDevice;
    CGUI2Manager* manager = nullptr;
    CEditorViewport* viewport = nullptr;
};
} // namespace

TEST_F(EditorViewport, HoldingWMovesForwardAtTheTerminalSpeedAndReleasingCoastsToRest)
{
    Focus();
    Key('W', true);
    Run(1.0f);
    // Towards 30 units per second with a time constant of 0.1 s: about 27
    // units in the first second (the 1 ms sub-steps settle at the speed
    // where one step's push 0.3 equals its drag: 0.3 x 0.99 / 0.01 = 29.7).
    EXPECT_NEAR(Camera().z, 27.0f, 0.35f);
    EXPECT_NEAR(Camera().x, 0.0f, 1e-5f);
    EXPECT_NEAR(Speed(), 29.7f, 0.05f);
    Key('W', false);
    // Drag proportional to the speed down to 1 unit/s (ln 30 / 10 = 0.34 s),
    // then a constant 10 units/s² to 0.1 (0.09 s), then at once to rest.
    Run(0.33f, 0.001f);
    EXPECT_GT(Speed(), 1.0f);
    Run(0.02f, 0.001f);
    EXPECT_LT(Speed(), 1.0f);
    Run(0.06f, 0.001f);
    EXPECT_GT(Speed(), 0.0f);
    Run(0.03f, 0.001f);
    EXPECT_EQ(Speed(), 0.0f);
    const xVec3 rest = Camera();
    Run(0.5f);
    EXPECT_EQ(Camera(), rest);
}

TEST_F(EditorViewport, KeysMoveTheCameraAlongItsOwnAxes)
{
    struct SCase
    {
        WPARAM keys[2];
        float yawPixels; // an Alt drag this far right first
        xVec3 direction; // where the camera goes
    };
    const float quarter = 1.5707964f / CEditorViewport::kMouseSensitivity;
    const SCase cases[] = {
        {{'W', 0}, 0.0f, {0, 0, 1}},  {{'S', 0}, 0.0f, {0, 0, -1}},   {{'D', 0}, 0.0f, {1, 0, 0}},
        {{'A', 0}, 0.0f, {-1, 0, 0}}, {{'W', 0}, quarter, {1, 0, 0}}, {{'W', 'S'}, 0.0f, {0, 0, 0}},
    };
    for (const SCase& c : cases)
    {
        TearDown();
        SetUp();
        Focus();
        if (c.yawPixels != 0.0f)
        {
            Key(VK_MENU, true);
            Press(kX + 2, kY + 5);
            Move(kX + 2 + int(std::lround(c.yawPixels)), kY + 5);
            Release(kX + 2, kY + 5);
            Key(VK_MENU, false);
        }
        for (WPARAM k : c.keys)
            if (k)
                Key(k, true);
        Run(0.5f);
        const xVec3 moved = Camera();
        SCOPED_TRACE(testing::Message() << "keys " << char(c.keys[0]) << " yaw pixels " << c.yawPixels);
        if (c.direction == xVec3(0, 0, 0))
            EXPECT_EQ(moved.length(), 0.0f);
        else
            EXPECT_NEAR(moved.normalized().dot(c.direction), 1.0f, 1e-3f);
    }
}

TEST_F(EditorViewport, AltDragTurnsTheCameraWithPitchClampedAndYawFree)
{
    Focus();
    Key(VK_MENU, true);
    EXPECT_TRUE(viewport->isAltHeld());
    Press(kX + 10, kY + 10);
    EXPECT_TRUE(viewport->isDragging());
    // With Alt a press starts a look drag and clicks nothing.
    manager->processMessages(nullptr, WM_NULL, 0, 0);
    EXPECT_TRUE(g_Recorded.clicks.empty());
    const float k = CEditorViewport::kMouseSensitivity;
    struct SMove
    {
        int dx, dy;
        float yaw, pitch; // expected after the move
    };
    const SMove moves[] = {
        {40, 0, 40 * k, 0.0f},
        {0, 100, 40 * k, 100 * k},
        {0, 5000, 40 * k, 1.5707964f},    // clamped down
        {0, -9000, 40 * k, -1.5707964f},  // clamped up
        {9000, 0, 9040 * k, -1.5707964f}, // yaw unbounded
    };
    int x = kX + 10, y = kY + 10;
    for (const SMove& m : moves)
    {
        x += m.dx;
        y += m.dy;
        Move(x, y);
        EXPECT_NEAR(viewport->getYaw(), m.yaw, 1e-4f);
        EXPECT_NEAR(viewport->getPitch(), m.pitch, 1e-6f);
        EXPECT_LE(std::fabs(viewport->getPitch()), 1.5707964f);
    }
    Release(x, y);
    EXPECT_FALSE(viewport->isDragging());
    // dt 0 still rebuilds the view from the angles: forward is the third
    // row, Ry(yaw)·Rx(pitch) applied to +Z.
    viewport->update(0.0f);
    const xMat34 view = viewport->getView();
    const float yaw = viewport->getYaw(), pitch = viewport->getPitch();
    const xVec3 forward(std::sin(yaw) * std::cos(pitch), -std::sin(pitch), std::cos(yaw) * std::cos(pitch));
    EXPECT_NEAR(view.row(2).dot(forward), 1.0f, 1e-5f);
    EXPECT_NEAR(view.row(0).dot(xVec3(std::cos(yaw), 0.0f, -std::sin(yaw))), 1.0f, 1e-5f);
    EXPECT_NEAR(view.row(1).dot(view.row(2).cross(view.row(0))), 1.0f, 1e-5f);
}

TEST_F(EditorViewport, PressesFocusThenClickAndDragInsideTheControlOnly)
{
    // The first left press inside only claims the focus.
    Press(kX + 5, kY + 6);
    Release(kX + 5, kY + 6);
    EXPECT_TRUE(viewport->getFocus());
    EXPECT_TRUE(g_Recorded.clicks.empty());
    // A left press while focused clicks at the position inside the control
    // and drags; each move with the button held reports a drag.
    Press(kX + 7, kY + 9);
    ASSERT_EQ(g_Recorded.clicks, (std::vector<float>{7.0f, 9.0f, 0.0f}));
    EXPECT_TRUE(viewport->isDragging());
    Move(kX + 12, kY + 15);
    EXPECT_EQ(g_Recorded.drags, (std::vector<float>{12.0f, 15.0f}));
    Release(kX + 12, kY + 15);
    EXPECT_FALSE(viewport->isDragging());
    // Right and middle presses neither drag nor click.
    for (UINT msg : {WM_RBUTTONDOWN, WM_MBUTTONDOWN})
    {
        Move(kX + 3, kY + 3);
        Send(msg, 0, kX + 3, kY + 3);
        EXPECT_FALSE(viewport->isDragging());
    }
    // Outside the rectangle (right and bottom edges are outside) nothing
    // is handled.
    const int outside[][2] = {{kX + kW, kY + 3}, {kX + 3, kY + kH}, {kX - 1, kY}};
    for (const auto& p : outside)
    {
        Press(p[0], p[1]);
        EXPECT_FALSE(viewport->isHovered());
        EXPECT_FALSE(viewport->isDragging());
        Release(p[0], p[1]);
    }
    EXPECT_EQ(g_Recorded.clicks.size(), 3u);
    // Without the focus the keys do nothing.
    TearDown();
    SetUp();
    Key('W', true);
    Run(0.2f);
    EXPECT_EQ(Camera().length(), 0.0f);
}

TEST_F(EditorViewport, ResizingRebuildsTheSurfacesAndReportsTheSize)
{
    auto sizeOf = [](IDirect3DSurface9* s)
    {
        D3DSURFACE_DESC d{};
        if (s)
            s->GetDesc(&d);
        return std::make_pair(d.Width, d.Height);
    };
    EXPECT_EQ(sizeOf(viewport->getOffscreenSurface()), std::make_pair(UINT(kW), UINT(kH)));
    viewport->setDimmensions(xVec2(100.7f, 50.2f));
    EXPECT_EQ(sizeOf(viewport->getOffscreenSurface()), std::make_pair(100u, 50u));
    EXPECT_EQ(viewport->getCanvas().getWidth(), 100);
    EXPECT_EQ(viewport->getCanvas().getHeight(), 50);
    // Deferred: delivered when the manager drains its events.
    manager->processMessages(nullptr, WM_NULL, 0, 0);
    EXPECT_EQ(g_Recorded.sizes, (std::vector<float>{100.7f, 50.2f}));
}

TEST_F(EditorViewport, ASizeBelowOnePixelMakesNoSurfacesAndNoErrors)
{
    // A splitter dragged past the viewport's edge gives it such sizes.
    CCapturedLog log;
    for (const xVec2& size : {xVec2(-10.0f, 40.0f), xVec2(30.0f, 0.5f)})
    {
        viewport->setDimmensions(size);
        EXPECT_EQ(viewport->getOffscreenSurface(), nullptr);
        EXPECT_EQ(viewport->getTargetTexture(), nullptr);
    }
    IDirect3DSurface9* back = nullptr;
    ASSERT_EQ(engineDevice->device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), S_OK);
    viewport->copyRenderedView(back);
    back->Release();
    EXPECT_EQ(log.Text().find("MessageBox"), std::string::npos) << log.Text();
    viewport->setDimmensions(xVec2(float(kW), float(kH)));
    EXPECT_NE(viewport->getOffscreenSurface(), nullptr);
}

TEST_F(EditorViewport, RegressionKeysHeldWhenTheFocusMovesAwayAreLetGo)
{
    // W held, then another control takes the focus: W's release goes to
    // no one the viewport hears, and the camera flew on for ever.
    CGUI2Button* other = CGUI2Button::create(manager);
    other->setRect(GUI2Rect(90.0f, 90.0f, 30.0f, 30.0f));
    manager->addControl(other);
    Focus();
    Key(VK_MENU, true);
    Press(kX + 5, kY + 5);
    Key('W', true);
    Run(0.2f);
    Press(100, 100);
    Release(100, 100);
    ASSERT_FALSE(viewport->getFocus());
    Key('W', false);
    Key(VK_MENU, false);
    EXPECT_FALSE(viewport->isAltHeld());
    EXPECT_FALSE(viewport->isDragging());
    Run(2.0f);
    EXPECT_EQ(Speed(), 0.0f);
}

TEST_F(EditorViewport, RegressionAnEndlessOrHugeStepEndsAtOnce)
{
    // Sub-steps of 1 ms over an infinite step never ended.
    Focus();
    Key('W', true);
    const auto start = std::chrono::steady_clock::now();
    viewport->update(INFINITY);
    viewport->update(NAN);
    viewport->update(1e30f);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, 1.0);
    // The huge step counts as one second.
    EXPECT_NEAR(Camera().z, 27.0f, 0.35f);
    EXPECT_TRUE(std::isfinite(viewport->getView().m[11]));
}

TEST_F(EditorViewport, ShowsTheTopLeftOfTheRenderedPictureWithAlphaOneAndItsFrame)
{
    IDirect3DDevice9* dev = engineDevice->device;
    // The rendered view: a render-target texture's level holding the
    // picture.
    IDirect3DTexture9* renderedTexture = nullptr;
    ASSERT_EQ(dev->CreateTexture(96, 80, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                                 &renderedTexture, nullptr),
              S_OK);
    IDirect3DSurface9* rendered = nullptr;
    ASSERT_EQ(renderedTexture->GetSurfaceLevel(0, &rendered), S_OK);
    renderedTexture->Release();
    IDirect3DSurface9* picture = nullptr;
    ASSERT_EQ(dev->CreateOffscreenPlainSurface(96, 80, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &picture, nullptr),
              S_OK);
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(picture->LockRect(&locked, nullptr, 0), S_OK);
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 96; ++x)
            reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch)[x] =
                Pattern(x, y);
    picture->UnlockRect();
    ASSERT_EQ(dev->UpdateSurface(picture, nullptr, rendered, nullptr), S_OK);
    picture->Release();

    viewport->copyRenderedView(rendered);
    const std::vector<uint32_t> shown = ReadCanvasPixels(viewport->getCanvas());
    ASSERT_EQ(shown.size(), size_t(kW * kH));
    int wrong = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            wrong += shown[size_t(y * kW + x)] != (Pattern(x, y) | 0xFF000000u);
    EXPECT_EQ(wrong, 0);
    // The copied region of the rendered picture now has alpha 1; the rest
    // is untouched.
    const std::vector<uint32_t> after = ReadTarget(dev, rendered);
    ASSERT_EQ(after.size(), size_t(96 * 80));
    EXPECT_EQ(after[size_t(5 * 96 + 7)], Pattern(7, 5) | 0xFF000000u);
    EXPECT_EQ(after[size_t((kH - 1) * 96 + kW - 1)], Pattern(kW - 1, kH - 1) | 0xFF000000u);
    EXPECT_EQ(after[size_t(5 * 96 + kW)], Pattern(kW, 5));
    EXPECT_EQ(after[size_t(kH * 96 + 3)], Pattern(3, kH));

    // Painted at its place with a one-pixel frame: grey while unfocused,
    // yellow with the focus.
    for (const bool focused : {false, true})
    {
        if (focused)
            Focus();
        manager->render();
        IDirect3DSurface9* gui = nullptr;
        ASSERT_EQ(manager->getCanvas()->getTexture()->GetSurfaceLevel(0, &gui), S_OK);
        const std::vector<uint32_t> screen = ReadTarget(this->gui->device, gui);
        gui->Release();
        ASSERT_EQ(screen.size(), size_t(128 * 128));
        const auto at = [&](int x, int y) { return screen[size_t(y * 128 + x)]; };
        const uint32_t frame = focused ? 0xFFFFFF00u : 0x64C8C8C8u;
        EXPECT_EQ(at(kX, kY), frame);
        EXPECT_EQ(at(kX + kW - 1, kY + 20), frame);
        EXPECT_EQ(at(kX + 30, kY + kH - 1), frame);
        EXPECT_EQ(at(kX + 1, kY + 1), Pattern(1, 1) | 0xFF000000u);
        EXPECT_EQ(at(kX + 40, kY + 30), Pattern(40, 30) | 0xFF000000u);
    }

    // A rendered surface of another format rebuilds the surfaces in it.
    IDirect3DSurface9* other = nullptr;
    ASSERT_EQ(
        dev->CreateRenderTarget(96, 80, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &other, nullptr),
        S_OK);
    viewport->copyRenderedView(other);
    D3DSURFACE_DESC d{};
    ASSERT_NE(viewport->getOffscreenSurface(), nullptr);
    viewport->getOffscreenSurface()->GetDesc(&d);
    EXPECT_EQ(d.Format, D3DFMT_X8R8G8B8);
    other->Release();
    rendered->Release();
}

TEST_F(EditorViewport, TheEngineTakesItsCameraAndProjectionFromTheViewport)
{
    CEngine* engine = MakeEngine();
    ASSERT_NE(engine, nullptr);
    EditorWindow record;
    record.m_pViewport = viewport;
    g_pEditorWindow = &record;
    Focus();
    Key('D', true);
    Run(0.5f);
    engine->OnEditorViewportResize(viewport, 800.0f, 600.0f);
    engine->UpdateEditorCamera();
    xVec3 eye{}, at{}, up{};
    engine->GetCamera(&eye, &at, &up);
    // The camera stands at the negated position, looking along +Z.
    EXPECT_NEAR(eye.x, Camera().x, 1e-3f);
    EXPECT_GT(eye.x, 5.0f);
    EXPECT_NEAR((at - eye).z, 1.0f, 1e-5f);
    EXPECT_NEAR(up.y, 1.0f, 1e-5f);
    EXPECT_NEAR(engine->GetCameraYaw(), 0.0f, 1e-5f);
    CRenderState& state = engine->GetRenderState();
    EXPECT_EQ(state.m_nEditorViewportWidth, 800);
    EXPECT_EQ(state.m_nEditorViewportHeight, 600);
    // 75 degrees vertically, aspect 800 / 600.
    EXPECT_NEAR(state.m_Projection(1, 1), 1.0f / std::tan(1.3089969f / 2.0f), 1e-5f);
    EXPECT_NEAR(state.m_Projection(1, 1) / state.m_Projection(0, 0), 1.3333334f, 1e-6f);
    // Clicks: only the left button asks for a pick.
    float x = 0, y = 0;
    engine->OnEditorViewportClick(viewport, 3.0f, 4.0f, 1);
    EXPECT_FALSE(state.m_EditorHandover.TakePick(&x, &y));
    engine->OnEditorViewportClick(viewport, 3.0f, 4.0f, 0);
    ASSERT_TRUE(state.m_EditorHandover.TakePick(&x, &y));
    EXPECT_EQ(x, 3.0f);
    EXPECT_EQ(y, 4.0f);
    EXPECT_FALSE(state.m_EditorHandover.TakePick(&x, &y));
    g_pEditorWindow = nullptr;
    engine->Release();
}

TEST_F(EditorViewport, RegressionAViewportWithoutAreaKeepsAUsableProjection)
{
    // A splitter dragged onto the viewport's edge leaves it 0 high (or
    // wide): its aspect divided by zero into an infinite or NaN projection.
    CEngine* engine = MakeEngine();
    ASSERT_NE(engine, nullptr);
    CRenderState& state = engine->GetRenderState();
    engine->OnEditorViewportResize(viewport, 800.0f, 600.0f);
    engine->ApplyEditorViewportSize();
    const D3DXMATRIX usable = state.m_Projection;
    const float sizes[][2] = {{800.0f, 0.0f}, {0.0f, 0.0f}, {0.0f, 600.0f}, {-20.0f, 600.0f}};
    for (const auto& size : sizes)
    {
        engine->OnEditorViewportResize(viewport, size[0], size[1]);
        engine->ApplyEditorViewportSize();
        EXPECT_EQ(state.m_nEditorViewportWidth, size[0] > 0 ? int(size[0]) : 0);
        EXPECT_EQ(state.m_nEditorViewportHeight, size[1] > 0 ? int(size[1]) : 0);
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(static_cast<const float*>(state.m_Projection)[i], static_cast<const float*>(usable)[i])
                << size[0] << " x " << size[1];
    }
    engine->Release();
}

TEST_F(EditorViewport, EveryFrameOfTheEditorTakesTheCameraFromTheViewport)
{
    // A map whose only entity provides the view: nothing else sets the
    // camera.
    char cwd[PATH_MAX];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    WriteFileText("maps/editor_view.mapa", "entity\n{\n\tlight\n\tkeyvalues\tname\tview\n}\n");
    SetGameRootA(cwd);
    CEngine* engine = MakeEngine();
    ASSERT_NE(engine, nullptr);
    engine->StartLocalGame("maps/editor_view.mapa");
    ASSERT_EQ(engine->GetState(), EngineState::Running);
    EditorWindow record;
    record.m_pViewport = viewport;
    g_pEditorWindow = &record;
    Focus();
    Key('A', true);
    Run(0.5f);
    xVec3 eye{};
    engine->Think(0.01f, nullptr);
    engine->GetCamera(&eye, nullptr, nullptr);
    EXPECT_EQ(eye.x, 0.0f); // a game frame keeps its own camera
    engine->SetEditorFlag(true);
    engine->Think(0.01f, nullptr);
    engine->GetCamera(&eye, nullptr, nullptr);
    EXPECT_LT(eye.x, -5.0f);
    EXPECT_NEAR(eye.x, Camera().x, 1e-3f);
    engine->SetEditorFlag(false);
    g_pEditorWindow = nullptr;
    engine->EndLocalGame();
    engine->Release();
}

TEST_F(EditorViewport, TheEditorFrameHandsItsPictureToTheViewport)
{
    CEngine* engine = MakeEngine();
    ASSERT_NE(engine, nullptr);
    engine->StartRenderer();
    engine->StartLocalGame("maps/test.mapa");
    ASSERT_EQ(engine->GetState(), EngineState::Running);
    EditorWindow record;
    record.m_pViewport = viewport;
    g_pEditorWindow = &record;
    engine->SetEditorFlag(true);
    engine->GetRenderState().m_EditorHandover.SetViewportSize(kW, kH);
    engine->Think(0.01f, nullptr);
    IDirect3DDevice9* dev = engineDevice->device;
    dev->BeginScene();
    engine->RenderEditorFrame(nullptr);
    dev->EndScene();

    // The canvas shows the top-left of the drawn scene, opaque.
    const std::vector<uint32_t> drawn = ReadBackBuffer(dev);
    const std::vector<uint32_t> shown = ReadCanvasPixels(viewport->getCanvas());
    ASSERT_EQ(drawn.size(), size_t(128 * 96));
    ASSERT_EQ(shown.size(), size_t(kW * kH));
    int wrong = 0, lit = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
        {
            const uint32_t pixel = drawn[size_t(y * 128 + x)] | 0xFF000000u;
            wrong += shown[size_t(y * kW + x)] != pixel;
            lit += (pixel & 0xFFFFFFu) != 0;
        }
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(lit, 0);
    engine->SetEditorFlag(false);
    g_pEditorWindow = nullptr;
    engine->EndLocalGame();
    engine->Release();
}
