// The environment cube on the headless device: which faces a frame redraws
// in each cube-map mode (the schedule alone, then on the cube's faces),
// what a face shows (what lies in its direction from the centre: the eye
// or a model's attachment), the face planes and the camera's planes given
// back, a brush's cube-map light switched off, and what a model whose
// material samples the cube from stage 6 (a car's paint) gets.
#include "environment_cube.h"
#include "lit_test_maps.h"
#include "model.h"
#include "scene_test_files.h"
#include "solid.h"

using namespace lit_test;

namespace
{
constexpr UINT kFace = CUBEMAP_SIZE;
constexpr uint32_t kMagenta = 0xFFFF00FF;

// The faces drawn by successive frames of a mode, from a cursor of 0.
std::vector<std::vector<int>> Schedule(int mode, int frames, int cursor = 0)
{
    std::vector<std::vector<int>> drawn;
    for (int i = 0; i < frames; ++i)
    {
        const SCubeFaceRange range = NextCubeFaces(mode, &cursor);
        std::vector<int> faces;
        for (int k = 0; k < range.count; ++k)
            faces.push_back((range.first + k) % 6);
        drawn.push_back(faces);
    }
    return drawn;
}

// A red box 20 units along +x and a green one along +z of the origin, a
// grey floor below, and a lamp just in front of the red box's face.
std::string CubeMap()
{
    return Floor(0, 0, 60, 0, "test/grey") + Box(xVec3(20, 0, -5), xVec3(22, 10, 5), "test/red") +
           Box(xVec3(-5, 0, 20), xVec3(5, 10, 22), "test/green") +
           Light("lamp", xVec3(17, 5, 0), "255 255 255");
}

class EnvironmentCube : public LitFixture
{
  protected:
    void SetUp() override
    {
        LitFixture::SetUp();
        WriteFileText("test/red.bmp", SolidBmp(4, 4, 0xFF0000));
        WriteFileText("test/red.m", "texture 0 test/red.bmp\n");
        WriteFileText("test/green.bmp", SolidBmp(4, 4, 0x00FF00));
        WriteFileText("test/green.m", "texture 0 test/green.bmp\n");
    }
    void StartWithMode(int mode)
    {
        MakeEngineWithMode(mode);
        WriteFileText("maps/lit.mapa", CubeMap() + Entity("info_target", Key("name", "view")));
        engine->StartRenderer();
        engine->StartLocalGame("maps/lit.mapa");
        ASSERT_EQ(engine->GetState(), EngineState::Running);
    }
    void MakeEngineWithMode(int mode)
    {
        SRenderOptions options{kWidth, kHeight};
        options.cubeMapMode = mode;
        MakeEngine(options);
    }
    IDirect3DSurface9* FaceSurface(int face)
    {
        IDirect3DSurface9* surface = nullptr;
        State().m_Device.m_pCubeMap->GetCubeMapSurface(D3DCUBEMAP_FACES(face), 0, &surface);
        return surface;
    }
    std::vector<uint32_t> ReadFace(int face)
    {
        IDirect3DSurface9* surface = FaceSurface(face);
        std::vector<uint32_t> texels = ReadTarget(device->device, surface);
        if (surface)
            surface->Release();
        return texels;
    }
    uint32_t FaceCentre(int face)
    {
        const std::vector<uint32_t> texels = ReadFace(face);
        return texels.size() == size_t(kFace) * kFace ? texels[size_t(kFace / 2) * kFace + kFace / 2] : 0;
    }
    void FillFaces(uint32_t colour)
    {
        for (int face = 0; face < 6; ++face)
        {
            IDirect3DSurface9* surface = FaceSurface(face);
            device->device->SetRenderTarget(0, surface);
            device->device->Clear(0, nullptr, D3DCLEAR_TARGET, colour, 1.0f, 0);
            surface->Release();
        }
    }
    // The engine and device go (as at the end of a test), the next case
    // starts afresh in the same render mode.
    void EndEngine()
    {
        TearDown();
        SetConsoleLine(L"render_mode 2");
    }
    std::vector<int> FacesRedrawn()
    {
        std::vector<int> faces;
        for (int face = 0; face < 6; ++face)
            if (FaceCentre(face) != kMagenta)
                faces.push_back(face);
        return faces;
    }
};
} // namespace

TEST(CubeFaceSchedule, FacesPerFrameOfEachMode)
{
    using Faces = std::vector<std::vector<int>>;
    EXPECT_EQ(Schedule(3, 2), (Faces{{0, 1, 2, 3, 4, 5}, {0, 1, 2, 3, 4, 5}}));
    EXPECT_EQ(Schedule(1, 3), (Faces{{0, 1, 2}, {3, 4, 5}, {0, 1, 2}}));
    EXPECT_EQ(Schedule(2, 4), (Faces{{0, 1}, {2, 3}, {4, 5}, {0, 1}}));
    for (int mode : {0, 4, -1})
        EXPECT_EQ(Schedule(mode, 7), (Faces{{0}, {1}, {2}, {3}, {4}, {5}, {0}})) << mode;
    // After a change of mode the range wraps instead of leaving 0-5.
    EXPECT_EQ(Schedule(1, 2, 4), (Faces{{4, 5, 0}, {1, 2, 3}}));
    int cursor = 0;
    NextCubeFaces(3, &cursor);
    EXPECT_EQ(cursor, 0) << "mode 3 leaves the cursor alone";
}

// On the cube itself: mode 1 redraws half the faces a frame, mode 0 one,
// the others keeping what they had.
TEST_F(EnvironmentCube, PartialModesRedrawTheirFacesInTurn)
{
    struct SCase
    {
        int mode;
        std::vector<std::vector<int>> frames;
    };
    const SCase cases[] = {
        {1, {{0, 1, 2}, {3, 4, 5}, {0, 1, 2}}},
        {0, {{0}, {1}, {2}}},
    };
    for (const SCase& c : cases)
    {
        StartWithMode(c.mode);
        Look(xVec3(0, 5, 0), xVec3(0, 5, -10));
        for (const std::vector<int>& expected : c.frames)
        {
            FillFaces(kMagenta);
            Frames(1);
            EXPECT_EQ(FacesRedrawn(), expected) << "mode " << c.mode;
        }
        EndEngine();
    }
}

// Each face shows what lies in its direction: the red box along +x, the
// green one along +z, the floor below; seen from a model's attachment the
// red box is behind the centre, and without the attachment the eye is the
// centre again.
TEST_F(EnvironmentCube, AFaceShowsWhatLiesInItsDirection)
{
    StartWithMode(3);
    Look(xVec3(0, 5, 0), xVec3(0, 5, -10));
    Frames(1);
    const uint32_t px = FaceCentre(0), pz = FaceCentre(4), ny = FaceCentre(3);
    EXPECT_GT(Red(px), 100) << std::hex << px;
    EXPECT_LT(Green(px) + Blue(px), 10) << std::hex << px;
    EXPECT_GT(Green(pz), 60) << std::hex << pz;
    EXPECT_LT(Red(pz) + Blue(pz), 10) << std::hex << pz;
    EXPECT_GT(Red(ny), 40) << std::hex << ny;
    EXPECT_NEAR(Red(ny), Green(ny), 8) << "grey";
    EXPECT_EQ(State().m_nCubeFace, 0) << "mode 3 leaves the cursor at 0";

    // The centre on a model's attachment beyond the red box: -x sees it.
    WriteModelFile("models/test/holder", ChainModel(1, "test/grey", 0.2f));
    auto* holder = static_cast<C_Model*>(engine->CreateModel("models/test/holder", 1, nullptr, nullptr));
    ASSERT_NE(holder, nullptr);
    holder->SetFlags(holder->m_nFlags & ~MODEL_CUBE_MAP);
    xMat34 at = xMat34::Translation(xVec3(30, 4, 0));
    holder->SetTransform(&at);
    engine->SetCubeMapAttachment(holder, holder->GetAttachment("top"));
    Frames(1);
    const uint32_t behind = FaceCentre(1);
    EXPECT_GT(Red(behind), 40) << std::hex << behind;
    EXPECT_LT(Green(behind) + Blue(behind), 10) << std::hex << behind;
    EXPECT_EQ(FaceCentre(0) & 0xFFFF00, 0u) << "nothing red ahead of it";

    engine->SetCubeMapAttachment(holder, -1);
    Frames(1);
    EXPECT_EQ(FaceCentre(0), px) << "the eye again";
    holder->Release();
}

// The face planes pass through the centre: the red box is inside +x's and
// outside -x's (behind the centre, cut by the near plane); after the pass
// the camera's planes are back, and stage 6 holds the cube.
TEST_F(EnvironmentCube, FacePlanesAreBorrowedAndTheCubeIsLeftOnStage6)
{
    StartWithMode(3);
    Look(xVec3(0, 5, 0), xVec3(0, 5, -10));
    Frames(1);
    const CSolid* red = nullptr;
    for (const CSolid* solid : State().m_Solids)
        if (solid->m_vCentre.x > 19.0f)
            red = solid;
    ASSERT_NE(red, nullptr);
    xPlane camera[5];
    std::copy(State().m_PlaneStorage, State().m_PlaneStorage + 5, camera);

    engine->ComputeCubeFaceFrustum(0, xVec3(0, 5, 0));
    EXPECT_NE(red->IsVisible(nullptr, State().m_PlaneStorage, 5), 0);
    engine->ComputeCubeFaceFrustum(1, xVec3(0, 5, 0));
    EXPECT_EQ(red->IsVisible(nullptr, State().m_PlaneStorage, 5), 0);
    engine->ComputeCubeFaceFrustum(0, xVec3(25, 5, 0));
    EXPECT_EQ(red->IsVisible(nullptr, State().m_PlaneStorage, 5), 0) << "behind the centre";
    EXPECT_EQ(State().m_CullingPlanes.count, 5);

    std::copy(camera, camera + 5, State().m_PlaneStorage);
    engine->RenderEnvironmentCubeMap();
    for (int k = 0; k < 5; ++k)
    {
        EXPECT_EQ(State().m_PlaneStorage[k].a, camera[k].a) << k;
        EXPECT_EQ(State().m_PlaneStorage[k].d, camera[k].d) << k;
    }
    IDirect3DBaseTexture9* bound = nullptr;
    device->device->GetTexture(6, &bound);
    EXPECT_EQ(bound, static_cast<IDirect3DBaseTexture9*>(State().m_Device.m_pCubeMap));
    if (bound)
        bound->Release();
}

// The red box's face is lit by the lamp in front of it; the lamp switched
// off, the brush is drawn with a black light colour.
TEST_F(EnvironmentCube, ABrushsSwitchedOffLightIsBlack)
{
    StartWithMode(3);
    Look(xVec3(0, 5, 0), xVec3(0, 5, -10));
    Frames(1);
    const int on = Red(FaceCentre(0));
    CBaseLight* lamp = LightNamed("lamp");
    ASSERT_NE(lamp, nullptr);
    lamp->InvokeInput(nullptr, nullptr, "TurnOff", 0.0f, "");
    Frames(1);
    const int off = Red(FaceCentre(0));
    EXPECT_GT(on, off + 20) << on << " " << off;
    EXPECT_GT(off, 40) << "the ambient still lights it";
}

// A model whose material samples the cube from stage 6 towards +x (as a
// car's paint reflects its surroundings) shows the red box there, and the
// green one when it looks towards +z.
TEST_F(EnvironmentCube, AModelSamplingTheCubeReflectsWhatLiesAround)
{
    const char* mirror = "//@vertex\n#include \"skin.glsl\"\n"
                         "void main()\n{\n"
                         "    vec3 world = Skin(vec4(in_Position.xyz, 1.0));\n"
                         "    gl_Position = vec4(world, 1.0) * mat4(vc[72], vc[73], vc[74], vc[75]) *\n"
                         "                  mat4(vc[68], vc[69], vc[70], vc[71]);\n"
                         "}\n"
                         "//@pixel\nuniform samplerCube s6;\n"
                         "void main()\n{\n    out_Color = vec4(texture(s6, DIRECTION).rgb, 1.0);\n}\n";
    const auto writeMirror = [mirror](const char* direction)
    {
        std::string text = mirror;
        text.replace(text.find("DIRECTION"), 9, direction);
        WriteFileText("engine/shaders/test_mirror.glsl", text);
    };
    struct SCase
    {
        const char* direction;
        int (*strong)(uint32_t);
        int (*weak)(uint32_t);
    };
    const SCase cases[] = {{"vec3(1.0, 0.0, 0.0)", Red, Green}, {"vec3(0.0, 0.0, 1.0)", Green, Red}};
    for (const SCase& c : cases)
    {
        writeMirror(c.direction);
        WriteFileText("test/mirror.m", "texture 0 test/grey.bmp\nshaderfile test_mirror\n");
        WriteModelFile("models/test/car", ChainModel(1, "test/mirror", 0.5f));
        StartWithMode(3);
        auto* car = static_cast<C_Model*>(engine->CreateModel("models/test/car", 1, nullptr, nullptr));
        ASSERT_NE(car, nullptr);
        car->SetFlags(car->m_nFlags & ~MODEL_CUBE_MAP);
        const xVec3 carAt(0, 3, -6);
        xMat34 at = xMat34::Translation(carAt);
        car->SetTransform(&at);
        Look(xVec3(0, 3, 0), carAt);
        Frames(2);
        const uint32_t paint = PixelOf(Frame(), carAt);
        EXPECT_GT(c.strong(paint), 60) << std::hex << paint;
        EXPECT_LT(c.weak(paint) + Blue(paint), 10) << std::hex << paint;
        car->Release();
        EndEngine();
    }
}
