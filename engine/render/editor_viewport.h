// CEditorViewport: the editor's 3D view, a GUI control of the editor's
// stand-alone GUI manager.
//
// It flies the editor camera: W, S, D and A (while the control has the
// focus) accelerate the camera forward, back, right and left; a left drag
// with Alt held turns it (yaw and pitch, pitch clamped to a quarter turn).
// The camera integrates in 1 ms sub-steps at every GUI update, so its
// motion does not depend on the frame rate; its view transform is m_mView.
//
// It shows the rendered view: once per editor frame the editor loop hands
// copyRenderedView the surface of the engine's device that holds the
// rendered scene; its top-left part of the control's size is read back
// into the control's canvas, which the GUI paints with a one-pixel frame
// (yellow while the control has the focus).
//
// It reports through three events: m_OnResize (new width and height after
// every size change), m_OnClick (a left press without Alt while focused,
// with the position inside the control and button 0) and m_OnDrag (moves
// with the left button held and no Alt, position inside the control).
//
// Threads: input, update, paint and event draining run on the GUI
// manager's thread; copyRenderedView and getView run on the editor loop's
// thread. m_csTarget guards the engine-device surfaces, m_csCanvas the
// canvas (order: target, then canvas), m_csView the view handed to the
// loop.
#pragma once

#include "EngineExport.h"
#include "GUI2ControlParent.h"
#include "d3d9.h"
#include "windows.h"
#include "xmath.h"

typedef event<bool (*)(CGUI2Control*, float, float)> EditorViewportSizeEvent;
typedef event<bool (*)(CGUI2Control*, float, float, int)> EditorViewportClickEvent;

class ENGINE_API CEditorViewport : public CGUI2ControlParent
{
  public:
    // The camera's constants.
    static constexpr float kAcceleration = 300.0f;
    static constexpr float kDamping = 10.0f;
    static constexpr float kMouseSensitivity = 0.0025f; // radians per pixel
    static constexpr float kPitchLimit = 1.5707964f;
    static constexpr float kSubStep = 0.001f; // seconds
    // The longest step one update integrates: a stalled GUI thread does not
    // make the next update run for ever.
    static constexpr float kMaxUpdate = 1.0f;
    // Virtual keys of the camera.
    static constexpr wchar_t kKeyAlt = 0x12, kKeyW = 0x57, kKeyS = 0x53, kKeyD = 0x44, kKeyA = 0x41;

    // Under the manager's lock: the canvas, the critical sections, the copy
    // shader on device (the engine's; not owned, and it must be made
    // multithreaded: the GUI thread makes the surfaces on it).
    CEditorViewport(CGUI2Manager* manager, IDirect3DDevice9* device);
    ~CEditorViewport() override;

    // Releases the canvas, the surfaces and the shader, then the control.
    void release() override;
    void paint(const GUI2Quad& clip, CGUI2Canvas& target, const xVec2& offset) override;
    GUI2_CRTL_HNALDE_EVENT onMouseMove(const xVec2& pos, const GUI2Quad& clip, const xVec2& offset) override;
    GUI2_CRTL_HNALDE_EVENT onMouseButtonDown(const xVec2& pos, int button, const GUI2Quad& clip,
                                             const xVec2& offset) override;
    GUI2_CRTL_HNALDE_EVENT onMouseButtonUp(const xVec2& pos, int button, const GUI2Quad& clip,
                                           const xVec2& offset) override;
    GUI2_CRTL_HNALDE_EVENT onKeyDown(wchar_t key) override;
    GUI2_CRTL_HNALDE_EVENT onKeyUp(wchar_t key) override;
    // The rectangles become (position, size); the canvas takes the size.
    void rebuildStyles() override;
    // The camera step (then the children's update).
    void update(float dt) override;
    // Resizes, rebuilds the surfaces at the new size, fires m_OnResize.
    void setDimmensions(const xVec2& size) override;
    void onFocusChange(bool focused) override;
    // Drains m_OnClick, then m_OnDrag, then m_OnResize, each only while no
    // handler returned true; then the children's events.
    void fireEvents() override;

    // Editor loop's thread, once per editor frame: fills the canvas with
    // the top-left part of surf (a render target of the engine's device at
    // least as large as the control) and asks for a repaint. The copied
    // region of surf gets alpha 1.
    void copyRenderedView(IDirect3DSurface9* surf);
    // (Re)creates the surfaces at the control's size as setDimmensions
    // last recorded it (caller holds m_csTarget). A size below one pixel
    // leaves them null.
    void createRenderTarget();
    // The camera's view transform, for any thread.
    xMat34 getView() const;

    // Read-only views of the camera and input state.
    const xVec3& getCameraPosition() const { return m_vCameraPosition; } // negated: the camera is at -p
    const xVec3& getVelocity() const { return m_vVelocity; }
    float getPitch() const { return m_fPitch; }
    float getYaw() const { return m_fYaw; }
    bool isAltHeld() const { return m_bAlt; }
    bool isDragging() const { return m_bDragging; }
    bool isHovered() const { return m_bHover; }
    const CGUI2Canvas& getCanvas() const { return m_Canvas; }
    // The engine-device surfaces (null while none could be made).
    IDirect3DSurface9* getOffscreenSurface() const { return offsc; }
    IDirect3DTexture9* getTargetTexture() const { return rt; }

    EditorViewportSizeEvent m_OnResize;
    EditorViewportClickEvent m_OnClick;
    EditorViewportSizeEvent m_OnDrag;

  private:
    // Key flags shared by onKeyDown and onKeyUp.
    GUI2_CRTL_HNALDE_EVENT setKey(wchar_t key, bool down);
    void releaseSurfaces();
    // Compiles and creates m_pCopyShader on dv (null when that fails).
    void createCopyShader();
    // Draws rt back into surf with alpha 1 (the copy shader).
    void drawCopyBack(IDirect3DSurface9* surf, int width, int height);
    // Copies the locked read-back into the canvas, row by row.
    void copyIntoCanvas(const D3DLOCKED_RECT& locked, int width, int height, int bytesPerPixel);

    bool m_bHover;
    mutable CRITICAL_SECTION m_csCanvas;
    mutable CRITICAL_SECTION m_csTarget;
    mutable CRITICAL_SECTION m_csView;
    IDirect3DSurface9* offsc;
    IDirect3DDevice9* dv;
    IDirect3DTexture9* rt;
    IDirect3DSurface9* surf_local;
    D3DSURFACE_DESC desc;
    // The control's size in whole pixels for the surfaces (guarded by
    // m_csTarget: the editor loop's thread reads it).
    int m_nTargetWidth;
    int m_nTargetHeight;
    D3DFORMAT m_TargetFormat;
    IDirect3DPixelShader9* m_pCopyShader;
    CGUI2Canvas m_Canvas;

    xMat34 m_mView;          // rows right, up, forward; translation (right·p, up·p, forward·p)
    float m_mRotation[9];    // Ry(yaw)·Rx(pitch)
    xVec3 m_vCameraPosition; // the camera position, negated (the control's own position is m_vPosition)
    bool m_bAlt;             // look mode
    bool m_bDragging;        // the left button went down inside the focused control
    xVec2 m_vLastMouse;
    xVec3 m_vVelocity;
    float m_fAcceleration;
    float m_fDamping;
    float m_fMouseSensitivity;
    float m_fForward; // -1, 0 or 1
    float m_fStrafe;  // -1, 0 or 1
    float m_fPitch;
    float m_fYaw;
    bool m_bKeyW, m_bKeyS, m_bKeyD, m_bKeyA;
};
