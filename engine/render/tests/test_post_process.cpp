// Post-processing on the headless device, in a local game on the shipped
// test map with the shipped shaders, fed known pictures where the scene
// pass would have drawn: the blur kernel's taps, tone mapping against its
// formula, bloom around a bright spot and nowhere else (with and without
// HDR), the camera blur along the camera's turn and not when still (also
// with HDR), the object blur of a moving rigid model, and all of it again
// after a device reset in the middle of the map.
#include "IModel.h"
#include "PerformanceMonitor.h"
#include "model.h"
#include "post_process.h"
#include "post_test_support.h"
#include "render_model.h"

#include <cmath>
#include <vector>

namespace
{
constexpr UINT kWidth = 256, kHeight = 192;

// The tone mapping of the shader file: x / (1 + x).
float ToneMapped(float x)
{
    return x / (1.0f + x);
}

// The value a half float keeps of v.
float AsHalf(float v)
{
    D3DXFLOAT16 half;
    D3DXFloat32To16Array(&half, &v, 1);
    float back = 0.0f;
    D3DXFloat16To32Array(&back, &half, 1);
    return back;
}

// The mean absolute difference of the red channel over a rectangle.
double MeanDifference(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, UINT x0, UINT y0,
                      UINT x1, UINT y1)
{
    double sum = 0.0;
    for (UINT y = y0; y < y1; ++y)
        for (UINT x = x0; x < x1; ++x)
            sum += std::abs(int(Channel(a[size_t(y) * kWidth + x], 16)) -
                            int(Channel(b[size_t(y) * kWidth + x], 16)));
    return sum / double((x1 - x0) * (y1 - y0));
}

uint32_t VerticalStripes(UINT x, UINT)
{
    return Grey((x / 4) % 2 ? 150 : 0);
}

uint32_t HorizontalStripes(UINT, UINT y)
{
    return Grey((y / 4) % 2 ? 150 : 0);
}

enum class ETurn
{
    None,
    Yaw,
    Pitch
};
} // namespace

class PostProcessing : public PostFixture
{
  protected:
    // The camera at the origin looking along +z; the previous frame's view
    // turned by 0.05 radians about the given axis.
    void LookWithTurn(ETurn turn)
    {
        const xVec3 eye(0, 0, 0), at(0, 0, 1), up(0, 1, 0);
        engine->SetCameraLookAt(&eye, &at, &up);
        D3DXMATRIX rotation;
        D3DXMatrixIdentity(&rotation);
        if (turn == ETurn::Yaw)
            D3DXMatrixRotationY(&rotation, 0.05f);
        if (turn == ETurn::Pitch)
            D3DXMatrixRotationX(&rotation, 0.05f);
        State().m_PrevView = State().m_View * rotation;
    }
};

TEST(BlurKernel, TapsAndStep)
{
    EXPECT_FLOAT_EQ(BlurKernelStep(1024), 0.5f / 170.0f);
    EXPECT_FLOAT_EQ(BlurKernelStep(1366), 0.5f / 227.0f);
    float offsets[kBlurTaps], weights[kBlurTaps];
    ComputeBlurKernel(1.0f, offsets, weights);
    // Offset in steps and normalised weight of each tap.
    const float taps[kBlurTaps][2] = {{0, 0.187035f},   {1, 0.235904f},  {-1, 0.199688f}, {3, 0.151257f},
                                      {-3, 0.102523f},  {5, 0.062184f},  {-5, 0.033750f}, {7, 0.016391f},
                                      {-7, 0.007124f},  {9, 0.002770f},  {-9, 0.000964f}, {11, 0.000300f},
                                      {-11, 0.000084f}, {13, 0.000021f}, {-13, 0.000005f}};
    float sum = 0.0f;
    for (int j = 0; j < kBlurTaps; ++j)
    {
        EXPECT_EQ(offsets[j], taps[j][0]) << j;
        EXPECT_NEAR(weights[j], taps[j][1], 1e-6f) << j;
        sum += weights[j];
    }
    EXPECT_NEAR(sum, 1.0f, 1e-6f);
}

// Regression: a back buffer narrower than 6 pixels divided by zero and
// gave an infinite tap spacing; it now takes the spacing of 6.
TEST(BlurKernel, NarrowBackBufferGivesAFiniteStep)
{
    for (int width : {0, 1, 5, 6})
    {
        EXPECT_EQ(BlurKernelStep(width), 0.5f) << width;
        float offsets[kBlurTaps], weights[kBlurTaps];
        ComputeBlurKernel(BlurKernelStep(width), offsets, weights);
        EXPECT_TRUE(std::isfinite(offsets[13])) << width;
    }
}

// A uniform HDR image of value v at exposure e: the bloom is the bright
// pass's max(e v - 1, 0) everywhere, and the screen shows
// x / (1 + x) of x = e v + bloom. Render mode 3 shows the bloom alone.
TEST_F(PostProcessing, ToneMappingFollowsItsFormula)
{
    Start(SRenderOptions{kWidth, kHeight, true});
    // The map load made the kernel for this width.
    EXPECT_FLOAT_EQ(State().m_BlurKernel[1].x, BlurKernelStep(int(kWidth)));
    EXPECT_NEAR(State().m_BlurKernel[1].y, 0.235904f, 1e-6f);
    struct SCase
    {
        float value, exposure;
        const wchar_t* mode;
    };
    const SCase cases[] = {{0.25f, 1.0f, L"render_mode 2"}, {0.5f, 2.0f, L"render_mode 2"},
                           {0.1f, 4.0f, L"render_mode 2"},  {3.0f, 1.0f, L"render_mode 2"},
                           {2.0f, 0.5f, L"render_mode 4"},  {3.0f, 1.0f, L"render_mode 3"},
                           {0.5f, 1.0f, L"render_mode 3"}};
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.value << " at " << c.exposure << ", " << c.mode);
        SetConsoleLine(c.mode);
        State().m_fExposure = c.exposure;
        PutHdrFrame([&](UINT, UINT) { return c.value; });
        // Elapsed 0: no text in render mode 4.
        const std::vector<uint32_t> frame = PostProcessed(0.0f);
        const float exposed = c.exposure * AsHalf(c.value);
        const float bloom = std::max(exposed - kHdrBrightThreshold, 0.0f);
        const float shown =
            std::wcscmp(c.mode, L"render_mode 3") == 0 ? std::min(bloom, 1.0f) : ToneMapped(exposed + bloom);
        for (UINT x : {kWidth / 2, kWidth / 3})
            EXPECT_NEAR(double(Channel(At(frame, x, kHeight / 2), 8)), 255.0 * shown, 2.0) << x;
    }
    SetConsoleLine(L"render_mode 0");
}

// With the frame's scope flag the HDR chain reports "HDR" holding its
// three steps in order; the LDR chain reports none.
TEST_F(PostProcessing, TimingScopesOfTheHdrChainOnly)
{
    for (const bool hdr : {true, false})
    {
        SCOPED_TRACE(hdr ? "HDR" : "LDR");
        Start(SRenderOptions{kWidth, kHeight, hdr});
        SetConsoleLine(L"render_mode 2");
        State().m_bPerformanceScopes = true;
        CPerformanceMonitor monitor;
        monitor.Start();
        engine->PostProcess(1.0f / 60.0f, &monitor);
        monitor.Stop();
        wchar_t text[CPerformanceMonitor::kContentChars];
        monitor.getContent(text, false);
        const std::wstring content = text;
        size_t at = 0;
        for (const wchar_t* scope : {L"HDR", L"Get 64bit Buffer", L"Bloom", L"Tone Mapping"})
        {
            const size_t next = content.find(scope, at);
            EXPECT_EQ(next != std::wstring::npos, hdr) << std::string(content.begin(), content.end());
            at = next == std::wstring::npos ? at : next;
        }
        TearDown();
    }
}

// A bright 8 x 8 spot on a dark frame: the pixels around it get brighter,
// the spot stays bright and a corner far away keeps the frame's value.
TEST_F(PostProcessing, BloomBrightensAroundABrightSpotOnly)
{
    for (const bool hdr : {false, true})
    {
        SCOPED_TRACE(hdr ? "HDR" : "LDR");
        Start(SRenderOptions{kWidth, kHeight, hdr});
        SetConsoleLine(L"render_mode 2");
        auto inSpot = [](UINT x, UINT y) { return x >= 124 && x < 132 && y >= 92 && y < 100; };
        auto ldrSpot = [&](UINT x, UINT y) { return Grey(inSpot(x, y) ? 255 : 64); };
        if (hdr)
            PutHdrFrame([&](UINT x, UINT y) { return inSpot(x, y) ? 16.0f : 0.25f; });
        else
            PutFrame(ldrSpot);
        const std::vector<uint32_t> frame = PostProcessed();
        if (!hdr)
        {
            // Without HDR render mode 3 is mode 2.
            SetConsoleLine(L"render_mode 3");
            PutFrame(ldrSpot);
            EXPECT_TRUE(PostProcessed() == frame);
            SetConsoleLine(L"render_mode 2");
        }
        const double dark = hdr ? 255.0 * ToneMapped(0.25f) : 64.0;
        auto green = [&](UINT x, UINT y) { return double(Channel(At(frame, x, y), 8)); };
        EXPECT_NEAR(green(10, 10), dark, 1.0);
        EXPECT_NEAR(green(kWidth - 10, kHeight - 10), dark, 1.0);
        EXPECT_GT(green(128, 96), hdr ? 240.0 : 254.0);
        const UINT around[][2] = {{136, 96}, {119, 96}, {128, 104}, {128, 87}};
        for (const auto& p : around)
            EXPECT_GT(green(p[0], p[1]), dark + 4.0) << p[0] << ", " << p[1];
        TearDown();
    }
}

// The camera blur smears along the way the view turned: a turn about y
// smears vertical stripes (across them) and leaves horizontal ones, a turn
// about x the reverse, and a still camera changes nothing.
TEST_F(PostProcessing, CameraBlurSmearsAlongTheTurnOnly)
{
    SRenderOptions options{kWidth, kHeight};
    options.blur = true;
    Start(options);
    SetConsoleLine(L"render_mode 2");
    struct SCase
    {
        ETurn turn;
        uint32_t (*picture)(UINT, UINT);
        bool smeared;
    };
    const SCase cases[] = {{ETurn::Yaw, VerticalStripes, true},     {ETurn::Yaw, HorizontalStripes, false},
                           {ETurn::Pitch, HorizontalStripes, true}, {ETurn::Pitch, VerticalStripes, false},
                           {ETurn::None, VerticalStripes, false},   {ETurn::None, HorizontalStripes, false}};
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "turn " << int(c.turn) << ", smeared " << c.smeared);
        LookWithTurn(c.turn);
        PutFrame(c.picture);
        const std::vector<uint32_t> before = ReadBackBuffer(device->device);
        const std::vector<uint32_t> after = PostProcessed();
        const double change = MeanDifference(before, after, 96, 72, 160, 120);
        if (c.smeared)
            EXPECT_GT(change, 40.0);
        else if (c.turn == ETurn::None)
            EXPECT_EQ(change, 0.0);
        else
            EXPECT_LT(change, 3.0);
    }
    // No time has passed: nothing to smear.
    LookWithTurn(ETurn::Yaw);
    PutFrame(VerticalStripes);
    const std::vector<uint32_t> before = ReadBackBuffer(device->device);
    EXPECT_EQ(MeanDifference(before, PostProcessed(0.0f), 96, 72, 160, 120), 0.0);
}

// Regression: with HDR the motion blur ran on the back buffer before the
// tone mapping, which held only the frame's clear and was then overwritten
// whole: the blur never showed. It now runs on the tone-mapped frame.
TEST_F(PostProcessing, MotionBlurShowsWithHdr)
{
    SRenderOptions options{kWidth, kHeight, true};
    options.blur = true;
    Start(options);
    SetConsoleLine(L"render_mode 2");
    auto stripes = [](UINT x, UINT) { return (x / 4) % 2 ? 0.5f : 0.0f; };
    LookWithTurn(ETurn::None);
    PutHdrFrame(stripes);
    const std::vector<uint32_t> still = PostProcessed();
    EXPECT_NEAR(double(Channel(At(still, 4, 96), 16)), 255.0 * ToneMapped(0.5f), 2.0);
    LookWithTurn(ETurn::Yaw);
    PutHdrFrame(stripes);
    EXPECT_GT(MeanDifference(still, PostProcessed(), 96, 72, 160, 120), 20.0);
}

// Regression: a sub-part without a bone palette (a rigid model) was drawn
// with whatever the palette registers held; it now takes its world matrix,
// as every other model draw does. A model that moved since the last frame
// is smeared within its outline, with its palette or without; one that did
// not move changes nothing.
TEST_F(PostProcessing, ObjectBlurSmearsAMovingModelWithOrWithoutPalette)
{
    SRenderOptions options{kWidth, kHeight};
    options.blur = true;
    Start(options);
    SetConsoleLine(L"render_mode 2");
    // The error model, a unit box standing on its origin, 2.5 units ahead.
    auto* model = static_cast<C_Model*>(engine->CreateModel("engine/tools/error", 1, nullptr, nullptr));
    ASSERT_NE(model, nullptr);
    ASSERT_NE(model->GetMesh(), nullptr);
    std::vector<int>& palette = model->GetMesh()->GetBodyGroup(0)->m_SubParts[0]->m_Palette;
    ASSERT_EQ(palette.size(), 1u);
    model->SetFlags(MODEL_LIT | MODEL_MOTION_BLUR);
    model->m_nVisible = 1;
    const xVec3 eye(0, 0.5f, -3), at(0, 0.5f, 0), up(0, 1, 0);
    engine->SetCameraLookAt(&eye, &at, &up);
    State().m_PrevView = State().m_View;
    model->m_Instance.m_World = xMat34::Identity();
    for (const bool rigid : {false, true})
        for (const bool moved : {false, true})
        {
            SCOPED_TRACE(testing::Message()
                         << (rigid ? "no palette, " : "palette, ") << (moved ? "moved" : "still"));
            if (rigid)
                palette.clear();
            model->m_PrevWorld = xMat34::Translation(xVec3(moved ? -0.3f : 0.0f, 0, 0));
            // What an earlier draw may have left in both palettes.
            const float zero[16 * 4] = {};
            device->device->SetVertexShaderConstantF(4, zero, 16);
            device->device->SetVertexShaderConstantF(90, zero, 16);
            PutFrame(VerticalStripes);
            ClearDepth();
            const std::vector<uint32_t> before = ReadBackBuffer(device->device);
            const std::vector<uint32_t> after = PostProcessed();
            // Inside the box's outline, and the frame's top rows outside it.
            const double inside = MeanDifference(before, after, 116, 84, 140, 108);
            if (moved)
                EXPECT_GT(inside, 40.0);
            else
                EXPECT_EQ(inside, 0.0);
            EXPECT_EQ(MeanDifference(before, after, 0, 0, kWidth, 12), 0.0);
        }
    model->Release();
}

// A loss and reset in the middle of the map: the targets are made again and
// the same picture post-processes (blur, HDR bloom, tone mapping, text) to
// the same frame.
TEST_F(PostProcessing, DeviceResetMidMapKeepsItWorking)
{
    SRenderOptions options{kWidth, kHeight, true};
    options.blur = true;
    Start(options);
    SetConsoleLine(L"render_mode 4");
    LookWithTurn(ETurn::Yaw);
    auto picture = [](UINT x, UINT y)
    { return x > 100 && x < 140 && y > 60 && y < 90 ? 6.0f : 0.02f * (x % 32); };
    PutHdrFrame(picture);
    const std::vector<uint32_t> first = PostProcessed();
    ResetDevice();
    ASSERT_NE(Targets().m_pHDRFullScreenSurfFSAA, nullptr);
    ASSERT_NE(State().m_pGlyphTexture, nullptr);
    PutHdrFrame(picture);
    const std::vector<uint32_t> second = PostProcessed();
    EXPECT_EQ(first, second);
    int lit = 0;
    for (uint32_t p : second)
        lit += Channel(p, 16) > 128 ? 1 : 0;
    EXPECT_GT(lit, 100);
    SetConsoleLine(L"render_mode 0");
}
