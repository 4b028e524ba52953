// A wheel's skid marks with the engine's real strips (a headless device):
// each mark's strip holds its vertices, strips come and go with the marks
// over several expiries, the newest always the one being extended, and
// none is left behind.
#include "game_test_support.h"
#include "vehicle_car.h"

#include "checked_device.h"
#include "static_geometry.h"

#include <memory>

using namespace gametest;

namespace
{
// The engine's 56-byte strip vertex, as far as these tests read it.
struct StripVertex
{
    xVec3 position, normal, tangent, binormal;
    float u, v;
};
static_assert(sizeof(StripVertex) == 56);

struct SkidMarks : GameFixture
{
    IDirect3DDevice9* MakeDevice() override
    {
        device = std::make_unique<CCheckedDevice>(64, 48);
        return device->device;
    }
    void TearDown() override
    {
        GameFixture::TearDown();
        device.reset();
    }

    // The engine's strips are the marks' geometry, each once, in the order
    // of the marks; every strip draws the vertices its mark laid (a new
    // strip none until its first segment) and holds its last two.
    void ExpectStripsMatch(const WheelVisual& marks)
    {
        const CRenderState& r = engine->GetRenderState();
        ASSERT_EQ(r.m_Strips.size(), size_t(marks.stripCount));
        EXPECT_EQ(marks.currentStrip, marks.stripCount - 1);
        for (int i = 0; i < marks.stripCount; ++i)
        {
            SCOPED_TRACE(i);
            const SkidStrip& mark = *marks.strips[i];
            auto* strip = dynamic_cast<C_StaticGeometryStrip*>(mark.geometry);
            ASSERT_NE(strip, nullptr);
            EXPECT_EQ(r.m_Strips[size_t(i)], strip);
            EXPECT_EQ(strip->GetVertexCount(), mark.vertexCount == 2 ? 0 : mark.vertexCount);
            EXPECT_TRUE(strip->IsInTransparentList()) << "the skid and track materials are transparent";
            void* data = nullptr;
            ASSERT_EQ(strip->GetBuffer()->Lock(0, 0, &data, D3DLOCK_READONLY), D3D_OK);
            const auto* vertices = static_cast<const StripVertex*>(data);
            for (int k = 0; k < 2; ++k)
            {
                const StripVertex& v = vertices[mark.vertexCount - 2 + k];
                EXPECT_EQ(v.position, mark.last[k].position) << k;
                EXPECT_EQ(v.u, mark.last[k].u) << k;
            }
            strip->GetBuffer()->Unlock();
        }
    }

    std::unique_ptr<CCheckedDevice> device;
};
} // namespace

TEST_F(SkidMarks, StripsFollowTheMarksOverSeveralExpiries)
{
    Start("");
    const int asphalt = FindSurfacePropIndex("asphalt"), dirt = FindSurfacePropIndex("dirt");
    const xVec3 up(0, 1, 0);
    WheelVisual marks{};
    marks.Initialize();
    float z = 0;
    // Runs of frames of 0.06 s, the wheel moving 0.1 a frame.
    const auto run = [&](int frames, int surface, bool sliding)
    {
        for (int i = 0; i < frames; ++i)
        {
            z += 0.1f;
            marks.UpdateSkidMarks(0.06f, xVec3(0, 0, z), up, surface, sliding);
        }
    };
    struct Step
    {
        float wait; // seconds passing in one frame before the run
        int surface;
        bool sliding;
        int frames;
        int strips; // afterwards
    } steps[] = {
        {0.0f, asphalt, true, 20, 1}, // a slide on asphalt
        {0.0f, dirt, false, 20, 2},   // rolling on dirt leaves its track
        {60.0f, dirt, true, 10, 3},   // a minute on, a slide on dirt
        {45.0f, dirt, true, 10, 1},   // the first two are over 100 s old
        {0.0f, asphalt, true, 5, 2},  // back on asphalt
        {101.0f, dirt, false, 5, 1},  // both gone; a new track
    };
    for (const Step& s : steps)
    {
        SCOPED_TRACE(testing::Message() << "wait " << s.wait << " then " << s.frames << " frames");
        if (s.wait > 0.0f)
            marks.UpdateSkidMarks(s.wait, xVec3(0, 0, z), up, s.surface, s.sliding);
        run(s.frames, s.surface, s.sliding);
        EXPECT_EQ(marks.stripCount, s.strips);
        ExpectStripsMatch(marks);
        // The newest strip is the one that grows.
        const int before = marks.strips[marks.currentStrip]->vertexCount;
        run(1, s.surface, s.sliding);
        EXPECT_EQ(marks.strips[marks.currentStrip]->vertexCount, before + 2);
        ExpectStripsMatch(marks);
    }
    marks.Release();
    EXPECT_EQ(marks.stripCount, 0);
    EXPECT_TRUE(engine->GetRenderState().m_Strips.empty());
}

TEST_F(SkidMarks, OldestStripGivesWayToTheHundredAndFirst)
{
    Start("");
    const int asphalt = FindSurfacePropIndex("asphalt"), dirt = FindSurfacePropIndex("dirt");
    const xVec3 up(0, 1, 0);
    WheelVisual marks{};
    marks.Initialize();
    // A new strip on every change of surface: past 100 the oldest goes,
    // and the second becomes the oldest.
    const SkidStrip* second = nullptr;
    for (int i = 0; i <= WheelVisual::MaxStrips; ++i)
    {
        marks.UpdateSkidMarks(0.06f, xVec3(1, 0, 0.1f * float(i)), up, i % 2 ? asphalt : dirt, true);
        if (i == 1)
            second = marks.strips[1];
    }
    EXPECT_EQ(marks.stripCount, WheelVisual::MaxStrips);
    EXPECT_EQ(marks.strips[0], second);
    ExpectStripsMatch(marks);
    const auto& strips = engine->GetRenderState().m_Strips;
    marks.Release();
    EXPECT_TRUE(strips.empty());
}
