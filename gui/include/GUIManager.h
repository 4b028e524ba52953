// The menu toolkit's manager: the dialogs of one window, drawn on the
// host's Direct3D 9 device and fed with the window's messages.
//
// Contracts the host relies on:
// - Ids. AddDialog and CGUIDialog::AddControl hand out ids from one counter,
//   so a control id is unique across all dialogs (events name no dialog).
// - Events. Every control event reaches the callback given to the
//   constructor as a `message`, synchronously, from inside HandleMessages on
//   the calling thread. A control updates its own state before it fires, so
//   the callback may call back into the toolkit (show, hide, bring to front,
//   GUIMessageBox, even HandleMessages for a nested message).
// - WM_COMMAND that the host hands back (window null) is never turned into
//   an event again.
// - Render draws the visible dialogs, back to front, into the current render
//   target with the states the host has set (it sets only the texture, the
//   shaders and the vertex format of its own quads); colours carry alpha so
//   that a transparent overlay target gets the dialogs' coverage.
// - OnLost / OnReset release and re-create the device-bound objects (the
//   fonts); OnReset also takes the back buffer's new size and keeps every
//   dialog inside it. OnDestroy releases them for good, before the device
//   goes; the destructor frees the dialogs and their controls.
#pragma once

#include "GUIControl.h"
#include "d3d9.h"
#include "windows.h"

#include <memory>
#include <vector>

class CGUIDialog;
class CGUIPainter;

// One control event.
struct message
{
    int nControlID;
    int nEvent;
    int nKey; // the virtual-key code of GUI_EVENT_ACTION from a key (13 = Enter), else 0
    int nParam;
};
static_assert(sizeof(message) == 16, "message layout");

typedef void (*GUIEventCallback)(message* event);

class CGUIManager
{
  public:
    // cursor: the host's cursor handle, shown over the dialogs while it is
    // not null (read at every mouse move). width x height: the drawing area
    // in pixels (the back buffer), which is also the window's client area.
    CGUIManager(GUIEventCallback callback, HICON* cursor, IDirect3D9* d3d, IDirect3DDevice9* device,
                HWND window, int width, int height);
    ~CGUIManager();
    CGUIManager(const CGUIManager&) = delete;
    CGUIManager& operator=(const CGUIManager&) = delete;

    // Takes ownership of the dialog and puts it in front. Returns its id,
    // or -1 for a null dialog or one of another manager.
    int AddDialog(CGUIDialog* dialog);
    CGUIDialog* GetDialog(int id) const;
    void BringToFront(int id);
    void BringToFront(CGUIDialog* dialog);

    // Mouse and keyboard messages of the window (client coordinates).
    // Returns true when a dialog used the message.
    bool HandleMessages(HWND window, UINT msg, WPARAM wParam, LPARAM lParam);
    void Render(float elapsed);

    void OnLost();
    void OnReset();
    void OnDestroy();

    // For the toolkit's own dialogs and controls.
    int NewID() { return m_nNextID++; }
    void Fire(int controlID, int code, int key, int param);
    CGUIPainter& Painter() { return *m_pPainter; }
    int GetWidth() const { return m_nWidth; }
    int GetHeight() const { return m_nHeight; }
    // Seconds of Render time so far (caret blinking).
    float GetTime() const { return m_fTime; }
    // The control that took the last button press gets the mouse until
    // the button is released.
    void SetCapture(CGUIBaseControl* control) { m_pCapture = control; }
    // The toolkit's message dialog, made on first use.
    CGUIDialog* MessageBoxDialog();

  private:
    CGUIDialog* DialogAt(int x, int y) const;
    CGUIDialog* KeyboardDialog() const;
    void ClosePopups(const CGUIDialog* except);
    bool HandleMouse(UINT msg, int x, int y, WPARAM wParam);
    void TrackHover(int x, int y);
    void KeepDialogsInside();

    GUIEventCallback m_pCallback;
    HICON* m_pCursor;
    IDirect3DDevice9* m_pDevice;
    HWND m_hWnd;
    int m_nWidth;
    int m_nHeight;
    std::unique_ptr<CGUIPainter> m_pPainter;
    // Every dialog, owned; m_Order holds them back to front.
    std::vector<std::unique_ptr<CGUIDialog>> m_Dialogs;
    std::vector<CGUIDialog*> m_Order;
    CGUIBaseControl* m_pCapture = nullptr;
    CGUIBaseControl* m_pHover = nullptr;
    CGUIDialog* m_pMessageBox = nullptr;
    int m_nMouseX = -1;
    int m_nMouseY = -1;
    int m_nNextID = 0;
    float m_fTime = 0.0f;
    bool m_bDestroyed = false;
};

// Shows a message in the toolkit's own dialog with an OK button, in front
// of the others, and returns at once (the dialog closes itself on OK). The
// text and caption also go to the log. Returns the dialog's id, or -1 for
// a null manager.
int GUIMessageBox(CGUIManager* manager, const wchar_t* text, const wchar_t* caption);
