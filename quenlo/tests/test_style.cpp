// Style scripts parsed into classes whose shapes paint the expected pixels;
// the shipped styles define every class, font class and mode the controls
// look up.
#include "GUI2Control.h"
#include "GUI2Manager.h"
#include "GUI2Style.h"
#include "gui_test_util.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <string>

namespace
{
// A styled control that keeps the picture of one mode.
class CStyled : public CGUI2Control
{
  public:
    CStyled(CGUI2Manager* m, const char* style, const char* mode) : CGUI2Control(m), m_Canvas(true, false)
    {
        m_Canvas.init(m);
        setStyle(style);
        m_szMode = mode;
    }
    // The position is zeroed first, so the class is evaluated and painted without the control's
    // offset, and setPosition hands the kept one back at the end. If def comes back null the loop
    // does not run and renderStyle gets a null mode.
    void rebuildStyles() override
    {
        const xVec2 keep = m_vPosition;
        m_vPosition = xVec2(0, 0);
        def = evaluateStyle("SIMPLE");
        renderStyleBase(def);
        // The mode is matched by its exact name and stays null if the class has none of that name.
        // The loop has no break, so of two modes with one name the last would be painted.
        const GUI2ItemMode* mode = nullptr;
        for (int i = 0; def && i < def->modes.count; ++i)
            if (std::strcmp(def->modes.data[i].name, m_szMode) == 0)
                mode = &def->modes.data[i];
        renderStyle(mode, &m_vDimmensions, &m_Canvas);
        setPosition(keep);
    }
    void paint(const GUI2Quad&, CGUI2Canvas&, const xVec2&) override {}
    void fireEvents() override {}
    void release() override
    {
        m_Canvas.release();
        CGUI2Control::release();
    }
    uint32_t at(int x, int y)
    {
        const std::vector<uint32_t> px = ReadLockable(m_Canvas);
        return px.empty() ? 0xDEADBEEFu : px[size_t(y) * size_t(m_Canvas.getWidth()) + size_t(x)];
    }
    // Borrowed from the style the manager has loaded, not a copy: getStyleOf("BOX") returns this
    // same pointer, and release() leaves it alone.
    const GUI2ItemDef* def = nullptr;
    CGUI2Canvas m_Canvas;
    // Only the pointer is kept, so the string must live as long as the control; the tests pass
    // literals.
    const char* m_szMode;
};

// A 24-bit BMP of w x h from fn(x, y) -> 0xRRGGBB.
template <typename Fn> std::string Bmp(int w, int h, Fn fn)
{
    // BMP rows are padded to a multiple of four bytes: a width of 5 needs 15 bytes and takes 16, a
    // width of 16 needs 48 and takes 48.
    const int row = (w * 3 + 3) & ~3;
    // 54 bytes are the 14-byte file header plus the 40-byte info header. The zero fill also
    // supplies the header fields that are not set below, such as no compression, and the row
    // padding.
    std::string b(size_t(54 + row * h), '\0');
    // Writes the value byte by byte, lowest first, as the format demands, whatever the byte order
    // of the machine.
    auto put32 = [&](size_t at, uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            b[at + size_t(i)] = char((v >> (8 * i)) & 0xFF);
    };
    b[0] = 'B';
    b[1] = 'M';
    put32(2, uint32_t(b.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, uint32_t(w));
    put32(22, uint32_t(h));
    b[26] = 1;
    b[28] = 24;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            // With a positive height the file stores the bottom row first, so file row y takes
            // image row h - 1 - y and fn can count y from the top.
            const uint32_t c = fn(x, h - 1 - y);
            const size_t at = size_t(54 + y * row + x * 3);
            // A 24-bit pixel is stored as blue, green, red, the lowest byte of 0xRRGGBB first.
            b[at] = char(c & 0xFF);
            b[at + 1] = char((c >> 8) & 0xFF);
            b[at + 2] = char((c >> 16) & 0xFF);
        }
    return b;
}

// The order of the modes matters: tests reach "textured" as modes.data[3], so a new mode belongs
// after it. The second BOX, one pixel in size, is there to show that a repeated class name does
// not replace the first.
const char* kShapes = R"(// test shapes
control_class
{
	BOX
	rect		2 3 "$width - 4" "$height - 6"
	total_rect	0 0 "$width" "$height"
	client_rect	1 1 "$width - 2" "$height - 2"
	client_position
	{
		"inner"
		4 5 "$width / 2" 7
	}
	control_mode
	{
		rounding
		draw_object
		{
			rectangle
			rect	0.5 0.5 2.5 2.5
			color	ff00ff00
		}
		draw_object
		{
			rectangle
			rect	10 10 40 40
			color	ffff0000
			render	false
		}
		draw_object
		{
			rectangle
			rect	-5 -5 -1 -1
			color	ffff0000
		}
	}
	control_mode
	{
		pie
		draw_object
		{
			pie
			center	10 10
			radius	10
			inner_radius	5
			angles	"3.14159265" 0
			color	ff0000ff
		}
	}
	control_mode
	{
		gradient
		draw_object
		{
			rectangle_gradient
			rect	0 0 "$width" 1
			ray_start	0 0
			ray_end	10 0
			color	ff000000
			dest_color	ffc8c8c8
			interpolation	linear
		}
		draw_object
		{
			rectangle_gradient
			rect	0 1 "$width" 2
			ray_start	0 0
			ray_end	10 0
			color	ff000000
			dest_color	ffc8c8c8
			interpolation	sqrt
		}
		draw_object
		{
			rectangle_gradient
			rect	0 2 "$width" 3
			ray_start	3 3
			ray_end	3 3
			color	ff112233
			dest_color	ffffffff
			interpolation	bogus
		}
	}
	control_mode
	{
		textured
		draw_object
		{
			rectangle_texture
			rect	0 0 8 8
			uv	0 0 16 16
			texture	"tex/check.bmp"
		}
		draw_object
		{
			rectangle_texture_simple
			rect	8 0 12 4
			uv	3 2 0 0
			texture	"tex/check.bmp"
		}
		draw_object
		{
			eclipse_gradient
		}
	}
}
control_class
{
	BOX
	rect	0 0 1 1
}
)";

class StyleTest : public ::testing::Test
{
  protected:
    // The texture and the script must be on disk before reloadStyle reads them. A failed assertion
    // ends SetUp early with manager still null, which is why TearDown tests it.
    void SetUp() override
    {
        PrepareGameRoot();
        ASSERT_NE(gpu.device, nullptr);
        // Each texel encodes its own place: red is x * 16 and blue is y * 16, at most 240, with
        // green 0. A painted pixel therefore tells which texel it came from.
        WriteGameFile("tex/check.bmp",
                      Bmp(16, 16, [](int x, int y) { return uint32_t(x * 16) << 16 | uint32_t(y * 16); }));
        WriteGameFile("styles/shapes.txt", kShapes);
        manager = CGUI2Manager::create(gpu.device);
        ASSERT_NE(manager, nullptr);
        manager->reloadStyle("styles/shapes.txt");
    }
    void TearDown() override
    {
        if (manager)
            manager->release();
    }
    // The size is what the script sees as $width and $height, and it is also the size of the
    // canvas the tests read back. The caller must release the control.
    CStyled* Make(const char* mode, float w, float h)
    {
        CStyled* c = new CStyled(manager, "BOX", mode);
        c->setDimmensions(xVec2(w, h));
        return c;
    }
    // The device is a fixture member, so it outlives the manager, which TearDown releases before
    // the fixture is destroyed.
    SGuiDevice gpu;
    CGUI2Manager* manager = nullptr;
};

// Class rects are x, y, width, height; draw-object rects are edges.
TEST_F(StyleTest, ClassRectanglesAreCornerAndSize)
{
    // At 20 x 30 the rect "2 3 $width - 4 $height - 6" gives a width of 16 and a height of 24.
    // Read as edges it would be 14 wide and 21 high.
    CStyled* c = Make("rounding", 20, 30);
    ASSERT_NE(c->def, nullptr);
    const GUI2Rect* r = c->getPosition();
    EXPECT_FLOAT_EQ(r->x, 2);
    EXPECT_FLOAT_EQ(r->y, 3);
    EXPECT_FLOAT_EQ(r->w, 16);
    EXPECT_FLOAT_EQ(r->h, 24);
    ASSERT_EQ(c->def->clientPositions.count, 1);
    EXPECT_STREQ(c->def->clientPositions.data[0].name, "inner");
    EXPECT_FLOAT_EQ(c->def->clientPositions.data[0].rect[2], 10);
    EXPECT_FLOAT_EQ(c->def->client_rect[2], 18);
    // The first class of a name wins; names are case-sensitive.
    EXPECT_EQ(manager->getStyle()->getStyleOf("BOX"), c->def);
    EXPECT_EQ(manager->getStyle()->getStyleOf("box"), nullptr);
    // Moving the control shifts the evaluated rectangles: x becomes 100 + 2 = 102, and the total
    // rect, which starts at 0, gets y = 50.
    c->setPosition(xVec2(100, 50));
    EXPECT_FLOAT_EQ(c->getPosition()->x, 102);
    EXPECT_FLOAT_EQ(c->getTotalRect().y, 50);
    c->release();
}

TEST_F(StyleTest, RectanglesRoundHalfAwayAndClipToTheCanvas)
{
    // The green edges 0.5 and 2.5 round to 1 and 3, and the far edge is exclusive, so pixels 1 and
    // 2 are filled. Rounding halves to even would give 0 and 2 and fill pixels 0 and 1 instead.
    CStyled* c = Make("rounding", 4, 4);
    const std::vector<uint32_t> px = ReadLockable(c->m_Canvas);
    ASSERT_EQ(px.size(), 16u);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
        {
            const bool in = x >= 1 && x <= 2 && y >= 1 && y <= 2;
            EXPECT_EQ(px[size_t(y * 4 + x)] == 0xFF00FF00u, in) << x << "," << y;
            // Red belongs to the two shapes that must leave no trace: one is marked render false
            // and also starts at 10, beyond this canvas, the other lies at negative coordinates.
            EXPECT_NE(px[size_t(y * 4 + x)], 0xFFFF0000u) << x << "," << y;
        }
    c->release();
}

TEST_F(StyleTest, PieRingCoversTheLeftHalfBetweenItsRadii)
{
    // The script gives the angles as pi then 0, yet the expected ring runs from 0 to pi, so the
    // painter has to accept them in descending order.
    CStyled* c = Make("pie", 20, 20);
    const std::vector<uint32_t> px = ReadLockable(c->m_Canvas);
    ASSERT_EQ(px.size(), 400u);
    int drawn = 0;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x)
        {
            // Distances are taken from the pixel's centre, hence the half: column 9 lies at dx =
            // -0.5 and column 10 at +0.5, so no pixel sits exactly on the dividing line.
            const float dx = float(x - 10) + 0.5f, dy = float(y - 10) + 0.5f;
            const float d = std::sqrt(dx * dx + dy * dy);
            // The arguments are dx, dy, not the usual dy, dx. With pi added, the angle starts at 0
            // straight up, passes pi / 2 at the left and reaches pi straight down.
            const float a = std::atan2(dx, dy) + 3.14159265f;
            const bool in = d >= 5.0f && d <= 10.0f && a >= 0.0f && a <= 3.14159265f;
            EXPECT_EQ(px[size_t(y * 20 + x)] == 0xFF0000FFu, in) << x << "," << y;
            drawn += in;
            if (in)
            {
                EXPECT_LT(x, 10); // 0 to pi is the left half
            }
        }
    // Guards against an empty mask that would agree with an empty canvas. The half ring covers
    // about pi * (100 - 25) / 2 = 118 pixels, so 50 is a loose bound.
    EXPECT_GT(drawn, 50);
    c->release();
}

TEST_F(StyleTest, GradientsFollowTheirRamp)
{
    // The canvas is three rows high because each of the three gradients fills a band one pixel
    // tall: linear, sqrt, and the degenerate one.
    CStyled* c = Make("gradient", 16, 3);
    const std::vector<uint32_t> px = ReadLockable(c->m_Canvas);
    ASSERT_EQ(px.size(), 48u);
    for (int x = 0; x < 16; ++x)
    {
        // The ray is 10 pixels long and the ramp stays at its end beyond it. At x = 4, t is 0.4:
        // the linear row shows 80 and the sqrt row 200 * 0.632 = 126; from x = 10 on both show
        // 200.
        const float t = x >= 10 ? 1.0f : float(x) / 10.0f;
        const int lin = int(200.0f * t);
        const int sq = int(200.0f * std::sqrt(t));
        // Both colours are grey, so the low byte stands for the other channels too. The tolerance
        // of 1 allows for a different rounding in the painter.
        EXPECT_NEAR(int(px[size_t(x)] & 0xFF), lin, 1) << x;
        EXPECT_NEAR(int(px[size_t(16 + x)] & 0xFF), sq, 1) << x;
        // Zero-length ray and an unknown ramp: the start colour.
        EXPECT_EQ(px[size_t(32 + x)], 0xFF112233u) << x;
    }
    c->release();
}

TEST_F(StyleTest, TexturesAreSharedScaledAndCopied)
{
    CStyled* c = Make("textured", 12, 8);
    ASSERT_NE(c->def, nullptr);
    const GUI2DrawObject* objs = c->def->modes.data[3].drawObjects.data;
    ASSERT_NE(objs[0].texture, nullptr);
    EXPECT_EQ(objs[0].texture, objs[1].texture); // loaded once
    EXPECT_EQ(objs[2].painter, nullptr);         // eclipse_gradient draws nothing
    const std::vector<uint32_t> px = ReadLockable(c->m_Canvas);
    ASSERT_EQ(px.size(), 96u);
    // The 16 x 16 texels are squeezed into 8 x 8 pixels, so every second texel is taken without
    // blending. Pixel (3, 1) shows texel (6, 2): red 96, blue 32.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(px[size_t(y * 12 + x)], 0xFF000000u | uint32_t(x * 2 * 16) << 16 | uint32_t(y * 2 * 16))
                << x << "," << y;
    // The simple form copies texels one to one from the uv start (3, 2), and the zero uv end has
    // no effect. Pixel (8, 0) shows texel (3, 2): red 48, blue 32.
    for (int y = 0; y < 4; ++y)
        for (int x = 8; x < 12; ++x)
            EXPECT_EQ(px[size_t(y * 12 + x)],
                      0xFF000000u | uint32_t((x - 8 + 3) * 16) << 16 | uint32_t((y + 2) * 16))
                << x << "," << y;
    c->release();
}

// Found by fuzzing the style loader: a style value beyond int range (a rect
// of 1e35, a radius of 1e30) was converted out of range, and a huge pie or
// texture rectangle looped over every row of its unclipped extent.
TEST_F(StyleTest, RegressionHugeStyleValuesPaintClippedToTheCanvas)
{
    CStyled* c = Make("textured", 4, 4);
    ASSERT_NE(c->def, nullptr);
    const GUI2DrawObject& textured = c->def->modes.data[3].drawObjects.data[0];
    ASSERT_NE(textured.texture, nullptr);
    const float huge = 1e35f, nan = std::nanf("");
    // Not-a-number is expected to paint nothing, while huge extents fill the canvas. The two
    // texture forms differ: the scaled one stretches across the canvas, the unscaled copy starting
    // at -1e35 leaves it untouched.
    const struct
    {
        const char* shape;
        float rect[4];
        float radius;
        int center[2];
        bool fills; // every pixel painted, else none
    } cases[] = {
        {"rectangle", {-huge, -huge, huge, huge}, 0, {0, 0}, true},
        {"rectangle", {nan, nan, nan, nan}, 0, {0, 0}, false},
        {"rectangle_gradient", {-huge, -huge, huge, huge}, 0, {0, 0}, true},
        {"pie", {}, 1e30f, {2, 2}, true},
        {"pie", {}, 1e30f, {INT_MAX, INT_MIN}, false},
        {"pie", {}, nan, {2, 2}, false},
        {"rectangle_texture", {-huge, -huge, huge, huge}, 0, {0, 0}, true},
        {"rectangle_texture_simple", {-huge, -huge, huge, huge}, 0, {0, 0}, false},
    };
    for (const auto& k : cases)
    {
        SCOPED_TRACE(k.shape);
        // Works on a copy, so the loaded style stays as it was while the copy keeps the texture
        // pointer the texture painters need.
        GUI2DrawObject o = textured;
        // Cleared so that the search below can use it as its "not found yet" mark and stop at the
        // first object of the wanted shape.
        o.painter = nullptr;
        for (const GUI2ItemMode& mode : c->def->modes)
            for (const GUI2DrawObject& d : mode.drawObjects)
                if (!o.painter && std::strcmp(d.shape, k.shape) == 0)
                    o.painter = d.painter;
        ASSERT_NE(o.painter, nullptr);
        std::memcpy(o.rect, k.rect, sizeof o.rect);
        o.radius = k.radius;
        o.inner_radius = 0;
        o.center[0] = k.center[0];
        o.center[1] = k.center[1];
        // The range from 0 to 7 exceeds a full turn of about 6.283, so the angles exclude no pixel
        // and only centre and radius decide.
        o.angles[0] = 0;
        o.angles[1] = 7;
        // Equal colours keep a gradient constant. Neither this colour nor a texel, whose green is
        // 0, can equal the guard value, so a changed word always means a painted one.
        o.color = o.dest_color = 0xFF123456u;
        o.uv[0] = o.uv[1] = 0;
        o.uv[2] = o.uv[3] = 16;
        // A 4 x 4 canvas with guard words after it.
        std::vector<uint32_t> px(16 + 4, 0xABCDEF01u);
        // The painter is called directly with the bare buffer and its size, so the clipping must
        // happen inside the painter itself.
        const int size[2] = {4, 4};
        o.painter(&o, px.data(), size);
        for (size_t i = 0; i < px.size(); ++i)
            EXPECT_EQ(px[i] != 0xABCDEF01u, k.fills && i < 16) << i;
    }
    c->release();
}

// Every name the controls look up is in each shipped style.
TEST(ShippedStyles, DefineEveryClassFontAndModeTheControlsUse)
{
    PrepareGameRoot();
    SGuiDevice gpu;
    ASSERT_NE(gpu.device, nullptr);
    CGUI2Manager* m = CGUI2Manager::create(gpu.device);
    ASSERT_NE(m, nullptr);
    // Holds bare pointers, so the strings behind them must stay in place for the whole test.
    struct Need
    {
        const char* cls;
        std::vector<const char*> modes;
        std::vector<const char*> positions;
    };
    const std::vector<const char*> button = {"idle", "hoover", "press", "focus"};
    std::vector<Need> needs = {
        {"SIMPLE", {"idle"}, {}},
        {"BUTTON", {"idle", "hoover", "press", "focus", "gray"}, {}},
        {"PANEL", {"idle"}, {}},
        {"SPLITTER", {"idle"}, {}},
        {"SCROLLBAR_hr", {}, {"BUTTONS.up", "BUTTONS.down", "track"}},
        {"SCROLLBAR_vt", {}, {"BUTTONS.up", "BUTTONS.down", "track"}},
        {"WINDOW", {"idle", "focus"}, {"BUTTONS.close", "STATICS.title"}},
        {"WINDOW.BUTTONS.close", button, {}},
        {"TEXTBOX",
         {"idle", "hoover", "focus", "text_selection.focus", "text_selection.idle",
          "text_background_color.idle", "text_color.idle"},
         {"TEXTBOX.vscroll"}},
        {"TEXTBOX.vscroll", {}, {}},
    };
    static const std::string parts[] = {"up", "down", "thumb", "skip_up", "skip_down"};
    static std::vector<std::string> names;
    for (const std::string& p : parts)
        for (const char* ax : {"_hr", "_vt"})
            names.push_back("SCROLLBAR.BUTTONS." + p + ax);
    // The pointers are taken in a second loop, once names has stopped growing; a push_back that
    // reallocates could move the strings and leave earlier c_str() pointers dangling.
    for (const std::string& n : names)
        needs.push_back({n.c_str(), button, {}});
    const char* fonts[] = {"FONTS.system.main", "FONTS.system.button", "FONTS.system.window.title",
                           "FONTS.performance_manager.category"};
    for (const char* file :
         {"engine/gui/skrypty/default.txt", "engine/gui/skrypty/dust.txt", "engine/gui/skrypty/moje.txt"})
    {
        SCOPED_TRACE(file);
        m->reloadStyle(file);
        // Fetched after the reload, so the lookups below go to the file just loaded.
        const CGUI2Style* s = m->getStyle();
        for (const Need& n : needs)
        {
            const GUI2ItemDef* d = s->getStyleOf(n.cls);
            ASSERT_NE(d, nullptr) << n.cls;
            for (const char* mode : n.modes)
            {
                bool found = false;
                for (const GUI2ItemMode& im : d->modes)
                    found |= std::strcmp(im.name, mode) == 0;
                EXPECT_TRUE(found) << n.cls << " mode " << mode;
            }
            for (const char* pos : n.positions)
            {
                bool found = false;
                for (const GUI2ClientPosition& cp : d->clientPositions)
                    found |= std::strcmp(cp.name, pos) == 0;
                EXPECT_TRUE(found) << n.cls << " position " << pos;
            }
            // Covers every mode of the class, also those not listed in needs. A null painter means
            // a shape name that draws nothing, as eclipse_gradient does in the shapes above.
            for (const GUI2ItemMode& im : d->modes)
                for (const GUI2DrawObject& o : im.drawObjects)
                    EXPECT_TRUE(o.painter != nullptr) << n.cls << " " << im.name << " " << o.shape;
        }
        for (const char* f : fonts)
        {
            const GUI2FontDef* d = s->getFontOf(f);
            ASSERT_NE(d, nullptr) << f;
            EXPECT_GT(d->size, 0);
            EXPECT_GE(d->modes.count, 2);
            EXPECT_EQ(d->modes.count % 2, 0) << f;
        }
        // A window of 200 x 150: its client area sits inside the frame.
        const GUI2ItemDef* w = s->getStyleOf("WINDOW");
        // evaluate() writes its results into the definition itself, so w, looked up beforehand,
        // shows the new numbers. The count passed along must match the array.
        ScriptXPVariable vars[2] = {{"$width", 200}, {"$height", 150}};
        m->getStyle()->evaluate(vars, 2, w->handle);
        EXPECT_FLOAT_EQ(w->rect[2], 200);
        EXPECT_GT(w->client_rect[0], 0);
        // Class rects hold corner and size, so the right and bottom edges are sums, and both must
        // stay short of the window's own edges.
        EXPECT_LT(w->client_rect[0] + w->client_rect[2], 200);
        EXPECT_LT(w->client_rect[1] + w->client_rect[3], 150);
    }
    m->release();
}
} // namespace
