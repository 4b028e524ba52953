// Present of a 1280x720 back buffer to a window on an X11 display (a
// private Xvfb the benchmark starts) against the bare swap of a GL window
// of the same size: a frame is a clear and a Present through the Direct3D
// 9 layer (a blit of the back buffer into the window's EGL surface and a
// swap), beside a clear of the window's own frame buffer and
// eglSwapBuffers on a GL 4.5 core context of its own. The two windows lie
// side by side, wholly on the screen. Samples of a few frames of each run
// in alternating pairs after a few untimed ones; a sample ends when the
// server shows its last frame. The figure is the median of the pairs'
// ratios of wall time. Goal: <= 1.10. Run it on cores of its own (the X
// server it starts inherits them), e.g. under taskset.
//
// BENCH_PRESENT_FRAMES=N BENCH_PRESENT_SIDE=layer|raw runs N frames of one
// side and nothing else, for a profiler.
#include "d3d9.h"
#include "paired_runs.h"
#include "raw_egl.h"
#include "win32_sdl.h"
#include "windows.h"
#include "xvfb_display.h"

#define GL_GLEXT_PROTOTYPES 1
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/glcorearb.h>
#include <SDL.h>
#include <benchmark/benchmark.h>
// After the others: Xlib's macros (None, Bool) clash with their names.
#include <SDL_syswm.h>
#include <X11/Xutil.h>
#undef None
#undef Bool

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{
constexpr int kWidth = 1280, kHeight = 720;
constexpr int kFramesPerSample = 5;
constexpr int kPairs = 101;
constexpr int kWarmUpPairs = 5;

LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

HWND MakeWindow()
{
    WNDCLASSW wc{};
    wc.lpfnWndProc = Proc;
    wc.lpszClassName = L"bench present";
    RegisterClassW(&wc);
    return CreateWindowExW(0, L"bench present", L"present", WS_POPUP | WS_VISIBLE, 0, 0, kWidth, kHeight,
                           nullptr, nullptr, nullptr, nullptr);
}

void Pump()
{
    MSG msg;
    for (int i = 0; i < 50; ++i)
    {
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&msg);
        SDL_Delay(2);
    }
}

unsigned long XWindowOf(SDL_Window* window)
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    CWin32VideoLock video;
    return window && SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11
               ? info.info.x11.window
               : 0;
}

// What the X server shows, through a connection of the benchmark's own.
class CScreen
{
  public:
    CScreen() : m_display(XOpenDisplay(nullptr)) {}
    ~CScreen()
    {
        if (m_display)
            XCloseDisplay(m_display);
    }
    bool Ok() const { return m_display != nullptr; }
    // The window's top-left pixel as 0xRRGGBB.
    uint32_t Pixel(unsigned long window) const
    {
        XImage* image = XGetImage(m_display, window, 0, 0, 1, 1, AllPlanes, ZPixmap);
        if (!image)
            return 0xFFFFFFFFu;
        const uint32_t pixel = uint32_t(XGetPixel(image, 0, 0)) & 0xFFFFFF;
        XDestroyImage(image);
        return pixel;
    }

  private:
    Display* m_display;
};

class CLayerSide
{
  public:
    CLayerSide()
    {
        m_window = MakeWindow();
        m_d3d = Direct3DCreate9(D3D_SDK_VERSION);
        if (!m_window || !m_d3d)
            return;
        Pump();
        D3DPRESENT_PARAMETERS pp{};
        pp.BackBufferWidth = kWidth;
        pp.BackBufferHeight = kHeight;
        pp.BackBufferFormat = D3DFMT_X8R8G8B8;
        pp.Windowed = TRUE;
        pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
        pp.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
        if (FAILED(m_d3d->CreateDevice(0, D3DDEVTYPE_HAL, m_window, 0, &pp, &m_device)))
            return;
        m_display = eglGetCurrentDisplay();
        m_context = eglGetCurrentContext();
        Frame(0);
    }
    ~CLayerSide()
    {
        if (m_device)
        {
            MakeCurrent();
            m_device->Release();
        }
        if (m_d3d)
            m_d3d->Release();
        if (m_window)
            DestroyWindow(m_window);
    }
    bool Ok() const { return m_device != nullptr; }
    // The other side's frames replace the device's context on the thread.
    void MakeCurrent() { eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, m_context); }
    unsigned long XWindow() const { return XWindowOf(Win32GetSDLWindow(m_window)); }
    void Frame(uint32_t rgb)
    {
        m_device->BeginScene();
        m_device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u | rgb, 1.0f, 0);
        m_device->EndScene();
        m_device->Present(nullptr, nullptr, nullptr, nullptr);
    }

  private:
    HWND m_window = nullptr;
    IDirect3D9* m_d3d = nullptr;
    IDirect3DDevice9* m_device = nullptr;
    EGLDisplay m_display = EGL_NO_DISPLAY;
    EGLContext m_context = EGL_NO_CONTEXT;
};

class CRawSide
{
  public:
    CRawSide()
    {
        {
            CWin32VideoLock video;
            m_window =
                SDL_CreateWindow("raw", kWidth, 0, kWidth, kHeight, SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN);
        }
        Pump();
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        if (!m_window || !SDL_GetWindowWMInfo(m_window, &info) || info.subsystem != SDL_SYSWM_X11)
            return;
        m_context = bench::CreateRawContext(EGL_PLATFORM_X11_KHR, m_display);
        const EGLint configAttributes[] = {EGL_SURFACE_TYPE,
                                           EGL_WINDOW_BIT,
                                           EGL_RENDERABLE_TYPE,
                                           EGL_OPENGL_BIT,
                                           EGL_RED_SIZE,
                                           8,
                                           EGL_GREEN_SIZE,
                                           8,
                                           EGL_BLUE_SIZE,
                                           8,
                                           EGL_ALPHA_SIZE,
                                           0,
                                           EGL_NONE};
        EGLConfig config = nullptr;
        EGLint count = 0;
        if (m_context == EGL_NO_CONTEXT ||
            !eglChooseConfig(m_display, configAttributes, &config, 1, &count) || count == 0)
            return;
        m_surface =
            eglCreateWindowSurface(m_display, config, EGLNativeWindowType(info.info.x11.window), nullptr);
        if (m_surface == EGL_NO_SURFACE)
            return;
        MakeCurrent();
        eglSwapInterval(m_display, 0);
        Frame(0);
    }
    ~CRawSide()
    {
        if (m_surface != EGL_NO_SURFACE)
        {
            eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
            eglDestroySurface(m_display, m_surface);
        }
        if (m_context != EGL_NO_CONTEXT)
            eglDestroyContext(m_display, m_context);
        if (m_window)
        {
            CWin32VideoLock video;
            SDL_DestroyWindow(m_window);
        }
    }
    bool Ok() const { return m_surface != EGL_NO_SURFACE; }
    void MakeCurrent() { eglMakeCurrent(m_display, m_surface, m_surface, m_context); }
    unsigned long XWindow() const { return XWindowOf(m_window); }
    void Frame(uint32_t rgb)
    {
        glClearColor(float(rgb >> 16) / 255.0f, float((rgb >> 8) & 0xFF) / 255.0f, float(rgb & 0xFF) / 255.0f,
                     1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        eglSwapBuffers(m_display, m_surface);
    }

  private:
    SDL_Window* m_window = nullptr;
    EGLDisplay m_display = EGL_NO_DISPLAY;
    EGLContext m_context = EGL_NO_CONTEXT;
    EGLSurface m_surface = EGL_NO_SURFACE;
};

// A sample is a few frames and ends when the X server shows the last of
// them: a swap only queues the frame's image for the server, which copies
// it into the screen in its own process, so without this wait a side's
// last frames would be paid for in the next sample, often the other side's.
// The last frame's colour is new to the window (blue 0x80 marks it; the
// other frames have none).
template <typename TSide> double Sample(TSide& side, const CScreen& screen)
{
    static uint32_t sample = 0;
    ++sample;
    const uint32_t mark = ((sample * 37) & 0xFF) << 16 | ((sample * 101) & 0xFF) << 8 | 0x80;
    const unsigned long window = side.XWindow();
    side.MakeCurrent();
    const double start = bench::WallSeconds();
    for (int i = 0; i + 1 < kFramesPerSample; ++i)
        side.Frame(uint32_t(i * 0x030500) & 0xFFFF00);
    side.Frame(mark);
    glFinish();
    for (int poll = 0; screen.Pixel(window) != mark; ++poll)
        if (poll > 100000)
            return 0; // the frame never showed: the side failed
    return bench::WallSeconds() - start;
}

pid_t g_xvfb = -1;
bool g_displayReady = false;
bench::SPairedResult g_result;

void BM_PresentVsSwap(benchmark::State& state)
{
    if (!g_displayReady)
    {
        state.SkipWithError("Xvfb is not installed or did not start");
        return;
    }
    CLayerSide layer;
    CRawSide raw;
    CScreen screen;
    if (!layer.Ok() || !raw.Ok() || !screen.Ok())
    {
        state.SkipWithError(!layer.Ok() ? "no device on the X11 window"
                            : !raw.Ok() ? "no EGL window surface"
                                        : "no X connection");
        return;
    }
    // Untimed pairs first: the driver's first frames of each side compile
    // and allocate what later frames reuse.
    const auto layerSample = [&] { return Sample(layer, screen); };
    const auto rawSample = [&] { return Sample(raw, screen); };
    bench::RunPaired(kWarmUpPairs, layerSample, rawSample);
    bench::RunPairedIteration(state, kPairs, layerSample, rawSample, g_result, "Present ms", "swap ms",
                              1000.0 / kFramesPerSample);
}
BENCHMARK(BM_PresentVsSwap)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char** argv)
{
    // The display is chosen before the layer or SDL start.
    if (xvfb::Installed("Xvfb"))
        g_xvfb = xvfb::Start("2560x720x24");
    g_displayReady = g_xvfb >= 0 && Win32InitVideo() && !Win32IsHeadless();
    if (const char* frames = std::getenv("BENCH_PRESENT_FRAMES"))
    {
        const char* side = std::getenv("BENCH_PRESENT_SIDE");
        const int n = std::atoi(frames);
        if (side && std::strcmp(side, "raw") == 0)
        {
            CRawSide raw;
            for (int i = 0; g_displayReady && raw.Ok() && i < n; ++i)
                raw.Frame(uint32_t(i) & 0xFF);
        }
        else
        {
            CLayerSide layer;
            for (int i = 0; g_displayReady && layer.Ok() && i < n; ++i)
                layer.Frame(uint32_t(i) & 0xFF);
        }
        xvfb::Stop(g_xvfb);
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    bench::PrintPaired("Present of 1280x720 under Xvfb", "Present", "bare swap", g_result,
                       1000.0 / kFramesPerSample, "ms/frame", "<= 1.10");
    xvfb::Stop(g_xvfb);
    return 0;
}
