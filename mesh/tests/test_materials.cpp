// The material list and its materials on a headless device: requests and
// sharing, what Apply sets for each pair of words, the applied-state words,
// animation, the frame copy across loss and reset, and references.
#include "MaterialLoadList.h"
#include "mesh_test_device.h"

#include "d3dx9shader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace
{
// A table with distinct shaders in the slots the test materials name.
struct SShaderTable
{
    // Slots the constructor is not given stay null. The table owns one reference to each shader it
    // holds, and the list under test is handed these arrays, so the table has to outlive the
    // list's use of them.
    IDirect3DPixelShader9* Ps[CMaterialLoadList::ShaderSlots] = {};
    IDirect3DVertexShader9* Vs[CMaterialLoadList::ShaderSlots] = {};

    // Each slot gets a compilation and a shader object of its own, though the source is the same.
    // The tests can therefore tell by pointer which slot was bound.
    SShaderTable(IDirect3DDevice9* device, std::initializer_list<int> pixelSlots,
                 std::initializer_list<int> vertexSlots)
    {
        for (int slot : pixelSlots)
            Ps[slot] = static_cast<IDirect3DPixelShader9*>(
                Make(device, "ps_3_0", "void main() { out_Color = pc[0]; }"));
        for (int slot : vertexSlots)
            Vs[slot] = static_cast<IDirect3DVertexShader9*>(
                Make(device, "vs_3_0", "void main() { gl_Position = vec4(in_Position.xyz, 1.0); }"));
    }
    ~SShaderTable()
    {
        for (auto* s : Ps)
            if (s)
                s->Release();
        for (auto* s : Vs)
            if (s)
                s->Release();
    }
    // Returns the one reference the caller then owns, or null when the source does not compile.
    // The result is typed as IUnknown so that one function serves both kinds; the caller casts it
    // back to the kind its profile asked for.
    static IUnknown* Make(IDirect3DDevice9* device, const char* profile, const char* body)
    {
        ID3DXBuffer* code = nullptr;
        if (FAILED(D3DXCompileShader(body, UINT(std::strlen(body)), nullptr, nullptr, "main", profile, 0,
                                     &code, nullptr, nullptr)))
            return nullptr;
        IUnknown* shader = nullptr;
        const DWORD* words = static_cast<const DWORD*>(code->GetBufferPointer());
        // The first letter of the profile decides the kind: "ps_3_0" makes a pixel shader,
        // anything else a vertex shader.
        if (profile[0] == 'p')
            device->CreatePixelShader(words, reinterpret_cast<IDirect3DPixelShader9**>(&shader));
        else
            device->CreateVertexShader(words, reinterpret_cast<IDirect3DVertexShader9**>(&shader));
        code->Release();
        return shader;
    }
};

class MaterialList : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_NE(h.device, nullptr);
        WriteTextFile("dev/red.bmp", SolidBmp(2, 2, 0xFF0000));
        WriteTextFile("dev/green.bmp", SolidBmp(2, 2, 0x00FF00));
        WriteTextFile("dev/blue.bmp", SolidBmp(2, 2, 0x0000FF));
        // Slots 5, 6 and 7 are filled in the fixture's shader table, and 6 and 7 differ so that a
        // test can see whether the model or the brush vertex shader was taken.
        WriteTextFile("dev/floor.m", "surfaceprop concrete\ntexture 0 dev/red.bmp\ntexture 2 dev/green.bmp\n"
                                     "shader 5 6 7\n");
        // There is no "shader" line here, which makes this the material that must leave the bound
        // shaders alone.
        WriteTextFile("dev/glass.m", "texture 0 dev/blue.bmp\ntransparent true\nblend alpha\nalphatest 100\n"
                                     "twosided true\n");
        WriteTextFile("dev/fire.m",
                      "frame 0 dev/red.bmp\nframe 0 dev/green.bmp\nframe 0 dev/blue.bmp\nfps 10\n");
        WriteTextFile("dev/water.m", "texture 0 dev/blue.bmp\nframecopy 4\ntransparent true\n");
        WriteTextFile("dev/lost.m", "texture 0 dev/no_such_texture.bmp\n");
        list.Init(h.device, table.Ps, table.Vs, false);
    }
    void TearDown() override
    {
        // The list lets go of its materials first, then the device's bindings are cleared, so
        // nothing of this test stays bound when the shader table is destroyed. Eight stages cover
        // the highest one used here, stage 7.
        list.ReleaseMaterials();
        list.Release();
        for (DWORD stage = 0; stage < 8; ++stage)
            h.device->SetTexture(stage, nullptr);
        h.device->SetPixelShader(nullptr);
        h.device->SetVertexShader(nullptr);
    }
    // The list keeps the address of `m` until the material is loaded, so LoadMaterials has to run
    // before this local goes out of scope. The caller gets the reference that the request took.
    IMaterialManager* Load(const char* name)
    {
        IMaterialManager* m = nullptr;
        list.AddToLoadList(name, &m);
        list.LoadMaterials(h.device);
        return m;
    }

    // The order of these members matters: the table's constructor needs the device, and
    // destruction runs backwards, so the list goes before the shaders and the shaders before the
    // device. Pixel slot 9 is named by no material; tests bind it as a marker to see whether Apply
    // touched the shader.
    CCheckedDevice h{8, 8};
    SShaderTable table{h.device, {5, 9}, {6, 7}};
    CMaterialLoadList list;
};
} // namespace

TEST_F(MaterialList, QueuesUntilLoadedAndSharesByName)
{
    EXPECT_TRUE(list.IsDeferred());
    IMaterialManager* a = nullptr;
    IMaterialManager* b = nullptr;
    IMaterialManager* missing = nullptr;
    // Case, backslashes, a leading slash and doubled slashes are all evened out before names are
    // compared, so this request and the next one mean the same material.
    list.AddToLoadList("\\Dev\\Floor", &a);
    list.AddToLoadList("dev//floor", &b);
    list.AddToLoadList("dev/none", &missing);
    EXPECT_EQ(a, nullptr);
    list.LoadMaterials(h.device);
    EXPECT_FALSE(list.IsDeferred());
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    EXPECT_TRUE(a->IsValid());
    EXPECT_FALSE(a->IsTransparent());
    EXPECT_EQ(a->GetShaderSlot(), 5);
    // A missing file still gives a material, one that is not valid.
    ASSERT_NE(missing, nullptr);
    EXPECT_FALSE(missing->IsValid());
    EXPECT_FALSE(missing->IsTransparent());
    // Three requests made two materials: the shared floor and the one for the missing file, which
    // counts as well.
    EXPECT_EQ(list.MaterialCount(), 2);
    // A loaded material is handed out at once.
    IMaterialManager* c = nullptr;
    list.AddToLoadList("DEV/FLOOR", &c);
    EXPECT_EQ(c, a);
    // Three requests hold three references; the last release frees it.
    a->Release();
    b->Release();
    EXPECT_EQ(list.MaterialCount(), 2);
    c->Release();
    // What remains is the material of the missing file, whose reference is still held.
    EXPECT_EQ(list.MaterialCount(), 1);
}

TEST_F(MaterialList, ApplySetsShadersTexturesAndStatesByItsWords)
{
    IMaterialManager* floor = Load("dev/floor");
    ASSERT_TRUE(floor && floor->IsValid());
    // Asking the list for the same path gives the same texture object that the material binds, so
    // the pointers can be compared below.
    IDirect3DBaseTexture9* red = list.Texture(h.device, "dev/red.bmp");
    IDirect3DBaseTexture9* green = list.Texture(h.device, "dev/green.bmp");

    // Both states are first set to the opposite of what an opaque pass needs, so the values found
    // afterwards must have been written by Apply.
    h.device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    h.device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    floor->Apply(h.device, &list, MATERIAL_STATES_DEPTH | MATERIAL_STATES_BLEND,
                 MATERIAL_PASS_OPAQUE | MATERIAL_PASS_BRUSH, nullptr);
    EXPECT_EQ(CurrentPixelShader(h.device), table.Ps[5]);
    EXPECT_EQ(CurrentVertexShader(h.device), table.Vs[7]); // the brush vertex slot
    EXPECT_EQ(CurrentTexture(h.device, 0), red);
    EXPECT_EQ(CurrentTexture(h.device, 2), green);
    EXPECT_EQ(RenderState(h.device, D3DRS_ZWRITEENABLE), DWORD(TRUE));
    EXPECT_EQ(RenderState(h.device, D3DRS_ALPHABLENDENABLE), DWORD(FALSE));
    EXPECT_EQ(RenderState(h.device, D3DRS_CULLMODE), DWORD(D3DCULL_CCW));

    // The same material with the same words sets nothing again, until the
    // applied-state words are reset.
    h.device->SetPixelShader(table.Ps[9]);
    floor->Apply(h.device, &list, MATERIAL_STATES_DEPTH | MATERIAL_STATES_BLEND,
                 MATERIAL_PASS_OPAQUE | MATERIAL_PASS_BRUSH, nullptr);
    EXPECT_EQ(CurrentPixelShader(h.device), table.Ps[9]);
    list.ResetAppliedState();
    floor->Apply(h.device, &list, MATERIAL_STATES_DEPTH | MATERIAL_STATES_BLEND,
                 MATERIAL_PASS_OPAQUE | MATERIAL_PASS_BRUSH, nullptr);
    EXPECT_EQ(CurrentPixelShader(h.device), table.Ps[5]);
    // Other words: the model vertex slot; a states word of 0 sets no state.
    h.device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    // Without the brush bit the vertex shader comes from slot 6 instead of 7. The changed words
    // alone are enough to get past the skip; no reset is needed.
    floor->Apply(h.device, &list, 0, MATERIAL_PASS_OPAQUE, nullptr);
    EXPECT_EQ(CurrentVertexShader(h.device), table.Vs[6]);
    EXPECT_EQ(RenderState(h.device, D3DRS_ZWRITEENABLE), DWORD(FALSE));

    // The base texture on any stage, shaders left alone.
    h.device->SetPixelShader(table.Ps[9]);
    // The base texture is the one of stage 0, red, and not the green one that the material puts on
    // stage 2.
    floor->SetTexture(h.device, 7);
    EXPECT_EQ(CurrentTexture(h.device, 7), red);
    EXPECT_EQ(CurrentPixelShader(h.device), table.Ps[9]);
}

TEST_F(MaterialList, TransparentApplyBlendsAndEndDrawRestores)
{
    IMaterialManager* glass = Load("dev/glass");
    ASSERT_TRUE(glass && glass->IsValid());
    EXPECT_TRUE(glass->IsTransparent());
    // Binds the marker, so that a material without shader slots can be seen to keep it.
    h.device->SetPixelShader(table.Ps[9]);
    glass->Apply(h.device, &list, MATERIAL_STATES_DEPTH | MATERIAL_STATES_BLEND,
                 MATERIAL_PASS_TRANSPARENT | MATERIAL_PASS_BRUSH, nullptr);
    EXPECT_EQ(CurrentPixelShader(h.device), table.Ps[9]) << "a material without shaders keeps the pass's";
    // A transparent surface is blended over what lies behind it and leaves the depth buffer
    // unwritten. The reference value 100 and the switched-off culling below come from the
    // "alphatest" and "twosided" lines of the file.
    EXPECT_EQ(RenderState(h.device, D3DRS_ZWRITEENABLE), DWORD(FALSE));
    EXPECT_EQ(RenderState(h.device, D3DRS_ALPHABLENDENABLE), DWORD(TRUE));
    EXPECT_EQ(RenderState(h.device, D3DRS_SRCBLEND), DWORD(D3DBLEND_SRCALPHA));
    EXPECT_EQ(RenderState(h.device, D3DRS_DESTBLEND), DWORD(D3DBLEND_INVSRCALPHA));
    EXPECT_EQ(RenderState(h.device, D3DRS_ALPHATESTENABLE), DWORD(TRUE));
    EXPECT_EQ(RenderState(h.device, D3DRS_ALPHAREF), 100u);
    EXPECT_EQ(RenderState(h.device, D3DRS_CULLMODE), DWORD(D3DCULL_NONE));
    // Checked before EndDraw, so that the zero found afterwards is known to be its work.
    EXPECT_NE(list.m_dwAppliedState[0], 0u);
    glass->EndDraw(h.device);
    EXPECT_EQ(RenderState(h.device, D3DRS_ALPHATESTENABLE), DWORD(FALSE));
    EXPECT_EQ(RenderState(h.device, D3DRS_CULLMODE), DWORD(D3DCULL_CCW));
    // The states are gone from the device, so the list forgets them.
    EXPECT_EQ(list.m_dwAppliedState[0], 0u);
}

TEST_F(MaterialList, AnimatedStagesStepWithAdvanceAndMissingTexturesGetAPlaceholder)
{
    IMaterialManager* fire = Load("dev/fire");
    ASSERT_TRUE(fire && fire->IsValid());
    IDirect3DBaseTexture9* frames[3] = {list.Texture(h.device, "dev/red.bmp"),
                                        list.Texture(h.device, "dev/green.bmp"),
                                        list.Texture(h.device, "dev/blue.bmp")};
    // At 10 frames a second each frame lasts 0.1 s, and the steps add up: 0, 0.05, 0.11, 0.21,
    // 0.31 and 0.56 s. The last two are frame numbers 3 and 5, which wrap over three frames to 0
    // and 2. No sum falls on a frame boundary, where rounding could decide the result.
    const struct
    {
        float dt;
        int frame;
    } steps[] = {{0.0f, 0}, {0.05f, 0}, {0.06f, 1}, {0.1f, 2}, {0.1f, 0}, {0.25f, 2}};
    for (const auto& step : steps)
    {
        fire->Advance(step.dt);
        // The words are the same in each round, yet a new frame has to be bound. A change of frame
        // must therefore count as a change when Apply decides whether it can skip.
        fire->Apply(h.device, &list, 0, MATERIAL_PASS_TRANSPARENT, nullptr);
        EXPECT_EQ(CurrentTexture(h.device, 0), frames[step.frame]) << "after " << step.dt;
    }
    // A huge step still lands on one of the frames.
    fire->Advance(1e9f);
    fire->Apply(h.device, &list, 0, MATERIAL_PASS_TRANSPARENT, nullptr);
    EXPECT_NE(std::find(frames, frames + 3, CurrentTexture(h.device, 0)), frames + 3);

    IMaterialManager* lost = Load("dev/lost");
    // The material file exists and only its texture is missing, so the material is valid, unlike
    // one whose own file is missing.
    ASSERT_TRUE(lost && lost->IsValid());
    lost->SetTexture(h.device, 0);
    IDirect3DBaseTexture9* placeholder = CurrentTexture(h.device, 0);
    ASSERT_NE(placeholder, nullptr);
    EXPECT_NE(placeholder, frames[0]);
}

// A frame-copy material copies the given surface into its own texture;
// that texture is a default-pool object, released on loss (so the device
// can be reset) and made again at the reset's size.
TEST_F(MaterialList, FrameCopySurvivesLossAndReset)
{
    // Tells the list the size of the back buffer, from which the copy texture gets its own.
    list.OnReset(h.device, 8, 8);
    IMaterialManager* water = Load("dev/water");
    ASSERT_TRUE(water && water->IsValid());
    IDirect3DSurface9* back = nullptr;
    // GetRenderTarget adds a reference, which must be released before the Reset below: a back
    // buffer still held by the application makes Reset fail.
    ASSERT_EQ(h.device->GetRenderTarget(0, &back), D3D_OK);
    h.device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF00FF00, 1.0f, 0);
    water->Apply(h.device, &list, 0, MATERIAL_PASS_TRANSPARENT, back);
    IDirect3DBaseTexture9* copy = CurrentTexture(h.device, 4);
    ASSERT_NE(copy, nullptr);
    D3DSURFACE_DESC desc{};
    // The pointer carries no reference of its own. It may be used here because the texture is
    // still bound to stage 4.
    static_cast<IDirect3DTexture9*>(copy)->GetLevelDesc(0, &desc);
    EXPECT_EQ(desc.Width, 8u);
    EXPECT_EQ(desc.Pool, D3DPOOL_DEFAULT);
    back->Release();

    // A bound texture is also referenced by the device, so it is unbound before OnLost; otherwise
    // the list's release would not free it.
    h.device->SetTexture(4, nullptr);
    list.OnLost();
    h.device->SetTexture(0, nullptr);
    // The new size differs from the old 8 by 8, so a width of 4 further down proves the copy was
    // made anew.
    D3DPRESENT_PARAMETERS pp = HeadlessPresentParameters(4, 4);
    EXPECT_EQ(h.device->Reset(&pp), D3D_OK) << "a default-pool object outlived OnLost";
    list.OnReset(h.device, 4, 4);
    // Reset replaced the back buffer, so the surface has to be fetched again.
    ASSERT_EQ(h.device->GetRenderTarget(0, &back), D3D_OK);
    water->Apply(h.device, &list, 0, MATERIAL_PASS_TRANSPARENT, back);
    copy = CurrentTexture(h.device, 4);
    ASSERT_NE(copy, nullptr);
    static_cast<IDirect3DTexture9*>(copy)->GetLevelDesc(0, &desc);
    EXPECT_EQ(desc.Width, 4u);
    back->Release();
    h.device->SetTexture(4, nullptr);
}
