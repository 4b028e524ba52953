// The in-engine editor's tool window: a stand-alone GUI manager with its
// own thread, one OS-backed window holding a fixed frame of bar panels,
// the 3D viewport with the panels right of, below and beside it, two
// splitters that resize them, a column of buttons that switch the GUI
// style or end the editor, the object properties window, and two test
// windows with a test text box.
//
// The editor run builds the record with BuildEditorWindow, keeps it in
// g_pEditorWindow (the per-frame update takes the editor camera from its
// viewport), and at the end terminates the record's GUI manager (whose
// thread releases every control) and frees the record, touching no
// control.
//
// Threads: building runs on the caller's thread while the GUI thread runs;
// every handler below runs on the GUI thread when the GUI drains the
// controls' events. The exit handler clears g_bEditorRunning; the viewport
// handlers reach the engine through its editor hand-over.
#pragma once

#include "EngineExport.h"
#include "GUI2Control.h"

#include <atomic>

class CEditorObjectPropertiesWindow;
class CEditorViewport;
class CEngine;
class CGUI2Button;
class CGUI2Manager;
class CGUI2OSWindow;
class CGUI2Panel;

struct ENGINE_API EditorWindow
{
    CEditorViewport* m_pViewport = nullptr; // the 3D view
    CGUI2Panel* m_pSidePanel = nullptr;     // right of the viewport
    CGUI2Panel* m_pBottomPanel = nullptr;   // below the viewport
    CGUI2Panel* m_pCornerPanel = nullptr;   // below and right of the viewport
    CGUI2Button* m_pDefaultButton = nullptr;
    CGUI2Button* m_pDustButton = nullptr;
    CGUI2Button* m_pMojeButton = nullptr;
    // The layout's figures, in pixels: the splitter handlers rebuild the
    // layout from them.
    float m_fBottomBar = 20.0f;         // height of the bottom bar
    float m_fTopBar = 30.0f;            // height of the top bar
    float m_fLeftBar = 55.0f;           // width of the left bar
    float m_fRightBar = 150.0f;         // width of the right bar
    float m_fSplitter = 5.0f;           // thickness of a splitter
    float m_fViewWidth = 860.0f;        // first width of the viewport
    float m_fViewHeight = 570.0f;       // first height of the viewport
    CGUI2Manager* m_pManager = nullptr; // stand-alone; owns every control
    CGUI2OSWindow* m_pWindow = nullptr;
    CEditorObjectPropertiesWindow* m_pProperties = nullptr;
    CEngine* m_pEngine = nullptr;
    // Controls the handlers and tests tell apart; owned by the manager.
    CGUI2Button* m_pExitButton = nullptr;
    CGUI2Control* m_pHorizontalSplitter = nullptr;
    CGUI2Control* m_pVerticalSplitter = nullptr;

    // Style buttons: reloads the style of the pressed button's script;
    // another button changes nothing. False.
    bool OnEditorStyleButton(CGUI2Control* button);
    // Ends the editor loop after its current turn. False.
    bool OnEditorExitButton(CGUI2Control* button);
    // The horizontal splitter moved to y / the vertical one to x (in the
    // OS window's client space): the viewport and the three panels are
    // laid out again around it. False.
    bool OnEditorHorizontalSplitter(CGUI2Control* splitter, int y);
    bool OnEditorVerticalSplitter(CGUI2Control* splitter, int x);
};

// Builds the whole window into record for engine (whose device must exist
// and be multithreaded: the viewport's surfaces are made on it from the GUI
// thread too). Not on a GUI thread. False, with the record's controls
// null, when the stand-alone manager or its OS window cannot be made (no
// GUI thread stays behind).
ENGINE_API bool BuildEditorWindow(EditorWindow* record, CEngine* engine);

// The style scripts of the three style buttons.
ENGINE_API extern const char* const kEditorStyleDefault;
ENGINE_API extern const char* const kEditorStyleDust;
ENGINE_API extern const char* const kEditorStyleMoje;

// The editor run's record (null outside it) and its loop's flag, true at
// start; the exit button clears it from the GUI thread.
ENGINE_API extern EditorWindow* g_pEditorWindow;
ENGINE_API extern std::atomic<bool> g_bEditorRunning;
