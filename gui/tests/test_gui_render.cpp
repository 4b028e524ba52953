// What the toolkit draws into a transparent overlay, and its device life:
// a reset in the middle, the drawing area's new size, and no device object
// left behind.
#include "GUIControls.h"
#include "GUIDialog.h"
#include "GUIManager.h"
#include "gui_painter.h"
#include "gui_test_util.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
uint32_t Alpha(uint32_t p)
{
    return p >> 24;
}

bool Near(uint32_t a, uint32_t b, int tolerance = 6)
{
    for (int shift = 0; shift < 24; shift += 8)
        if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > tolerance)
            return false;
    return true;
}

// Draws the manager over a target cleared to transparent black, as the
// host's overlay does.
std::vector<uint32_t> DrawFrame(IDirect3DDevice9* device, CGUIManager& manager)
{
    device->BeginScene();
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0, 1.0f, 0);
    device->SetRenderState(D3DRS_ZENABLE, TRUE);
    device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    manager.Render(0.016f);
    device->EndScene();
    return ReadBackBuffer(device);
}

int DarkPixels(const std::vector<uint32_t>& pixels, int width, const RECT& r)
{
    int dark = 0;
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x)
            if ((pixels[size_t(y * width + x)] & 0xFF) < 0x60)
                ++dark;
    return dark;
}
} // namespace

TEST(ToolkitRender, VisibleDialogsAreDrawnOverATransparentTargetWithTheirCoverage)
{
    CCheckedDevice dev(320, 240);
    ASSERT_NE(dev.device, nullptr);
    {
        CGUIManager manager(RecordEvent, nullptr, dev.d3d, dev.device, nullptr, 320, 240);
        CGUIDialog* shown = CGUIDialog::CreateNew(&manager);
        shown->Init(20, 20, 200, 120, L"Shown", L"Arial");
        CGUIButton* button = CGUIButton::CreateNew(shown);
        button->Init(20, 40, 100, 30, L"Play", 0xFF000000, L"Arial");
        shown->AddControl(button);
        manager.AddDialog(shown);
        CGUIDialog* hidden = CGUIDialog::CreateNew(&manager);
        hidden->Init(240, 20, 60, 60, L"Hidden", L"Arial");
        manager.AddDialog(hidden);
        hidden->SetVisible(false);

        const std::vector<uint32_t> px = DrawFrame(dev.device, manager);
        ASSERT_EQ(px.size(), 320u * 240u);
        auto at = [&](int x, int y) { return px[size_t(y * 320 + x)]; };
        // Body and caption bar in their colours; the blend over transparent
        // black keeps colour x alpha and alpha squared.
        const uint32_t body = GUIColours::kDialogBody;
        const float a = float(Alpha(body)) / 255.0f;
        auto scaled = [a](uint32_t c)
        {
            uint32_t out = 0;
            for (int shift = 0; shift < 24; shift += 8)
                out |= uint32_t(float((c >> shift) & 0xFF) * a + 0.5f) << shift;
            return out;
        };
        EXPECT_TRUE(Near(at(200, 120), scaled(body))) << std::hex << at(200, 120);
        EXPECT_GE(Alpha(at(200, 120)), uint32_t(a * a * 255.0f) - 3);
        EXPECT_TRUE(Near(at(150, 30), GUIColours::kCaptionBar)) << std::hex << at(150, 30);
        // Nothing outside the shown dialog, the hidden one included.
        EXPECT_EQ(Alpha(at(5, 5)), 0u);
        EXPECT_EQ(Alpha(at(270, 50)), 0u);
        // The button's label is drawn: dark glyph pixels inside its face,
        // none on the plain body beside it.
        EXPECT_GT(DarkPixels(px, 320, RECT{42, 62, 138, 88}), 20);
        EXPECT_EQ(DarkPixels(px, 320, RECT{150, 62, 210, 88}), 0);
    }
}

TEST(ToolkitRender, TheToolkitSurvivesAResetTakesTheNewSizeAndKeepsDialogsInside)
{
    CCheckedDevice dev(1100, 652);
    ASSERT_NE(dev.device, nullptr);
    {
        CGUIManager manager(RecordEvent, nullptr, dev.d3d, dev.device, nullptr, 1100, 652);
        // A dialog that would reach past the drawing area is moved inside it.
        CGUIDialog* console = CGUIDialog::CreateNew(&manager);
        console->Init(770, 69, 400, 600, L"Console", L"Arial");
        CGUIMemo* memo = CGUIMemo::CreateNew(console);
        memo->Init(40, 70, 305, 425, 0xFF000000, L"Arial");
        console->AddControl(memo);
        manager.AddDialog(console);
        memo->AddText(L"text drawn before and after the reset\n", false);
        EXPECT_EQ(console->GetRect().left, 700);
        EXPECT_EQ(console->GetRect().top, 52);
        DrawFrame(dev.device, manager);

        manager.OnLost();
        D3DPRESENT_PARAMETERS pp{};
        pp.BackBufferWidth = 800;
        pp.BackBufferHeight = 600;
        pp.BackBufferFormat = D3DFMT_A8R8G8B8;
        pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
        pp.Windowed = TRUE;
        pp.EnableAutoDepthStencil = TRUE;
        pp.AutoDepthStencilFormat = D3DFMT_D24S8;
        ASSERT_EQ(dev.device->Reset(&pp), D3D_OK);
        manager.OnReset();
        EXPECT_EQ(manager.GetWidth(), 800);
        EXPECT_EQ(console->GetRect().left, 400);
        EXPECT_EQ(console->GetRect().top, 0);

        const std::vector<uint32_t> px = DrawFrame(dev.device, manager);
        ASSERT_EQ(px.size(), 800u * 600u);
        EXPECT_GT(Alpha(px[size_t(300 * 800 + 600)]), 0xC0u);
        EXPECT_GT(DarkPixels(px, 800, RECT{444, 74, 740, 94}), 10);
        manager.OnDestroy();
        // Nothing is drawn once destroyed.
        manager.Render(0.016f);
    }
    // The device's last Release (in CCheckedDevice) checks that no font is left.
}
