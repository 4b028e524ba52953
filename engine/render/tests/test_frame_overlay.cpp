// The frame overlay on the headless device, in a local game on the shipped
// test map: the GUI canvas and the HUD models blended over whatever the
// frame drew (by render mode 1 too), a canvas kept between repaints, the
// draw statistics and the timing text while "performance_monitor" is on,
// the states it leaves for the next frame, a device reset after it, and a
// scroll bar of each shipped GUI style drawn through the map's GUI.
#include "GUI2Manager.h"
#include "GUI2ScrollBar.h"
#include "IModel.h"
#include "PerformanceMonitor.h"
#include "d3dx9core.h"
#include "d3dx9shader.h"
#include "frame_overlay.h"
#include "render_model.h"
#include "render_test_support.h"
#include "shader_table.h"

#include <cmath>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

namespace
{
constexpr UINT kWidth = 512, kHeight = 160;
constexpr uint32_t kBlue = 0xFF0000FF, kRed = 0xFFFF0000, kGreen = 0xFF00C000, kYellow = 0xFFE0E000;

// An opaque box of one colour that counts its paints.
class CColourBox : public CGUI2Control
{
  public:
    CColourBox(CGUI2Manager* m, GUI2Rect r, uint32_t colour) : CGUI2Control(m), m_Picture(true, false)
    {
        m_Picture.init(m);
        m_Rect = m_TotalRect = r;
        m_vPosition = xVec2(r.x, r.y);
        m_vDimmensions = xVec2(r.w, r.h);
        m_Colour = colour;
        rebuildStyles();
    }
    void rebuildStyles() override
    {
        m_Picture.setDimmensions(int(m_Rect.w), int(m_Rect.h));
        m_Picture.begin();
        for (int y = 0; y < m_Picture.getHeight(); ++y)
            for (int x = 0; x < m_Picture.getWidth(); ++x)
                m_Picture.setPixel(GUI2Color(m_Colour), GUI2Point(x, y));
        m_Picture.end();
    }
    void paint(const GUI2Quad&, CGUI2Canvas& target, const xVec2& offset) override
    {
        ++paints;
        target.blendA(m_Picture,
                      GUI2Bounds(GUI2Quad(m_Rect.x + offset.x, m_Rect.y + offset.y,
                                          m_Rect.x + m_Rect.w + offset.x, m_Rect.y + m_Rect.h + offset.y)),
                      CGUI2Canvas::GUI2_INTERPOLATION_NONE);
    }
    void fireEvents() override {}
    void release() override
    {
        m_Picture.release();
        CGUI2Control::release();
    }
    int paints = 0;

  private:
    uint32_t m_Colour;
    CGUI2Canvas m_Picture;
};

// A HUD model: a screen rectangle of one colour from a 1 x 1 texture on
// stage 0, drawn with the shaders the overlay set; it records what it found
// set and counts its draw as a model's draw is counted.
class CHudRectangle : public CRenderModel
{
  public:
    CHudRectangle(IDirect3DDevice9* device, CRenderState& state, RECT rect, uint32_t colour, int flags)
        : m_pDevice(device), m_State(state), m_Rect(rect)
    {
        m_nFlags = flags;
        device->CreateTexture(1, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &m_pTexture, nullptr);
        D3DLOCKED_RECT locked{};
        m_pTexture->LockRect(0, &locked, nullptr, 0);
        *static_cast<uint32_t*>(locked.pBits) = colour;
        m_pTexture->UnlockRect(0);
    }
    ~CHudRectangle() override { m_pTexture->Release(); }
    void DrawOpaque(int vs, int ps) override
    {
        slots = {vs, ps};
        IDirect3DSurface9* target = nullptr;
        m_pDevice->GetRenderTarget(0, &target);
        intoHud = target == m_State.m_Device.m_pHUDBuffer;
        target->Release();
        IDirect3DVertexShader9* vertex = nullptr;
        IDirect3DPixelShader9* pixel = nullptr;
        m_pDevice->GetVertexShader(&vertex);
        m_pDevice->GetPixelShader(&pixel);
        shadersSet =
            vertex == m_State.m_pVertexShaders[SHADER_AMBIENT] && pixel == m_State.m_pPixelShaders[84];
        for (IUnknown* shader : {static_cast<IUnknown*>(vertex), static_cast<IUnknown*>(pixel)})
            if (shader)
                shader->Release();
        const float l = float(m_Rect.left) - 0.5f, t = float(m_Rect.top) - 0.5f;
        const float r = float(m_Rect.right) - 0.5f, b = float(m_Rect.bottom) - 0.5f;
        const float quad[4][6] = {
            {l, t, 0.5f, 1, 0, 0}, {r, t, 0.5f, 1, 1, 0}, {l, b, 0.5f, 1, 0, 1}, {r, b, 0.5f, 1, 1, 1}};
        m_pDevice->SetTexture(0, m_pTexture);
        m_pDevice->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
        m_pDevice->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(quad[0]));
        m_State.m_nTriangles += 2;
        m_State.m_nVertices += 4;
        ++draws;
    }
    void DrawTransparent(int, int, bool) override {}
    void DrawGeometry() override {}
    bool TestCulling() override { return true; }
    void UpdateWorldMatrix() override {}
    void KeepPreviousTransform() override {}

    std::vector<int> slots;
    bool intoHud = false;
    bool shadersSet = false;
    int draws = 0;

  private:
    IDirect3DDevice9* m_pDevice;
    CRenderState& m_State;
    RECT m_Rect;
    IDirect3DTexture9* m_pTexture = nullptr;
};

// The four floats of a vertex register as a vertex shader reads them.
D3DXVECTOR4 ReadVertexRegister(IDirect3DDevice9* device, int reg)
{
    const std::string body = "//@vertex\nvoid main() { gl_Position = vec4(in_Position.xyz, 1.0); "
                             "out_TexCoord0 = vc[" +
                             std::to_string(reg) +
                             "]; }\n//@pixel\nvoid main() { out_Color = in_TexCoord0; }\n";
    ID3DXBuffer* vsCode = nullptr;
    ID3DXBuffer* psCode = nullptr;
    D3DXVECTOR4 value(NAN, NAN, NAN, NAN);
    if (FAILED(D3DXCompileShader(body.c_str(), UINT(body.size()), nullptr, nullptr, "main", "vs_3_0", 0,
                                 &vsCode, nullptr, nullptr)) ||
        FAILED(D3DXCompileShader(body.c_str(), UINT(body.size()), nullptr, nullptr, "main", "ps_3_0", 0,
                                 &psCode, nullptr, nullptr)))
        return value;
    IDirect3DVertexShader9* vs = nullptr;
    IDirect3DPixelShader9* ps = nullptr;
    device->CreateVertexShader(static_cast<const DWORD*>(vsCode->GetBufferPointer()), &vs);
    device->CreatePixelShader(static_cast<const DWORD*>(psCode->GetBufferPointer()), &ps);
    vsCode->Release();
    psCode->Release();
    IDirect3DSurface9 *target = nullptr, *copy = nullptr, *back = nullptr, *depth = nullptr;
    device->GetRenderTarget(0, &back);
    device->GetDepthStencilSurface(&depth);
    device->CreateRenderTarget(1, 1, D3DFMT_A32B32G32R32F, D3DMULTISAMPLE_NONE, 0, FALSE, &target, nullptr);
    device->CreateOffscreenPlainSurface(1, 1, D3DFMT_A32B32G32R32F, D3DPOOL_SYSTEMMEM, &copy, nullptr);
    device->SetRenderTarget(0, target);
    device->SetDepthStencilSurface(nullptr);
    device->SetVertexShader(vs);
    device->SetPixelShader(ps);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    const float quad[4][3] = {{-1, 1, 0.5f}, {1, 1, 0.5f}, {-1, -1, 0.5f}, {1, -1, 0.5f}};
    device->SetFVF(D3DFVF_XYZ);
    device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(quad[0]));
    device->GetRenderTargetData(target, copy);
    D3DLOCKED_RECT rect{};
    if (SUCCEEDED(copy->LockRect(&rect, nullptr, D3DLOCK_READONLY)))
    {
        std::memcpy(&value, rect.pBits, sizeof(value));
        copy->UnlockRect();
    }
    device->SetRenderTarget(0, back);
    device->SetDepthStencilSurface(depth);
    device->SetVertexShader(nullptr);
    device->SetPixelShader(nullptr);
    for (IUnknown* object : std::initializer_list<IUnknown*>{vs, ps, target, copy, back, depth})
        if (object)
            object->Release();
    return value;
}

uint32_t At(const std::vector<uint32_t>& pixels, UINT x, UINT y)
{
    return pixels.at(size_t(y) * kWidth + x);
}

// Pixels of the rectangle whose colour passes the test.
template <typename Test> int CountPixels(const std::vector<uint32_t>& pixels, RECT area, Test test)
{
    int n = 0;
    for (LONG y = area.top; y < area.bottom; ++y)
        for (LONG x = area.left; x < area.right; ++x)
            n += test(At(pixels, UINT(x), UINT(y))) ? 1 : 0;
    return n;
}

bool Reddish(uint32_t c)
{
    return ((c >> 16) & 0xFF) > 160 && ((c >> 8) & 0xFF) < 80 && (c & 0xFF) < 80;
}
bool Whitish(uint32_t c)
{
    return ((c >> 16) & 0xFF) > 200 && ((c >> 8) & 0xFF) > 200 && (c & 0xFF) > 200;
}
} // namespace

class FrameOverlay : public RenderFixture
{
  protected:
    void SetUp() override
    {
        UseShippedRoot();
        MakeEngine(SRenderOptions{kWidth, kHeight, false, false});
        engine->StartRenderer();
        StartTestMap();
        gui = engine->GetGUI();
        ASSERT_NE(gui, nullptr);
    }
    void TearDown() override
    {
        for (CHudRectangle* model : hud)
        {
            engine->RemoveModelFromLists(model);
            delete model;
        }
        hud.clear();
        RenderFixture::TearDown();
    }
    // The back buffer after it was cleared to colour and the overlay drawn.
    std::vector<uint32_t> OverlayOver(uint32_t colour, CPerformanceMonitor* monitor = nullptr)
    {
        SDeviceResources& d = State().m_Device;
        device->device->SetRenderTarget(0, d.m_pBackBuffer);
        device->device->Clear(0, nullptr, D3DCLEAR_TARGET, colour, 1.0f, 0);
        engine->RenderOverlay(monitor);
        return ReadBackBuffer(device->device);
    }
    CHudRectangle* AddHud(RECT rect, uint32_t colour, int flags = MODEL_HUD)
    {
        hud.push_back(new CHudRectangle(device->device, State(), rect, colour, flags));
        engine->AddModelToList(hud.back(), 2);
        return hud.back();
    }
    CColourBox* AddBox(GUI2Rect rect, uint32_t colour)
    {
        CColourBox* box = new CColourBox(gui, rect, colour);
        EXPECT_TRUE(gui->addControl(box));
        return box;
    }

    // The shipped barrel as a HUD model three units ahead of the eye.
    IModel* AddBarrelHud()
    {
        IModel* model = engine->CreateModel("models/props/barrel", 2, nullptr, nullptr);
        if (!model)
            return nullptr;
        model->SetFlags(MODEL_HUD);
        xMat34 place{};
        place.m[0] = place.m[4] = place.m[8] = 1.0f;
        place.m[11] = 3.0f;
        model->SetTransform(&place);
        const xVec3 eye(40, 5, -20), at(41, 5, -20), up(0, 1, 0);
        engine->SetCameraLookAt(&eye, &at, &up);
        return model;
    }
    // One game frame in the render mode; the HUD layer it left.
    std::vector<uint32_t> HudLayerOfAFrame(const wchar_t* modeLine)
    {
        SetConsoleLine(modeLine);
        engine->Think(0.01f, nullptr);
        engine->RenderFrame(0.01f, nullptr);
        return ReadTextureLevel(device->device, State().m_Device.m_pTexture_HUD);
    }

    CGUI2Manager* gui = nullptr;
    std::vector<CHudRectangle*> hud;
};

// The GUI's control and the HUD model appear where they are, the GUI over
// the HUD, and the frame shows through everywhere else; a GUI with nothing
// to repaint is blended again from its canvas.
TEST_F(FrameOverlay, GuiAndHudLayersCoverTheFrameOnlyWhereTheyDraw)
{
    CColourBox* box = AddBox(GUI2Rect(40, 30, 24, 12), kGreen);
    CHudRectangle* shown = AddHud({56, 36, 100, 60}, kYellow);
    CHudRectangle* hidden = AddHud({200, 10, 240, 40}, kRed, 0); // no HUD flag: never drawn

    std::vector<uint32_t> frame = OverlayOver(kBlue);
    ASSERT_EQ(frame.size(), size_t(kWidth) * kHeight);
    EXPECT_EQ(At(frame, 45, 35), kGreen);
    EXPECT_EQ(At(frame, 60, 40), kGreen) << "the GUI layer lies over the HUD layer";
    EXPECT_EQ(At(frame, 80, 50), kYellow);
    EXPECT_EQ(At(frame, 220, 20), kBlue);
    EXPECT_EQ(At(frame, 10, 10), kBlue);
    EXPECT_EQ(At(frame, kWidth - 1, kHeight - 1), kBlue);
    EXPECT_EQ(shown->slots, (std::vector<int>{-1, -1})) << "the materials' own shaders";
    EXPECT_TRUE(shown->intoHud);
    EXPECT_TRUE(shown->shadersSet) << "ambient and post are the HUD models' defaults";
    EXPECT_EQ(hidden->draws, 0);
    EXPECT_EQ(box->paints, 1);

    // Nothing to repaint: the canvas of the last frame is blended again.
    frame = OverlayOver(kRed);
    EXPECT_EQ(box->paints, 1);
    EXPECT_EQ(At(frame, 45, 35), kGreen);
    EXPECT_EQ(At(frame, 10, 10), kRed);

    // Render mode 1 ends with the overlay too (over the frame copy).
    SetConsoleLine(L"render_mode 1");
    engine->RenderFrame(0.01f, nullptr);
    frame = ReadBackBuffer(device->device);
    EXPECT_EQ(At(frame, 45, 35), kGreen);
    EXPECT_EQ(At(frame, 80, 50), kYellow);
    EXPECT_EQ(At(frame, 10, 10), 0x00000000u) << "the untouched frame copy";
}

// A model of render list 2 with the HUD flag is drawn by the overlay in
// view space, in front of the eye wherever the camera is, in every render
// mode.
TEST_F(FrameOverlay, HudListModelIsDrawnInViewSpace)
{
    IModel* model = AddBarrelHud();
    ASSERT_NE(model, nullptr);
    for (const wchar_t* mode : {L"render_mode 2", L"render_mode 0", L"render_mode 1"})
    {
        SCOPED_TRACE(std::string(mode, mode + std::wcslen(mode)));
        const std::vector<uint32_t> hudLayer = HudLayerOfAFrame(mode);
        ASSERT_EQ(hudLayer.size(), size_t(kWidth) * kHeight);
        const uint32_t centre = At(hudLayer, kWidth / 2, kHeight / 2);
        EXPECT_EQ(centre >> 24, 0xFFu) << "the barrel covers the centre";
        EXPECT_NE(centre & 0xFFFFFF, 0u) << "textured";
        EXPECT_EQ(At(hudLayer, 2, 2), 0u) << "and not the corner";
        EXPECT_EQ(At(ReadBackBuffer(device->device), kWidth / 2, kHeight / 2), centre);
    }
    model->Release();
}

// Regression: the overlay set the HUD models' default shaders, and the
// layers' textures on stage 0, behind the material list's back; a HUD
// model whose material was the last one applied (no other material drawn
// since, as in a frame without the scene) found its state words and set
// nothing, and was drawn without its texture from the second frame on.
TEST_F(FrameOverlay, HudModelKeepsItsMaterialFrameAfterFrame)
{
    IModel* model = AddBarrelHud();
    ASSERT_NE(model, nullptr);
    // Frames of mode 2 (no scene pass yet) draw no other material.
    const uint32_t first = At(HudLayerOfAFrame(L"render_mode 2"), kWidth / 2, kHeight / 2);
    EXPECT_NE(first & 0xFFFFFF, 0u);
    for (int frame = 2; frame <= 3; ++frame)
        EXPECT_EQ(At(HudLayerOfAFrame(L"render_mode 2"), kWidth / 2, kHeight / 2), first)
            << "frame " << frame;
    model->Release();
}

// Regression: the HUD models were drawn through whatever projection the
// passes before had left in vertex c68-c71; in render mode 1, where no pass
// of the frame sets it, a map's first frames drew them through none (and
// later ones through a cube face's). The overlay sets the camera's.
TEST_F(FrameOverlay, HudModelsGetTheCameraProjectionInRenderModeOne)
{
    IModel* model = AddBarrelHud();
    ASSERT_NE(model, nullptr);
    // What another pass may have left: a cube face's 90-degree projection.
    D3DXMATRIX cubeFace, transposed;
    D3DXMatrixPerspectiveFovLH(&cubeFace, 1.5707964f, 1.0f, 0.01f, 1000.0f);
    D3DXMatrixTranspose(&transposed, &cubeFace);
    device->device->SetVertexShaderConstantF(68, static_cast<const float*>(transposed), 4);
    const std::vector<uint32_t> hudLayer = HudLayerOfAFrame(L"render_mode 1");
    // The barrel, 1.2 high, its near side 2.6 units ahead, spans 1.2 / (2 x
    // 2.6 x tan(37.5 degrees)) = 30 % of the height through the camera's
    // 75-degree projection (23 % through the cube face's): 48 rows of 160.
    int rows = 0;
    for (UINT y = 0; y < kHeight; ++y)
        rows += (At(hudLayer, kWidth / 2, y) >> 24) != 0;
    EXPECT_NEAR(rows, 48, 2);
    model->Release();
}

// Regression: the thumb and skip-area classes of the shipped styles drew
// their pictures with the part's "$width" (vertical) or "$height"
// (horizontal), which the scroll bar sets to 0 across its axis (the class's
// rect gives the 16 pixels across), so the thumb and the track were not
// drawn at all. Through the map's GUI and the overlay, in every shipped
// style and both orientations, every pixel of the thumb and of the skip
// areas covers the frame.
TEST_F(FrameOverlay, ScrollBarThumbAndTrackAreDrawnInEveryShippedStyle)
{
    const char* const styles[] = {"engine/gui/skrypty/default.txt", "engine/gui/skrypty/moje.txt",
                                  "engine/gui/skrypty/dust.txt"};
    for (const char* style : styles)
        for (const bool horizontal : {false, true})
        {
            SCOPED_TRACE(std::string(style) + (horizontal ? " horizontal" : " vertical"));
            gui->reloadStyle(style);
            CGUI2ScrollBar* bar = CGUI2ScrollBar::create(gui, horizontal);
            ASSERT_NE(bar, nullptr);
            ASSERT_TRUE(gui->addControl(bar));
            bar->setPosition(xVec2(300, 8));
            bar->setDimmensions(horizontal ? xVec2(140, 16) : xVec2(16, 140));
            bar->setThumbPosition(5); // the middle of 0..10: both skip areas shown
            const std::vector<uint32_t> frame = OverlayOver(kBlue);
            for (const auto part :
                 {CGUI2ScrollBar::PART_THUMB, CGUI2ScrollBar::PART_SKIP_UP, CGUI2ScrollBar::PART_SKIP_DOWN})
            {
                SCOPED_TRACE(int(part));
                ASSERT_TRUE(bar->getPart(part)->getVisible());
                // The parts' rects are relative to the bar's.
                const GUI2Rect* r = bar->getPart(part)->getPosition();
                const GUI2Rect* at = bar->getPosition();
                const LONG left = LONG(at->x + r->x), top = LONG(at->y + r->y);
                const RECT area = {left, top, left + LONG(r->w), top + LONG(r->h)};
                ASSERT_GE(area.right - area.left, horizontal ? 10 : 16);
                ASSERT_GE(area.bottom - area.top, horizontal ? 16 : 10);
                EXPECT_EQ(CountPixels(frame, area, [](uint32_t c) { return c == kBlue; }), 0);
            }
            bar->release();
        }
}

// Without a HUD model and without the statistics the HUD layer is fully
// transparent.
TEST_F(FrameOverlay, EmptyHudLayerIsTransparent)
{
    const std::vector<uint32_t> frame = OverlayOver(kBlue);
    EXPECT_EQ(CountPixels(frame, {0, 0, LONG(kWidth), LONG(kHeight)}, [](uint32_t c) { return c != kBlue; }),
              0);
    const std::vector<uint32_t> hudLayer = ReadTextureLevel(device->device, State().m_Device.m_pTexture_HUD);
    ASSERT_EQ(hudLayer.size(), frame.size());
    EXPECT_EQ(CountPixels(hudLayer, {0, 0, LONG(kWidth), LONG(kHeight)}, [](uint32_t c) { return c != 0; }),
              0);
}

// What the overlay leaves: the back buffer and the device's depth bound,
// depth on, blending off with source alpha over inverse source alpha, the
// view matrix back in c72-c75 (the HUD models saw the identity there), no
// texture on stage 0 and its filter as it was.
TEST_F(FrameOverlay, LeavesTheStatesTheNextFrameExpects)
{
    const xVec3 eye(1, 2, 3), at(4, 2, 3), up(0, 1, 0);
    engine->SetCameraLookAt(&eye, &at, &up);
    struct CRegisterProbe : CHudRectangle
    {
        using CHudRectangle::CHudRectangle;
        void DrawOpaque(int vs, int ps) override
        {
            for (int j = 0; j < 4; ++j)
                seen.push_back(ReadVertexRegister(device, 72 + j));
            CHudRectangle::DrawOpaque(vs, ps);
        }
        IDirect3DDevice9* device = nullptr;
        std::vector<D3DXVECTOR4> seen;
    };
    auto* probe = new CRegisterProbe(device->device, State(), {8, 8, 12, 12}, kYellow, MODEL_HUD);
    probe->device = device->device;
    hud.push_back(probe);
    engine->AddModelToList(probe, 2);
    device->device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
    device->device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ZERO);
    device->device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_ANISOTROPIC);
    OverlayOver(kBlue);

    ASSERT_EQ(probe->seen.size(), 4u);
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(probe->seen[size_t(j)][i], i == j ? 1.0f : 0.0f) << "c" << 72 + j << "." << i;
    const D3DXMATRIX& view = State().m_View;
    for (int j = 0; j < 4; ++j)
    {
        const D3DXVECTOR4 column = ReadVertexRegister(device->device, 72 + j);
        for (int i = 0; i < 4; ++i)
            EXPECT_FLOAT_EQ(column[i], view.m[i][j]) << "c" << 72 + j << "." << i;
    }

    IDirect3DDevice9* d = device->device;
    IDirect3DSurface9* target = nullptr;
    IDirect3DSurface9* depth = nullptr;
    IDirect3DBaseTexture9* texture = nullptr;
    d->GetRenderTarget(0, &target);
    d->GetDepthStencilSurface(&depth);
    d->GetTexture(0, &texture);
    EXPECT_EQ(target, State().m_Device.m_pBackBuffer);
    EXPECT_EQ(depth, State().m_Device.m_pDepthBuffer);
    EXPECT_EQ(texture, nullptr);
    for (IUnknown* object : std::initializer_list<IUnknown*>{target, depth, texture})
        if (object)
            object->Release();
    const std::pair<D3DRENDERSTATETYPE, DWORD> states[] = {
        {D3DRS_ZENABLE, TRUE},
        {D3DRS_ZWRITEENABLE, TRUE},
        {D3DRS_ALPHABLENDENABLE, FALSE},
        {D3DRS_SRCBLEND, D3DBLEND_SRCALPHA},
        {D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA},
    };
    for (const auto& [state, value] : states)
    {
        DWORD got = 0;
        d->GetRenderState(state, &got);
        EXPECT_EQ(got, value) << "render state " << int(state);
    }
    DWORD filter = 0;
    d->GetSamplerState(0, D3DSAMP_MINFILTER, &filter);
    EXPECT_EQ(filter, DWORD(D3DTEXF_ANISOTROPIC)) << "the layers' point sampling is undone";
}

TEST_F(FrameOverlay, StatisticsLineFormat)
{
    wchar_t text[kStatisticsChars];
    FormatDrawStatistics(text, 1234, 567);
    EXPECT_EQ(std::wstring(text), L"Rendered:\n  1234 triangles\n  567 vertices");
    FormatDrawStatistics(text, -2147483647 - 1, 0);
    EXPECT_EQ(std::wstring(text), L"Rendered:\n  -2147483648 triangles\n  0 vertices");
}

// With "performance_monitor" on, the draw statistics (the HUD model's
// draw counted) go right-aligned into the text rectangle, exactly as the
// font draws that line, and the monitor's timing text starts at its left
// edge in red; with it off there is no text at all.
TEST_F(FrameOverlay, StatisticsAndTimingTextWhileThePerformanceMonitorIsOn)
{
    AddHud({0, 0, 8, 8}, kYellow);
    SDeviceResources& d = State().m_Device;
    const RECT text = kOverlayTextRect;
    const RECT inTarget = {text.left, text.top, text.right, LONG(kHeight)};

    SetConsoleLine(L"performance_monitor 1");
    engine->Think(0.0f, nullptr); // the frame reads the variable
    State().m_nTriangles = 1234;
    State().m_nVertices = 567;
    OverlayOver(kBlue);
    const std::vector<uint32_t> hudLayer = ReadTextureLevel(device->device, d.m_pTexture_HUD);

    // The expected line, drawn alone with the same font into a cleared
    // target of the same size.
    IDirect3DTexture9* expected = nullptr;
    IDirect3DSurface9* surface = nullptr;
    ASSERT_EQ(device->device->CreateTexture(kWidth, kHeight, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8,
                                            D3DPOOL_DEFAULT, &expected, nullptr),
              D3D_OK);
    expected->GetSurfaceLevel(0, &surface);
    device->device->SetRenderTarget(0, surface);
    device->device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
    wchar_t line[kStatisticsChars];
    FormatDrawStatistics(line, 1236, 571);
    RECT rect = text;
    d.m_pFont->DrawTextW(nullptr, line, -1, &rect, DT_RIGHT, kStatisticsTextColour);
    const std::vector<uint32_t> reference = ReadTextureLevel(device->device, expected);
    device->device->SetRenderTarget(0, d.m_pBackBuffer);
    surface->Release();
    expected->Release();
    ASSERT_EQ(reference.size(), hudLayer.size());
    ASSERT_GT(CountPixels(reference, inTarget, Whitish), 0);
    int differing = 0;
    for (LONG y = inTarget.top; y < inTarget.bottom; ++y)
        for (LONG x = inTarget.left; x < inTarget.right; ++x)
            differing += At(hudLayer, UINT(x), UINT(y)) != At(reference, UINT(x), UINT(y));
    EXPECT_EQ(differing, 0) << "the statistics of the frame so far, HUD model included";

    // The monitor's last finished frame in red from the left edge.
    CPerformanceMonitor monitor;
    monitor.Start();
    monitor.EnterNamespace(L"Render");
    monitor.LeaveNamespace();
    monitor.Stop();
    std::vector<uint32_t> frame = OverlayOver(kBlue, &monitor);
    EXPECT_GT(CountPixels(frame, {text.left, text.top, text.left + 60, text.top + 16}, Reddish), 0);
    EXPECT_GT(CountPixels(frame, {text.right - 120, text.top, text.right, LONG(kHeight)}, Whitish), 0);
    EXPECT_EQ(CountPixels(frame, {0, 0, LONG(kWidth), text.top}, Whitish), 0)
        << "nothing above the rectangle";
    EXPECT_EQ(CountPixels(frame, {text.right, 0, LONG(kWidth), LONG(kHeight)}, Whitish), 0)
        << "nothing right of it";

    SetConsoleLine(L"performance_monitor 0");
    engine->Think(0.0f, nullptr);
    frame = OverlayOver(kBlue, &monitor);
    EXPECT_EQ(CountPixels(frame, inTarget, Reddish), 0);
    EXPECT_EQ(CountPixels(frame, inTarget, Whitish), 0);
}

// Regression: the overlay left the GUI canvas (a default-pool texture) bound
// on stage 0, so the device could not be reset after a frame. After a loss
// and reset the GUI shows again.
TEST_F(FrameOverlay, DeviceResetAfterAnOverlayFrame)
{
    AddBox(GUI2Rect(40, 30, 24, 12), kGreen);
    EXPECT_EQ(At(OverlayOver(kBlue), 45, 35), kGreen);
    engine->OnLostDevice();
    device->device->SetTexture(7, nullptr); // the noise material's stage
    D3DPRESENT_PARAMETERS pp = HeadlessPresentParameters(kWidth, kHeight);
    ASSERT_EQ(device->device->Reset(&pp), D3D_OK);
    engine->OnResetDevice();
    EXPECT_EQ(At(OverlayOver(kBlue), 45, 35), kGreen);
}

// With no map, and between a loss and its reset, there is no GUI manager
// or target: the overlay draws nothing and does not fail.
TEST_F(FrameOverlay, WithoutTheMapsObjectsNothingIsDrawn)
{
    engine->OnLostDevice();
    engine->RenderOverlay(nullptr);
    engine->OnResetDevice();
    engine->EndLocalGame();
    gui = nullptr;
    engine->RenderOverlay(nullptr);
    SUCCEED();
}
