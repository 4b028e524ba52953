// The GUI library on the headless device: update plus render of a manager
// holding 200 controls with text, for a full repaint and for a repaint of
// one control, and glyph throughput (strip rendering of cached glyphs, and
// rasterising glyphs into a fresh font). Each frame ends with a read-back
// of one pixel, so that the GPU work is inside the timing.
#include "GUI2Font.h"
#include "GUI2Manager.h"
#include "GUI2Style.h"
#include "GUI2WindowLogic.h"
#include "gamepath.h"
#include "gui_bench_support.h"
#include "headless_device.h"

#include <benchmark/benchmark.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
// A control drawn from a style mode, with a text label.
class CLabelBox : public CGUI2Control
{
  public:
    CLabelBox(CGUI2Manager* m, const wchar_t* text) : CGUI2Control(m), m_Picture(true, false)
    {
        m_Picture.init(m);
        setStyle("BUTTON");
        m_Text.loadFont(m, "Tahoma", 11, false);
        m_Text.insertString(0, text, int(std::wcslen(text)));
    }
    void rebuildStyles() override
    {
        // The position is zero while the style is rendered, because paint reads m_Picture relative
        // to the control's own corner. setPosition puts the saved value back at the end.
        const xVec2 keep = m_vPosition;
        m_vPosition = xVec2(0, 0);
        const GUI2ItemDef* def = evaluateStyle("BUTTON");
        renderStyleBase(def);
        // The toggle count is folded into the number of modes: with 3 modes, a count of 4 picks
        // mode 1. A missing style, or one without modes, passes null and never reaches the modulo
        // by zero.
        renderStyle(def && def->modes.count ? &def->modes.data[m_nMode % def->modes.count] : nullptr,
                    &m_vDimmensions, &m_Picture);
        setPosition(keep);
    }
    void paint(const GUI2Quad& clip, CGUI2Canvas& target, const xVec2& offset) override
    {
        const GUI2Quad q = clip & GUI2Quad(m_Rect);
        if (q.right <= q.left || q.bottom <= q.top)
            return;
        // Source and destination are the same visible part, once relative to the control and once
        // moved by offset, so nothing is scaled. With m_Rect at (5, 22) sized 180 x 16 and a clip
        // from (0, 30) to (100, 200), the source is (0, 8) to (95, 16); an offset of (10, 10)
        // makes the destination (15, 40) to (110, 48).
        target.blendA(m_Picture,
                      GUI2Bounds(GUI2Quad(q.left - m_Rect.x, q.top - m_Rect.y, q.right - m_Rect.x,
                                          q.bottom - m_Rect.y)),
                      GUI2Bounds(GUI2Quad(q.left + offset.x, q.top + offset.y, q.right + offset.x,
                                          q.bottom + offset.y)),
                      CGUI2Canvas::GUI2_INTERPOLATION_NONE);
        const GUI2Quad textClip(q.left + offset.x, q.top + offset.y, q.right + offset.x, q.bottom + offset.y);
        // The text origin comes from the unclipped corner, so a partly hidden label is cut off
        // instead of shifting.
        m_Text.draw(target, textClip, xVec2(m_Rect.x + offset.x + 4, m_Rect.y + offset.y + 3));
    }
    void fireEvents() override {}
    void release() override
    {
        // Both members go before the base release, so that none of them is touched after it.
        m_Picture.release();
        m_Text.release();
        CGUI2Control::release();
    }
    // Changes the picture and asks for a repaint.
    void toggle()
    {
        ++m_nMode;
        setDimmensions(m_vDimmensions);
    }

  private:
    CGUI2Canvas m_Picture;
    CGUI2Text m_Text;
    int m_nMode = 0;
};

class CPlainWindow : public CGUI2WindowLogic
{
  public:
    explicit CPlainWindow(CGUI2Manager* m) : CGUI2WindowLogic(m) {}
    void rebuildStyles() override
    {
        // The client area equals the whole window, so no frame or title takes space from the
        // children, and the canvas gets the same size.
        m_Rect = m_TotalRect = m_ClientRect = GUI2Rect(m_vPosition, m_vDimmensions);
        m_Canvas.setDimmensions(int(m_TotalRect.w), int(m_TotalRect.h));
    }
    void paint(const GUI2Quad& clip, CGUI2Canvas& target, const xVec2& offset) override
    {
        // Cleared only when a repaint is due, and before the base class paints; on other frames
        // the canvas keeps its earlier contents.
        if (m_bRepaint)
            m_Canvas.clear(GUI2Color(0xFF303030u));
        CGUI2WindowLogic::paint(clip, target, offset);
    }
};

struct SScene
{
    CHeadlessDevice headless{1024, 768, D3DCREATE_HARDWARE_VERTEXPROCESSING, false};
    IDirect3DDevice9* device = nullptr;
    CGUI2Manager* manager = nullptr;
    std::vector<CPlainWindow*> windows;
    std::vector<CLabelBox*> boxes;
    // Must stay declared after headless: members are initialised in declaration order, and this
    // one reads headless.device.
    CCanvasSync canvasSync{headless.device};

    bool make()
    {
        SetGameRootA(BenchGameRoot().c_str());
        device = headless.device;
        if (!device)
            return false;
        manager = CGUI2Manager::create(device);
        manager->setDimmensions(xVec2(1024, 768));
        // 10 windows of 20 controls each (200 controls, 10 window caches).
        for (int w = 0; w < 10; ++w)
        {
            CPlainWindow* win = new CPlainWindow(manager);
            // Five columns and two rows, with 10 units between windows: window 7 is in column 2,
            // row 1, at (420, 390). The last one ends at (1010, 750), inside the 1024 x 768 area.
            win->setPosition(xVec2(float(20 + (w % 5) * 200), float(20 + (w / 5) * 370)));
            win->setDimmensions(xVec2(190, 360));
            manager->addControl(win);
            windows.push_back(win);
            for (int i = 0; i < 20; ++i)
            {
                const std::wstring label = L"Control " + std::to_wstring(w * 20 + i) + L": value";
                CLabelBox* b = new CLabelBox(manager, label.c_str());
                // Rows are 17 apart and 16 high, so boxes do not overlap; the last spans 328 to
                // 344 and fits the window's height of 360.
                b->setPosition(xVec2(5, float(5 + i * 17)));
                b->setDimmensions(xVec2(180, 16));
                win->addControl(b);
                boxes.push_back(b);
            }
        }
        return true;
    }
    void sync() { canvasSync.sync(*manager->getCanvas()); }
    ~SScene()
    {
        // The manager is null if make found no device. This body runs before the members are
        // destroyed, so the headless device still exists during the release.
        if (manager)
            manager->release();
    }
};

void BM_FullRepaint(benchmark::State& state)
{
    SScene scene;
    if (!scene.make())
    {
        state.SkipWithError("no device");
        return;
    }
    for (auto _ : state)
    {
        // The windows hold caches of their own, so invalidating the manager alone would not ask
        // them to repaint.
        for (CPlainWindow* w : scene.windows)
            w->invalidateCache();
        scene.manager->invalidateCache();
        scene.manager->update(0.016f);
        scene.manager->render();
        scene.sync();
    }
    state.counters["controls"] = double(scene.boxes.size());
}
BENCHMARK(BM_FullRepaint)->Unit(benchmark::kMillisecond);

void BM_OneControlRepaint(benchmark::State& state)
{
    SScene scene;
    if (!scene.make())
    {
        state.SkipWithError("no device");
        return;
    }
    // The first drawing of the whole scene happens here, so that the loop starts with one changed
    // control.
    scene.manager->render();
    size_t i = 0;
    for (auto _ : state)
    {
        // The boxes take turns; after 200 iterations the first is toggled again.
        scene.boxes[i++ % scene.boxes.size()]->toggle();
        scene.manager->update(0.016f);
        scene.manager->render();
        scene.sync();
    }
}
BENCHMARK(BM_OneControlRepaint)->Unit(benchmark::kMillisecond);

// Lays out and renders a 1000-character line into strips (glyphs cached).
void BM_TextStrips(benchmark::State& state)
{
    SScene scene;
    if (!scene.make())
    {
        state.SkipWithError("no device");
        return;
    }
    std::wstring line;
    while (line.size() < 1000)
        line += L"The quick brown fox jumps over the lazy dog. ";
    // The sentence has 45 characters, so the loop stops at 1035 and this cuts the line to exactly
    // 1000.
    line.resize(1000);
    CGUI2Canvas target(false, false);
    target.init(scene.manager);
    target.setDimmensions(1024, 32);
    CGUI2Text text;
    text.loadFont(scene.manager, "Verdana", 12, false);
    for (auto _ : state)
    {
        // Without the clear, the text would grow by 1000 characters each iteration.
        text.clear();
        text.insertString(0, line.c_str(), int(line.size()));
        text.draw(target, GUI2Quad(0, 0, 1024, 32), xVec2(0, 0));
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(line.size()));
    // Text and canvas are released while the manager they were set up with still exists; the scene
    // releases it on leaving the function.
    text.release();
    target.release();
}
BENCHMARK(BM_TextStrips)->Unit(benchmark::kMillisecond);

// Rasterises the 95 printable ASCII glyphs into a fresh font each time.
void BM_GlyphRasterize(benchmark::State& state)
{
    SetGameRootA(BenchGameRoot().c_str());
    int size = 10;
    for (auto _ : state)
    {
        CGUI2Font* f = GUI2GetFont("Verdana", size, false);
        // Sizes run from 10 to 30 and start over, so consecutive iterations never ask for the same
        // size.
        size = size == 30 ? 10 : size + 1;
        for (wchar_t c = 32; c < 127; ++c)
        {
            const GUI2Glyph* g = nullptr;
            benchmark::DoNotOptimize(GUI2GetGlyph(f, c, &g));
        }
        GUI2ReleaseFont(f);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 95);
}
BENCHMARK(BM_GlyphRasterize)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
