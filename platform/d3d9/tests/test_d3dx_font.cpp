// D3DX fonts: measuring, alignment, clipping and restored device state.
#include "d3d9_test_util.h"
#include "d3dx9core.h"

#include <gtest/gtest.h>

namespace
{
// Bounding box of the lit pixels of a back buffer (x0, y0, x1, y1), or
// all -1 when nothing is lit.
RECT LitBox(const std::vector<uint32_t>& p, int width, int height)
{
    RECT box{-1, -1, -1, -1};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if ((p[size_t(y) * width + x] & 0x00FFFFFF) != 0)
            {
                if (box.left < 0 || x < box.left)
                    box.left = x;
                if (box.top < 0 || y < box.top)
                    box.top = y;
                box.right = std::max(box.right, LONG(x + 1));
                box.bottom = std::max(box.bottom, LONG(y + 1));
            }
    return box;
}
} // namespace

TEST(D3DXFont, DrawsMeasuresAlignsAndClipsText)
{
    SHeadlessDevice h(128, 64);
    ASSERT_NE(h.device, nullptr);
    ID3DXFont* font = nullptr;
    ASSERT_EQ(D3DXCreateFontW(h.device, -14, 0, FW_NORMAL, 1, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                              DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, L"display", &font),
              D3D_OK);
    RECT measure{0, 0, 0, 0};
    const INT lineHeight = font->DrawTextW(nullptr, L"Hello", -1, &measure, DT_CALCRECT, 0xFFFFFFFF);
    EXPECT_GE(lineHeight, 14);
    EXPECT_LE(lineHeight, 20);
    EXPECT_GT(measure.right, 20);
    RECT two{0, 0, 0, 0};
    EXPECT_EQ(font->DrawTextW(nullptr, L"a\nb", -1, &two, DT_CALCRECT, 0xFFFFFFFF), 2 * lineHeight);
    RECT tabbed{0, 0, 0, 0}, plain{0, 0, 0, 0};
    font->DrawTextW(nullptr, L"a\tb", -1, &tabbed, DT_CALCRECT | DT_EXPANDTABS, 0xFFFFFFFF);
    font->DrawTextW(nullptr, L"ab", -1, &plain, DT_CALCRECT, 0xFFFFFFFF);
    EXPECT_GT(tabbed.right, plain.right + 20);

    // Left and right aligned text land at their edges of the rectangle.
    const struct
    {
        DWORD format;
        bool atRight;
    } cases[] = {{0, false}, {DT_RIGHT, true}};
    for (const auto& c : cases)
    {
        h.device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
        RECT r{10, 10, 110, 40};
        EXPECT_EQ(font->DrawTextW(nullptr, L"Hello", -1, &r, c.format, 0xFFFFFFFF), lineHeight);
        const RECT box = LitBox(ReadBackBuffer(h.device), 128, 64);
        ASSERT_GE(box.left, 0);
        EXPECT_GE(box.top, 10);
        EXPECT_LE(box.bottom, 10 + lineHeight);
        if (c.atRight)
        {
            EXPECT_LE(box.right, 110);
            EXPECT_GE(box.right, 105);
        }
        else
        {
            EXPECT_GE(box.left, 10);
            EXPECT_LE(box.left, 13);
        }
    }
    // Clipped to the rectangle: nothing lands right of it.
    h.device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    RECT narrow{0, 0, 15, 30};
    font->DrawTextW(nullptr, L"WWWWWW", -1, &narrow, 0, 0xFFFFFFFF);
    const RECT box = LitBox(ReadBackBuffer(h.device), 128, 64);
    EXPECT_LE(box.right, 15);
    EXPECT_GT(box.right, 0);

    // The call leaves the device as it found it.
    DWORD blend = 1;
    h.device->GetRenderState(D3DRS_ALPHABLENDENABLE, &blend);
    EXPECT_EQ(blend, DWORD(FALSE));
    IDirect3DBaseTexture9* texture = reinterpret_cast<IDirect3DBaseTexture9*>(1);
    h.device->GetTexture(0, &texture);
    EXPECT_EQ(texture, nullptr);
    IDirect3DPixelShader9* ps = reinterpret_cast<IDirect3DPixelShader9*>(1);
    h.device->GetPixelShader(&ps);
    EXPECT_EQ(ps, nullptr);
    font->Release();
}

// A negative height is the character height in pixels: a capital is about
// 0.7 of it and doubles with it; centred text lands in the middle of its
// rectangle both ways, as the launcher's loading screen draws it.
TEST(D3DXFont, HeightsScaleGlyphsAndCentredTextIsCentred)
{
    SHeadlessDevice h(160, 96);
    ASSERT_NE(h.device, nullptr);
    LONG capital[2] = {0, 0};
    const INT heights[2] = {-20, -40};
    for (int i = 0; i < 2; ++i)
    {
        ID3DXFont* font = nullptr;
        ASSERT_EQ(D3DXCreateFontW(h.device, heights[i], 0, FW_NORMAL, 1, FALSE, DEFAULT_CHARSET,
                                  OUT_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, L"display",
                                  &font),
                  D3D_OK);
        h.device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
        RECT r{0, 0, 160, 96};
        font->DrawTextW(nullptr, L"H", -1, &r, DT_NOCLIP, 0xFFFFFFFF);
        const RECT box = LitBox(ReadBackBuffer(h.device), 160, 96);
        ASSERT_GE(box.top, 0);
        capital[i] = box.bottom - box.top;
        EXPECT_GE(capital[i], -heights[i] * 6 / 10) << heights[i];
        EXPECT_LE(capital[i], -heights[i] * 8 / 10) << heights[i];

        h.device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
        RECT centred{20, 10, 140, 90};
        font->DrawTextW(nullptr, L"HHH", -1, &centred, DT_CENTER | DT_VCENTER | DT_SINGLELINE, 0xFFFFFFFF);
        const RECT text = LitBox(ReadBackBuffer(h.device), 160, 96);
        ASSERT_GE(text.left, 0);
        EXPECT_NEAR(double(text.left + text.right) / 2, 80.0, 2.0) << heights[i];
        // The line box is centred; a capital sits a little above its middle.
        EXPECT_NEAR(double(text.top + text.bottom) / 2, 50.0, -heights[i] * 0.2) << heights[i];
        font->Release();
    }
    EXPECT_NEAR(double(capital[1]) / double(capital[0]), 2.0, 0.2);
}
