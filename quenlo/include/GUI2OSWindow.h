// CGUI2OSWindow: a window of a stand-alone manager shown in an operating
// system window of its own. The manager's GUI thread creates that window
// (a popup of class "GUI2_WINDOW_CLASS"), pumps its messages into
// HandleMessages, and each frame updates and renders the OS window: it
// paints itself into its canvas and presents it through a swap chain of
// its own, sized to the window. Its rect is in screen coordinates: moves
// and resizes take effect on the screen at the next render.
//
// Lifetime: made on a thread other than the GUI thread (construction waits
// for the GUI thread to create the window), added to the manager by its
// creator, ended by release() (the OS window is destroyed at the GUI
// thread's next turn). When the user closes the OS window, m_onClose is
// fired and the OS window is destroyed at once; the object then renders no
// more and stays until a handler (or its owner) releases it.
#pragma once

#include "GUI2Window.h"
#include "d3d9.h"

class QUENLO_API CGUI2OSWindow : public CGUI2Window
{
  public:
    static CGUI2OSWindow* create(CGUI2Manager* manager);

    ~CGUI2OSWindow() override;
    void release() override;
    // Every child, then the window's own deferred events.
    void update(float dt) override;
    void setPosition(const xVec2& position) override;
    void setDimmensions(const xVec2& size) override;
    // The OS window has the keyboard focus.
    bool getFocus() const override;

    // GUI thread only, under the manager's lock: moves and resizes the OS
    // window as asked, then paints and presents when a repaint is pending
    // (else sleeps 1 ms).
    void render();
    // The window procedure of "GUI2_WINDOW_CLASS".
    static LRESULT CALLBACK HandleMessages(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

    // Null once the OS window is gone.
    HWND getWindow() const { return m_hWindow; }
    // Turns a rectangle of this window's coordinates (those of its rect)
    // into screen coordinates, through the OS window's real placement.
    void toScreen(RECT& r) const;
    // Drops the swap chain (before a device reset); render makes it again.
    void releaseSwapChain();

  protected:
    // Makes the OS window (waiting for the GUI thread); it is not bound yet.
    explicit CGUI2OSWindow(CGUI2Manager* manager);
    // Binds the OS window to this object, so that its messages reach it. The
    // most derived class calls it once construction is complete (create()
    // does for a plain OS window), so no message meets a half-built object.
    void bindWindow();
    // Routes one message of this OS window to the window's handlers.
    long processMessages(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    // The OS window was closed: unbind it and stop presenting to it.
    void detachWindow();
    bool ensureSwapChain(int width, int height);

    HWND m_hWindow;
    bool m_bSizeChanged;
    bool m_bPositionChanged;
    xVec2 m_vMouse;
    IDirect3DSwapChain9* m_pSwapChain;
    int m_nChainWidth;
    int m_nChainHeight;
};
