// The editor's tool window: BuildEditorWindow's layout and the handlers of
// its buttons and splitters.
#include "editor_window.h"

#include "GUI2Manager.h"
#include "GUI2OSWindow.h"
#include "GUI2Panel.h"
#include "GUI2Simple.h"
#include "GUI2TextBox2.h"
#include "GUI2Window.h"
#include "editor_properties_window.h"
#include "editor_viewport.h"
#include "engine.h"
#include "logging.h"

#include <cwchar>
#include <memory>
#include <new>

// Builds the editor's tool window and keeps its layout in step with the splitters.
// BuildEditorWindow creates the GUI manager and the OS window, then adds the bars, viewport,
// panels, splitters and buttons while holding the GUI lock. Each control it must find again is
// stored in the EditorWindow record, which is also the object bound to the button and splitter
// events. Later those events call the record's handlers, which tell buttons apart by pointer and
// recompute rectangles from the record's layout figures. The record therefore has to stay at its
// address while the controls can still raise events.
const char* const kEditorStyleDefault = "engine/gui/skrypty/default.txt";
const char* const kEditorStyleDust = "engine/gui/skrypty/dust.txt";
const char* const kEditorStyleMoje = "engine/gui/skrypty/moje.txt";

EditorWindow* g_pEditorWindow = nullptr;
std::atomic<bool> g_bEditorRunning{true};

namespace
{
constexpr GUI2Rect kOSWindowRect(0.0f, 0.0f, 1200.0f, 700.0f);
constexpr xVec2 kPropertiesPosition(300.0f, 200.0f);
constexpr const wchar_t* kTestTitle = L"Zażółć gęślą jaźń.";
constexpr const wchar_t* kTestButtonText = L"Źdźbło i żółć";

// The test text box's text: lines in several scripts, then a long English
// text, kTestTextLength characters in a buffer of kTestTextBuffer.
constexpr int kTestTextBuffer = 20000;
constexpr int kTestTextLength = 15519;
static_assert(kTestTextLength < kTestTextBuffer);
const wchar_t* const kTestScripts[] = {
    L"Zażółć gęślą jaźń. Źdźbło i żółć.",
    L"Příliš žluťoučký kůň úpěl ďábelské ódy.",
    L"Ξεσκεπάζω την ψυχοφθόρα βδελυγμία.",
    L"Съешь же ещё этих мягких французских булок, да выпей чаю.",
    L"Victor jagt zwölf Boxkämpfer quer über den großen Sylter Deich.",
    L"Falsches Üben von Xylophonmusik quält jeden größeren Zwerg.",
};
const wchar_t* const kTestEnglish =
    L"The quick brown fox jumps over the lazy dog while the editor draws its panels, "
    L"its splitters and its viewport. Every line of this text wraps at the box's width, "
    L"scrolls with the bar beside it and keeps its place when the window is resized. ";

// text holds kTestTextBuffer characters.
void FillTestText(wchar_t* text)
{
    // The write position shared by every append, so each piece continues where the last one
    // stopped.
    int n = 0;
    // Stops at kTestTextLength even in the middle of a piece, which leaves room for the terminator
    // whatever is appended.
    const auto append = [&](const wchar_t* s)
    {
        for (; *s && n < kTestTextLength; ++s)
            text[n++] = *s;
    };
    for (const wchar_t* line : kTestScripts)
    {
        append(line);
        append(L"\r\n");
    }
    // Repeats numbered paragraphs until the text is full. Each turn adds characters, so the loop
    // ends, with n at exactly 15519 and the last paragraph cut wherever that falls.
    for (int paragraph = 1; n < kTestTextLength; ++paragraph)
    {
        wchar_t number[32];
        std::swprintf(number, 32, L"\r\n%d. ", paragraph);
        append(number);
        for (int i = 0; i < 4; ++i)
            append(kTestEnglish);
    }
    text[n] = 0;
}

// Creates a panel, places it and hands it to parent. Null means that nothing was added; callers
// that keep the result have to test it before use.
CGUI2Panel* AddPanel(CGUI2Manager* manager, CGUI2ControlParent* parent, const GUI2Rect& rect,
                     unsigned long align, bool withoutEdges)
{
    CGUI2Panel* panel = CGUI2Panel::create(manager);
    if (!panel)
        return nullptr;
    panel->setRect(rect);
    parent->addControl(panel);
    panel->setAlign(align);
    if (withoutEdges)
    {
        panel->setInnerEdge(CGUI2Panel::GUI2_PANEL_EDGE_NONE);
        panel->setOuterEdge(CGUI2Panel::GUI2_PANEL_EDGE_NONE);
    }
    return panel;
}

// The button version of AddPanel, with the same null result. The click handler is attached
// separately, through OnClick.
CGUI2Button* AddButton(CGUI2Manager* manager, CGUI2ControlParent* parent, const GUI2Rect& rect,
                       const wchar_t* text)
{
    CGUI2Button* button = CGUI2Button::create(manager);
    if (!button)
        return nullptr;
    button->setRect(rect);
    button->setText(text);
    parent->addControl(button);
    return button;
}

// The handler is a template argument because bind needs the member function at compile time. A
// null button is skipped, so the result of AddButton can be passed without a test.
template <bool (EditorWindow::*Handler)(CGUI2Control*)>
void OnClick(CGUI2Button* button, EditorWindow* record)
{
    if (button)
        button->m_onClick.memberHandlers.add(
            GUI2ClickEvent::MemberHandler::bind<EditorWindow, Handler>(record, false));
}

// Changes the size and leaves the position alone, for panels whose top left corner a splitter does
// not move.
void SetSize(CGUI2Control* c, float width, float height)
{
    if (!c)
        return;
    c->setDimmensions(xVec2(width, height));
    // Only control parents have setRepaint, so the cast picks them out and other controls are just
    // resized.
    if (CGUI2ControlParent* p = dynamic_cast<CGUI2ControlParent*>(c))
        p->setRepaint(nullptr);
}

// Like SetSize, for panels that a splitter moves as well as resizes.
void SetRect(CGUI2Control* c, const GUI2Rect& r)
{
    if (!c)
        return;
    c->setRect(r);
    if (CGUI2ControlParent* p = dynamic_cast<CGUI2ControlParent*>(c))
        p->setRepaint(nullptr);
}
} // namespace

bool BuildEditorWindow(EditorWindow* record, CEngine* engine)
{
    if (!record)
        return false;
    *record = EditorWindow{};
    // Has to follow the reset above, which nulls every pointer and restores the default layout
    // figures.
    record->m_pEngine = engine;
    CGUI2Manager* manager = CGUI2Manager::create();
    if (!manager)
    {
        LogPrintf(LogLevel::Error, "BuildEditorWindow: the editor's GUI manager could not start");
        return false;
    }
    // Made while the GUI thread is free to create the OS window.
    CGUI2OSWindow* window = CGUI2OSWindow::create(manager);
    if (!window)
    {
        LogPrintf(LogLevel::Error, "BuildEditorWindow: the editor's window could not be made");
        // The manager is already running, so it is ended here. The record has not been given
        // either pointer yet, and its controls stay null for the caller.
        manager->terminate();
        return false;
    }
    record->m_pManager = manager;
    record->m_pWindow = window;

    // The rest under the GUI lock: the GUI thread draws the window as soon
    // as it is added, and sees it whole.
    EnterCriticalSection(&manager->getCS());
    // From here to LeaveCriticalSection there is no return: a control that cannot be made is
    // skipped and the build goes on. An early return would leave the GUI thread locked out.
    window->setRect(kOSWindowRect);
    manager->addControl(window);
    // The layout is measured from the client area, not from kOSWindowRect, since a window's frame
    // can take some of the outer size.
    const float W = window->getClientRect().w, H = window->getClientRect().h;
    EditorWindow& r = *record;

    CGUI2Window* test1 = CGUI2Window::create(manager);
    CGUI2Window* test2 = CGUI2Window::create(manager);
    if (test1 && test2)
    {
        test1->setRect(GUI2Rect(40.0f, 10.0f, 330.0f, 500.0f));
        test1->setTitle(kTestTitle);
        window->addControl(test1);
        test2->setRect(GUI2Rect(40.0f, 10.0f, 100.0f, 50.0f));
        test2->setTitle(kTestTitle);
        // The second test window is a child of the first, which tests a window nested in a window.
        test1->addControl(test2);
        AddButton(manager, test2, GUI2Rect(15.0f, 20.0f, 75.0f, 25.0f), kTestButtonText);
    }

    // The side bars fill the height between the top and bottom bars: 700 - 30 - 20 = 650 for a
    // client height of 700.
    AddPanel(manager, window, GUI2Rect(0.0f, r.m_fTopBar, r.m_fLeftBar, H - r.m_fTopBar - r.m_fBottomBar),
             GUI2_ALIGN_STRETCH_HEIGHT, false);
    // Kept in a local because the buttons become its children further down.
    CGUI2Panel* rightBar =
        AddPanel(manager, window,
                 GUI2Rect(W - r.m_fRightBar, r.m_fTopBar, r.m_fRightBar, H - r.m_fTopBar - r.m_fBottomBar),
                 GUI2_ALIGN_STRETCH_HEIGHT | GUI2_ALIGN_FOLLOW_RIGHT, false);
    AddPanel(manager, window, GUI2Rect(0.0f, 0.0f, W, r.m_fTopBar), GUI2_ALIGN_STRETCH_WIDTH, false);
    // Reaches below the window: its top bar's height shows.
    AddPanel(manager, window, GUI2Rect(0.0f, H - r.m_fBottomBar, W, H),
             GUI2_ALIGN_FOLLOW_BOTTOM | GUI2_ALIGN_STRETCH_WIDTH, false);

    // The lower and right panels start one splitter past the viewport. For a 1200 by 700 client
    // area, sideX is 55 + 860 + 5 = 920 and sideW is 130, ending at the right bar's 1050. lowY is
    // 30 + 570 + 5 = 605 and lowH is 75, ending at the bottom bar's 680.
    const float sideX = r.m_fLeftBar + r.m_fViewWidth + r.m_fSplitter;
    const float sideW = W - r.m_fViewWidth - r.m_fLeftBar - r.m_fRightBar - r.m_fSplitter;
    const float lowY = r.m_fTopBar + r.m_fViewHeight + r.m_fSplitter;
    const float lowH = H - r.m_fTopBar - r.m_fViewHeight - r.m_fSplitter - r.m_fBottomBar;
    // Without an engine the viewport is still made, with a null device.
    r.m_pViewport = new (std::nothrow) CEditorViewport(manager, engine ? engine->GetDevice() : nullptr);
    if (r.m_pViewport)
    {
        r.m_pViewport->setRect(GUI2Rect(r.m_fLeftBar, r.m_fTopBar, r.m_fViewWidth, r.m_fViewHeight));
        window->addControl(r.m_pViewport);
    }
    // The alignments share out a change of window size: the side panel takes width, the bottom
    // panel height and the corner panel both. The side panel's height and the bottom panel's width
    // change only through the splitters.
    r.m_pSidePanel = AddPanel(manager, window, GUI2Rect(sideX, r.m_fTopBar, sideW, r.m_fViewHeight),
                              GUI2_ALIGN_STRETCH_WIDTH, true);
    r.m_pBottomPanel = AddPanel(manager, window, GUI2Rect(r.m_fLeftBar, lowY, r.m_fViewWidth, lowH),
                                GUI2_ALIGN_STRETCH_HEIGHT, true);
    r.m_pCornerPanel = AddPanel(manager, window, GUI2Rect(sideX, lowY, sideW, lowH),
                                GUI2_ALIGN_STRETCH_HEIGHT | GUI2_ALIGN_STRETCH_WIDTH, true);

    // Lies in the gap between the upper and lower rows, from the left bar to the right bar: y 600
    // to 605 with the default figures.
    CGUI2Splitter* horizontal = CGUI2Splitter::create(manager, true);
    if (horizontal)
    {
        horizontal->setRect(GUI2Rect(r.m_fLeftBar, r.m_fTopBar + r.m_fViewHeight,
                                     W - r.m_fLeftBar - r.m_fRightBar, r.m_fSplitter));
        window->addControl(horizontal);
        horizontal->setAlign(GUI2_ALIGN_STRETCH_WIDTH);
        horizontal->m_onMove.memberHandlers.add(
            GUI2IntEvent::MemberHandler::bind<EditorWindow, &EditorWindow::OnEditorHorizontalSplitter>(
                record, false));
    }
    // Lies in the gap right of the viewport, x 915 to 920 by default, and crosses the horizontal
    // splitter.
    CGUI2Splitter* vertical = CGUI2Splitter::create(manager, false);
    if (vertical)
    {
        vertical->setRect(GUI2Rect(r.m_fLeftBar + r.m_fViewWidth, r.m_fTopBar, r.m_fSplitter,
                                   H - r.m_fTopBar - r.m_fBottomBar));
        window->addControl(vertical);
        vertical->setAlign(GUI2_ALIGN_STRETCH_HEIGHT);
        vertical->m_onMove.memberHandlers.add(
            GUI2IntEvent::MemberHandler::bind<EditorWindow, &EditorWindow::OnEditorVerticalSplitter>(record,
                                                                                                     false));
    }
    r.m_pHorizontalSplitter = horizontal;
    r.m_pVerticalSplitter = vertical;

    // The button rectangles are relative to the bar. If the bar could not be made, the button
    // fields keep the null from the reset.
    if (rightBar)
    {
        r.m_pDefaultButton =
            AddButton(manager, rightBar, GUI2Rect(20.0f, 50.0f, 75.0f, 25.0f), L"Load 'Default'");
        r.m_pDustButton = AddButton(manager, rightBar, GUI2Rect(20.0f, 80.0f, 75.0f, 25.0f), L"Load 'Dust'");
        r.m_pMojeButton = AddButton(manager, rightBar, GUI2Rect(20.0f, 110.0f, 75.0f, 25.0f), L"Load 'Moje'");
        r.m_pExitButton = AddButton(manager, rightBar, GUI2Rect(12.0f, 250.0f, 75.0f, 25.0f), L"Exit");
        // The three style buttons share one handler, which compares the sender with the fields set
        // above.
        OnClick<&EditorWindow::OnEditorStyleButton>(r.m_pDefaultButton, record);
        OnClick<&EditorWindow::OnEditorStyleButton>(r.m_pDustButton, record);
        OnClick<&EditorWindow::OnEditorStyleButton>(r.m_pMojeButton, record);
        OnClick<&EditorWindow::OnEditorExitButton>(r.m_pExitButton, record);
    }

    // Viewport events go straight to the engine and bypass the record, so they are bound only when
    // both exist.
    if (r.m_pViewport && engine)
    {
        r.m_pViewport->m_OnResize.memberHandlers.add(
            EditorViewportSizeEvent::MemberHandler::bind<CEngine, &CEngine::OnEditorViewportResize>(engine,
                                                                                                    false));
        r.m_pViewport->m_OnClick.memberHandlers.add(
            EditorViewportClickEvent::MemberHandler::bind<CEngine, &CEngine::OnEditorViewportClick>(engine,
                                                                                                    false));
        // The editor's render size and projection from the first size.
        const GUI2Rect* view = r.m_pViewport->getPosition();
        // The viewport got its rectangle before the resize handler was attached, so the engine is
        // told the first size by a direct call and then applies it.
        engine->OnEditorViewportResize(r.m_pViewport, view->w, view->h);
        engine->ApplyEditorViewportSize();
    }

    // Optional like the other controls: if the allocation fails, the field stays null and the
    // build still succeeds.
    r.m_pProperties = new (std::nothrow) CEditorObjectPropertiesWindow(manager);
    if (r.m_pProperties)
    {
        r.m_pProperties->setPosition(kPropertiesPosition);
        window->addControl(r.m_pProperties);
    }

    if (test1)
        if (CGUI2TextBox2* box = CGUI2TextBox2::create(manager))
        {
            // A temporary heap buffer, freed at the end of this block. If it cannot be allocated,
            // the box is still added, without the test text.
            const std::unique_ptr<wchar_t[]> text(new (std::nothrow) wchar_t[kTestTextBuffer]);
            box->setRect(GUI2Rect(3.0f, 3.0f, 300.0f, 450.0f));
            if (text)
            {
                FillTestText(text.get());
                box->setText(text.get());
            }
            box->setAlign(GUI2_ALIGN_STRETCH_HEIGHT | GUI2_ALIGN_STRETCH_WIDTH);
            test1->addControl(box);
        }
    LeaveCriticalSection(&manager->getCS());
    return true;
}

bool EditorWindow::OnEditorStyleButton(CGUI2Control* button)
{
    // Identifies the sender by pointer. A button that matches none gives a null path, and then no
    // style is loaded.
    const char* path = button == m_pDefaultButton ? kEditorStyleDefault
                       : button == m_pMojeButton  ? kEditorStyleMoje
                       : button == m_pDustButton  ? kEditorStyleDust
                                                  : nullptr;
    if (path && m_pManager)
        m_pManager->reloadStyle(path);
    return false;
}

bool EditorWindow::OnEditorExitButton(CGUI2Control*)
{
    // Only lowers the atomic flag, which the editor loop reads on another thread. No control is
    // destroyed here, inside the click of one of them.
    g_bEditorRunning = false;
    return false;
}

// Moves the border between the upper and lower rows to y. With y 400 and a client height of 700,
// the upper row becomes 400 - 30 = 370 high, and the lower row starts at 405 and is 700 - 400 - 20
// - 5 = 275 high, ending at the bottom bar's 680.
bool EditorWindow::OnEditorHorizontalSplitter(CGUI2Control*, int y)
{
    if (!m_pWindow)
        return false;
    const float at = float(y);
    const float H = m_pWindow->getClientRect().h;
    const float lowH = H - at - m_fBottomBar - m_fSplitter;
    // The width is read back from the control, so what the vertical splitter last set is kept.
    if (m_pViewport)
        SetSize(m_pViewport, m_pViewport->getPosition()->w, at - m_fTopBar);
    if (m_pSidePanel)
        SetSize(m_pSidePanel, m_pSidePanel->getPosition()->w, at - m_fTopBar);
    if (m_pBottomPanel)
        SetRect(m_pBottomPanel,
                GUI2Rect(m_fLeftBar, at + m_fSplitter, m_pBottomPanel->getPosition()->w, lowH));
    // The corner panel depends on both splitters: x and width are kept here, y and height in the
    // vertical handler.
    if (m_pCornerPanel)
    {
        const GUI2Rect* corner = m_pCornerPanel->getPosition();
        SetRect(m_pCornerPanel, GUI2Rect(corner->x, at + m_fSplitter, corner->w, lowH));
    }
    return false;
}

// Moves the border between the left and right columns to x. With x 600 and a client width of 1200,
// the viewport becomes 600 - 55 = 545 wide, and the right column starts at 605 and is 1200 - 600 -
// 150 - 5 = 445 wide, ending at the right bar's 1050.
bool EditorWindow::OnEditorVerticalSplitter(CGUI2Control*, int x)
{
    if (!m_pWindow)
        return false;
    const float at = float(x);
    const float W = m_pWindow->getClientRect().w;
    const float sideW = W - at - m_fRightBar - m_fSplitter;
    if (m_pViewport)
        SetSize(m_pViewport, at - m_fLeftBar, m_pViewport->getPosition()->h);
    if (m_pSidePanel)
        SetRect(m_pSidePanel, GUI2Rect(at + m_fSplitter, m_fTopBar, sideW, m_pSidePanel->getPosition()->h));
    // The bottom panel shares the viewport's left edge and width, so it only needs a new size.
    if (m_pBottomPanel)
        SetSize(m_pBottomPanel, at - m_fLeftBar, m_pBottomPanel->getPosition()->h);
    if (m_pCornerPanel)
    {
        const GUI2Rect* corner = m_pCornerPanel->getPosition();
        SetRect(m_pCornerPanel, GUI2Rect(at + m_fSplitter, corner->y, sideW, corner->h));
    }
    return false;
}
