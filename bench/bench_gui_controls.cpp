// The GUI library's standard controls on the headless device, with the
// shipped style: a window holding 500 controls of mixed kinds (buttons,
// labels, panels, splitters, scroll bars, text boxes), timed for the
// dispatch of one input message and for one full repaint; and a text box
// holding 1 MB of text, timed for inserting a character and for scrolling
// a page (each with the repaint that shows it). Repaints end with a
// one-pixel read-back, so that the GPU work is inside the timing.
#include "GUI2Manager.h"
#include "GUI2Panel.h"
#include "GUI2ScrollBar.h"
#include "GUI2Static.h"
#include "GUI2TextBox2.h"
#include "GUI2Window.h"
#include "gamepath.h"
#include "gui_bench_support.h"
#include "headless_device.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace
{
LPARAM At(int x, int y)
{
    return LPARAM(uint32_t(uint16_t(x)) | uint32_t(uint16_t(y)) << 16);
}

struct SScene
{
    static constexpr int kWidth = 1024, kHeight = 768;
    CHeadlessDevice headless{kWidth, kHeight, D3DCREATE_HARDWARE_VERTEXPROCESSING, false};
    IDirect3DDevice9* device = nullptr;
    CGUI2Manager* manager = nullptr;
    CGUI2Window* window = nullptr;
    CCanvasSync canvasSync{headless.device};

    bool make()
    {
        SetGameRootA(BenchGameRoot().c_str());
        device = headless.device;
        if (!device)
            return false;
        manager = CGUI2Manager::create(device);
        manager->setDimmensions(xVec2(kWidth, kHeight));
        window = CGUI2Window::create(manager);
        window->setDimmensions(xVec2(1004, 748));
        window->setPosition(xVec2(10, 10));
        window->setTitle(L"500 controls");
        manager->addControl(window);
        return true;
    }
    // A grid of 25 x 20 cells, one control each, the kinds taken in turn.
    void fill()
    {
        const float cw = 39.0f, ch = 35.0f;
        for (int i = 0; i < 500; ++i)
        {
            const xVec2 at(float(i % 25) * cw, float(i / 25) * ch);
            const xVec2 size(cw - 2, ch - 2);
            CGUI2Control* c = nullptr;
            switch (i % 6)
            {
            case 0:
            {
                CGUI2Button* b = CGUI2Button::create(manager);
                b->setDimmensions(size);
                b->setText(L"OK");
                c = b;
                break;
            }
            case 1:
            {
                CGUI2Static* s = CGUI2Static::create(manager);
                s->setText(L"Label");
                s->setDimmensions(size);
                c = s;
                break;
            }
            case 2:
                c = CGUI2Panel::create(manager);
                c->setDimmensions(size);
                break;
            case 3:
                c = CGUI2Splitter::create(manager, i % 2 == 0);
                c->setDimmensions(size);
                break;
            case 4:
            {
                CGUI2ScrollBar* bar = CGUI2ScrollBar::create(manager, true);
                bar->setDimmensions(xVec2(size.x, 14));
                bar->setRange(0, 100);
                c = bar;
                break;
            }
            default:
            {
                CGUI2TextBox2* box = CGUI2TextBox2::create(manager);
                box->setDimmensions(size);
                box->setText(L"text");
                c = box;
                break;
            }
            }
            c->setPosition(at);
            window->addControl(c);
        }
    }
    void frame()
    {
        manager->update(0.016f);
        manager->render();
        canvasSync.sync(*manager->getCanvas());
    }
    ~SScene()
    {
        if (manager)
            manager->release();
    }
};

// One message through the tree per iteration: mouse moves over the grid
// (hover changes included), with a press and a release every 16th.
void BM_Dispatch500(benchmark::State& state)
{
    SScene scene;
    if (!scene.make())
    {
        state.SkipWithError("no device");
        return;
    }
    scene.fill();
    scene.frame();
    int i = 0;
    for (auto _ : state)
    {
        const int x = 20 + (i * 37) % 960, y = 40 + (i * 53) % 680;
        const UINT msg = (i % 16 == 7) ? WM_LBUTTONDOWN : (i % 16 == 8) ? WM_LBUTTONUP : WM_MOUSEMOVE;
        scene.manager->processMessages(nullptr, msg, 0, At(x, y));
        ++i;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Dispatch500)->Unit(benchmark::kMicrosecond);

// Every control painted again into the window's picture and the window
// onto the GUI canvas.
void BM_FullRepaint500(benchmark::State& state)
{
    SScene scene;
    if (!scene.make())
    {
        state.SkipWithError("no device");
        return;
    }
    scene.fill();
    scene.frame();
    for (auto _ : state)
    {
        scene.window->invalidateCache();
        scene.manager->invalidateCache();
        scene.frame();
    }
}
BENCHMARK(BM_FullRepaint500)->Unit(benchmark::kMillisecond);

// A focused text box of the window's size holding 1 MB of text in lines of
// about 80 characters.
struct SBigText
{
    SScene scene;
    CGUI2TextBox2* box = nullptr;
    bool make()
    {
        if (!scene.make())
            return false;
        box = CGUI2TextBox2::create(scene.manager);
        scene.window->addControl(box);
        box->setDimmensions(xVec2(980, 700));
        std::wstring text;
        text.reserve(1 << 20);
        for (int line = 0; text.size() < (1u << 20); ++line)
            text += L"Line " + std::to_wstring(line) +
                    L": the quick brown fox jumps over the lazy dog, again and again.\n";
        box->setText(text.c_str());
        // Focus by a click into the text.
        const GUI2Rect& a = box->getTextArea();
        const int x = int(scene.window->getClientRect().x + a.x + 40);
        const int y = int(scene.window->getClientRect().y + a.y + 40);
        scene.manager->processMessages(nullptr, WM_MOUSEMOVE, 0, At(x, y));
        scene.manager->processMessages(nullptr, WM_LBUTTONDOWN, 0, At(x, y));
        scene.manager->processMessages(nullptr, WM_LBUTTONUP, 0, At(x, y));
        scene.frame();
        return box->getFocus();
    }
};

void BM_TextBox1MBInsertChar(benchmark::State& state)
{
    SBigText big;
    if (!big.make())
    {
        state.SkipWithError("no device or no focus");
        return;
    }
    int i = 0;
    for (auto _ : state)
    {
        // Typed and taken back in turn, so the text keeps its size.
        big.scene.manager->processMessages(nullptr, WM_CHAR, (i++ % 2) ? WPARAM(8) : WPARAM(L'x'), 0);
        big.scene.frame();
    }
    state.counters["chars"] = double(big.box->GetTextLength(false));
}
BENCHMARK(BM_TextBox1MBInsertChar)->Unit(benchmark::kMillisecond);

void BM_TextBox1MBScrollPage(benchmark::State& state)
{
    SBigText big;
    if (!big.make())
    {
        state.SkipWithError("no device or no focus");
        return;
    }
    // A page of wheel notches (three lines each), down and back in turn.
    const int notches = big.box->getVisibleLines() / 3;
    int i = 0;
    for (auto _ : state)
    {
        const int delta = ((i++ % 2) ? 120 : -120) * notches;
        big.scene.manager->processMessages(nullptr, WM_MOUSEWHEEL,
                                           WPARAM(uint32_t(uint16_t(int16_t(delta))) << 16), At(100, 100));
        big.scene.frame();
    }
    state.counters["lines"] = double(big.box->getLineCount());
}
BENCHMARK(BM_TextBox1MBScrollPage)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
