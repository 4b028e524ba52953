// Render lists and draw batches: which models each batch draws, in which
// order and with which slots; the light registers as whole registers; the
// world-matrix update along parent chains (cycles included); and the
// transparent list's far-to-near sort, its ordering, and its lock while
// another thread adds and removes objects.
#include "CBaseLight.h"
#include "ITransparent.h"
#include "render_model.h"
#include "render_test_support.h"
#include "shader_table.h"

#include "d3dx9shader.h"
#include "headless_device.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace
{
// Writes what the batches ask of it into a shared record.
class CProbeModel : public CRenderModel
{
  public:
    // The record is held by reference, so several probes can write to one list and the order of
    // calls across models can be compared. It must outlive the probe. The flags are set in the
    // body because they belong to the base class.
    CProbeModel(std::vector<std::string>& record, const char* name, int flags)
        : m_Record(record), m_Name(name)
    {
        m_nFlags = flags;
    }
    // The note comes before the callback, so a batch that calls this leaves its line even if the
    // callback does more work. The suffix " cull" tells whether the cull test was still pending at
    // the moment of the draw, which is how the tests see that a batch set or cleared that flag
    // beforehand.
    void DrawOpaque(int vs, int ps) override
    {
        Note("opaque " + std::to_string(vs) + " " + std::to_string(ps) + (m_bCullPending ? " cull" : ""));
        if (onDraw)
            onDraw();
    }
    void DrawTransparent(int vs, int ps, bool withoutEye) override
    {
        Note("transparent " + std::to_string(vs) + " " + std::to_string(ps) + (withoutEye ? " noeye" : ""));
    }
    void DrawGeometry() override { Note(std::string("geometry") + (m_bCullPending ? " cull" : "")); }
    // Clears the pending flag as part of the test, so a draw noted after it carries no " cull".
    // The answer is whatever the test put into insidePlanes: with false the batch has to skip the
    // draw that would follow.
    bool TestCulling() override
    {
        Note("cull test");
        m_bCullPending = false;
        return insidePlanes;
    }
    void UpdateWorldMatrix() override { Note("world"); }
    void KeepPreviousTransform() override { Note("keep"); }

    // Runs inside DrawOpaque, while the batch is still between two models. This lets a test read
    // the device registers exactly as this model's draw would find them. It may be left empty.
    std::function<void()> onDraw;
    bool insidePlanes = true;

  private:
    void Note(const std::string& what) { m_Record.push_back(m_Name + ": " + what); }
    std::vector<std::string>& m_Record;
    std::string m_Name;
};

// A transparent object reduced to its sort inputs: a position on the x axis, a visibility value
// and an amount taken off the measured distance. With the eye at the origin, the distance is
// simply the absolute value of x.
class CProbeTransparent : public ITransparent
{
  public:
    CProbeTransparent(float x, int visible = 1, float adjust = 0.0f)
        : m_Position(x, 0, 0), m_nVisible(visible), m_fAdjust(adjust)
    {
    }
    void Render(IDirect3DDevice9*) override {}
    xVec3* GetPosition(xVec3* out) override
    {
        *out = m_Position;
        return out;
    }
    float GetDistance() override { return m_fDistance; }
    // What is stored is not what was measured: an object at x = 60 with an adjustment of 15 keeps
    // 45 and sorts by that. The list must therefore compare GetDistance() and not the distance it
    // passed in.
    void SetDistance(float distance) override { m_fDistance = distance - m_fAdjust; }
    int IsVisible() override { return m_nVisible; }

    xVec3 m_Position;
    int m_nVisible;
    float m_fAdjust;
    // No measured distance is negative, so -1 still standing after a sort shows that the object
    // was not measured.
    float m_fDistance = -1.0f;
};

// Builds a pixel shader whose whole output is one constant register, so drawing with it turns the
// register into a pixel. Returns null if the source does not compile. The caller owns the returned
// reference; the code buffer is only needed until the shader is created.
IDirect3DPixelShader9* RegisterShader(IDirect3DDevice9* device, int reg)
{
    const std::string body = "void main() { out_Color = pc[" + std::to_string(reg) + "]; }";
    ID3DXBuffer* code = nullptr;
    if (FAILED(D3DXCompileShader(body.c_str(), UINT(body.size()), nullptr, nullptr, "main", "ps_3_0", 0,
                                 &code, nullptr, nullptr)))
        return nullptr;
    IDirect3DPixelShader9* shader = nullptr;
    device->CreatePixelShader(static_cast<const DWORD*>(code->GetBufferPointer()), &shader);
    code->Release();
    return shader;
}

// The four floats of a pixel register as a shader reads them: drawn into a
// 1 x 1 float target and read back.
D3DXVECTOR4 ReadPixelRegister(IDirect3DDevice9* device, int reg)
{
    IDirect3DSurface9* target = nullptr;
    IDirect3DSurface9* back = nullptr;
    IDirect3DSurface9* copy = nullptr;
    // GetRenderTarget adds a reference to the surface it returns, which is why it is released at
    // the end along with the objects made here.
    device->GetRenderTarget(0, &back);
    // A 32-bit float format keeps values outside 0 to 1, such as a radius of 40 or a coordinate of
    // -2, which an ordinary colour target would clamp.
    device->CreateRenderTarget(1, 1, D3DFMT_A32B32G32R32F, D3DMULTISAMPLE_NONE, 0, FALSE, &target, nullptr);
    // GetRenderTargetData copies only into a system-memory surface of the same size and format,
    // and the render target itself is not made lockable.
    device->CreateOffscreenPlainSurface(1, 1, D3DFMT_A32B32G32R32F, D3DPOOL_SYSTEMMEM, &copy, nullptr);
    IDirect3DPixelShader9* shader = RegisterShader(device, reg);
    device->SetRenderTarget(0, target);
    device->SetDepthStencilSurface(nullptr);
    device->SetPixelShader(shader);
    device->SetRenderState(D3DRS_ZENABLE, FALSE);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    // The positions are already in pixels (XYZRHW). In Direct3D 9 the centre of the first pixel
    // lies at (0, 0), so a quad from -0.5 to 0.5 covers exactly that pixel. Each row is four
    // position floats and two texture coordinates, matching the vertex format set below.
    const float quad[4][6] = {{-0.5f, -0.5f, 0.5f, 1, 0, 0},
                              {0.5f, -0.5f, 0.5f, 1, 1, 0},
                              {-0.5f, 0.5f, 0.5f, 1, 0, 1},
                              {0.5f, 0.5f, 0.5f, 1, 1, 1}};
    device->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
    device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(quad[0]));
    device->GetRenderTargetData(target, copy);
    D3DLOCKED_RECT rect{};
    // NaN compares unequal to every number, so if the copy cannot be locked the later comparison
    // fails instead of passing on leftover values.
    D3DXVECTOR4 value(NAN, NAN, NAN, NAN);
    if (SUCCEEDED(copy->LockRect(&rect, nullptr, D3DLOCK_READONLY)))
    {
        std::memcpy(&value, rect.pBits, sizeof(value));
        copy->UnlockRect();
    }
    // This function is called from within a batch's draw, so the shader is unbound before its
    // release and the earlier render target is put back for the models that follow.
    device->SetPixelShader(nullptr);
    device->SetRenderTarget(0, back);
    shader->Release();
    copy->Release();
    target->Release();
    back->Release();
    return value;
}

// Compares exactly, without a tolerance. That works because the values the test uses, such as
// 0.25, 0.75 and -2, have exact float representations and pass through a float target unchanged.
void ExpectRegister(const D3DXVECTOR4& got, float x, float y, float z, float w, const char* what)
{
    EXPECT_EQ(got.x, x) << what;
    EXPECT_EQ(got.y, y) << what;
    EXPECT_EQ(got.z, z) << what;
    EXPECT_EQ(got.w, w) << what;
}

// Looks only at the first m_nVisibleTransparent entries, the part the last sort filled in. Equal
// neighbours are accepted, so ties may come in either order, and a list of no or one entry counts
// as sorted.
bool SortedFarToNear(const CRenderState& r)
{
    for (int i = 1; i < r.m_nVisibleTransparent; ++i)
        if (r.m_VisibleTransparent[size_t(i) - 1]->GetDistance() <
            r.m_VisibleTransparent[size_t(i)]->GetDistance())
            return false;
    return true;
}
} // namespace

class RenderLists : public RenderFixture
{
  protected:
    // Only an engine is made, with no map started, so the model lists hold just what a test adds.
    // The probes are locals of the tests and the lists keep plain pointers to them, so each test
    // takes its models out again before they go out of scope.
    void SetUp() override { MakeEngine(); }
    std::vector<std::string> record;
};

// Index 0 is the static list and 2 the HUD list; 1 goes to the dynamic list, and so does 7, which
// names no list of its own.
TEST_F(RenderLists, ModelsEnterOneListAndLeaveIt)
{
    CProbeModel a(record, "a", 0), b(record, "b", 0), c(record, "c", 0), d(record, "d", 0), e(record, "e", 0);
    engine->AddModelToList(&a, 0);
    engine->AddModelToList(&b, 1);
    engine->AddModelToList(&c, 2);
    engine->AddModelToList(&d, 7);
    engine->AddModelToList(&e, 1);
    const CRenderState& r = State();
    EXPECT_EQ(r.m_StaticModels, std::vector<CRenderModel*>{&a});
    EXPECT_EQ(r.m_DynamicModels, (std::vector<CRenderModel*>{&b, &d, &e}));
    EXPECT_EQ(r.m_HudModels, std::vector<CRenderModel*>{&c});
    engine->RemoveModelFromLists(&d);
    EXPECT_EQ(r.m_DynamicModels, (std::vector<CRenderModel*>{&b, &e})) << "the others keep their order";
    // Removing a model that was not added must be harmless; the removals after it show that the
    // lists still work.
    CProbeModel stranger(record, "x", 0);
    engine->RemoveModelFromLists(&stranger);
    engine->RemoveModelFromLists(&c);
    EXPECT_TRUE(r.m_HudModels.empty());
    for (CProbeModel* m : {&a, &b, &e})
        engine->RemoveModelFromLists(m);
}

// Each model lacks one condition of some batch. The unlit one has the cube-map flag but not
// MODEL_LIT, so the cube map skips it. The caster has no shadow visibility, so it is missing from
// the casters in view but present among all static casters.
TEST_F(RenderLists, BatchesDrawTheirModelsWithTheirSlots)
{
    CProbeModel cubeStatic(record, "cube static", MODEL_LIT | MODEL_CUBE_MAP);
    CProbeModel unlitStatic(record, "unlit static", MODEL_CUBE_MAP | MODEL_SHADOW_CASTER);
    CProbeModel casterStatic(record, "caster static", MODEL_SHADOW_CASTER);
    CProbeModel cubeDynamic(record, "cube dynamic", MODEL_LIT | MODEL_CUBE_MAP | MODEL_SHADOW_CASTER);
    CProbeModel hud(record, "hud", MODEL_HUD);
    CProbeModel hudWithoutFlag(record, "hud without flag", 0);
    unlitStatic.m_nShadowVisible = 1;
    cubeDynamic.m_nShadowVisible = 1;
    casterStatic.m_bCullPending = true;
    unlitStatic.m_bInTransparentList = true;
    unlitStatic.m_bCullPending = true;
    // The cull test will fail for this model, so the alpha-tested batch must note the test and
    // then no draw. The caster beside it passes and is drawn.
    unlitStatic.insidePlanes = false;
    casterStatic.m_bInTransparentList = true;
    cubeDynamic.m_bInTransparentList = true;
    hud.m_bCullPending = true;
    for (CProbeModel* m : {&cubeStatic, &unlitStatic, &casterStatic})
        engine->AddModelToList(m, 0);
    engine->AddModelToList(&cubeDynamic, 1);
    engine->AddModelToList(&hud, 2);
    engine->AddModelToList(&hudWithoutFlag, 2);

    struct SCase
    {
        const char* batch;
        std::function<void()> run;
        std::vector<std::string> expected;
    };
    const std::string cube = std::to_string(SHADER_CUBEMAP) + " " + std::to_string(SHADER_CUBEMAP);
    const std::string depth = std::to_string(SHADER_DEPTH_TRANS) + " " + std::to_string(SHADER_DEPTH_TRANS);
    // The cases run in this order on the same models, and a batch may change their pending flags.
    // A case that depends on the flag sets it again itself, so take care when moving or inserting
    // cases.
    const SCase cases[] = {
        {"cube map",
         [&] { engine->DrawModelsIntoCubeMap(); },
         {"cube static: opaque " + cube + " cull", "cube dynamic: opaque " + cube + " cull"}},
        {"static casters in view",
         [&] { engine->DrawCasterGeometry(CEngine::ECasterSet::StaticInView); },
         {"unlit static: geometry cull"}},
        {"dynamic casters in view",
         [&] { engine->DrawCasterGeometry(CEngine::ECasterSet::DynamicInView); },
         {"cube dynamic: geometry cull"}},
        {"all static casters",
         [&] { engine->DrawCasterGeometry(CEngine::ECasterSet::AllStatic); },
         {"unlit static: geometry", "caster static: geometry"}},
        {"alpha-tested static",
         [&]
         {
             // Both flags are raised again because the batch before this one is expected to draw
             // with them cleared. Only with a test pending does the batch call TestCulling.
             unlitStatic.m_bCullPending = casterStatic.m_bCullPending = true;
             engine->DrawCasterAlphaTested(false);
         },
         {"unlit static: cull test", "caster static: cull test",
          "caster static: transparent " + depth + " noeye"}},
        {"alpha-tested dynamic",
         [&]
         {
             // With nothing pending the model must be drawn without a cull test, so the expected
             // record holds the draw alone.
             cubeDynamic.m_bCullPending = false;
             engine->DrawCasterAlphaTested(true);
         },
         {"cube dynamic: transparent " + depth + " noeye"}},
        {"HUD", [&] { engine->DrawHudModels(); }, {"hud: opaque -1 -1"}},
    };
    for (const SCase& c : cases)
    {
        record.clear();
        c.run();
        EXPECT_EQ(record, c.expected) << c.batch;
    }
    for (CProbeModel* m : {&cubeStatic, &unlitStatic, &casterStatic, &cubeDynamic, &hud, &hudWithoutFlag})
        engine->RemoveModelFromLists(m);
}

// Regression: the cube-map batch handed Direct3D the address of a light's
// three-float position (and of its colour), and Direct3D read four floats
// there. The registers are built whole: position (x, y, z, 1), colour with
// the radius (black while the light is off). A model without lights keeps
// the previous model's registers.
TEST_F(RenderLists, CubeMapLightRegistersAreWholeRegisters)
{
    // Two passes over a lit and an unlit-by-any-light model give four readings: 0 and 1 with the
    // light on, 2 and 3 with it off. The lit model is in the static list and is drawn first, so
    // reading 1 shows what the model without lights inherits from it.
    CPointLight light;
    auto* position = new float[3]{1.5f, -2.0f, 30.0f}; // exactly three floats: a fourth read is out of bounds
    light.pos = position;
    light.m_vColor = xVec3(0.25f, 0.5f, 0.75f);
    light.m_fRadius = 40.0f;
    light.m_bOff = false;
    CProbeModel lit(record, "lit", MODEL_LIT | MODEL_CUBE_MAP);
    CProbeModel dark(record, "dark", MODEL_LIT | MODEL_CUBE_MAP);
    lit.m_pLights[0] = &light;
    lit.m_nLights = 1;
    engine->AddModelToList(&lit, 0);
    engine->AddModelToList(&dark, 1);
    std::vector<D3DXVECTOR4> colours, positions;
    auto read = [&]
    {
        // Register 23 holds the first light's colour and radius, register 26 its position. Both
        // are read during the draw, since a later model may overwrite them.
        colours.push_back(ReadPixelRegister(device->device, 23));
        positions.push_back(ReadPixelRegister(device->device, 26));
    };
    lit.onDraw = read;
    dark.onDraw = read;
    engine->DrawModelsIntoCubeMap();
    light.m_bOff = true;
    engine->DrawModelsIntoCubeMap();
    ASSERT_EQ(colours.size(), 4u);
    ExpectRegister(positions[0], 1.5f, -2.0f, 30.0f, 1.0f, "position");
    ExpectRegister(colours[0], 0.25f, 0.5f, 0.75f, 40.0f, "colour and radius");
    ExpectRegister(positions[1], 1.5f, -2.0f, 30.0f, 1.0f, "no light: the previous registers stay");
    ExpectRegister(colours[1], 0.25f, 0.5f, 0.75f, 40.0f, "no light: the previous registers stay");
    ExpectRegister(colours[2], 0.0f, 0.0f, 0.0f, 40.0f, "a light that is off lights nothing");
    engine->RemoveModelFromLists(&lit);
    engine->RemoveModelFromLists(&dark);
    // The light outlives this array until the end of the test, so its pointer is cleared before
    // the memory is freed.
    light.pos = nullptr;
    delete[] position;
}

// Each model carries the number of the frame it was last updated in. A model whose number is old
// has its parent updated first; a model that is up to date recomputes only itself.
TEST_F(RenderLists, WorldMatricesFollowTheParentChainParentFirst)
{
    CProbeModel root(record, "root", 0), middle(record, "middle", 0), leaf(record, "leaf", 0);
    middle.m_pParent = &root;
    leaf.m_pParent = &middle;
    State().m_nFrame = 5;
    engine->UpdateModelTransform(&leaf);
    EXPECT_EQ(record, (std::vector<std::string>{"root: world", "middle: world", "leaf: world"}));
    EXPECT_EQ(root.m_nFrame, 5u);
    EXPECT_EQ(leaf.m_nFrame, 5u);
    // Up to date in this frame: only the model itself.
    record.clear();
    engine->UpdateModelTransform(&leaf);
    EXPECT_EQ(record, std::vector<std::string>{"leaf: world"});
    // A stale child of an up-to-date parent recomputes the parent once more.
    record.clear();
    // Only the leaf is made stale. It asks for its parent, which already has frame 5 and so
    // recomputes itself without going on to the root: middle, then leaf, and no line for the root.
    leaf.m_nFrame = 4;
    engine->UpdateModelTransform(&leaf);
    EXPECT_EQ(record, (std::vector<std::string>{"middle: world", "leaf: world"}));
}

// Regression: a parent cycle (a parent of b, b parent of a) recursed
// without end; each model of the cycle is now updated once.
TEST_F(RenderLists, ParentCycleEndsAfterOneRound)
{
    // Starting at a, the walk goes to b and then c, whose parent is a again. It has to stop there
    // and unwind, which gives c, b, a with one update each. A model that is its own parent is the
    // shortest such cycle.
    CProbeModel a(record, "a", 0), b(record, "b", 0), c(record, "c", 0);
    a.m_pParent = &b;
    b.m_pParent = &c;
    c.m_pParent = &a;
    State().m_nFrame = 2;
    engine->UpdateModelTransform(&a);
    EXPECT_EQ(record, (std::vector<std::string>{"c: world", "b: world", "a: world"}));
    CProbeModel self(record, "self", 0);
    self.m_pParent = &self;
    record.clear();
    engine->UpdateModelTransform(&self);
    EXPECT_EQ(record, std::vector<std::string>{"self: world"});
}

TEST_F(RenderLists, TransparentObjectsSortFarToNear)
{
    const xVec3 eye(0, 0, 0), at(0, 0, 1), up(0, 1, 0);
    engine->SetCameraLookAt(&eye, &at, &up);
    engine->SortTransparents();
    EXPECT_EQ(State().m_nVisibleTransparent, 0);

    // The expected distances are 70, 50, 45, 20, 10.00005, 10 and 3, with the hidden object left
    // out. The one at -70 lies on the other side of the eye and still comes first, so distance
    // counts without its sign. The two near-ties are checked only through SortedFarToNear.
    CProbeTransparent near(3.0f), far(50.0f), hidden(100.0f, 0), strip(20.0f, 2), padded(60.0f, 1, 15.0f),
        tieA(10.0f), tieB(10.00005f), behind(-70.0f);
    for (ITransparent* t :
         std::initializer_list<ITransparent*>{&near, &far, &hidden, &strip, &padded, &tieA, &tieB, &behind})
        engine->AddTransparent(t);
    engine->SortTransparents();
    const CRenderState& r = State();
    ASSERT_EQ(r.m_nVisibleTransparent, 7);
    EXPECT_EQ(r.m_VisibleTransparent[0], &behind);
    EXPECT_EQ(r.m_VisibleTransparent[1], &far);
    EXPECT_EQ(r.m_VisibleTransparent[2], &padded) << "its stored distance is 60 - 15";
    EXPECT_EQ(r.m_VisibleTransparent[3], &strip) << "IsVisible 2 counts as visible";
    EXPECT_EQ(r.m_VisibleTransparent[6], &near);
    EXPECT_TRUE(SortedFarToNear(r));
    EXPECT_EQ(hidden.m_fDistance, -1.0f) << "an invisible object is not measured";
    EXPECT_FLOAT_EQ(far.m_fDistance, 50.0f);
    // Removal: the list shrinks, the next sort follows it.
    engine->RemoveTransparent(&far);
    // The second removal of the same object must change nothing: seven visible objects less one
    // leaves the six expected below.
    engine->RemoveTransparent(&far);
    engine->SortTransparents();
    EXPECT_EQ(r.m_nVisibleTransparent, 6);
    for (ITransparent* t :
         std::initializer_list<ITransparent*>{&near, &hidden, &strip, &padded, &tieA, &tieB, &behind})
        engine->RemoveTransparent(t);
    EXPECT_TRUE(r.m_Transparent.empty());
}

// Regression: the comparison treated keys within 0.0001 of each other as
// equal, which is not a strict weak ordering (equality was not transitive)
// and let a sort run past its range. It orders by the keys alone, NaN as
// the nearest.
TEST(TransparentOrder, ComparisonIsAStrictWeakOrdering)
{
    // The first four keys climb in steps of about 0.00005, so neighbours are very close while the
    // ends are 0.00015 apart. Such a chain exposes any tolerance in the comparison. The signed
    // zeros, infinities and NaN cover the special values. Later checks use positions in this
    // table: 0 is 10.0, 1 is 10.00005, 4 is 10.001 and 10 is NaN.
    const float keys[] = {10.0f,
                          10.00005f,
                          10.0001f,
                          10.00015f,
                          10.001f,
                          0.0f,
                          -0.0f,
                          -5.0f,
                          std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity(),
                          std::numeric_limits<float>::quiet_NaN()};
    std::vector<CProbeTransparent> objects;
    for (float key : keys)
    {
        objects.emplace_back(0.0f);
        // The key is written directly, so the comparison is tested without a camera or a sort.
        objects.back().m_fDistance = key;
    }
    auto less = [](CProbeTransparent& a, CProbeTransparent& b) { return CompareTransparentDistance(&a, &b); };
    for (auto& a : objects)
    {
        EXPECT_FALSE(less(a, a)) << "irreflexive";
        for (auto& b : objects)
        {
            EXPECT_FALSE(less(a, b) && less(b, a)) << "asymmetric";
            for (auto& c : objects)
            {
                EXPECT_FALSE(less(a, b) && less(b, c) && !less(a, c)) << "transitive";
                // Two objects are equivalent when neither comes before the other. A sort relies on
                // this relation carrying over: if a ties with b and b with c, then a must tie with
                // c.
                const bool abEqual = !less(a, b) && !less(b, a);
                const bool bcEqual = !less(b, c) && !less(c, b);
                const bool acEqual = !less(a, c) && !less(c, a);
                EXPECT_FALSE(abEqual && bcEqual && !acEqual) << "equivalence is transitive";
            }
        }
    }
    // 10.001 comes before 10.0; nearly equal keys are ordered too.
    EXPECT_TRUE(less(objects[4], objects[0]));
    EXPECT_TRUE(less(objects[1], objects[0]));
    EXPECT_TRUE(less(objects[0], objects[10])) << "NaN sorts as the nearest";
}

// The sort holds the list's lock while it reads it: another thread adding
// and removing objects meanwhile (as particles do on their worker) never
// disturbs it, and every sort comes out far to near.
TEST_F(RenderLists, SortUnderTheLockWhileAnotherThreadAdds)
{
    const xVec3 eye(0, 0, 0), at(0, 0, 1), up(0, 1, 0);
    engine->SetCameraLookAt(&eye, &at, &up);
    // Both vectors are filled completely before any address is handed to the engine, because
    // growing a vector moves its elements and would leave the list with stale pointers.
    std::vector<CProbeTransparent> resident, visitors;
    // 37 has no common factor with 64, so the residents get each distance from 1 to 64 once, in
    // scrambled order: 1, 38, 11 and so on. The visitors do the same with 53 and 256, offset by a
    // half, so no two objects tie.
    for (int i = 0; i < 64; ++i)
        resident.emplace_back(float((i * 37) % 64) + 1.0f);
    for (int i = 0; i < 256; ++i)
        visitors.emplace_back(float((i * 53) % 256) + 0.5f);
    for (auto& t : resident)
        engine->AddTransparent(&t);
    std::atomic<bool> stop{false};
    std::atomic<int> rounds{0};
    std::thread worker(
        [&]
        {
            // The stop flag is looked at only between whole rounds, so the worker leaves with all
            // its visitors removed again. The final check for an empty list depends on that.
            while (!stop.load())
            {
                for (auto& t : visitors)
                    engine->AddTransparent(&t);
                for (auto& t : visitors)
                    engine->RemoveTransparent(&t);
                ++rounds;
            }
        });
    // Waiting for one full round makes sure the worker is running before the first sort; otherwise
    // early sorts could finish without any competition.
    while (rounds.load() == 0)
        std::this_thread::yield();
    bool sorted = true;
    int largest = 0;
    // Sorts go on until the worker has been through many rounds meanwhile.
    const int startRound = rounds.load();
    // Both conditions must be met: at least 300 sorts, and at least 50 further rounds by the
    // worker. A fixed number of sorts alone could end before the threads had overlapped much.
    for (int i = 0; i < 300 || rounds.load() < startRound + 50; ++i)
    {
        engine->SortTransparents();
        sorted = sorted && SortedFarToNear(State());
        largest = std::max(largest, State().m_nVisibleTransparent);
        // The 64 residents stay in the list throughout, so fewer would mean that a sort lost some.
        // With all visitors present the count can reach 320.
        EXPECT_GE(State().m_nVisibleTransparent, 64);
    }
    stop = true;
    // The join comes before the list is read without a lock and before the visitors are destroyed,
    // as the worker uses both.
    worker.join();
    EXPECT_TRUE(sorted);
    // Recorded and not checked, because how many visitors a sort meets depends on how the threads
    // are scheduled.
    RecordProperty("largest_sorted", largest);
    for (auto& t : resident)
        engine->RemoveTransparent(&t);
    EXPECT_TRUE(State().m_Transparent.empty());
}

// The cube faces' plane normals: for face f (+X, -X, +Y, -Y, +Z, -Z) the
// near plane faces along the face's axis and each side plane leans 45
// degrees from it, all of unit length; the view record has five planes.
TEST_F(RenderLists, CubeFaceNormalsBoundNinetyDegreeFrusta)
{
    const float axes[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    for (int face = 0; face < 6; ++face)
        for (int k = 0; k < 5; ++k)
        {
            const xVec3& n = State().m_CubeFaceNormals[face][k];
            const float length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
            // The dot product with the unit axis is the cosine of the angle between them: 1 for
            // the near plane at index 4, and the square root of 0.5, about 0.707, for the four
            // side planes at 45 degrees.
            const float along = n.x * axes[face][0] + n.y * axes[face][1] + n.z * axes[face][2];
            EXPECT_NEAR(length, 1.0f, 1e-6f) << face << " " << k;
            EXPECT_NEAR(along, k == 4 ? 1.0f : std::sqrt(0.5f), 1e-6f) << face << " " << k;
        }
    const CullingPlanes* planes = engine->GetCullingPlanes();
    EXPECT_EQ(planes->count, 5);
    // The view record points at the engine's own plane storage, so this compares addresses and not
    // plane values.
    EXPECT_EQ(planes->planes, State().m_PlaneStorage);
}
