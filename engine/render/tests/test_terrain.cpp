// The heightmap terrain: its patches' culling, levels and index patterns,
// its grid and placement, the map load of a bitmap and of a height file
// (patches, actors, the engine-wide values), bodies coming to rest on it
// in the physics world, hostile files refused, and its draw on the
// headless device where the camera looks.
#include "CPhysics.h"
#include "NxPhysics.h"
#include "VertexFormats.h"
#include "heightmap.h"
#include "render_test_support.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

namespace
{
constexpr UINT kWidth = 96, kHeight = 72;
constexpr float kStep = 1.0f / 60.0f;

void Put16(std::string& out, uint32_t v)
{
    out += char(v & 0xFF);
    out += char((v >> 8) & 0xFF);
}
void Put32(std::string& out, uint32_t v)
{
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}
void PutFloat(std::string& out, float f)
{
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    Put32(out, bits);
}

// A bitmap of side x side pixels at bits 8 (grey palette, pixel(r, c)
// the byte of file row r) or 24 (every pixel the colour 0xRRGGBB).
std::string Bitmap(int side, int bits, const std::function<uint8_t(int, int)>& pixel, uint32_t rgb = 0)
{
    const int stride = (side * bits / 8 + 3) / 4 * 4;
    const uint32_t palette = bits == 8 ? 1024 : 0;
    std::string out = "BM";
    Put32(out, uint32_t(54 + palette + uint32_t(stride * side)));
    Put32(out, 0);
    Put32(out, 54 + palette);
    Put32(out, 40);
    Put32(out, uint32_t(side));
    Put32(out, uint32_t(side));
    Put16(out, 1);
    Put16(out, uint32_t(bits));
    Put32(out, 0);
    Put32(out, uint32_t(stride * side));
    for (int i = 0; i < 4; ++i)
        Put32(out, 0);
    for (uint32_t i = 0; i < palette / 4; ++i)
        Put32(out, i * 0x010101u);
    for (int r = 0; r < side; ++r)
    {
        std::string row;
        for (int c = 0; c < side; ++c)
            if (bits == 8)
                row += char(pixel(r, c));
            else
                for (int k = 0; k < 3; ++k)
                    row += char((rgb >> (8 * k)) & 0xFF); // b, g, r
        row.resize(size_t(stride), '\0');
        out += row;
    }
    return out;
}

std::string Texture(uint32_t rgb)
{
    return Bitmap(4, 24, nullptr, rgb);
}

// A height file of w x w points at spacing, y(r, k) for record (r, k).
std::string HeightFile(int32_t w, float spacing, const std::function<float(int, int)>& y, int records = -1)
{
    std::string out;
    Put32(out, 7);
    Put32(out, 8);
    Put32(out, uint32_t(w));
    PutFloat(out, spacing);
    for (int i = 0; i < 3; ++i)
        Put32(out, 0);
    const int count = records >= 0 ? records : w * w;
    for (int i = 0; i < count; ++i)
    {
        const int r = i / w, k = i % w;
        for (float f : {float(r), y(r, k), float(k), 1.0f, 2.0f, 3.0f})
            PutFloat(out, f);
    }
    return out;
}

std::string HeightFileMap(const char* data, const float origin[3], const float angles[3])
{
    char text[512];
    std::snprintf(text, sizeof text,
                  "heightmap_noxy\n{\n\tdata\t%s\n\tsplatmap\tmaps/white.bmp\n\ttextures\tmaps/red.bmp\n"
                  "\ttextures\tmaps/black.bmp\n\ttextures\tmaps/black.bmp\n\torigin\t%g %g %g\n"
                  "\tangles\t%g %g %g\n}\n",
                  data, double(origin[0]), double(origin[1]), double(origin[2]), double(angles[0]),
                  double(angles[1]), double(angles[2]));
    return text;
}

class Terrain : public RenderFixture
{
  protected:
    void SetUp() override
    {
        UseWorkingFolderAsRoot();
        // The shipped shaders and scripts, beside this test's own maps.
        const char* shipped = std::getenv("ENGINE_TEST_GAME_ROOT");
        ASSERT_NE(shipped, nullptr);
        unlink("engine");
        ASSERT_EQ(symlink((std::string(shipped) + "/engine").c_str(), "engine"), 0);
        WriteFileText("maps/white.bmp", Texture(0xFFFFFF));
        WriteFileText("maps/red.bmp", Texture(0xFF0000));
        WriteFileText("maps/black.bmp", Texture(0x000000));
        MakeEngine(SRenderOptions{kWidth, kHeight});
        engine->StartRenderer();
    }
    // The map's text, with an entity named "view": the game then leaves
    // the camera to the test.
    void Start(const std::string& mapText)
    {
        if (engine->GetState() != EngineState::Idle)
            engine->EndLocalGame();
        WriteFileText("maps/t.mapa",
                      mapText + "entity\n{\n\tinfo_player_start\n\tkeyvalues\tname\tview\n}\n");
        engine->StartLocalGame("maps/t.mapa");
        ASSERT_EQ(engine->GetState(), EngineState::Running);
    }
    STerrainState& T() { return State().m_Terrain; }
    NxActor* Ball(const xVec3& at, float radius = 0.5f)
    {
        NxSphereShapeDesc sphere;
        sphere.radius = radius;
        // The world's filter lets shapes touch that share a mask bit.
        sphere.groupsMask = NxGroupsMask{1, 0, 0, 0};
        NxBodyDesc body;
        body.mass = 1.0f;
        NxActorDesc actor;
        actor.body = &body;
        actor.shapes.pushBack(&sphere);
        actor.globalPose.id();
        actor.globalPose.t = NxVec3(at.x, at.y, at.z);
        return CPhysics::GetCurrent()->getScene()->createActor(actor);
    }
    void Frames(int count, bool render = false)
    {
        for (int i = 0; i < count; ++i)
        {
            engine->Think(kStep, nullptr);
            if (render)
                engine->RenderFrame(kStep, nullptr);
        }
    }
    xVec3 ActorAt(size_t i)
    {
        const NxVec3 p = T().m_Actors.at(i)->getGlobalPosition();
        return xVec3(p.x, p.y, p.z);
    }
};

void ExpectNear(const xVec3& a, const xVec3& b, float tolerance = 1e-4f)
{
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}
} // namespace

TEST(TerrainPatch, LevelsOfDetailAndTheirIndices)
{
    // Distance 320 at spacing 1.5: |0.6 x 320| / 96 = 2; 900: 5.6 and 1000:
    // 6.25 both give the coarsest; no distance gives more.
    const struct
    {
        float distance, spacing;
        int lod;
    } cases[] = {
        {0, 1.5f, 0},   {159, 1.5f, 0},  {161, 1.5f, 1},   {320, 1.5f, 2},
        {900, 1.5f, 5}, {1000, 1.5f, 5}, {1e30f, 1.5f, 5}, {std::numeric_limits<float>::quiet_NaN(), 1.5f, 5},
        {10, 0.0f, 5},  {320, 3.0f, 1}};
    for (const auto& c : cases)
        EXPECT_EQ(HeightmapLod(c.distance, c.spacing), c.lod) << c.distance << " at " << c.spacing;

    for (int lod = 0; lod < kHeightmapLevels; ++lod)
    {
        const std::vector<uint16_t> indices = HeightmapLodIndices(lod);
        const int cells = 64 >> lod, step = 1 << lod;
        ASSERT_EQ(indices.size(), size_t(6 * cells * cells)) << lod;
        EXPECT_EQ(HeightmapTriangles(lod), 2 * cells * cells);
        // The first cell, and the last: its far corner is vertex 4224.
        EXPECT_EQ(std::vector<uint16_t>(indices.begin(), indices.begin() + 6),
                  (std::vector<uint16_t>{0, uint16_t(step), uint16_t(66 * step), 0, uint16_t(66 * step),
                                         uint16_t(65 * step)}));
        EXPECT_EQ(indices[indices.size() - 4], 4224);
        for (uint16_t i : indices)
            ASSERT_LT(i, kHeightmapPatchVertices);
    }
    EXPECT_EQ(HeightmapTriangles(5), 8);
}

TEST(TerrainPatch, SphereAgainstPlanesInTheTerrainsFrame)
{
    xMat34 world = xMat34::Translation(xVec3(100, 0, 0));
    CHeightMap patch(&world);
    patch.m_vCentre = xVec3(0, 0, 0);
    patch.m_fRadius = 10.0f;
    EXPECT_EQ(patch.IsVisible(nullptr, 0), 2);
    // x >= 80: inside; x >= 95: the sphere (90..110) crosses it; x <= 85
    // lies behind, whatever the planes after it.
    const xPlane inside(1, 0, 0, -80), touching(1, 0, 0, -95), behind(-1, 0, 0, 85);
    const xPlane set1[] = {inside}, set2[] = {inside, touching}, set3[] = {behind, inside};
    EXPECT_EQ(patch.IsVisible(set1, 1), 2);
    EXPECT_EQ(patch.IsVisible(set2, 2), 1);
    EXPECT_EQ(patch.IsVisible(set3, 2), 0);
    // Untransformed the same sphere sits at 0: behind the first plane.
    CHeightMap unplaced(nullptr);
    unplaced.m_fRadius = 10.0f;
    EXPECT_EQ(unplaced.IsVisible(set1, 1), 0);
}

TEST(TerrainPatch, GridNormalsAndRotation)
{
    // A slope rising 1 per column: y = 0.8 c; every normal is the plane's.
    const int n = 5;
    std::vector<float> heights(n * n);
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c)
            heights[size_t(r * n + c)] = float(c);
    const std::vector<BASEVERTEX> grid = BuildTerrainGrid(heights.data(), n, 2.0f);
    const BASEVERTEX& v = grid[size_t(3 * n + 2)];
    ExpectNear(xVec3(v.x, v.y, v.z), xVec3(6, 1.6f, 4));
    EXPECT_FLOAT_EQ(v.u, 6.0f / 5.0f);
    EXPECT_FLOAT_EQ(v.v, 4.0f / 5.0f);
    xVec3 expected(0, 2.0f, -0.8f * 2.0f / 2.0f);
    expected.normalize();
    for (size_t i : {size_t(0), size_t(12), size_t(24)})
        ExpectNear(xVec3(grid[i].nx, grid[i].ny, grid[i].nz), expected, 1e-5f);
    EXPECT_EQ(grid[12].tx, 0.0f);

    // (0, 90, 0) turns +X into -Z; Rx acts before Rz.
    const float yaw[3] = {0, 90, 0}, both[3] = {90, 0, 90};
    ExpectNear(TerrainRotation(yaw).transformVector(xVec3(1, 0, 0)), xVec3(0, 0, -1));
    ExpectNear(TerrainRotation(yaw).transformVector(xVec3(0, 0, 64)), xVec3(64, 0, 0));
    // Rx(90) takes +Y to +Z, then Rz(90) leaves +Z: +Z.
    ExpectNear(TerrainRotation(both).transformVector(xVec3(0, 1, 0)), xVec3(0, 0, 1));
}

TEST_F(Terrain, BitmapTerrainGivesPatchesThatBodiesRestOn)
{
    // 129 x 129 pixels: 2 x 2 patches. Pixel 50 (height 40) everywhere but
    // a plateau of 255 (204) in the last patch.
    WriteFileText("maps/h.bmp",
                  Bitmap(129, 8,
                         [](int r, int c)
                         { return uint8_t(r >= 100 && r < 126 && c >= 100 && c < 126 ? 255 : 50); }));
    Start("heightmap maps/h.bmp\n");
    const float s = T().m_fSpacing;
    EXPECT_FLOAT_EQ(s, 1.5f);
    ASSERT_EQ(T().m_Heightmaps.size(), 4u);
    ASSERT_EQ(T().m_Actors.size(), 4u);
    EXPECT_FLOAT_EQ(T().m_fScale, 129 * 1.5f);
    for (int h = 0; h < 4; ++h)
    {
        const int pr = h / 2, pc = h % 2;
        ExpectNear(ActorAt(size_t(h)), xVec3(64 * pr * s, 0, 64 * pc * s));
        const CHeightMap* patch = T().m_Heightmaps[size_t(h)];
        EXPECT_NE(patch->vb, nullptr);
        EXPECT_NEAR(patch->m_vCentre.x, (64 * pr + 32) * s, 1e-3f);
        EXPECT_NEAR(patch->m_vCentre.z, (64 * pc + 32) * s, 1e-3f);
        if (h < 3) // flat: the radius reaches the corners
        {
            EXPECT_NEAR(patch->m_fRadius, std::sqrt(2.0f) * 32 * s, 1e-2f);
        }
    }
    for (IDirect3DIndexBuffer9* indices : T().m_pLodIndices)
        EXPECT_NE(indices, nullptr);
    // A bitmap terrain lies at the origin, unturned, also for drawing.
    EXPECT_FLOAT_EQ(T().m_Matrix(0, 0), 1.0f);
    EXPECT_FLOAT_EQ(T().m_Matrix(3, 3), 1.0f);

    // Balls dropped on patch 0, on patch 3 (across a border of patches) and
    // on the 255 pixel come to rest at their heights.
    NxActor* flat = Ball(xVec3(20, 45, 30));
    NxActor* border = Ball(xVec3(96, 45, 96.2f));
    NxActor* peak = Ball(xVec3(113 * s, 207, 113 * s));
    ASSERT_TRUE(flat && border && peak);
    Frames(120);
    EXPECT_NEAR(flat->getGlobalPosition().y, 40.5f, 0.05f);
    EXPECT_NEAR(border->getGlobalPosition().y, 40.5f, 0.05f);
    EXPECT_NEAR(peak->getGlobalPosition().y, 204.5f, 0.05f);
    const float restY = flat->getGlobalPosition().y;
    Frames(30);
    EXPECT_NEAR(flat->getGlobalPosition().y, restY, 0.005f);
    EXPECT_NEAR(flat->getGlobalPosition().x, 20.0f, 0.05f);

    // The unload takes the patches, actors and buffers.
    engine->EndLocalGame();
    EXPECT_TRUE(T().m_Heightmaps.empty());
    EXPECT_TRUE(T().m_Actors.empty());
    for (IDirect3DIndexBuffer9* indices : T().m_pLodIndices)
        EXPECT_EQ(indices, nullptr);
}

TEST_F(Terrain, HeightFileTerrainIsPlacedTurnedAndSolid)
{
    // 128 points a side at spacing 2: a grid of 129, its last row and
    // column at 0; y 10 (drawn at 8) elsewhere.
    WriteFileText("maps/h.raw", HeightFile(128, 2.0f, [](int, int) { return 10.0f; }));
    const float origin[3] = {100, 5, -50}, angles[3] = {0, 90, 0};
    Start(HeightFileMap("maps/h.raw", origin, angles));
    EXPECT_FLOAT_EQ(T().m_fSpacing, 2.0f);
    EXPECT_FLOAT_EQ(T().m_fScale, 129 * 2.0f);
    ASSERT_EQ(T().m_Heightmaps.size(), 4u);
    ASSERT_EQ(T().m_Actors.size(), 4u);
    for (IDirect3DTexture9* texture : T().m_pTextures)
        EXPECT_NE(texture, nullptr);
    // Patch (row 0, column 1) lies at origin + R (0, 0, 128) = origin + (128, 0, 0).
    ExpectNear(ActorAt(1), xVec3(228, 5, -50));
    ExpectNear(ActorAt(2), xVec3(100, 5, -50 - 128));
    // The terrain matrix: rows (R row i, origin i), then 0 0 0 1.
    const D3DXMATRIX& m = T().m_Matrix;
    EXPECT_NEAR(m(0, 2), 1.0f, 1e-6f);
    EXPECT_NEAR(m(2, 0), -1.0f, 1e-6f);
    EXPECT_FLOAT_EQ(m(0, 3), 100.0f);
    EXPECT_FLOAT_EQ(m(1, 3), 5.0f);
    EXPECT_FLOAT_EQ(m(2, 3), -50.0f);
    EXPECT_FLOAT_EQ(m(3, 3), 1.0f);
    ExpectNear(T().m_World.translation(), xVec3(100, 5, -50));

    // Grid point (20, 30) of the terrain: world origin + R (40, 0, 60).
    const xVec3 local(40, 0, 60);
    const xVec3 at = T().m_World.transformPoint(local);
    NxActor* ball = Ball(at + xVec3(0, 12, 0));
    // On the last grid row the heights fall to 0 (the row beyond the file).
    NxActor* edge = Ball(T().m_World.transformPoint(xVec3(256, 0, 100)) + xVec3(0, 3, 0));
    ASSERT_TRUE(ball && edge);
    Frames(150);
    ExpectNear(xVec3(ball->getGlobalPosition().x, ball->getGlobalPosition().y, ball->getGlobalPosition().z),
               at + xVec3(0, 8.5f, 0), 0.05f);
    EXPECT_LT(edge->getGlobalPosition().y, 5 + 8.0f);
}

// Regression: a bitmap terrain kept the placement of the last height-file
// terrain for its culling and drawing while its actors lay unturned at the
// origin (and, with the terrain matrix still zero, the first bitmap terrain
// of a run was not drawn at all). It now lies at the origin throughout;
// the spacing stays the last height file's.
TEST_F(Terrain, RegressionBitmapTerrainLiesWhereItsActorsDo)
{
    WriteFileText("maps/h.raw", HeightFile(64, 2.0f, [](int, int) { return 10.0f; }));
    const float origin[3] = {100, 5, -50}, angles[3] = {0, 90, 0};
    Start(HeightFileMap("maps/h.raw", origin, angles));
    ExpectNear(T().m_World.translation(), xVec3(100, 5, -50));
    WriteFileText("maps/h.bmp", Bitmap(65, 8, [](int, int) { return uint8_t(0); }));
    Start("heightmap maps/h.bmp\n");
    EXPECT_FLOAT_EQ(T().m_fSpacing, 2.0f);
    ASSERT_EQ(T().m_Actors.size(), 1u);
    ExpectNear(ActorAt(0), xVec3(0, 0, 0));
    ExpectNear(T().m_World.translation(), xVec3(0, 0, 0));
    EXPECT_FLOAT_EQ(T().m_World.R(0, 0), 1.0f);
    EXPECT_FLOAT_EQ(T().m_Matrix(0, 3), 0.0f);
    EXPECT_FLOAT_EQ(T().m_Matrix(2, 2), 1.0f);
}

// Regression: heights and side lengths of the map's files were trusted: a
// negative or huge side overflowed the grid's allocation, a side that is
// not 64 p + 1 points read past the grid, a short file or a bitmap that is
// not 8 bits a pixel was read past its end, and a bitmap's stated image
// size was allocated whatever the file held. Each now gives no terrain,
// and the game runs on.
TEST_F(Terrain, RegressionHostileTerrainFilesGiveNoTerrain)
{
    const auto flat = [](int, int) { return 1.0f; };
    const auto grey = [](int, int) { return uint8_t(9); };
    std::string shortBitmap = Bitmap(65, 8, grey);
    shortBitmap.resize(shortBitmap.size() - 100);
    // A header that states an image of 200 MiB in a file of 5 KiB.
    std::string hugeBitmap = Bitmap(65, 8, grey);
    const uint32_t huge = 200u << 20;
    std::memcpy(&hugeBitmap[34], &huge, sizeof huge);
    const struct
    {
        const char* what;
        const char* file;
        std::string bytes;
    } cases[] = {
        {"negative side", "maps/a.raw", HeightFile(-64, 1.0f, flat, 0)},
        {"huge side", "maps/b.raw", HeightFile(0x40000000, 1.0f, flat, 0)},
        {"side not a multiple of 64", "maps/c.raw", HeightFile(100, 1.0f, flat)},
        {"zero spacing", "maps/d.raw", HeightFile(64, 0.0f, flat)},
        {"spacing not a number", "maps/e.raw", HeightFile(64, std::numeric_limits<float>::quiet_NaN(), flat)},
        {"fewer points than stated", "maps/f.raw", HeightFile(64, 1.0f, flat, 64 * 63)},
        {"header cut short", "maps/g.raw", std::string("\1\2\3\4\5\6")},
        {"missing height file", "maps/none.raw", std::string()},
        {"bitmap of 64 pixels a side", "maps/a.bmp", Bitmap(64, 8, grey)},
        {"bitmap of 24 bits", "maps/b.bmp", Bitmap(65, 24, nullptr, 0x808080)},
        {"bitmap cut short", "maps/c.bmp", shortBitmap},
        {"bitmap stating a huge image", "maps/e.bmp", hugeBitmap},
        {"not a bitmap", "maps/d.bmp",
         std::string("PK\3\4 not a bitmap at all, but long enough for a header")},
        {"missing bitmap", "maps/none.bmp", std::string()},
    };
    const float zero[3] = {0, 0, 0};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        if (!c.bytes.empty())
            WriteFileText(c.file, c.bytes);
        const bool bitmap = std::strstr(c.file, ".bmp") != nullptr;
        CCapturedLog log;
        Start(bitmap ? std::string("heightmap ") + c.file + "\n" : HeightFileMap(c.file, zero, zero));
        EXPECT_TRUE(T().m_Heightmaps.empty());
        EXPECT_TRUE(T().m_Actors.empty());
        EXPECT_NE(log.Text().find("no terrain"), std::string::npos) << log.Text();
        Frames(2, true);
    }
}

// Regression: a height beyond the 16-bit samples of the collision (over
// 327.67) wrapped round to a deep negative one, leaving a pit under the
// drawn hill that bodies fell into; it is now held at the highest sample.
TEST_F(Terrain, RegressionHighTerrainDoesNotWrapAround)
{
    WriteFileText("maps/h.raw", HeightFile(64, 1.0f, [](int, int) { return 500.0f; }));
    const float zero[3] = {0, 0, 0};
    Start(HeightFileMap("maps/h.raw", zero, zero));
    ASSERT_EQ(T().m_Actors.size(), 1u);
    NxActor* ball = Ball(xVec3(30, 330, 30));
    ASSERT_NE(ball, nullptr);
    Frames(90);
    EXPECT_NEAR(ball->getGlobalPosition().y, 327.67f + 0.5f, 0.05f);
}

TEST_F(Terrain, SimpleFrameDrawsTheTerrainWhereTheCameraLooks)
{
    // One patch of 65 points a side at spacing 1, drawn red (a white splat
    // mask over a red first layer), 4 high but for its far edges.
    WriteFileText("maps/h.raw", HeightFile(64, 1.0f, [](int, int) { return 5.0f; }));
    const float zero[3] = {0, 0, 0};
    Start(HeightFileMap("maps/h.raw", zero, zero));
    ASSERT_EQ(T().m_Heightmaps.size(), 1u);
    const CHeightMap* patch = T().m_Heightmaps[0];

    const xVec3 eye(32, 30, 2), target(32, 4, 32), up(0, 1, 0);
    engine->SetCameraLookAt(&eye, &target, &up);
    Frames(1, true);
    EXPECT_NE(patch->m_nVisible, 0);
    const int lod = HeightmapLod((patch->m_vCentre - eye).length(), 1.0f);
    EXPECT_EQ(lod, 0);
    EXPECT_EQ(patch->m_nLod, lod);
    const int seen = State().m_nTriangles;
    EXPECT_GE(seen, HeightmapTriangles(lod));

    const std::vector<uint32_t> frame = ReadBackBuffer(device->device);
    ASSERT_EQ(frame.size(), size_t(kWidth) * kHeight);
    int x = -1, y = -1;
    ASSERT_TRUE(engine->WorldToScreen(&target, &x, &y));
    ASSERT_TRUE(x >= 0 && x < int(kWidth) && y >= 0 && y < int(kHeight));
    const uint32_t red = frame[size_t(y) * kWidth + size_t(x)];
    EXPECT_GT(int((red >> 16) & 0xFF), 200) << std::hex << red;
    EXPECT_LT(int((red >> 8) & 0xFF), 40) << std::hex << red;
    EXPECT_LT(int(red & 0xFF), 40) << std::hex << red;
    // Above the terrain's far edge nothing is drawn.
    EXPECT_EQ(frame[size_t(kWidth / 2)] & 0xFFFFFF, 0u) << std::hex << frame[size_t(kWidth / 2)];

    // Looking away from farther back, the patch is culled and its
    // triangles are not drawn.
    const xVec3 back(32, 30, -60), away(32, 30, -200);
    engine->SetCameraLookAt(&back, &away, &up);
    Frames(1, true);
    EXPECT_EQ(patch->m_nVisible, 0);
    EXPECT_EQ(State().m_nTriangles, seen - HeightmapTriangles(lod));
    const std::vector<uint32_t> empty = ReadBackBuffer(device->device);
    EXPECT_EQ(empty[size_t(y) * kWidth + size_t(x)] & 0xFFFFFF, 0u);

    // The other passes' choices of patches: every one, those the sun map
    // sees, and those that meet a cube face's planes.
    const auto drawn = [this](CEngine::ETerrainPatches which, const CullingPlanes* planes = nullptr)
    {
        const int before = State().m_nTriangles;
        engine->DrawTerrain(which, planes);
        return State().m_nTriangles - before;
    };
    const int patchTriangles = HeightmapTriangles(patch->m_nLod);
    EXPECT_EQ(drawn(CEngine::ETerrainPatches::InView), 0);
    EXPECT_EQ(drawn(CEngine::ETerrainPatches::All), patchTriangles);
    EXPECT_EQ(drawn(CEngine::ETerrainPatches::InSunView), patch->m_nShadowVisible ? patchTriangles : 0);
    const xPlane facing[] = {xPlane(1, 0, 0, 0)}, behind[] = {xPlane(-1, 0, 0, -200)};
    const CullingPlanes meets{facing, 1}, misses{behind, 1};
    EXPECT_EQ(drawn(CEngine::ETerrainPatches::InPlanes, &meets), patchTriangles);
    EXPECT_EQ(drawn(CEngine::ETerrainPatches::InPlanes, &misses), 0);
    EXPECT_EQ(drawn(CEngine::ETerrainPatches::InPlanes), 0);
}

// Regression: the level of detail was taken from the patch's centre in
// the terrain's own frame, so a terrain placed away from the origin was
// drawn at the coarsest level right in front of the camera.
TEST_F(Terrain, RegressionPlacedTerrainIsDetailedWhereItLies)
{
    WriteFileText("maps/h.raw", HeightFile(64, 1.0f, [](int, int) { return 5.0f; }));
    const float origin[3] = {2000, 0, 0}, zero[3] = {0, 0, 0};
    Start(HeightFileMap("maps/h.raw", origin, zero));
    ASSERT_EQ(T().m_Heightmaps.size(), 1u);
    const xVec3 eye(2032, 30, 2), target(2032, 4, 32), up(0, 1, 0);
    engine->SetCameraLookAt(&eye, &target, &up);
    Frames(1, true);
    const CHeightMap* patch = T().m_Heightmaps[0];
    EXPECT_NE(patch->m_nVisible, 0);
    EXPECT_EQ(patch->m_nLod, 0);
    EXPECT_GE(State().m_nTriangles, HeightmapTriangles(0));
    // And it is drawn there.
    int x = -1, y = -1;
    ASSERT_TRUE(engine->WorldToScreen(&target, &x, &y));
    const uint32_t red = ReadBackBuffer(device->device)[size_t(y) * kWidth + size_t(x)];
    EXPECT_GT(int((red >> 16) & 0xFF), 200) << std::hex << red;
}

TEST_F(Terrain, LitFrameDrawsTheTerrainInTheSceneAndTheSunMaps)
{
    WriteFileText("maps/h.raw", HeightFile(64, 1.0f, [](int, int) { return 5.0f; }));
    const float zero[3] = {0, 0, 0};
    Start(HeightFileMap("maps/h.raw", zero, zero));
    SetConsoleLine(L"render_mode 2");
    const xVec3 eye(32, 30, 2), target(32, 4, 32), up(0, 1, 0);
    engine->SetCameraLookAt(&eye, &target, &up);
    Frames(1, true);
    const CHeightMap* patch = T().m_Heightmaps.at(0);
    EXPECT_NE(patch->m_nVisible, 0);
    // The scene pass and both sun maps (the large one on the first frame)
    // draw the patch: at least three times its triangles.
    EXPECT_GE(State().m_nTriangles, 2 * HeightmapTriangles(patch->m_nLod) +
                                        (patch->m_nShadowVisible ? HeightmapTriangles(patch->m_nLod) : 0));
    int x = -1, y = -1;
    ASSERT_TRUE(engine->WorldToScreen(&target, &x, &y));
    const uint32_t lit = ReadBackBuffer(device->device).at(size_t(y) * kWidth + size_t(x));
    const int red = int((lit >> 16) & 0xFF), green = int((lit >> 8) & 0xFF), blue = int(lit & 0xFF);
    EXPECT_GT(red, 60) << std::hex << lit;
    EXPECT_GT(red, 3 * std::max(green, blue)) << std::hex << lit;
}

// The environment cube around the eye above the terrain: the face that
// looks down (-y) shows the red terrain, the one that looks up none of it.
TEST_F(Terrain, EnvironmentCubeFacesShowTheTerrainBelow)
{
    WriteFileText("maps/h.raw", HeightFile(64, 1.0f, [](int, int) { return 5.0f; }));
    const float zero[3] = {0, 0, 0};
    Start(HeightFileMap("maps/h.raw", zero, zero));
    SetConsoleLine(L"render_mode 2");
    const xVec3 eye(32, 30, 32), target(32, 4, 40), up(0, 1, 0);
    engine->SetCameraLookAt(&eye, &target, &up);
    Frames(1, true);
    const auto centre = [this](int face)
    {
        IDirect3DSurface9* surface = nullptr;
        State().m_Device.m_pCubeMap->GetCubeMapSurface(D3DCUBEMAP_FACES(face), 0, &surface);
        const std::vector<uint32_t> texels = ReadTarget(device->device, surface);
        if (surface)
            surface->Release();
        return texels.empty() ? 0u : texels[texels.size() / 2 + CUBEMAP_SIZE / 2];
    };
    // Red, and whether red stands out from green and blue threefold.
    const auto red = [](uint32_t c) { return int((c >> 16) & 0xFF); };
    const auto reddish = [red](uint32_t c)
    { return red(c) > 3 * std::max(int((c >> 8) & 0xFF), int(c & 0xFF)); };
    const uint32_t below = centre(3), above = centre(2);
    EXPECT_GT(red(below), 60) << std::hex << below;
    EXPECT_TRUE(reddish(below)) << std::hex << below;
    EXPECT_FALSE(reddish(above)) << std::hex << above;
}

// A dedicated server builds the terrain as a client does (bodies rest on
// it there); the editor's load builds none.
TEST_F(Terrain, ServerBuildsItAndTheEditorDoesNot)
{
    WriteFileText("maps/h.bmp", Bitmap(65, 8, [](int, int) { return uint8_t(10); }));
    WriteFileText("maps/t.mapa", "heightmap maps/h.bmp\n");
    ServerParams params{};
    std::strcpy(params.map, "maps/t.mapa");
    params.maxClients = 1;
    params.tickInterval = 0.05;
    engine->StartServer(&params);
    ASSERT_EQ(engine->GetState(), EngineState::Running);
    ASSERT_EQ(T().m_Heightmaps.size(), 1u);
    ASSERT_EQ(T().m_Actors.size(), 1u);
    NxActor* ball = Ball(xVec3(20, 12, 20));
    ASSERT_NE(ball, nullptr);
    Frames(60);
    EXPECT_NEAR(ball->getGlobalPosition().y, 8.5f, 0.05f);
    engine->StopServer();
    EXPECT_TRUE(T().m_Heightmaps.empty());

    engine->SetEditorFlag(true);
    Start("heightmap maps/h.bmp\n");
    EXPECT_TRUE(T().m_Heightmaps.empty());
    EXPECT_TRUE(T().m_Actors.empty());
    engine->EndLocalGame();
    engine->SetEditorFlag(false);
}
