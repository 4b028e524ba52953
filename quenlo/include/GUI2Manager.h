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
#pragma once

#include "GUI2WindowLogic.h"
#include "PerformanceMonitor.h"
#include "windows.h"

class CGUI2Style;

class QUENLO_API CGUI2Manager : public CGUI2WindowLogic
{
  public:
    static CGUI2Manager* create(IDirect3DDevice9* device);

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

    void setBlendShader();
    void lockTarget(IDirect3DSurface9* surface) const;
    void registerCanvas(CGUI2Canvas* canvas);
    void unregisterCanvas(CGUI2Canvas* canvas);
    // Replaces the style by the script at path and rebuilds every style.
    void reloadStyle(const char* path);
    void onWindowSizeChanged(const CGUI2Control*, const xVec2&) {}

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
    // Dispatch scope: defers control destruction while it is open.
    void enterDispatch() { ++m_nDispatchDepth; }
    void leaveDispatch();
    void makeShaders();
    static void markRepaintAll(CGUI2Control* c);

    bool m_bDeviceLost;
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
};

// Releases the manager.
QUENLO_API void dumper(CGUI2Manager* manager);
