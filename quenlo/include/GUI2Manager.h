// CGUI2Manager: the root of a GUI tree and the owner of what the tree
// shares: the Direct3D device it draws with, the vertex declarations and
// pixel shaders of the canvases, the loaded style, the registry of
// render-target canvases (released by lost(), re-created by reset()), the
// one re-entrant GUI lock, three profiling monitors, and the input routing
// from window messages.
//
// Embedded use, all on the host's thread:
//   m = CGUI2Manager::create(device); m->setDimmensions(backBufferSize);
//   each frame: m->update(dt); m->render(); draw m->getCanvas() over it;
//   every window message: m->processMessages(...);
//   around a device reset: m->lost(); device->Reset(...); m->reset();
//   at the end: m->release().
// render() leaves the device's render target on the GUI canvas with the
// GUI's states and shaders set: the host restores its own before drawing.
//
// Stand-alone use (one per process): m = CGUI2Manager::create() starts the
// GUI thread, which owns a device of its own and the OS windows; the
// manager's top-level children are CGUI2OSWindow objects (the performance
// monitor window first), built by the caller's thread under getCS(). The
// GUI thread pumps the OS windows' messages and runs every frame (update
// and render of each OS window) under the lock. m->terminate() ends the
// thread, which releases the manager.
#pragma once

#include "GUI2WindowLogic.h"
#include "PerformanceMonitor.h"
#include "windows.h"

#include <atomic>

class CGUI2Style;
class CGUI2OSWindow;

class QUENLO_API CGUI2Manager : public CGUI2WindowLogic
{
  public:
    static CGUI2Manager* create(IDirect3DDevice9* device);
    // Stand-alone mode: starts the GUI thread, makes the manager on the
    // thread's device and opens the performance monitor window. Null when
    // the device cannot be made or a stand-alone manager runs already.
    static CGUI2Manager* create();
    // Stand-alone: ends the GUI thread and waits for it; the thread
    // releases the manager (the caller must not use it afterwards).
    void terminate();
    // Stand-alone, off the GUI thread: has the GUI thread create an OS
    // window, waits for it and shows it. Null when called on the GUI thread,
    // on an embedded manager or after the thread has ended.
    HWND createWindow();
    // Stand-alone: unbinds the OS window and queues its destruction.
    void destroyWindow(HWND hwnd);
    // True between create() and the end of the GUI thread.
    bool isRunning() const { return m_hThread != nullptr && !m_bThreadEnded.load(); }
    bool isGuiThread() const;
    // Stand-alone: an OS window found the device lost and the GUI thread has
    // not yet reset it.
    bool isDeviceLost() const { return m_bDeviceLost.load(); }

    struct MainLoopStartupParameters
    {
        HANDLE started;
        HANDLE managerReady;
        CGUI2Manager* manager;
    };
    // The GUI thread.
    static DWORD WINAPI MainLoop(LPVOID parameters);

    void release() override;
    GUI2_CRTL_HNALDE_EVENT onMouseButtonDown(const xVec2& pos, int button, const GUI2Quad& clip,
                                             const xVec2& offset) override;
    void rebuildStyles() override;
    void update(float dt) override;
    void setDimmensions(const xVec2& size) override;
    bool hasFocus(const CGUI2Control* c) const override;
    // Device reset: lost() before the device's Reset, reset() after it.
    virtual void reset();
    virtual void lost();

    // Paints the tree into m_Canvas when a repaint is pending; otherwise
    // makes no device call.
    void render();
    // Routes mouse, wheel and key messages into the tree, then drains the
    // deferred events of the top-level children. Always 0.
    long processMessages(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

    // The states every GUI pass draws with: culling clockwise, no depth,
    // source-alpha blending, solid fill, no vertex shader, stages 0-2 empty,
    // the plain pixel shader and declaration, c10 = 0. source names the
    // caller in the call check's box.
    void setGuiStates(const char* source) const;
    void setBlendShader();
    // A synchronisation point after drawing into a canvas; nothing to do on
    // this device (see the definition).
    void lockTarget(IDirect3DSurface9* surface) const;
    void registerCanvas(CGUI2Canvas* canvas);
    void unregisterCanvas(CGUI2Canvas* canvas);
    // Replaces the style by the script at path and rebuilds every style.
    void reloadStyle(const char* path);
    void onWindowSizeChanged(const CGUI2Control*, const xVec2&) {}
    // A 200 x 150 window with the text and an "OK" button, centred in the
    // parent's client area and added to it; it does not block. OK closes
    // it, and a closed box is released.
    void messageBox(CGUI2ControlParent* parent, const wchar_t* text, const wchar_t* title);

    // Queues the destruction of a released control until the current
    // dispatch ends (immediate when none runs). Used by release().
    void destroyControl(CGUI2Control* control);

    IDirect3DDevice9* getDevice() const { return m_pd3dDevice; }
    IDirect3DVertexDeclaration9* getVertexDeclaration() const { return m_pVD; }
    IDirect3DPixelShader9* getShader() const { return m_pPS; }
    IDirect3DPixelShader9* getShaderA() const { return m_pBlendModeA; }
    IDirect3DPixelShader9* getShaderB() const { return m_pBlendModeB; }
    CGUI2Style* getStyle() const { return m_pStyle; }
    CRITICAL_SECTION& getCS() { return m_CS; }
    int getWidth() const { return m_nWidth; }
    int getHeight() const { return m_nHeight; }
    const CGUI2Canvas* getCanvas() const { return &m_Canvas; }
    int getRegisteredCanvasCount() const { return m_Canvases.count; }
    const xVec2& getMousePosition() const { return m_vMouse; }

    CPerformanceMonitor m_RenderMonitor;
    CPerformanceMonitor m_MessagesMonitor;
    CPerformanceMonitor m_UpdateMonitor;

  protected:
    explicit CGUI2Manager(IDirect3DDevice9* device);
    ~CGUI2Manager() override;

  private:
    friend class CGUI2OSWindow;
    friend class CGUI2DispatchScope;
    // Dispatch scope: defers control destruction while it is open.
    void enterDispatch() { ++m_nDispatchDepth; }
    void leaveDispatch();
    void makeShaders();
    static void markRepaintAll(CGUI2Control* c);
    // Releases everything but the object itself (the last step of release).
    void releaseContents();
    // Stand-alone: the GUI thread's queue pass, device recovery and frame.
    void serveWindowQueues();
    bool recoverDevice();
    void runFrame(float dt);
    void restoreRenderStates();
    // Routes one window message to target's handler by the message table
    // (with its profiling scope); ignored messages give 0.
    GUI2_CRTL_HNALDE_EVENT routeMessage(CGUI2Control* target, UINT msg, WPARAM wParam, const xVec2& pos,
                                        const GUI2Quad& clip, const xVec2& offset);

    std::atomic<bool> m_bDeviceLost; // set by an OS window's Present, cleared by the recovery
    unsigned long long m_nMessages;
    CGUI2Style* m_pStyle;
    IDirect3DDevice9* m_pd3dDevice;
    IDirect3DVertexDeclaration9* m_pVD;
    IDirect3DVertexDeclaration9* m_pBlendVD;
    IDirect3DPixelShader9* m_pPS;
    IDirect3DPixelShader9* m_pBlendModeA;
    IDirect3DPixelShader9* m_pBlendModeB;
    IDirect3DTexture9* m_pHelpRT;
    int m_nWidth;
    int m_nHeight;
    CRITICAL_SECTION m_CS;
    GrowArray<CGUI2Canvas*, true> m_Canvases;
    xVec2 m_vMouse;
    int m_nDispatchDepth;
    GrowArray<CGUI2Control*> m_Graveyard;

    // Stand-alone mode.
    GrowArray<HWND*> m_CreateQueue;
    GrowArray<HWND> m_DestroyQueue;
    HANDLE m_hCreated;
    HANDLE m_hDestroyed;
    HANDLE m_hThread;
    DWORD m_nThreadId;
    std::atomic<bool> m_bTerminate;
    std::atomic<bool> m_bThreadEnded;
};

// Holds the manager's dispatch open for a scope: controls released inside
// it are destroyed when it closes (nothing without a manager).
class QUENLO_API CGUI2DispatchScope
{
  public:
    explicit CGUI2DispatchScope(CGUI2Manager* m);
    ~CGUI2DispatchScope();
    CGUI2DispatchScope(const CGUI2DispatchScope&) = delete;
    CGUI2DispatchScope& operator=(const CGUI2DispatchScope&) = delete;

  private:
    CGUI2Manager* m_p;
};

// Releases the manager.
QUENLO_API void dumper(CGUI2Manager* manager);
