// What the two text boxes share: construction, styles and looks, the
// caret blink, the scroll handlers, mouse, key and character tables, and
// the clipboard.
#include "GUI2TextBox.h"

#include "GUI2ScrollBar.h"
#include "GUI2Style.h"
#include "gui_control_util.h"
#include "gui_core_lock.h"

#include <cstring>

// Turns mouse, key and clipboard input into calls on the editing methods that each kind of text
// box supplies, such as placeCaret, typeChar and insertPasted, and keeps the state around them:
// looks and their fade, caret blink, scroll position and text area. Input goes to the parent class
// first, so child controls such as the scroll bar can take it before the text does. The handlers
// do not draw; they set redraw flags and ask for a repaint. The scroll bar is expected as the
// first child, and the box also works without one.
CGUI2TextBoxBase::CGUI2TextBoxBase(CGUI2Manager* manager, const char* font, int size)
    : CGUI2ControlParent(manager), m_TextLayer(false, false), m_ScrollCopy(false, false),
      m_CaretColour(true, false), m_TextColour(true, false), m_TextBackground(true, false),
      m_SelectionFocus(true, false), m_SelectionIdle(true, false), m_fTransition{}, m_nRequestedLook(0),
      m_bHover(false), m_nPrevLook(0), m_nLook(0), m_bFullRedraw(true), m_bScrollRepaint(false),
      m_fFade(0.0f), m_nBorderWidth(0), m_nSpacing(0), m_fBlinkPeriod(double(GetCaretBlinkTime()) * 0.001),
      m_fBlinkClock(0.0), m_bCaretVisible(true), m_bSelecting(false), m_nVisibleLines(1), m_nScroll(0),
      m_nPaintedScroll(0), m_bReanchor(false), m_TextArea(0, 0, 0, 0), m_nCaretY(-1), m_nCaretX(0),
      m_bCaretLocate(true), m_pDrawScope(nullptr)
{
    // The looks are an array, so they get their constructor arguments by assignment here, before
    // init is called on them below.
    for (CGUI2Canvas& look : m_Looks)
        look = CGUI2Canvas(true, false);
    m_Template.loadFont(manager, font, size, false);
    CGUI2Lock lock(m_pManager);
    for (CGUI2Canvas* c : {&m_TextLayer, &m_ScrollCopy, &m_Looks[0], &m_Looks[1], &m_Looks[2], &m_CaretColour,
                           &m_TextColour, &m_TextBackground, &m_SelectionFocus, &m_SelectionIdle})
        c->init(m_pManager);
    if (m_CaretColour.setDimmensions(1, 1))
    {
        m_CaretColour.begin();
        if (m_CaretColour.getRawData())
            *m_CaretColour.getRawData() = GUI2Color(0xFF000000u);
        m_CaretColour.end();
    }
    if (CGUI2ScrollBar* bar = CGUI2ScrollBar::create(m_pManager, false))
    {
        // A bar that could not be added has no parent to release it, so it is released here. No
        // events are bound then, and the methods that use the bar test getScrollBar for null.
        if (!addControl(bar))
        {
            bar->release();
            return;
        }
        bar->m_onScroll.memberHandlers.add(
            GUI2IntEvent::MemberHandler::bind<CGUI2TextBoxBase, &CGUI2TextBoxBase::scrollText>(this, true));
        bar->m_onDrop.memberHandlers.add(
            GUI2IntEvent::MemberHandler::bind<CGUI2TextBoxBase, &CGUI2TextBoxBase::dropScroll>(this, true));
    }
}

CGUI2TextBoxBase::~CGUI2TextBoxBase() = default;

void CGUI2TextBoxBase::release()
{
    for (CGUI2Canvas* c : {&m_TextLayer, &m_ScrollCopy, &m_Looks[0], &m_Looks[1], &m_Looks[2], &m_CaretColour,
                           &m_TextColour, &m_TextBackground, &m_SelectionFocus, &m_SelectionIdle})
        c->release();
    m_Template.release();
    CGUI2ControlParent::release();
}

CGUI2ScrollBar* CGUI2TextBoxBase::getScrollBar() const
{
    // Relies on the bar being the first child; adding another control ahead of it would make this
    // return null.
    return dynamic_cast<CGUI2ScrollBar*>(getChild(0));
}

bool CGUI2TextBoxBase::keyDown(int vk)
{
    // The high bit of GetKeyState tells whether the key is down; the low bit is the toggle state
    // and is masked out.
    return (GetKeyState(vk) & 0x8000) != 0;
}

void CGUI2TextBoxBase::rebuildStyles()
{
    const xVec2 kept = m_vPosition;
    CGUI2Style* style = m_pManager ? m_pManager->getStyle() : nullptr;
    const GUI2ItemDef* def = style ? style->getStyleOf(m_szStyle[0] ? m_szStyle : "TEXTBOX") : nullptr;
    if (def)
    {
        ScriptXPVariable vars[2] = {{"$width", m_vDimmensions.x}, {"$height", m_vDimmensions.y}};
        // The style's expressions can use the box's width and height, so they are evaluated before
        // any rectangle is read from the definition.
        style->evaluate(vars, 2, def->handle);
        renderStyleBase(def);
        m_TextArea = GUI2Rect(def->client_rect);
        const xVec2 lookSize(def->total_rect[2], def->total_rect[3]);
        const char* looks[3] = {"idle", "hoover", "focus"};
        for (int i = 0; i < 3; ++i)
        {
            const GUI2ItemMode* mode = findControlMode(def, looks[i]);
            renderStyle(mode, &lookSize, &m_Looks[i]);
            m_fTransition[i] = mode ? mode->transitionTime : 0.0f;
        }
        const xVec2 one(1.0f, 1.0f);
        renderStyle(findControlMode(def, "text_selection.focus"), &one, &m_SelectionFocus);
        renderStyle(findControlMode(def, "text_selection.idle"), &one, &m_SelectionIdle);
        renderStyle(findControlMode(def, "text_background_color.idle"), &one, &m_TextBackground);
        renderStyle(findControlMode(def, "text_color.idle"), &one, &m_TextColour);
        // Without the client position the scroll bar keeps its place.
        if (const float* at = findClientPosition(def, "TEXTBOX.vscroll"))
            if (CGUI2ScrollBar* bar = getScrollBar())
            {
                bar->setPosition(xVec2(at[0], at[1]));
                bar->setDimmensions(xVec2(at[2], at[3]));
            }
        // The client rectangle just read is relative to the box, and setPosition moves the text
        // area by the change in position. Starting from zero makes that change the full position:
        // an area at x 5 in a box at x 100 ends up at 105.
        m_vPosition = xVec2(0.0f, 0.0f);
        setPosition(kept);
    }
    const int step = m_Template.getFontVerticalStep();
    // One more than the whole lines that fit, so a partly shown last line is counted. A height of
    // 200 with a step of 20 gives 11, and a step of 0 gives 1.
    m_nVisibleLines = (step > 0 ? int(m_TextArea.h / float(step)) : 0) + 1;
    m_bFullRedraw = true;
    m_TextLayer.setDimmensions(int(m_TextArea.w), int(m_TextArea.h));
    m_ScrollCopy.setDimmensions(int(m_TextArea.w), int(m_TextArea.h));
}

void CGUI2TextBoxBase::setPosition(const xVec2& position)
{
    // The offsets are taken before the parent call changes m_vPosition.
    const float dx = position.x - m_vPosition.x, dy = position.y - m_vPosition.y;
    CGUI2ControlParent::setPosition(position);
    m_TextArea.x += dx;
    m_TextArea.y += dy;
}

void CGUI2TextBoxBase::setDimmensions(const xVec2& size)
{
    const float width = m_TextArea.w;
    CGUI2ControlParent::setDimmensions(size);
    // The width is compared across the parent call, so the text is rewrapped only when its area
    // really became wider or narrower.
    if (m_TextArea.w != width)
        splitLines();
}

void CGUI2TextBoxBase::onFocusChange(bool focused)
{
    CGUI2ControlParent::onFocusChange(focused);
    setRepaint(nullptr);
}

void CGUI2TextBoxBase::fireEvents()
{
    // The parent's events fire only if the box's own handlers did not take this one.
    if (!m_onBox.fireStack(this))
        CGUI2ControlParent::fireEvents();
}

void CGUI2TextBoxBase::update(float dt)
{
    // A requested look of 0 means to follow the focus: look 2 with it, look 0 without. A request
    // of 1 gives the hover look even when focused.
    const int wanted = m_nRequestedLook == 0 ? (getFocus() ? 2 : 0) : (m_nRequestedLook == 1 ? 1 : 2);
    if (wanted != m_nLook)
    {
        m_nPrevLook = m_nLook;
        m_nLook = wanted;
        // A change during a fade mirrors its progress, for example 0.3 to 0.7, so going back to
        // the look just left carries on from the same mix and does not jump.
        if (m_fFade != 0.0f)
            m_fFade = 1.0f - m_fFade;
        m_bFullRedraw = true;
    }
    if (GUI2AdvanceFade(dt, m_fTransition[m_nLook], m_nLook, m_nPrevLook, m_fFade))
        setRepaint(nullptr);
    m_fBlinkClock += dt;
    // The period is the system's blink time in seconds, so 500 ms becomes 0.5. If blinking is
    // turned off in Windows that time is INFINITE, which makes a period of about 49 days and in
    // effect a steady caret.
    if (m_fBlinkClock >= m_fBlinkPeriod)
    {
        // The clock restarts at zero and does not carry the excess over, so a long frame flips the
        // caret once.
        m_fBlinkClock = 0.0;
        m_bCaretVisible = !m_bCaretVisible;
        if (getFocus())
            setRepaint(nullptr);
    }
    CGUI2ControlParent::update(dt);
}

void CGUI2TextBoxBase::ResetCaretBlink()
{
    m_fBlinkClock = 0.0;
    m_bCaretVisible = true;
    setRepaint(nullptr);
}

// Moves the view without touching the bar, as suits a thumb that is already being dragged. It has
// no upper limit of its own; dropScroll applies that before calling it.
bool CGUI2TextBoxBase::scrollText(CGUI2Control*, int position)
{
    m_nScroll = position > 0 ? position : 0;
    setRepaint(nullptr);
    m_bScrollRepaint = true;
    m_bReanchor = true;
    return false;
}

bool CGUI2TextBoxBase::dropScroll(CGUI2Control* sender, int position)
{
    // The view stays within the bar's range, as the thumb does.
    if (CGUI2ScrollBar* bar = getScrollBar())
    {
        int lo = 0, hi = 0;
        bar->getRange(&lo, &hi);
        // Only the top end is limited here, because scrollText raises negative positions to 0.
        position = position > hi ? hi : position;
        scrollText(sender, position);
        bar->setThumbPosition(position);
    }
    else
        scrollText(sender, position);
    return false;
}

// Mouse.

CGUI2Control::GUI2_CRTL_HNALDE_EVENT CGUI2TextBoxBase::onMouseMove(const xVec2& pos, const GUI2Quad& clip,
                                                                   const xVec2& offset)
{
    if (!m_bVisible)
        return GUI2_EVENT_IGNORED;
    CGUI2Scope scope(m_pManager, EGUI2Monitor::Messages, L"TxtBx");
    // The hover flag is worked out before the children see the move, and a button press later
    // relies on it to know that the pointer is over the box.
    m_bHover = GUI2Inside(GUI2Quad(m_Rect) & clip, pos);
    GUI2_CRTL_HNALDE_EVENT r = CGUI2ControlParent::onMouseMove(pos, clip, offset);
    if (!m_bSelecting)
    {
        if (r == GUI2_EVENT_IGNORED && m_bHover)
        {
            GUI2SetCursor(IDC_IBEAM);
            r = GUI2_EVENT_HANDLED;
        }
        return r;
    }
    // While a selection is being dragged the caret follows the pointer even outside the box and
    // whatever a child returned. collapseSelection is not called, so the selection grows from
    // where the button went down.
    placeCaret(int(pos.x - m_TextArea.x + 3.0f), int(pos.y - m_TextArea.y));
    m_fBlinkClock = 0.0;
    m_bFullRedraw = true;
    m_bCaretVisible = true;
    setRepaint(nullptr);
    GUI2SetCursor(IDC_IBEAM);
    return GUI2_EVENT_FOCUS;
}

CGUI2Control::GUI2_CRTL_HNALDE_EVENT
CGUI2TextBoxBase::onMouseButtonDown(const xVec2& pos, int button, const GUI2Quad& clip, const xVec2& offset)
{
    if (!m_bVisible)
        return GUI2_EVENT_IGNORED;
    CGUI2Scope scope(m_pManager, EGUI2Monitor::Messages, L"TxtBx");
    GUI2_CRTL_HNALDE_EVENT r = CGUI2ControlParent::onMouseButtonDown(pos, button, clip, offset);
    if (r == GUI2_EVENT_IGNORED && button == 0 && m_bHover)
    {
        // Read before the caret moves, since moving it away from the anchor would itself look like
        // a selection.
        const bool hadSelection = hasSelection();
        placeCaret(int(pos.x - m_TextArea.x + 3.0f), int(pos.y - m_TextArea.y));
        // Shift keeps the old anchor and so extends the selection to the click. Otherwise the
        // selection collapses, and a full redraw is needed only if there was one to erase.
        if (keyDown(VK_SHIFT))
            m_bFullRedraw = true;
        else
        {
            collapseSelection();
            if (hadSelection)
                m_bFullRedraw = true;
            else
                m_bCaretLocate = true;
        }
        m_fBlinkClock = 0.0;
        m_bCaretVisible = true;
        setRepaint(nullptr);
        // From here on mouse moves extend the selection, until the release of button 0 clears the
        // flag.
        m_bSelecting = true;
        r = GUI2_EVENT_FOCUS;
    }
    m_nRequestedLook = 0;
    return r;
}

CGUI2Control::GUI2_CRTL_HNALDE_EVENT
CGUI2TextBoxBase::onMouseButtonUp(const xVec2& pos, int button, const GUI2Quad& clip, const xVec2& offset)
{
    if (!m_bVisible)
        return GUI2_EVENT_IGNORED;
    CGUI2Scope scope(m_pManager, EGUI2Monitor::Messages, L"TxtBx");
    GUI2_CRTL_HNALDE_EVENT r = CGUI2ControlParent::onMouseButtonUp(pos, button, clip, offset);
    // The drag ends even when a child has handled the release; otherwise later moves would go on
    // selecting with no button down.
    if (m_bSelecting && button == 0)
    {
        m_bSelecting = false;
        if (r == GUI2_EVENT_IGNORED)
            r = GUI2_EVENT_HANDLED;
    }
    return r;
}

CGUI2Control::GUI2_CRTL_HNALDE_EVENT CGUI2TextBoxBase::onMouseWheel(const xVec2& pos, int notches,
                                                                    const GUI2Quad& clip, const xVec2& offset)
{
    if (!m_bVisible)
        return GUI2_EVENT_IGNORED;
    CGUI2Scope scope(m_pManager, EGUI2Monitor::Messages, L"TxtBx");
    GUI2_CRTL_HNALDE_EVENT r = CGUI2ControlParent::onMouseWheel(pos, notches, clip, offset);
    if (r == GUI2_EVENT_IGNORED && getFocus())
    {
        // Three lines per notch, with positive notches going up: from scroll 10, one notch gives
        // 7.
        dropScroll(nullptr, m_nScroll - 3 * notches);
        // The thumb's position is taken back as the scroll position, so the two agree after the
        // bar has applied its own limits.
        if (CGUI2ScrollBar* bar = getScrollBar())
            m_nScroll = bar->getThumbPosition();
        m_bReanchor = true;
        r = GUI2_EVENT_FOCUS;
    }
    return r;
}

// Makes handlers that add only the visibility test and the monitor scope to the parent's. The arg
// parameter stands for whatever integer the event carries.
#define GUI2_TEXTBOX_PASS(Name)                                                                              \
    CGUI2Control::GUI2_CRTL_HNALDE_EVENT CGUI2TextBoxBase::Name(const xVec2& pos, int arg,                   \
                                                                const GUI2Quad& clip, const xVec2& offset)   \
    {                                                                                                        \
        if (!m_bVisible)                                                                                     \
            return GUI2_EVENT_IGNORED;                                                                       \
        CGUI2Scope scope(m_pManager, EGUI2Monitor::Messages, L"TxtBx");                                      \
        return CGUI2ControlParent::Name(pos, arg, clip, offset);                                             \
    }
GUI2_TEXTBOX_PASS(onMouseButtonDouble)
GUI2_TEXTBOX_PASS(onMouseHWheel)
#undef GUI2_TEXTBOX_PASS

CGUI2Control::GUI2_CRTL_HNALDE_EVENT CGUI2TextBoxBase::onMouseLeft()
{
    if (!m_bVisible)
        return GUI2_EVENT_IGNORED;
    const GUI2_CRTL_HNALDE_EVENT r = CGUI2ControlParent::onMouseLeft();
    // Cleared so that a press cannot start a selection on the strength of an old hover.
    m_bHover = false;
    return r;
}

// Keys and characters.

CGUI2Control::GUI2_CRTL_HNALDE_EVENT CGUI2TextBoxBase::onKeyUp(wchar_t key)
{
    if (!m_bVisible)
        return GUI2_EVENT_IGNORED;
    CGUI2Scope scope(m_pManager, EGUI2Monitor::Messages, L"TxtBx");
    return CGUI2ControlParent::onKeyUp(key);
}

CGUI2Control::GUI2_CRTL_HNALDE_EVENT CGUI2TextBoxBase::onKeyDown(wchar_t key)
{
    if (!m_bVisible)
        return GUI2_EVENT_IGNORED;
    CGUI2Scope scope(m_pManager, EGUI2Monitor::Messages, L"TxtBx");
    const GUI2_CRTL_HNALDE_EVENT r = CGUI2ControlParent::onKeyDown(key);
    // Keys a child has taken, and keys sent to a box without focus, stop here.
    if (r != GUI2_EVENT_IGNORED || !getFocus())
        return r;
    const bool shift = keyDown(VK_SHIFT), ctrl = keyDown(VK_CONTROL);
    switch (key)
    {
    case VK_TAB:
        if (hasSelection())
            deleteSelection();
        // Tab is inserted on the key press; the tab character that follows is below 30, so
        // onKeyChar drops it and no second tab appears.
        typeTab();
        collapseSelection();
        m_bFullRedraw = true;
        ResetCaretBlink();
        return GUI2_EVENT_FOCUS;
    case VK_END:
    case VK_HOME:
        keyHomeEnd(key == VK_HOME, shift);
        return GUI2_EVENT_FOCUS;
    case VK_LEFT:
    case VK_RIGHT:
    {
        const bool hadSelection = hasSelection();
        if (!ctrl)
            moveCaret(key == VK_RIGHT);
        if (shift)
            m_bFullRedraw = true;
        else
        {
            collapseSelection();
            if (hadSelection)
                m_bFullRedraw = true;
            else
                m_bCaretLocate = true;
        }
        // Restarting the blink with the caret shown keeps it visible while a key is held to move
        // it.
        ResetCaretBlink();
        m_nRequestedLook = 1;
        return GUI2_EVENT_HANDLED;
    }
    case VK_INSERT:
        if (ctrl)
            CopyToClipboard();
        else if (shift)
            PasteFromClipboard();
        return GUI2_EVENT_FOCUS;
    case VK_DELETE:
        if (hasSelection())
            deleteSelection();
        else
            deleteForward();
        ResetCaretBlink();
        return GUI2_EVENT_FOCUS;
    default:
        return r;
    }
}

CGUI2Control::GUI2_CRTL_HNALDE_EVENT CGUI2TextBoxBase::onKeyChar(wchar_t ch)
{
    if (!m_bVisible)
        return GUI2_EVENT_IGNORED;
    CGUI2Scope scope(m_pManager, EGUI2Monitor::Messages, L"TxtBx");
    const GUI2_CRTL_HNALDE_EVENT r = CGUI2ControlParent::onKeyChar(ch);
    if (r != GUI2_EVENT_IGNORED || !getFocus() || ch == 0 || ch == L'&')
        return r;
    switch (ch)
    {
    case 1: // Ctrl+A
        selectAll();
        break;
    case 3: // Ctrl+C
        CopyToClipboard();
        break;
    case 24: // Ctrl+X
        // The copy has to come first, because deleting the selection would leave nothing to copy.
        CopyToClipboard();
        if (hasSelection())
            deleteSelection();
        break;
    case 22: // Ctrl+V
        PasteFromClipboard();
        break;
    case 8:
        if (hasSelection())
            deleteSelection();
        else
            deleteBackward();
        ResetCaretBlink();
        break;
    case 13:
        // Removing the selection first leaves the caret at its start, so the break replaces the
        // selected text.
        if (hasSelection())
            deleteSelection();
        typeReturn();
        collapseSelection();
        m_bFullRedraw = true;
        ResetCaretBlink();
        break;
    default:
        // Other control characters are swallowed: nothing is inserted, yet the event still counts
        // as handled.
        if (ch < 30)
            break;
        if (hasSelection())
            deleteSelection();
        typeChar(ch);
        m_fBlinkClock = 0.0;
        m_bCaretVisible = true;
        // Typing moves the caret but not the anchor, so without this the new character would end
        // up selected.
        collapseSelection();
        m_bFullRedraw = true;
        setRepaint(nullptr);
        break;
    }
    return GUI2_EVENT_FOCUS;
}

// Clipboard.

void CGUI2TextBoxBase::CopyToClipboard()
{
    // With nothing selected the clipboard keeps its present content.
    if (!hasSelection())
        return;
    const std::wstring text = selectedText();
    if (!OpenClipboard(nullptr))
        return;
    EmptyClipboard();
    // The clipboard requires a movable block, and the extra character holds the terminating zero.
    if (HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(wchar_t)))
    {
        if (wchar_t* p = static_cast<wchar_t*>(GlobalLock(block)))
        {
            std::memcpy(p, text.c_str(), (text.size() + 1) * sizeof(wchar_t));
            GlobalUnlock(block);
            // On success the system owns the block and it must not be freed here; on failure it is
            // still ours to free.
            if (!SetClipboardData(CF_UNICODETEXT, block))
                GlobalFree(block);
        }
        else
            GlobalFree(block);
    }
    CloseClipboard();
}

void CGUI2TextBoxBase::PasteFromClipboard()
{
    if (hasSelection())
        deleteSelection();
    if (!OpenClipboard(nullptr))
        return;
    // An empty clipboard, or one whose block cannot be locked, pastes
    // nothing.
    if (HANDLE block = GetClipboardData(CF_UNICODETEXT))
        if (const wchar_t* text = static_cast<const wchar_t*>(GlobalLock(block)))
        {
            const size_t bytes = GlobalSize(block);
            int length = 0;
            // The block's size bounds the scan in case the text has no terminating zero. With
            // 2-byte characters, a block of 8 bytes yields at most 4.
            while (size_t(length + 1) * sizeof(wchar_t) <= bytes && text[length])
                ++length;
            // The text points into the locked block, so it is inserted before the unlock. The
            // block belongs to the clipboard and is not freed.
            insertPasted(text, length);
            GlobalUnlock(block);
        }
    CloseClipboard();
}
