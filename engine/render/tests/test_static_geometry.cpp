// Static geometry strips and line lists on a headless device, in a local
// game on a scratch game root (the shipped data with the test's own
// materials and map): where strips are drawn and in which order among the
// other transparent objects, their materials and the transparent list,
// their vertices (bounds, tangent frames, centre), the scene pass's strip
// and line steps on their own and in the full frame, device loss, and the
// map's load and unload.
#include "Material.h"
#include "MaterialLoadList.h"
#include "model.h"
#include "scene_test_files.h"
#include "scratch_root.h"
#include "static_geometry.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

namespace
{
constexpr UINT kWidth = 64, kHeight = 48;
constexpr float kStep = 1.0f / 60.0f;

// A 4 x 4 uncompressed 32-bit TGA of one colour.
std::string Tga(uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    std::string image(18, '\0');
    image[2] = 2;     // true colour
    image[12] = 4;    // width
    image[14] = 4;    // height
    image[16] = 32;   // bits a pixel
    image[17] = 0x28; // top-left origin, 8 alpha bits
    for (int i = 0; i < 16; ++i)
        image += std::string{char(b), char(g), char(r), char(a)};
    return image;
}

// A box model of half size 0.5 around its origin with one material.
std::string BoxModel(const char* material)
{
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(WriteMdl(ChainModel(1, material), bytes, error)) << error;
    return std::string(bytes.begin(), bytes.end());
}

// The materials: flat colours drawn with the simple shaders, opaque or in
// the transparent phase; one that reads tangent frames; one animated.
std::map<std::string, std::string> TestFiles()
{
    const std::string simple = "shader\t44\t1\t44\ntwosided\ttrue\n";
    const std::string clear = simple + "transparent\ttrue\nblend\talpha\n";
    return {
        {"test/red.tga", Tga(255, 0, 0, 255)},
        {"test/green.tga", Tga(0, 255, 0, 255)},
        {"test/half_red.tga", Tga(255, 0, 0, 128)},
        {"test/half_blue.tga", Tga(0, 0, 255, 128)},
        {"test/blue.tga", Tga(0, 0, 255, 255)},
        {"test/red.m", "texture\t0\t\"test/red.tga\"\n" + clear},
        {"test/green.m", "texture\t0\t\"test/green.tga\"\n" + simple},
        {"test/half_red.m", "texture\t0\t\"test/half_red.tga\"\n" + clear},
        {"test/half_blue.m", "texture\t0\t\"test/half_blue.tga\"\n" + clear},
        // One sided: a box shows its front faces only.
        {"test/box_blue.m", "texture\t0\t\"test/half_blue.tga\"\nshader\t44\t1\t44\ntransparent\ttrue\n"},
        {"test/bumpy.m", "texture\t0\t\"test/green.tga\"\ntangents\ttrue\n" + simple},
        {"test/blinking.m", "frame\t0\t\"test/red.tga\"\nframe\t0\t\"test/blue.tga\"\nfps\t1\n" + clear},
        {"test/box.mdl", BoxModel("test/box_blue")},
        // A light named "view" gives the view: no camera of the game's.
        {"maps/strips.mapa", "entity\n{\n\tlight\n\tkeyvalues\tname\tview\n}\n"},
        {"maps/beam.mapa",
         "entity\n{\n\tlight\n\tkeyvalues\tname\tview\n}\n"
         "entity\n{\n\tinfo_target\n\tkeyvalues\tname\ta\n\tkeyvalues\torigin\t\"-1 0 0\"\n}\n"
         "entity\n{\n\tinfo_target\n\tkeyvalues\tname\tb\n\tkeyvalues\torigin\t\"1 0 0\"\n}\n"
         "entity\n{\n\tenv_beam\n\tkeyvalues\tname\tbeam\n\tkeyvalues\tLightningStart\ta\n"
         "\tkeyvalues\tLightningEnd\tb\n\tkeyvalues\ttexture\ttest/red\n}\n"},
    };
}

// What a test does in the middle of the map load, when the materials are
// still deferred (the progress "Loading textures").
std::function<void()>& DuringLoad()
{
    static std::function<void()> action;
    return action;
}

void OnProgress(float, const char* text)
{
    if (std::strcmp(text, "Loading textures") == 0 && DuringLoad())
        DuringLoad()();
}

int Channel(uint32_t c, int shift)
{
    return int((c >> shift) & 0xFF);
}

// A quad in the plane z, 2 x 2 around (x, y), facing -z, in strip order.
std::vector<StaticGeometryVertex> Quad(float x, float y, float z)
{
    const xVec3 n(0, 0, -1);
    return {StaticGeometryVertex::Make({x - 1, y + 1, z}, n, 0, 0),
            StaticGeometryVertex::Make({x + 1, y + 1, z}, n, 1, 0),
            StaticGeometryVertex::Make({x - 1, y - 1, z}, n, 0, 1),
            StaticGeometryVertex::Make({x + 1, y - 1, z}, n, 1, 1)};
}

class StaticGeometry : public RenderFixture
{
  protected:
    void SetUp() override { Start("maps/strips.mapa"); }
    void TearDown() override
    {
        RenderFixture::TearDown();
        DuringLoad() = nullptr;
    }
    void Start(const char* map)
    {
        const char* shipped = std::getenv("ENGINE_TEST_GAME_ROOT");
        ASSERT_NE(shipped, nullptr);
        const std::filesystem::path root = std::filesystem::current_path() / "strip_root";
        std::filesystem::remove_all(root);
        LayOutGameRoot(root, shipped, TestFiles());
        SetGameRootA(root.c_str());
        SRenderOptions options{kWidth, kHeight};
        options.progress = OnProgress;
        MakeEngine(options);
        engine->StartRenderer();
        engine->StartLocalGame(map);
        ASSERT_EQ(engine->GetState(), EngineState::Running);
        Look(xVec3(0, 0, -5), xVec3(0, 0, 0));
    }
    void Look(const xVec3& eye, const xVec3& at)
    {
        const xVec3 up(0, 1, 0);
        engine->SetCameraLookAt(&eye, &at, &up);
    }
    C_StaticGeometryStrip* Strip(const char* material, const std::vector<StaticGeometryVertex>& vertices,
                                 int room = 4)
    {
        auto* strip = static_cast<C_StaticGeometryStrip*>(engine->CreateStaticGeometryStrip(room, nullptr));
        EXPECT_NE(strip, nullptr);
        if (!strip)
            return nullptr;
        strip->SetMaterial(material);
        strip->SetVertices(vertices.data(), 0, int(vertices.size()));
        return strip;
    }
    void Frames(int count)
    {
        for (int i = 0; i < count; ++i)
        {
            engine->Think(kStep, nullptr);
            engine->RenderFrame(kStep, nullptr);
        }
    }
    uint32_t PixelAt(const xVec3& point)
    {
        const std::vector<uint32_t> pixels = ReadBackBuffer(device->device);
        int x = -1, y = -1;
        EXPECT_TRUE(engine->WorldToScreen(&point, &x, &y));
        EXPECT_TRUE(x >= 0 && x < int(kWidth) && y >= 0 && y < int(kHeight)) << x << " " << y;
        if (pixels.size() != size_t(kWidth) * kHeight)
            return 0xDEADBEEF;
        return pixels[size_t(std::clamp(y, 0, int(kHeight) - 1)) * kWidth +
                      size_t(std::clamp(x, 0, int(kWidth) - 1))];
    }
    int Listed(ITransparent* object) const
    {
        const auto& list = engine->GetRenderState().m_Transparent;
        return int(std::count(list.begin(), list.end(), object));
    }
    // The buffer's vertices of a strip (56 bytes) or line list (12 bytes).
    template <typename Vertex> std::vector<Vertex> Contents(const CStaticGeometry& geometry)
    {
        void* data = nullptr;
        const UINT bytes = UINT(geometry.GetCapacity()) * sizeof(Vertex);
        EXPECT_EQ(geometry.GetBuffer()->Lock(0, bytes, &data, D3DLOCK_READONLY), D3D_OK);
        std::vector<Vertex> out(static_cast<Vertex*>(data),
                                static_cast<Vertex*>(data) + geometry.GetCapacity());
        geometry.GetBuffer()->Unlock();
        return out;
    }
    // Whether a pixel within one of the point's on the screen is mostly
    // red (shift 16), green (8) or blue (0): a line is one pixel wide.
    bool PrimaryNear(const std::vector<uint32_t>& pixels, const xVec3& point, int shift)
    {
        int x = 0, y = 0;
        EXPECT_TRUE(engine->WorldToScreen(&point, &x, &y));
        if (pixels.size() != size_t(kWidth) * kHeight)
            return false;
        bool found = false;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
            {
                const int px = std::clamp(x + dx, 0, int(kWidth) - 1),
                          py = std::clamp(y + dy, 0, int(kHeight) - 1);
                const uint32_t p = pixels[size_t(py) * kWidth + size_t(px)];
                bool others = true;
                for (int other : {0, 8, 16})
                    others = others && (other == shift || Channel(p, other) < 40);
                found = found || (Channel(p, shift) > 200 && others);
            }
        return found;
    }
    CMaterialLoadList* Materials() { return engine->GetMaterialLoadList(); }
};
} // namespace

TEST_F(StaticGeometry, TransparentStripIsDrawnWhereItsVerticesAre)
{
    C_StaticGeometryStrip* strip = Strip("test/red", Quad(0, 0, 0));
    ASSERT_NE(strip, nullptr);
    strip->SetFlags(STATIC_GEOMETRY_DRAWN);
    EXPECT_EQ(Listed(strip), 1);
    Frames(1);
    const uint32_t centre = PixelAt(xVec3(0, 0, 0));
    EXPECT_GT(Channel(centre, 16), 200) << std::hex << centre;
    EXPECT_LT(Channel(centre, 8), 40) << std::hex << centre;
    EXPECT_EQ(PixelAt(xVec3(3, 2, 0)) & 0xFFFFFF, 0u) << "outside the quad nothing is drawn";
    const CRenderState& r = engine->GetRenderState();
    const int triangles = r.m_nTriangles, vertices = r.m_nVertices;

    // Moved by its vertices, it is drawn at its new place.
    const std::vector<StaticGeometryVertex> moved = Quad(2, 0, 0);
    strip->SetVertices(moved.data(), 0, 4);
    Frames(1);
    EXPECT_GT(Channel(PixelAt(xVec3(2.5f, 0, 0)), 16), 200);
    EXPECT_EQ(PixelAt(xVec3(-0.5f, 0, 0)) & 0xFFFFFF, 0u);

    // Without flag 0x1, or with fewer than three vertices, nothing.
    for (const auto& [flags, count] : {std::pair{0, 4}, std::pair{int(STATIC_GEOMETRY_DRAWN), 2}})
    {
        strip->SetFlags(flags);
        strip->SetVertexCount(count);
        Frames(1);
        EXPECT_EQ(PixelAt(xVec3(2, 0, 0)) & 0xFFFFFF, 0u) << flags << " " << count;
        // Four vertices drew two triangles and four vertices on the frame's
        // counters; now nothing is counted.
        EXPECT_EQ(triangles - r.m_nTriangles, 2);
        EXPECT_EQ(vertices - r.m_nVertices, 4);
    }
    strip->Release();
    EXPECT_EQ(Listed(strip), 0);
    EXPECT_TRUE(engine->GetRenderState().m_Strips.empty());
}

// Regression: strips came with their flags unset, and the game's strips
// (skid marks, beams) never set them: whether they were drawn was chance.
// A strip is drawn until its creator says otherwise.
TEST_F(StaticGeometry, RegressionStripMadeWithoutFlagsIsDrawn)
{
    C_StaticGeometryStrip* strip = Strip("test/red", Quad(0, 0, 0));
    ASSERT_NE(strip, nullptr);
    EXPECT_EQ(strip->GetFlags(), STATIC_GEOMETRY_DRAWN);
    EXPECT_FALSE(strip->IsPickable());
    Frames(1);
    EXPECT_GT(Channel(PixelAt(xVec3(0, 0, 0)), 16), 200);
    strip->Release();
}

// A strip sorts as if 10 units farther than its centre: a transparent box
// 12 units behind it is still drawn first, one 5 units behind it after it.
TEST_F(StaticGeometry, StripsSortFarToNearAmongOtherTransparentObjects)
{
    C_StaticGeometryStrip* strip = Strip("test/half_red", Quad(0, 0, 0));
    auto* box = static_cast<C_Model*>(engine->CreateModel("test/box", 1, nullptr, nullptr));
    ASSERT_TRUE(strip && box);
    ASSERT_TRUE(box->m_bInTransparentList);
    struct Case
    {
        float boxZ;
        bool stripFirst;
    } cases[] = {{12.0f, false}, {5.0f, true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.boxZ);
        const xMat34 place = xMat34::Translation(xVec3(0, 0, c.boxZ));
        box->SetTransform(&place);
        Frames(1);
        const CRenderState& r = engine->GetRenderState();
        ASSERT_EQ(r.m_nVisibleTransparent, 2);
        EXPECT_EQ(r.m_VisibleTransparent[0] == static_cast<ITransparent*>(strip), c.stripFirst);
        EXPECT_FLOAT_EQ(strip->GetDistance(), 15.0f);
        // Half-covering colours: the one drawn last weighs twice the other.
        const uint32_t pixel = PixelAt(xVec3(0, 0, 0));
        const int red = Channel(pixel, 16), blue = Channel(pixel, 0);
        EXPECT_GT(c.stripFirst ? blue : red, (c.stripFirst ? red : blue) + 30) << std::hex << pixel;
    }
    box->Release();
    strip->Release();
}

TEST_F(StaticGeometry, MaterialChangesMoveTheStripInAndOutOfTheTransparentList)
{
    const std::vector<StaticGeometryVertex> quad = Quad(0, 0, 0);
    C_StaticGeometryStrip* strip = Strip("test/green", quad);
    ASSERT_NE(strip, nullptr);
    const std::vector<ITransparent*> before = engine->GetRenderState().m_Transparent;
    EXPECT_EQ(Listed(strip), 0);
    for (const char* material : {"test/red", "test/half_red", "test/green", "test/red"})
    {
        strip->SetMaterial(material);
        const bool transparent = std::strcmp(material, "test/green") != 0;
        EXPECT_EQ(Listed(strip), transparent ? 1 : 0) << material;
        EXPECT_EQ(strip->IsInTransparentList(), transparent);
    }
    strip->SetMaterial("test/green");
    std::vector<ITransparent*> after = engine->GetRenderState().m_Transparent;
    std::vector<ITransparent*> sortedBefore = before;
    std::sort(sortedBefore.begin(), sortedBefore.end());
    std::sort(after.begin(), after.end());
    EXPECT_EQ(after, sortedBefore);
    // Released while transparent, it leaves the list.
    strip->SetMaterial("test/half_red");
    strip->Release();
    EXPECT_EQ(engine->GetRenderState().m_Transparent.size(), before.size());
}

// Regression: a new material took the old one's place without letting it
// go, so that every material a strip ever had stayed loaded.
TEST_F(StaticGeometry, RegressionChangingAStripsMaterialLetsTheOldOneGo)
{
    const int loaded = Materials()->MaterialCount();
    C_StaticGeometryStrip* strip = Strip("test/red", Quad(0, 0, 0));
    ASSERT_NE(strip, nullptr);
    strip->SetMaterial("test/green");
    strip->SetMaterial("test/half_red");
    EXPECT_EQ(Materials()->MaterialCount(), loaded + 1);
    // The same material again keeps it loaded.
    IMaterialManager* material = strip->GetMaterial();
    strip->SetMaterial("test/half_red");
    EXPECT_EQ(strip->GetMaterial(), material);
    EXPECT_EQ(Materials()->MaterialCount(), loaded + 1);
    strip->Release();
    EXPECT_EQ(Materials()->MaterialCount(), loaded);
}

// Regression: a strip given a material while the map loads (the material
// list only queues then) and released before the load's materials were
// loaded left its request queued, and the load wrote the material into
// the freed strip; a strip given two materials then kept a reference to
// both. Strips that got a transparent material during the load are listed
// once it loaded.
TEST_F(StaticGeometry, RegressionStripReleasedWhileTheMapLoadsWithdrawsItsRequest)
{
    RenderFixture::TearDown();
    C_StaticGeometryStrip* kept = nullptr;
    DuringLoad() = [this, &kept]
    {
        ASSERT_TRUE(Materials()->IsDeferred());
        IStaticGeometry* gone = engine->CreateStaticGeometryStrip(4, nullptr);
        ASSERT_NE(gone, nullptr);
        gone->SetMaterial("test/green");
        gone->Release();
        kept = static_cast<C_StaticGeometryStrip*>(engine->CreateStaticGeometryStrip(4, nullptr));
        ASSERT_NE(kept, nullptr);
        kept->SetMaterial("test/green");
        kept->SetMaterial("test/half_red");
        EXPECT_EQ(kept->GetMaterial(), nullptr);
    };
    Start("maps/strips.mapa");
    ASSERT_NE(kept, nullptr);
    ASSERT_NE(kept->GetMaterial(), nullptr);
    EXPECT_TRUE(kept->GetMaterial()->IsTransparent());
    EXPECT_EQ(Listed(kept), 1);
    const std::vector<StaticGeometryVertex> quad = Quad(0, 0, 0);
    kept->SetVertices(quad.data(), 0, 4);
    Frames(1);
    EXPECT_GT(Channel(PixelAt(xVec3(0, 0, 0)), 16), 100);
    // Only the map's noise material is left once the strip goes: nothing
    // loaded "test/green", and "test/half_red" had one reference.
    kept->Release();
    EXPECT_EQ(Materials()->MaterialCount(), 1);
}

// Regression: the vertex count and the vertex writes were taken as given,
// so that a count or a write beyond the room given at creation drew or
// wrote past the vertex buffer. Both are cut to the room.
TEST_F(StaticGeometry, RegressionVertexCountsAndWritesStayWithinTheRoom)
{
    auto* strip = static_cast<C_StaticGeometryStrip*>(engine->CreateStaticGeometryStrip(6, nullptr));
    auto* lines = static_cast<C_StaticLineList*>(engine->CreateStaticLineList(6, nullptr));
    ASSERT_TRUE(strip && lines);
    for (CStaticGeometry* geometry :
         {static_cast<CStaticGeometry*>(strip), static_cast<CStaticGeometry*>(lines)})
    {
        EXPECT_EQ(geometry->GetVertexCount(), 6) << "the room is drawn after creation";
        for (const auto& [given, drawn] :
             {std::pair{3, 3}, std::pair{7, 6}, std::pair{-1, 0}, std::pair{6, 6}})
        {
            geometry->SetVertexCount(given);
            EXPECT_EQ(geometry->GetVertexCount(), drawn) << given;
        }
    }
    // Source vertices numbered by their x; a write lands only within 0-5.
    std::vector<StaticGeometryVertex> source;
    for (int i = 0; i < 10; ++i)
        source.push_back(StaticGeometryVertex::Make({float(i + 1), 0, 0}, {0, 1, 0}, 0, 0));
    struct Case
    {
        int first, count;
        std::vector<float> expected; // x of buffer vertices 0-5 afterwards (0: unwritten)
    } cases[] = {
        {4, 4, {0, 0, 0, 0, 1, 2}},  // the end is cut
        {-2, 4, {3, 4, 0, 0, 1, 2}}, // the vertices before the buffer are skipped
        {6, 2, {3, 4, 0, 0, 1, 2}},  // wholly beyond: nothing
        {-9, 3, {3, 4, 0, 0, 1, 2}}, // wholly before: nothing
        {1, -3, {3, 4, 0, 0, 1, 2}}, // a negative count: nothing
        {0, 10, {1, 2, 3, 4, 5, 6}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.first << " " << c.count);
        strip->SetVertices(source.data(), c.first, c.count);
        lines->SetVertices(source.data(), c.first, c.count);
        const std::vector<BASEVERTEX> stripped = Contents<BASEVERTEX>(*strip);
        const std::vector<SIMPLEVERTEX> lined = Contents<SIMPLEVERTEX>(*lines);
        for (int i = 0; i < 6; ++i)
        {
            EXPECT_FLOAT_EQ(stripped[size_t(i)].x, c.expected[size_t(i)]) << i;
            EXPECT_FLOAT_EQ(lined[size_t(i)].x, c.expected[size_t(i)]) << i;
        }
    }
    strip->SetVertices(nullptr, 0, 2);
    strip->Release();
    lines->Release();
    // No room at all, or more than a buffer can hold, makes nothing.
    for (int room : {0, -4, 0x7FFFFFFF})
    {
        EXPECT_EQ(engine->CreateStaticGeometryStrip(room, nullptr), nullptr) << room;
        EXPECT_EQ(engine->CreateStaticLineList(room, nullptr), nullptr) << room;
    }
}

TEST_F(StaticGeometry, StripStoresBrushVerticesAndTheirCentre)
{
    C_StaticGeometryStrip* strip = Strip("test/green", Quad(1, 2, 3), 8);
    ASSERT_NE(strip, nullptr);
    strip->SetVertexCount(4);
    const std::vector<StaticGeometryVertex> quad = Quad(1, 2, 3);
    strip->SetVertices(quad.data(), 0, 4);
    const std::vector<BASEVERTEX> stored = Contents<BASEVERTEX>(*strip);
    for (size_t i = 0; i < quad.size(); ++i)
    {
        const BASEVERTEX& v = stored[i];
        EXPECT_EQ(xVec3(v.x, v.y, v.z), quad[i].position);
        EXPECT_EQ(xVec3(v.nx, v.ny, v.nz), quad[i].normal);
        EXPECT_EQ(v.u, quad[i].u);
        EXPECT_EQ(v.v, quad[i].v);
        // A material without tangent frames: none are computed.
        EXPECT_EQ(xVec3(v.tx, v.ty, v.tz), xVec3(0, 0, 0));
    }
    xVec3 centre;
    strip->GetPosition(&centre);
    EXPECT_EQ(centre, xVec3(1, 2, 3));
    strip->Release();
}

// Regression: the triangles of a strip were taken in vertex order, so
// every second one was wound the other way and its tangent direction
// cancelled its neighbour's: a flat quad got no tangents at its two middle
// vertices. Odd triangles are taken as the device draws them.
TEST_F(StaticGeometry, RegressionOddStripTrianglesKeepTheirTangentDirection)
{
    C_StaticGeometryStrip* strip = Strip("test/bumpy", Quad(0, 0, 0), 6);
    ASSERT_NE(strip, nullptr);
    ASSERT_TRUE(strip->GetMaterial() && strip->GetMaterial()->NeedsTangents());
    const std::vector<StaticGeometryVertex> quad = Quad(0, 0, 0);
    // First written from 0 on, then the last two again on their own.
    for (const auto& [first, count] : {std::pair{0, 4}, std::pair{2, 2}})
    {
        strip->SetVertexCount(4);
        strip->SetVertices(quad.data() + first, first, count);
        const std::vector<BASEVERTEX> stored = Contents<BASEVERTEX>(*strip);
        for (int i = 0; i < 4; ++i)
        {
            const BASEVERTEX& v = stored[size_t(i)];
            // u runs along +x; with the normal -z the binormal is +y.
            EXPECT_NEAR(v.tx, 1.0f, 1e-5f) << first << " " << i;
            EXPECT_NEAR(v.ty, 0.0f, 1e-5f);
            EXPECT_NEAR(v.by, 1.0f, 1e-5f) << first << " " << i;
        }
    }
    strip->Release();
}

// A write at the end of a strip recomputes the frames of the triangles
// that hold its vertices, reading the two vertices before it: the written
// vertices get the frames a write of the whole strip gives them, and the
// ones before keep theirs. The strip is curved and unevenly mapped, so
// that every triangle has its own direction.
TEST_F(StaticGeometry, RewritingTheEndOfAStripGivesTheFramesOfAWholeWrite)
{
    constexpr int kVertices = 10;
    auto* strip = static_cast<C_StaticGeometryStrip*>(engine->CreateStaticGeometryStrip(kVertices, nullptr));
    ASSERT_NE(strip, nullptr);
    strip->SetMaterial("test/bumpy");
    ASSERT_TRUE(strip->GetMaterial() && strip->GetMaterial()->NeedsTangents());
    std::vector<StaticGeometryVertex> curve;
    for (int i = 0; i < kVertices; ++i)
    {
        const float column = float(i / 2), top = float(i % 2);
        const xVec3 normal = xVec3(0.2f * column, 0.1f * top, -1.0f).normalized();
        curve.push_back(StaticGeometryVertex::Make({column, top + 0.1f * column, 0.3f * column * column},
                                                   normal, 0.2f * column + 0.05f * column * column,
                                                   top * (1 + 0.1f * column)));
    }
    strip->SetVertices(curve.data(), 0, kVertices);
    const std::vector<BASEVERTEX> whole = Contents<BASEVERTEX>(*strip);
    for (int first : {7, 5, 3})
    {
        SCOPED_TRACE(first);
        // Written in two parts, the vertices just before first lack the
        // later triangles' share: that they keep those frames shows that
        // they are not recomputed.
        strip->SetVertices(curve.data(), 0, first);
        strip->SetVertices(curve.data() + first, first, kVertices - first);
        const std::vector<BASEVERTEX> before = Contents<BASEVERTEX>(*strip);
        strip->SetVertices(curve.data() + first, first, kVertices - first);
        const std::vector<BASEVERTEX> after = Contents<BASEVERTEX>(*strip);
        for (int i = 0; i < kVertices; ++i)
        {
            const BASEVERTEX& expected = i < first ? before[size_t(i)] : whole[size_t(i)];
            const BASEVERTEX& got = after[size_t(i)];
            EXPECT_NEAR(got.tx, expected.tx, 1e-5f) << i;
            EXPECT_NEAR(got.ty, expected.ty, 1e-5f) << i;
            EXPECT_NEAR(got.tz, expected.tz, 1e-5f) << i;
            EXPECT_NEAR(got.bx, expected.bx, 1e-5f) << i;
            EXPECT_NEAR(got.by, expected.by, 1e-5f) << i;
            EXPECT_NEAR(got.bz, expected.bz, 1e-5f) << i;
        }
    }
    strip->Release();
}

// Regression: the centre was the mean of the drawn vertices with no test
// for none, as a skid mark's first write has it (drawn count 0): it became
// not a number. It keeps its last value instead.
TEST_F(StaticGeometry, RegressionCentreOfAStripWithoutDrawnVerticesStaysFinite)
{
    auto* strip = static_cast<C_StaticGeometryStrip*>(engine->CreateStaticGeometryStrip(8, nullptr));
    ASSERT_NE(strip, nullptr);
    strip->SetVertexCount(0);
    strip->SetMaterial("test/half_red");
    const std::vector<StaticGeometryVertex> quad = Quad(4, 0, 0);
    strip->SetVertices(quad.data(), 0, 2);
    xVec3 centre;
    strip->GetPosition(&centre);
    EXPECT_EQ(centre, xVec3(0, 0, 0));
    Frames(1);
    EXPECT_TRUE(std::isfinite(strip->GetDistance()));
    strip->SetVertexCount(4);
    strip->SetVertices(quad.data() + 2, 2, 2);
    strip->GetPosition(&centre);
    EXPECT_EQ(centre, xVec3(4, 0, 0));
    strip->Release();
}

// The centre follows the drawn vertices through writes inside and beyond
// the drawn count and counts that grow and shrink (a skid mark's life):
// after every write it is the mean of the buffer's first drawn positions.
TEST_F(StaticGeometry, CentreIsTheMeanOfTheDrawnVerticesAfterEveryWrite)
{
    auto* strip = static_cast<C_StaticGeometryStrip*>(engine->CreateStaticGeometryStrip(12, nullptr));
    auto* lines = static_cast<C_StaticLineList*>(engine->CreateStaticLineList(12, nullptr));
    ASSERT_TRUE(strip && lines);
    std::vector<StaticGeometryVertex> source;
    for (int i = 0; i < 12; ++i)
        source.push_back(StaticGeometryVertex::Make({float(i * i) - 7.5f, 3.0f * float(i), -float(i) / 3.0f},
                                                    {0, 1, 0}, 0, 0));
    struct Step
    {
        int drawn, first, count;
    } steps[] = {
        {0, 0, 2},   {2, 2, 2}, {4, 4, 2},   {8, 0, 3}, // growing, then rewriting the start
        {3, 6, 4},                                      // shrunk, written beyond the drawn ones
        {12, 10, 2}, {5, 1, 1}, {12, 0, 12}, {1, 0, 1},
    };
    for (const Step& step : steps)
    {
        SCOPED_TRACE(testing::Message() << step.drawn << " " << step.first << " " << step.count);
        std::rotate(source.begin(), source.begin() + 5, source.end());
        for (CStaticGeometry* geometry :
             {static_cast<CStaticGeometry*>(strip), static_cast<CStaticGeometry*>(lines)})
        {
            const xVec3 before = geometry->GetCentre();
            geometry->SetVertexCount(step.drawn);
            geometry->SetVertices(source.data(), step.first, step.count);
            if (step.drawn == 0)
            {
                EXPECT_EQ(geometry->GetCentre(), before);
                continue;
            }
            xVec3 sum(0, 0, 0);
            std::vector<xVec3> positions;
            if (geometry == strip)
                for (const BASEVERTEX& v : Contents<BASEVERTEX>(*strip))
                    positions.emplace_back(v.x, v.y, v.z);
            else
                for (const SIMPLEVERTEX& v : Contents<SIMPLEVERTEX>(*lines))
                    positions.emplace_back(v.x, v.y, v.z);
            for (int i = 0; i < step.drawn; ++i)
                sum += positions[size_t(i)];
            const xVec3 mean = sum / float(step.drawn), centre = geometry->GetCentre();
            EXPECT_NEAR(centre.x, mean.x, 1e-4f);
            EXPECT_NEAR(centre.y, mean.y, 1e-4f);
            EXPECT_NEAR(centre.z, mean.z, 1e-4f);
        }
    }
    strip->Release();
    lines->Release();
}

TEST_F(StaticGeometry, LineListStoresPositionsAndItsCentre)
{
    auto* lines = static_cast<C_StaticLineList*>(engine->CreateStaticLineList(4, nullptr));
    ASSERT_NE(lines, nullptr);
    const std::vector<StaticGeometryVertex> quad = Quad(1, 2, 3);
    lines->SetVertices(quad.data(), 0, 4);
    const std::vector<SIMPLEVERTEX> stored = Contents<SIMPLEVERTEX>(*lines);
    for (size_t i = 0; i < quad.size(); ++i)
        EXPECT_EQ(xVec3(stored[i].x, stored[i].y, stored[i].z), quad[i].position);
    EXPECT_EQ(lines->GetCentre(), xVec3(1, 2, 3));
    EXPECT_EQ(lines->IsVisible(), 2);
    const float* colour = lines->GetColour();
    EXPECT_EQ(xVec3(colour[0], colour[1], colour[2]), xVec3(1, 1, 1)) << "white until given a colour";
    struct Case
    {
        const char* text;
        xVec3 colour;
    } cases[] = {{"0 1 1", {0, 1, 1}}, {"0.5 0.25", {0.5f, 0.25f, 1}}, {"nonsense", {0.5f, 0.25f, 1}}};
    for (const Case& c : cases)
    {
        lines->SetMaterial(c.text);
        EXPECT_EQ(xVec3(colour[0], colour[1], colour[2]), c.colour) << c.text;
    }
    lines->Release();
}

// Regression: the colour was read as "%f %f %f", which stops at the 'f' of
// "1.0f 1.0f 0.0f" (the editor's yellow): only red was set, green and
// blue stayed whatever they were.
TEST_F(StaticGeometry, RegressionLineListReadsColoursWrittenAsFloatLiterals)
{
    auto* lines = static_cast<C_StaticLineList*>(engine->CreateStaticLineList(2, nullptr));
    ASSERT_NE(lines, nullptr);
    lines->SetMaterial("0 0 1");
    lines->SetMaterial("1.0f 1.0f 0.0f");
    const float* colour = lines->GetColour();
    EXPECT_EQ(xVec3(colour[0], colour[1], colour[2]), xVec3(1, 1, 0));
    lines->Release();
}

// The scene pass's strip and line steps, run as the pass runs them (its
// target, declaration and view constants set).
TEST_F(StaticGeometry, OpaqueStripsAndLineListsAreDrawnByTheirSceneSteps)
{
    C_StaticGeometryStrip* opaque = Strip("test/green", Quad(-2, 0, 0));
    C_StaticGeometryStrip* clear = Strip("test/red", Quad(2, 0, 0));
    auto* lines = static_cast<C_StaticLineList*>(engine->CreateStaticLineList(5, nullptr));
    auto* single = static_cast<C_StaticLineList*>(engine->CreateStaticLineList(1, nullptr));
    auto* hidden = static_cast<C_StaticLineList*>(engine->CreateStaticLineList(2, nullptr));
    ASSERT_TRUE(opaque && clear && lines && single && hidden);
    // A cross at (0, 2) and one more vertex that draws no line.
    const xVec3 n(0, 0, 0);
    const std::vector<StaticGeometryVertex> cross = {
        StaticGeometryVertex::Make({-1, 2, 0}, n, 0, 0), StaticGeometryVertex::Make({1, 2, 0}, n, 0, 0),
        StaticGeometryVertex::Make({0, 1, 0}, n, 0, 0), StaticGeometryVertex::Make({0, 3, 0}, n, 0, 0),
        StaticGeometryVertex::Make({0, -3, 0}, n, 0, 0)};
    lines->SetVertices(cross.data(), 0, 5);
    lines->SetMaterial("1 0 0");
    single->SetVertices(cross.data(), 0, 1);
    hidden->SetVertices(cross.data() + 2, 0, 2);
    hidden->SetMaterial("0 0 1");
    hidden->SetFlags(0);
    Frames(1); // the view and projection of the camera

    IDirect3DDevice9* d = device->device;
    CRenderState& r = engine->GetRenderState();
    d->SetRenderTarget(0, r.m_Device.m_pBackBuffer);
    d->SetDepthStencilSurface(r.m_Device.m_pDepthBuffer);
    d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    d->SetVertexDeclaration(r.m_pVertDecl);
    D3DXMATRIX viewProjection = r.m_View * r.m_Projection;
    D3DXMatrixTranspose(&viewProjection, &viewProjection);
    d->SetVertexShaderConstantF(163, static_cast<const float*>(viewProjection), 4);
    r.m_nTriangles = r.m_nVertices = 0;
    engine->DrawOpaqueStrips();
    // The opaque strip alone: two triangles, four vertices.
    EXPECT_EQ(r.m_nTriangles, 2);
    EXPECT_EQ(r.m_nVertices, 4);
    engine->DrawLineLists();
    // Five vertices: two lines; one vertex and the hidden list: nothing.
    EXPECT_EQ(r.m_nTriangles, 2 + 2);
    EXPECT_EQ(r.m_nVertices, 4 + 5);

    const uint32_t green = PixelAt(xVec3(-2, 0, 0));
    EXPECT_GT(Channel(green, 8), 200) << std::hex << green;
    EXPECT_LT(Channel(green, 16), 40) << std::hex << green;
    EXPECT_EQ(PixelAt(xVec3(2, 0, 0)) & 0xFFFFFF, 0u) << "the transparent strip waits for its phase";
    // The lines are red where they cross; the fifth vertex drew nothing.
    const std::vector<uint32_t> pixels = ReadBackBuffer(d);
    int x = 0, y = 0;
    const xVec3 below(0, -2, 0);
    EXPECT_TRUE(PrimaryNear(pixels, xVec3(0, 2, 0), 16));
    ASSERT_TRUE(engine->WorldToScreen(&below, &x, &y));
    EXPECT_EQ(pixels[size_t(y) * kWidth + size_t(x)] & 0xFFFFFF, 0u);
    for (IStaticGeometry* g : std::initializer_list<IStaticGeometry*>{opaque, clear, lines, single, hidden})
        g->Release();
}

// The full frame (render mode 2): the scene pass draws the opaque strip,
// the line lists flagged drawn in their colours and, in its transparent
// phase, the transparent strip; a list without the flag stays hidden.
TEST_F(StaticGeometry, SceneModeDrawsStripsAndFlaggedLineLists)
{
    C_StaticGeometryStrip* opaque = Strip("test/green", Quad(-2, 0, 0));
    C_StaticGeometryStrip* clear = Strip("test/red", Quad(2, 0, 0));
    auto* lines = static_cast<C_StaticLineList*>(engine->CreateStaticLineList(2, nullptr));
    auto* hidden = static_cast<C_StaticLineList*>(engine->CreateStaticLineList(2, nullptr));
    ASSERT_TRUE(opaque && clear && lines && hidden);
    const xVec3 n(0, 0, 0);
    const StaticGeometryVertex red[2] = {StaticGeometryVertex::Make({-1, 2, 0}, n, 0, 0),
                                         StaticGeometryVertex::Make({1, 2, 0}, n, 0, 0)};
    const StaticGeometryVertex blue[2] = {StaticGeometryVertex::Make({-1, -2, 0}, n, 0, 0),
                                          StaticGeometryVertex::Make({1, -2, 0}, n, 0, 0)};
    lines->SetVertices(red, 0, 2);
    lines->SetMaterial("1 0 0");
    hidden->SetVertices(blue, 0, 2);
    hidden->SetMaterial("0 0 1");
    hidden->SetFlags(0);
    SetConsoleLine(L"render_mode 2");
    Frames(1);
    const std::vector<uint32_t> pixels = SceneOutput();
    EXPECT_TRUE(PrimaryNear(pixels, xVec3(-2, 0, 0), 8)) << "the opaque strip";
    EXPECT_TRUE(PrimaryNear(pixels, xVec3(2, 0, 0), 16)) << "the transparent strip";
    EXPECT_TRUE(PrimaryNear(pixels, xVec3(0, 2, 0), 16)) << "the red line";
    EXPECT_FALSE(PrimaryNear(pixels, xVec3(0, -2, 0), 0)) << "the hidden line";
    hidden->SetFlags(STATIC_GEOMETRY_DRAWN);
    Frames(1);
    EXPECT_TRUE(PrimaryNear(SceneOutput(), xVec3(0, -2, 0), 0)) << "the line shown";
    for (IStaticGeometry* g : std::initializer_list<IStaticGeometry*>{opaque, clear, lines, hidden})
        g->Release();
}

TEST_F(StaticGeometry, StripMaterialsAdvanceWithTheFrames)
{
    C_StaticGeometryStrip* strip = Strip("test/blinking", Quad(0, 0, 0));
    ASSERT_NE(strip, nullptr);
    Frames(1);
    EXPECT_GT(Channel(PixelAt(xVec3(0, 0, 0)), 16), 200) << "the first frame: red";
    Frames(60); // one second at one frame a second
    const uint32_t pixel = PixelAt(xVec3(0, 0, 0));
    EXPECT_GT(Channel(pixel, 0), 200) << std::hex << pixel;
    EXPECT_LT(Channel(pixel, 16), 40) << std::hex << pixel;
    strip->Release();
}

TEST_F(StaticGeometry, BuffersSurviveDeviceLossAndReset)
{
    C_StaticGeometryStrip* strip = Strip("test/red", Quad(0, 0, 0));
    auto* lines = static_cast<C_StaticLineList*>(engine->CreateStaticLineList(4, nullptr));
    ASSERT_TRUE(strip && lines);
    const std::vector<StaticGeometryVertex> quad = Quad(1, 2, 3);
    lines->SetVertices(quad.data(), 0, 4);
    D3DPRESENT_PARAMETERS pp = HeadlessPresentParameters(kWidth, kHeight);
    engine->OnLostDevice();
    device->device->SetTexture(7, nullptr);
    ASSERT_EQ(device->device->Reset(&pp), D3D_OK) << "a strip or line list held a default-pool object";
    engine->OnResetDevice();
    Frames(1);
    EXPECT_GT(Channel(PixelAt(xVec3(0, 0, 0)), 16), 200);
    EXPECT_EQ(Contents<SIMPLEVERTEX>(*lines)[3].x, 2.0f);
    strip->Release();
    lines->Release();
}

// The level unload frees the lists. A strip its owner did not release lets
// go of the map's material first (a log line says so) and can still be
// released afterwards.
TEST_F(StaticGeometry, LevelUnloadFreesTheListsAndLeftoversLetGoOfTheMap)
{
    C_StaticGeometryStrip* left = Strip("test/half_red", Quad(0, 0, 0));
    ASSERT_NE(left, nullptr);
    CCapturedLog log;
    engine->EndLocalGame();
    const CRenderState& r = engine->GetRenderState();
    EXPECT_TRUE(r.m_Strips.empty() && r.m_Strips.capacity() == 0);
    EXPECT_TRUE(r.m_LineLists.empty() && r.m_LineLists.capacity() == 0);
    EXPECT_EQ(left->GetMaterial(), nullptr);
    EXPECT_FALSE(left->IsInTransparentList());
    EXPECT_NE(log.Text().find("1 strips and 0 line lists were not released"), std::string::npos);
    left->Release();
    // Between maps a strip takes no material.
    IStaticGeometry* between = engine->CreateStaticGeometryStrip(4, nullptr);
    ASSERT_NE(between, nullptr);
    between->SetMaterial("test/red");
    between->Release();
}

// The game module's beam makes its strip while the map loads; the load
// lists it once its transparent material is loaded.
TEST_F(StaticGeometry, BeamStripMadeDuringTheLoadIsListedOnce)
{
    RenderFixture::TearDown();
    Start("maps/beam.mapa");
    // Close: the beam is 0.2 wide.
    Look(xVec3(0, 0, -1), xVec3(0, 0, 0));
    const CRenderState& r = engine->GetRenderState();
    ASSERT_EQ(r.m_Strips.size(), 1u);
    C_StaticGeometryStrip* beam = r.m_Strips[0];
    EXPECT_EQ(Listed(beam), 1);
    Frames(1);
    EXPECT_GT(Channel(PixelAt(xVec3(0, 0, 0)), 16), 200) << "the beam faces the camera across its line";
}
