// The OS window of a stand-alone manager: binding to its Win32 window,
// message routing, and painting and presenting through its own swap chain.
#include "GUI2OSWindow.h"

#include "gui_control_util.h"
#include "gui_core_check.h"
#include "gui_core_lock.h"

#include <new>

namespace
{
constexpr const char* kSource = "gui_os_window";
} // namespace

// The window handle is created here but not yet tied to the object. bindWindow() does that later,
// so messages that arrive while a derived constructor still runs find no object and get default
// handling. Without a manager the handle stays null, and render() and toScreen() then do nothing.
CGUI2OSWindow::CGUI2OSWindow(CGUI2Manager* manager)
    : CGUI2Window(manager), m_hWindow(nullptr), m_bSizeChanged(false), m_bPositionChanged(false),
      m_vMouse(0.0f, 0.0f), m_pSwapChain(nullptr), m_nChainWidth(0), m_nChainHeight(0)
{
    m_hWindow = manager ? manager->createWindow() : nullptr;
}

CGUI2OSWindow::~CGUI2OSWindow() = default;

// Binding waits until construction is complete. A failed allocation gives null. A derived class
// that is built without this function has to call bindWindow() itself, at the end of its own
// constructor.
CGUI2OSWindow* CGUI2OSWindow::create(CGUI2Manager* manager)
{
    CGUI2OSWindow* w = new (std::nothrow) CGUI2OSWindow(manager);
    if (w)
        w->bindWindow();
    return w;
}

// The object pointer goes into the window's user data, where HandleMessages() reads it back for
// each message.
void CGUI2OSWindow::bindWindow()
{
    if (m_hWindow)
        SetWindowLongPtrW(m_hWindow, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

// The swap chain goes before the window it presents into. Clearing the handle keeps a second call
// from destroying the window again, and the base release comes last because no member may be
// touched after it.
void CGUI2OSWindow::release()
{
    releaseSwapChain();
    if (m_hWindow && m_pManager)
        m_pManager->destroyWindow(m_hWindow);
    m_hWindow = nullptr;
    CGUI2Window::release();
}

// The recorded size is zeroed together with the pointer, so ensureSwapChain() cannot match a size
// that belongs to a chain already gone.
void CGUI2OSWindow::releaseSwapChain()
{
    if (m_pSwapChain)
        m_pSwapChain->Release();
    m_pSwapChain = nullptr;
    m_nChainWidth = m_nChainHeight = 0;
}

// Cuts the link in both directions without destroying the window: the user data no longer leads
// here, and the null handle stops render() at its first test.
void CGUI2OSWindow::detachWindow()
{
    if (m_hWindow)
        SetWindowLongPtrW(m_hWindow, GWLP_USERDATA, 0);
    m_hWindow = nullptr;
    releaseSwapChain();
}

void CGUI2OSWindow::update(float dt)
{
    forEachChild([dt](CGUI2Control* c) { c->update(dt); });
    fireEvents();
}

// The Win32 window is not moved here. The flag makes the next render() apply the new rectangle, so
// several moves and resizes between two frames cost one SetWindowPos call.
void CGUI2OSWindow::setPosition(const xVec2& position)
{
    CGUI2Window::setPosition(position);
    m_bPositionChanged = true;
}

void CGUI2OSWindow::setDimmensions(const xVec2& size)
{
    CGUI2Window::setDimmensions(size);
    m_bSizeChanged = true;
}

bool CGUI2OSWindow::getFocus() const
{
    return m_hWindow && GetFocus() == m_hWindow;
}

// The rectangle comes in the same space as m_Rect. With m_Rect.x at 300, a left edge of 310
// becomes client x 10, which ClientToScreen turns into a screen position. If either corner fails
// to convert, r is left as it was.
void CGUI2OSWindow::toScreen(RECT& r) const
{
    if (!m_hWindow)
        return;
    POINT corners[2] = {{LONG(float(r.left) - m_Rect.x), LONG(float(r.top) - m_Rect.y)},
                        {LONG(float(r.right) - m_Rect.x), LONG(float(r.bottom) - m_Rect.y)}};
    if (ClientToScreen(m_hWindow, &corners[0]) && ClientToScreen(m_hWindow, &corners[1]))
        r = RECT{corners[0].x, corners[0].y, corners[1].x, corners[1].y};
}

// Makes sure a chain of exactly this size exists, reusing the present one when it fits. On false
// no chain is held, and the caller must not present.
bool CGUI2OSWindow::ensureSwapChain(int width, int height)
{
    if (m_pSwapChain && width == m_nChainWidth && height == m_nChainHeight)
        return true;
    releaseSwapChain();
    IDirect3DDevice9* d = m_pManager ? m_pManager->getDevice() : nullptr;
    // Zero is refused because Direct3D would read it as "take the size of the window", and the
    // recorded size would then not describe the chain.
    if (!d || width <= 0 || height <= 0)
        return false;
    D3DPRESENT_PARAMETERS pp{};
    pp.Windowed = TRUE;
    pp.BackBufferWidth = UINT(width);
    pp.BackBufferHeight = UINT(height);
    pp.BackBufferFormat = D3DFMT_X8R8G8B8;
    pp.BackBufferCount = 1;
    // Present() accepts a source rectangle only with the copy swap effect, and that effect allows
    // a single back buffer.
    pp.SwapEffect = D3DSWAPEFFECT_COPY;
    pp.hDeviceWindow = m_hWindow;
    pp.PresentationInterval = D3DPRESENT_INTERVAL_DEFAULT;
    if (FAILED(GUI2_CHECK(kSource, d->CreateAdditionalSwapChain(&pp, &m_pSwapChain))))
    {
        m_pSwapChain = nullptr;
        return false;
    }
    m_nChainWidth = width;
    m_nChainHeight = height;
    return true;
}

// Applies pending moves, paints the children into m_Canvas, then draws that canvas onto the back
// buffer and presents it. The early returns before the painting leave m_bRepaint set, so the next
// call tries again.
void CGUI2OSWindow::render()
{
    // A closed OS window is no longer painted or presented.
    if (!m_hWindow)
        return;
    if (m_bSizeChanged || m_bPositionChanged)
    {
        SetWindowPos(m_hWindow, nullptr, int(m_Rect.x), int(m_Rect.y), int(m_Rect.w), int(m_Rect.h),
                     SWP_NOZORDER);
        m_bSizeChanged = m_bPositionChanged = false;
    }
    if (!m_bRepaint)
    {
        // With nothing to repaint, a short sleep keeps the calling loop from spinning at full
        // speed.
        Sleep(1);
        return;
    }
    CGUI2Lock lock(m_pManager);
    IDirect3DDevice9* d = m_pManager->getDevice();
    const int width = int(m_Rect.w), height = int(m_Rect.h);
    if (!ensureSwapChain(width, height))
        return;
    // GetBackBuffer() adds a reference, so each path below that obtained the surface has to
    // release it.
    IDirect3DSurface9* target = nullptr;
    if (FAILED(GUI2_CHECK(kSource, m_pSwapChain->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &target))) ||
        !target)
        return;
    if (FAILED(d->BeginScene()))
    {
        target->Release();
        return;
    }
    {
        CGUI2Scope scope(m_pManager, EGUI2Monitor::Render, L"Render Window");
        m_pManager->setGuiStates(kSource);

        m_Canvas.clear(GUI2Color(0x00A800A8u));
        // The background starts where the total rectangle lies inside the canvas, whose origin is
        // the corner of m_Rect.
        const int a = int(m_TotalRect.x - m_Rect.x), b = int(m_TotalRect.y - m_Rect.y);
        m_Canvas.copy(getFocus() ? m_FocusCanvas : m_IdleCanvas,
                      GUI2Bounds(a, b, a + int(m_TotalRect.w), b + int(m_TotalRect.h)),
                      CGUI2Canvas::GUI2_INTERPOLATION_NONE);
        GUI2LockTarget(m_pManager, m_Canvas);
        // The built-in children (title, close button) are clipped to the
        // total rect only; the counted ones to the client area as well.
        const xVec2 offset(m_ClientRect.x - m_Rect.x, m_ClientRect.y - m_Rect.y);
        // Clips are relative to the client area. With the total rectangle at (100, 100) and the
        // client area at (104, 124), the clip begins at (-4, -24), which leaves room for the title
        // above the client area. The offset adds the difference back when painting.
        GUI2Quad clip = GUI2Moved(GUI2Quad(m_TotalRect), -m_ClientRect.x, -m_ClientRect.y);
        const GUI2Quad clientClip =
            GUI2Moved(GUI2Quad(m_TotalRect & m_ClientRect), -m_ClientRect.x, -m_ClientRect.y);
        // Painting runs from the last child to the first, so child 0 ends up on top. With 2
        // windows, 3 controls and 7 children, indices 6 and 5 use the wide clip; at index 4 it
        // narrows and stays narrow.
        for (int i = m_Children.count - 1; i >= 0; --i)
        {
            if (m_bClipChildren && i == m_nWindows + m_nControls - 1)
                clip = clientClip;
            // The count is read again before the access, so a list that became shorter during an
            // earlier paint is not read past its end.
            if (i < m_Children.count)
                m_Children[i]->paint(clip, m_Canvas, offset);
        }
        m_bRepaint = false;
    }
    // The canvas onto the back buffer (no depth: the GUI draws without it).
    IDirect3DSurface9* depth = nullptr;
    // The depth surface is unbound because one smaller than the back buffer would not fit the new
    // target. The getter added a reference, which is given up after the surface is bound again.
    if (SUCCEEDED(d->GetDepthStencilSurface(&depth)) && depth)
        d->SetDepthStencilSurface(nullptr);
    GUI2_CHECK(kSource, d->SetTexture(0, m_Canvas.getTexture()));
    GUI2_CHECK(kSource, d->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE));
    GUI2_CHECK(kSource, d->SetRenderTarget(0, target));
    GUI2_CHECK(kSource, d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF808000u, 1.0f, 0));
    GUI2_CHECK(kSource, d->SetVertexDeclaration(m_pManager->getVertexDeclaration()));
    GUI2_CHECK(kSource, d->SetPixelShader(nullptr));
    const float W = m_TotalRect.w, H = m_TotalRect.h;
    // Direct3D 9 puts pixel centres on whole coordinates, so the quad is shifted by half a pixel
    // to line texels up with pixels. At a width of 400 it runs from -0.5 to 399.5, and pixel 0
    // samples the middle of texel 0.
    const GUI2Vert quad[4] = {{-0.5f, -0.5f, 0.0f, 1.0f, 0.0f, 0.0f},
                              {-0.5f, H - 0.5f, 0.0f, 1.0f, 0.0f, 1.0f},
                              {W - 0.5f, -0.5f, 0.0f, 1.0f, 1.0f, 0.0f},
                              {W - 0.5f, H - 0.5f, 0.0f, 1.0f, 1.0f, 1.0f}};
    GUI2_CHECK(kSource, d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(GUI2Vert)));
    // The canvas must not stay bound as a texture, since the next repaint uses it as the render
    // target.
    GUI2_CHECK(kSource, d->SetTexture(0, nullptr));
    if (depth)
    {
        d->SetDepthStencilSurface(depth);
        depth->Release();
    }
    target->Release();
    // The scene has to be closed before Present() is called.
    d->EndScene();
    const RECT source{0, 0, width, height};
    const HRESULT hr = m_pSwapChain->Present(&source, nullptr, nullptr, nullptr, 0);
    // A lost device is an expected state and is noted on the manager. Other failures show a
    // message and end the message loop.
    if (hr == D3DERR_DEVICELOST)
        m_pManager->m_bDeviceLost = true;
    else if (FAILED(hr))
    {
        MessageBoxW(nullptr, L"Device trouble", L"Error", MB_OK);
        PostQuitMessage(0);
    }
}

long CGUI2OSWindow::processMessages(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    // The coordinates are signed: under capture the pointer can be left of the window. A low word
    // of 0xFFF6 is -10, which with m_Rect.x at 300 gives 290. Other messages are routed with the
    // position of the last move.
    if (msg == WM_MOUSEMOVE)
        m_vMouse = xVec2(float(short(LOWORD(lParam))) + m_Rect.x, float(short(HIWORD(lParam))) + m_Rect.y);
    m_pManager->routeMessage(this, msg, wParam, m_vMouse, GUI2Quad(m_Rect), xVec2(0.0f, 0.0f));
    // Capture keeps moves and the button release coming here when a drag leaves the window.
    if (msg == WM_LBUTTONDOWN)
        SetCapture(hwnd);
    else if (msg == WM_LBUTTONUP)
        ReleaseCapture();
    return 0;
}

LRESULT CALLBACK CGUI2OSWindow::HandleMessages(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    // Null before bindWindow() and after detachWindow(); such messages fall through to the default
    // procedure.
    CGUI2OSWindow* w = reinterpret_cast<CGUI2OSWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (w && w->m_pManager)
    {
        CGUI2Manager* m = w->m_pManager;
        // Input runs under the GUI lock: the creator's thread edits the tree
        // under it at the same time. Controls released by handlers go when
        // the message is done.
        CGUI2Lock lock(m);
        CGUI2DispatchScope dispatch(m);
        m->m_MessagesMonitor.Start();
        w->processMessages(hwnd, msg, wParam, lParam);
        if (msg == WM_ACTIVATE)
            w->onFocusChange(wParam != 0);
        else if (msg == WM_CLOSE)
        {
            // The close handlers run before the detach, while the object is still bound. A handler
            // may release the window, as the performance window's does; the dispatch scope keeps
            // the object usable for the detach that follows.
            fireEvent(w->m_onClose, w);
            // Nothing renders to the OS window from here on, and a later
            // release has no handle to destroy again.
            w->detachWindow();
        }
        m->m_MessagesMonitor.Stop();
    }
    if (msg == WM_CLOSE)
    {
        // Reached after the lock and the dispatch scope have ended. From there on w is compared
        // with null but not dereferenced, because the object may already be gone.
        DestroyWindow(hwnd);
        return 0;
    }
    if (msg == WM_ACTIVATE && w)
        return 0;
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}
