// The frame renderer: each render_mode's steps in order with and without
// HDR, its timing scopes, the frame counter, the exposure and the previous
// view; the light-cube bookkeeping from frame 11; the eye adaptation on a
// read-back HDR image; and the exposure's arithmetic.
#include "CBaseLight.h"
#include "PerformanceMonitor.h"
#include "eye_adaptation.h"
#include "render_model.h"
#include "render_test_support.h"

#include <cmath>
#include <vector>

namespace
{
using S = ERenderStep;

// Copies only the first count entries, so a comparison checks both the order and the length of the
// frame's steps.
std::vector<ERenderStep> Steps(const CRenderState& r)
{
    return std::vector<ERenderStep>(r.m_FrameSteps.steps, r.m_FrameSteps.steps + r.m_FrameSteps.count);
}

// Records the blur bookkeeping it receives.
class CBlurProbe : public CRenderModel
{
  public:
    void DrawOpaque(int, int) override {}
    void DrawTransparent(int, int, bool) override {}
    void DrawGeometry() override {}
    bool TestCulling() override { return true; }
    void UpdateWorldMatrix() override {}
    void KeepPreviousTransform() override { ++kept; }
    int kept = 0;
};
} // namespace

class FrameRenderer : public RenderFixture
{
};

TEST_F(FrameRenderer, EachRenderModeRunsItsStepsInOrder)
{
    const std::vector<ERenderStep> chain = {S::BakeLightShadows, S::EnvironmentCube, S::SunShadows};
    // head is taken by value, so each case extends its own copy. For example with({EyeAdaptation},
    // full) gives 1 + 3 + 4 = 8 steps.
    auto with = [&](std::vector<ERenderStep> head, std::vector<ERenderStep> tail)
    {
        head.insert(head.end(), chain.begin(), chain.end());
        head.insert(head.end(), tail.begin(), tail.end());
        return head;
    };
    const std::vector<ERenderStep> full = {S::Scene, S::PostProcess, S::Overlay, S::MotionBlurHistory};
    struct SCase
    {
        const wchar_t* mode;
        bool hdr;
        std::vector<ERenderStep> steps;
    };
    // Text that is not a number runs as mode 0, and 3, 4 and 7 run the same steps as 2. Mode -1
    // has neither Scene nor CopyFrame. HDR puts EyeAdaptation in front of the chain but adds
    // nothing to the simple path.
    const SCase cases[] = {
        {L"0", false, {S::Simple}},
        {L"0", true, {S::Simple}},
        {L"not a number", true, {S::Simple}},
        {L"1", false, with({}, {S::CopyFrame, S::Overlay, S::MotionBlurHistory})},
        {L"1", true, with({S::EyeAdaptation}, {S::CopyFrame, S::Overlay, S::MotionBlurHistory})},
        {L"2", false, with({}, full)},
        {L"2", true, with({S::EyeAdaptation}, full)},
        {L"3", false, with({}, full)},
        {L"4", true, with({S::EyeAdaptation}, full)},
        {L"7", false, with({}, full)},
        {L"-1", false, with({}, {S::PostProcess, S::Overlay, S::MotionBlurHistory})},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "render_mode " << c.mode << " hdr " << c.hdr);
        MakeEngine(SRenderOptions{64, 48, c.hdr, false});
        std::wstring line = std::wstring(L"render_mode ") + c.mode;
        SetConsoleLine(line.c_str());
        engine->RenderFrame(0.1f, nullptr);
        EXPECT_EQ(Steps(State()), c.steps);
        EXPECT_EQ(State().m_nFrame, 2u);
        // From frame 11 the light cubes are looked after too.
        State().m_nFrame = 11;
        engine->RenderFrame(0.1f, nullptr);
        // The simple path is one step long and has no light-cube step to look for.
        if (c.steps.size() > 1)
        {
            const std::vector<ERenderStep> steps = Steps(State());
            // LightCubes goes before the chain but after EyeAdaptation, so it is at index 1 with
            // HDR and at 0 without.
            const size_t at = c.hdr ? 1 : 0;
            ASSERT_GT(steps.size(), at);
            EXPECT_EQ(steps[at], S::LightCubes);
        }
        // Each case builds its own engine, so the previous one has to be taken down inside the
        // loop.
        TearDown();
    }
}

TEST_F(FrameRenderer, TimingScopesNestUnderRender)
{
    // HDR is on because the Eye scope belongs to the eye adaptation, which the other steps do not
    // need.
    MakeEngine(SRenderOptions{64, 48, true, false});
    SetConsoleLine(L"performance_monitor 1");
    SetConsoleLine(L"render_mode 2");
    CPerformanceMonitor monitor;
    monitor.Start();
    engine->Think(0.01f, &monitor); // reads performance_monitor for the frame
    engine->RenderFrame(0.01f, &monitor);
    monitor.Stop();
    wchar_t text[CPerformanceMonitor::kContentChars];
    monitor.getContent(text, false);
    const std::wstring content = text;
    size_t at = content.find(L"Render");
    ASSERT_NE(at, std::wstring::npos) << std::string(content.begin(), content.end());
    // Each search starts at the previous hit, so the names must appear in this order. That also
    // keeps "Shadowmap" from matching inside "Point Lights Shadowmaps", which lies before
    // "Cubemap".
    for (const wchar_t* scope : {L"Eye", L"Point Lights Shadowmaps", L"Cubemap", L"Shadowmap", L"Shadow Mask",
                                 L"Scene", L"Post Process"})
    {
        const size_t next = content.find(scope, at);
        EXPECT_NE(next, std::wstring::npos) << std::string(scope, scope + std::wcslen(scope));
        // A missing scope leaves the position alone, so the scopes after it are still checked.
        at = next == std::wstring::npos ? at : next;
    }
    SetConsoleLine(L"performance_monitor 0");
    // Without the flag no scope is opened.
    engine->Think(0.01f, &monitor);
    monitor.Start();
    engine->RenderFrame(0.01f, &monitor);
    monitor.Stop();
    monitor.getContent(text, false);
    EXPECT_EQ(std::wstring(text).find(L"Render"), std::wstring::npos);
}

TEST_F(FrameRenderer, SimplePathKeepsTheExposureAndTheBlurHistory)
{
    MakeEngine(SRenderOptions{64, 48, true, false});
    // Only blurred meets all three conditions: lit, motion-blurred and visible. hidden is not
    // marked visible and unlit lacks MODEL_LIT.
    CBlurProbe blurred, hidden, unlit;
    blurred.m_nFlags = MODEL_LIT | MODEL_MOTION_BLUR;
    blurred.m_nVisible = 1;
    hidden.m_nFlags = MODEL_LIT | MODEL_MOTION_BLUR;
    unlit.m_nFlags = MODEL_MOTION_BLUR;
    unlit.m_nVisible = 1;
    for (CBlurProbe* model : {&blurred, &hidden, &unlit})
        engine->AddModelToList(model, 1);
    // The camera looks along +x, so its view differs from the identity and the two m_PrevView
    // checks below cannot both pass by accident.
    const xVec3 eye(1, 2, 3), at(4, 2, 3), up(0, 1, 0);
    engine->SetCameraLookAt(&eye, &at, &up);
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);

    SetConsoleLine(L"render_mode 0");
    engine->RenderFrame(0.5f, nullptr);
    EXPECT_EQ(State().m_PrevView, identity);
    // HDR is on, yet the simple path has no eye adaptation step, so the exposure stays at its
    // starting value.
    EXPECT_EQ(State().m_fExposure, 1.0f);
    EXPECT_EQ(blurred.kept, 0);

    SetConsoleLine(L"render_mode 2");
    engine->RenderFrame(0.5f, nullptr);
    EXPECT_EQ(State().m_PrevView, State().m_View);
    EXPECT_EQ(blurred.kept, 1);
    EXPECT_EQ(hidden.kept, 0);
    EXPECT_EQ(unlit.kept, 0);
    // The probes are locals, so the engine must drop its pointers to them before they go out of
    // scope.
    engine->RemoveModelFromLists(&blurred);
    engine->RemoveModelFromLists(&hidden);
    engine->RemoveModelFromLists(&unlit);
}

// Frames 1 to 10 leave every light alone; from frame 11 a moving light
// that has lit an object takes the no-shadow cube; others keep theirs.
TEST_F(FrameRenderer, MovingLightsTakeTheNoShadowCubeFromFrameEleven)
{
    UseShippedRoot();
    MakeEngine();
    engine->StartRenderer();
    StartTestMap();
    ASSERT_EQ(engine->GetMovingLights().size(), 1u);
    CBaseLight* moving = engine->GetMovingLights()[0];
    CBaseLight* still = engine->GetStaticLights()[0];
    // Both lights are marked as used, so what differs between them below comes from one moving and
    // the other not.
    moving->m_bUsedThisFrame = true;
    still->m_bUsedThisFrame = true;
    IDirect3DCubeTexture9* noShadow = State().m_Device.m_pNoShadow;
    ASSERT_NE(noShadow, nullptr);
    SetConsoleLine(L"render_mode 1");
    EXPECT_EQ(State().m_nFrame, 1u) << "the map load starts the count";
    // These frames run with the counter at 1 to 10 and leave it at 11, so the single frame after
    // the loop is the first to look after the light cubes.
    for (int frame = 1; frame <= 10; ++frame)
        engine->RenderFrame(0.01f, nullptr);
    EXPECT_EQ(moving->m_pShadowCube, nullptr);
    engine->RenderFrame(0.01f, nullptr);
    EXPECT_EQ(moving->m_pShadowCube, noShadow);
    EXPECT_NE(still->solid, nullptr) << "baked on the first frame";
    EXPECT_EQ(still->m_pShadowCube, still->solid);
    // The frame's targets are the device's own again afterwards.
    IDirect3DSurface9* depth = nullptr;
    device->device->GetDepthStencilSurface(&depth);
    EXPECT_EQ(depth, State().m_Device.m_pDepthBuffer);
    // GetDepthStencilSurface adds a reference to the surface it returns, which has to be given
    // back.
    if (depth)
        depth->Release();
    moving->m_pShadowCube = nullptr;
}

// The exposure after one frame follows the read-back image: black raises
// it, a bright image lowers it, exactly as the arithmetic gives.
TEST_F(FrameRenderer, EyeAdaptationReadsTheHdrImage)
{
    UseShippedRoot();
    struct SCase
    {
        D3DCOLOR colour;
        float approximately;
    };
    for (const SCase& c :
         {SCase{0xFF000000, 1.025f}, SCase{0xFF808080, 1.008775f}, SCase{0xFFFFFFFF, 0.9554f}})
    {
        SCOPED_TRACE(testing::Message() << std::hex << c.colour);
        MakeEngine(SRenderOptions{64, 48, true, false});
        engine->StartRenderer();
        StartTestMap();
        const SDeviceResources& d = State().m_Device;
        // The image is filled before the frame because eye adaptation is the first step and reads
        // it before anything else is drawn.
        ASSERT_EQ(device->device->ColorFill(d.m_pHDRFullScreenSurf, nullptr, c.colour), D3D_OK);
        SetConsoleLine(L"render_mode 1");
        engine->RenderFrame(0.1f, nullptr);
        D3DLOCKED_RECT rect{};
        ASSERT_EQ(d.m_pHDROffscreenAutoExposerSurface->LockRect(&rect, nullptr, D3DLOCK_READONLY), D3D_OK);
        const float sum = SumExposureTexels(static_cast<const uint8_t*>(rect.pBits), rect.Pitch, 128, 128);
        d.m_pHDROffscreenAutoExposerSurface->UnlockRect();
        // Exact equality holds because the same functions run on the same read-back bytes, from a
        // starting exposure of 1.
        EXPECT_EQ(State().m_fExposure, NextExposure(1.0f, sum, 0.1f));
        // The literals check the arithmetic independently. White sums to 128 * 128 * 3 = 49152, an
        // average of 1; then f = 1.1 * 1 / 2 = 0.55, d = 0.5 - 0.55 * (0.45 * 0.7 + 1) = -0.22325,
        // and 1 + 2 * d * 0.1 is about 0.9554.
        EXPECT_NEAR(State().m_fExposure, c.approximately, 1e-3f);
        TearDown();
    }
}

TEST(EyeAdaptation, ExposureArithmetic)
{
    // A black image with e = 1 and 0.1 s: d = 0.5, e = 1.025.
    EXPECT_FLOAT_EQ(NextExposure(1.0f, 0.0f, 0.1f), 1.025f);
    // Repeated black frames drive it to 10 and hold it there.
    float e = 1.0f;
    // Each black frame adds 0.025, so 10 is reached after about 360 frames and the rest show that
    // it is held there.
    for (int i = 0; i < 2000; ++i)
        e = NextExposure(e, 0.0f, 0.1f);
    EXPECT_EQ(e, 10.0f);
    // A very bright image from 10 falls by 2 |d| elapsed a frame, never below 0.1.
    const float bright = 49152.0f * 100.0f;
    const float f = (10.0f / 10.0f + 1.0f) * 10.0f / 11.0f;
    // The sum stands for an average of 100. With f about 1.818, d is about -262.9, so 0.001 s
    // takes the exposure from 10 to about 9.474, while a whole second would take it far below zero
    // and stops at 0.1.
    const float d = 0.5f - f * (0.45f * (100.0f - 0.3f) + 100.0f);
    EXPECT_FLOAT_EQ(NextExposure(10.0f, bright, 0.001f), 10.0f + 2.0f * d * 0.001f);
    EXPECT_EQ(NextExposure(10.0f, bright, 1.0f), 0.1f);
    // No time, no change.
    EXPECT_EQ(NextExposure(3.5f, bright, 0.0f), 3.5f);
    EXPECT_EQ(NextExposure(3.5f, 0.0f, 0.0f), 3.5f);
}

TEST(EyeAdaptation, HalvesAsTheSumReadsThem)
{
    struct SCase
    {
        uint16_t half;
        float value;
    };
    // Exponent 31 reads as a normal number: no infinity, no NaN.
    const SCase cases[] = {
        {0x0000, 0.0f},           {0x3C00, 1.0f},     {0xC000, -2.0f},    {0x0001, 5.9604645e-08f},
        {0x03FF, 6.0975552e-05f}, {0x7BFF, 65504.0f}, {0x7C00, 65536.0f}, {0x7FFF, 131008.0f},
    };
    // Every half fits a float exactly, so equality is safe to ask for. 0x7C00 reads as 2^16 =
    // 65536 and 0x7FFF as 65536 * (1 + 1023 / 1024) = 131008.
    for (const SCase& c : cases)
        EXPECT_EQ(ExposureHalfToFloat(c.half), c.value) << std::hex << c.half;
    // Rows are taken `pitch` bytes apart; alpha is not read.
    const uint16_t image[2][8] = {{0x3C00, 0x3C00, 0x3C00, 0x7C00, 0x3800, 0, 0, 0x7C00},
                                  {0x4000, 0, 0, 0, 0, 0, 0, 0}};
    // One texel wide and two rows high: 1 + 1 + 1 from the first row and 2 from the second, 16
    // bytes on. Reading an alpha of 0x7C00 would add 65536.
    EXPECT_EQ(SumExposureTexels(reinterpret_cast<const uint8_t*>(image), 16, 1, 2), 5.0f);
    // Two texels of the first row: 3 + 0.5.
    EXPECT_EQ(SumExposureTexels(reinterpret_cast<const uint8_t*>(image), 16, 2, 1), 3.5f);
}
