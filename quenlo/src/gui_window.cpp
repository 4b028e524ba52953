// The framed window: look and layout from the "WINDOW" class, hit test,
// moving and resizing by the caption and the frame, closing.
#include "GUI2Window.h"

#include "GUI2OSWindow.h"
#include "GUI2Simple.h"
#include "GUI2Static.h"
#include "GUI2Style.h"
#include "gui_control_util.h"
#include "gui_core_lock.h"

#include <cmath>
#include <cstdio>
#include <new>

namespace
{
struct SWindowScopeName
{
    wchar_t text[260];
    explicit SWindowScopeName(const CGUI2Window* w)
    {
        const CGUI2Static* title = w->getTitle();
        GUI2ScopeName(text, L"Wnd: ", title ? title->getBuffer() : nullptr,
                      title ? title->getTextLength() : 0);
    }
};

// A hit code's cursor and the drag it starts (mode 0: none).
struct SHit
{
    int code;
    LPCWSTR cursor;
    // Stored in m_nDragMode when a drag starts. Mode 1 moves the window; 2 to 9 index kEdges in
    // onMouseMove, so the two tables must change together.
    int mode;
};
// For example the left edge is code 2 with mode 2, whose kEdges row is {-1, 0}, and the right edge
// is code 4 with mode 3, row {1, 0}. Code 0, outside the window, has no entry, so HitOf returns
// null and the callers leave cursor and drag alone.
const SHit kHits[] = {
    {16, IDC_ARROW, 1},    {1, IDC_SIZENS, 4},   {2, IDC_SIZEWE, 2}, {3, IDC_SIZENWSE, 6},
    {4, IDC_SIZEWE, 3},    {5, IDC_SIZENESW, 7}, {8, IDC_SIZENS, 5}, {10, IDC_SIZENESW, 8},
    {12, IDC_SIZENWSE, 9}, {-1, IDC_ARROW, 0},
};
const SHit* HitOf(int code)
{
    for (const SHit& h : kHits)
        if (h.code == code)
            return &h;
    return nullptr;
}
} // namespace

// Prepares the canvases of the two frame pictures and the built-in children under the GUI lock.
// The title goes in first and is taken out of the count, then the close button lands in front of
// it; getCloseButton and getTitle rely on that order.
CGUI2Window::CGUI2Window(CGUI2Manager* manager)
    : CGUI2WindowLogic(manager), m_IdleCanvas(true, false), m_FocusCanvas(true, false),
      m_vDragAnchor(0.0f, 0.0f), m_nDragMode(0), m_bCursorConfined(false)
{
    CGUI2Lock lock(m_pManager);
    m_IdleCanvas.init(m_pManager);
    m_FocusCanvas.init(m_pManager);
    // Both built-in children leave the control count, so that controls
    // added later go in front of them: [..., close button, title].
    if (CGUI2Static* title = CGUI2Static::create(m_pManager))
    {
        title->setStyle("FONTS.system.window.title");
        // A child the window refuses is still owned here, so it is released rather than leaked.
        if (addControl(title))
            --m_nControls;
        else
            title->release();
    }
    if (CGUI2Button* close = CGUI2Button::create(m_pManager))
    {
        if (addControl(close))
        {
            close->setStyle("WINDOW.BUTTONS.close");
            // The flag true runs the handler at once, within the button's release handling, so
            // close() executes while the button is still on the call stack.
            close->m_onClick.memberHandlers.add(
                GUI2ClickEvent::MemberHandler::bind<CGUI2Window, &CGUI2Window::close>(this, true));
            --m_nControls;
        }
        else
            close->release();
    }
}

CGUI2Window::~CGUI2Window() = default;

CGUI2Window* CGUI2Window::create(CGUI2Manager* manager)
{
    return new (std::nothrow) CGUI2Window(manager);
}

CGUI2Button* CGUI2Window::getCloseButton() const
{
    // The index just past the counted controls holds the close button, and the one after it the
    // title. The cast gives null when another kind of control sits there, so callers test the
    // result.
    return dynamic_cast<CGUI2Button*>(getChild(m_nWindows + m_nControls));
}

CGUI2Static* CGUI2Window::getTitle() const
{
    return dynamic_cast<CGUI2Static*>(getChild(m_nWindows + m_nControls + 1));
}

// The cursor is freed first, since nobody else would lift the clip once the window is gone. The
// base call comes last because it can end the object's life, and no member may be used after it.
void CGUI2Window::release()
{
    releaseCursor();
    m_IdleCanvas.release();
    m_FocusCanvas.release();
    CGUI2WindowLogic::release();
}

void CGUI2Window::setTitle(const wchar_t* title)
{
    if (CGUI2Static* t = getTitle())
        t->setText(title);
}

// Hides the window before firing, so a handler finds it already invisible. A handler run at once
// may release the window, so nothing here uses a member after fireEvent.
bool CGUI2Window::close(CGUI2Control*)
{
    setVisible(false);
    fireEvent(m_onClose, this);
    return false;
}

void CGUI2Window::setVisible(bool visible)
{
    // A hidden window no longer sees the release that would end its drag.
    if (!visible && m_nDragMode != 0)
        m_nDragMode = 0;
    if (!visible)
        releaseCursor();
    CGUI2WindowLogic::setVisible(visible);
}

// Evaluates the WINDOW class with the present size as $width and $height, then takes from it the
// rects, the two frame pictures and the places of the built-in children. Without a style or class
// the old look stays and the canvas alone is sized.
void CGUI2Window::rebuildStyles()
{
    const xVec2 kept = m_vPosition;
    CGUI2Style* style = m_pManager ? m_pManager->getStyle() : nullptr;
    const GUI2ItemDef* def = style ? style->getStyleOf("WINDOW") : nullptr;
    if (def)
    {
        ScriptXPVariable vars[2] = {{"$width", m_vDimmensions.x}, {"$height", m_vDimmensions.y}};
        style->evaluate(vars, 2, def->handle);
        renderStyleBase(def);
        const xVec2 size(def->rect[2], def->rect[3]);
        renderStyle(findControlMode(def, "idle"), &size, &m_IdleCanvas);
        renderStyle(findControlMode(def, "focus"), &size, &m_FocusCanvas);
        // The close button takes the size of its client position (a class
        // with a fixed size gives the same); the title its place and size.
        if (const float* b = findClientPosition(def, "BUTTONS.close"))
            if (CGUI2Button* close = getCloseButton())
            {
                close->setPosition(xVec2(b[0], b[1]));
                close->setDimmensions(xVec2(b[2], b[3]));
            }
        if (const float* t = findClientPosition(def, "STATICS.title"))
            if (CGUI2Static* title = getTitle())
            {
                title->setPosition(xVec2(t[0], t[1]));
                title->setDimmensions(xVec2(t[2], t[3]));
            }
        // The rects were just evaluated without regard to the position, so it restarts from zero
        // and setPosition puts the window back where it was.
        m_vPosition = xVec2(0.0f, 0.0f);
        setPosition(kept);
    }
    m_Canvas.setDimmensions(int(m_TotalRect.w), int(m_TotalRect.h));
}

// Limits the request so that the client area stops at 0 while the frame keeps its thickness. With
// a size of 28 and a client width of 20, a request for -2 would leave 20 + (-2 - 28) = -10, so 10
// is added back and the width becomes 8.
void CGUI2Window::setDimmensions(const xVec2& size)
{
    xVec2 s = size;
    const float client[2] = {m_ClientRect.w, m_ClientRect.h};
    const float dims[2] = {m_vDimmensions.x, m_vDimmensions.y};
    float* req[2] = {&s.x, &s.y};
    for (int a = 0; a < 2; ++a)
    {
        const float would = client[a] + (*req[a] - dims[a]);
        if (would <= 0.0f)
            *req[a] += std::fabs(would);
    }
    CGUI2WindowLogic::setDimmensions(s);
}

void CGUI2Window::paint(const GUI2Quad& clip, CGUI2Canvas& target, const xVec2& offset)
{
    if (!m_bVisible)
        return;
    CGUI2Scope scope(m_pManager, EGUI2Monitor::Render, SWindowScopeName(this).text);
    if (m_bRepaint)
    {
        m_Canvas.clear(GUI2Color(0xFF000000u));
        m_Canvas.copy(getFocus() ? m_FocusCanvas : m_IdleCanvas,
                      GUI2Bounds(0, 0, int(m_TotalRect.w), int(m_TotalRect.h)),
                      CGUI2Canvas::GUI2_INTERPOLATION_NONE);
        GUI2LockTarget(m_pManager, m_Canvas);
    }
    CGUI2WindowLogic::paint(clip, target, offset);
}

// Returns 0 outside the area, -1 when no frame region matches, else the region's code. E, the
// thickness of the bottom frame, also serves as the height of the top resize strip. With RY 100,
// CY 124 and E 4, y 102 hits the strip (1) and y 110 the caption (16).
int CGUI2Window::getMousePosition(const xVec2& pos, const GUI2Quad& area) const
{
    if (!GUI2Inside(area, pos))
        return 0;
    const float RX = m_Rect.x, RY = m_Rect.y, W = m_Rect.w, H = m_Rect.h;
    const float CX = m_ClientRect.x, CY = m_ClientRect.y, CW = m_ClientRect.w, CH = m_ClientRect.h;
    const float E = (RY + H) - (CY + CH);
    const struct
    {
        GUI2Quad q;
        int code;
    } regions[] = {
        {{CX, RY + E, CX + CW, CY}, 16},          {{CX, RY, CX + CW, RY + E}, 1},
        {{RX, RY + E, CX, CY + CH}, 2},           {{CX + CW, RY + E, RX + W, CY + CH}, 4},
        {{CX, CY + CH, CX + CW, RY + H}, 8},      {{RX, RY, CX, RY + E}, 3},
        {{CX + CW, RY, RX + W, RY + E}, 5},       {{RX, CY + CH, CX, RY + H}, 10},
        {{CX + CW, CY + CH, RX + W, RY + H}, 12},
    };
    for (const auto& r : regions)
        if (GUI2Inside(r.q & area, pos))
            return r.code;
    return -1;
}

void CGUI2Window::confineCursor(const RECT& r)
{
    RECT screen = r;
    // Inside an OS window the image's coordinates are that window's own.
    for (CGUI2Control* c = getParent(); c; c = c->getParent())
        if (const CGUI2OSWindow* os = dynamic_cast<const CGUI2OSWindow*>(c))
        {
            os->toScreen(screen);
            break;
        }
    // ClipCursor works in screen coordinates and for the whole system, so the flag records that
    // this window has to undo it.
    ClipCursor(&screen);
    m_bCursorConfined = true;
}

void CGUI2Window::releaseCursor()
{
    // Without this test a window that never confined the cursor would lift a clip set by somebody
    // else.
    if (!m_bCursorConfined)
        return;
    m_bCursorConfined = false;
    ClipCursor(nullptr);
}

CGUI2Control::GUI2_CRTL_HNALDE_EVENT CGUI2Window::onMouseButtonDown(const xVec2& pos, int button,
                                                                    const GUI2Quad& clip, const xVec2& offset)
{
    if (!m_bVisible)
        return GUI2_EVENT_IGNORED;
    CGUI2Scope scope(m_pManager, EGUI2Monitor::Messages, SWindowScopeName(this).text);
    GUI2_CRTL_HNALDE_EVENT r = CGUI2WindowLogic::onMouseButtonDown(pos, button, clip, offset);
    if (r != GUI2_EVENT_IGNORED)
        return r;
    const int code = getMousePosition(pos, GUI2Quad(m_Rect) & clip);
    // Only a hit on the caption or frame confines the cursor, and only in a nested window; one
    // directly below the manager is dragged freely. The rect is the parent's client size placed at
    // offset.
    if (code >= 1 && m_pParent && m_pParent != static_cast<CGUI2Control*>(m_pManager))
    {
        const GUI2Rect& pc = m_pParent->getClientRect();
        confineCursor(RECT{LONG(offset.x), LONG(offset.y), LONG(pc.w + offset.x), LONG(pc.h + offset.y)});
    }
    const SHit* hit = HitOf(code);
    if (!hit)
        return r;
    GUI2SetCursor(hit->cursor);
    if (code == -1)
        return GUI2_EVENT_FOCUS;
    if (m_nDragMode == 0)
    {
        m_nDragMode = hit->mode;
        m_vDragAnchor = pos;
        r = GUI2_EVENT_FOCUS;
    }
    return r;
}

CGUI2Control::GUI2_CRTL_HNALDE_EVENT CGUI2Window::onMouseMove(const xVec2& pos, const GUI2Quad& clip,
                                                              const xVec2& offset)
{
    if (!m_bVisible)
        return GUI2_EVENT_IGNORED;
    CGUI2Scope scope(m_pManager, EGUI2Monitor::Messages, SWindowScopeName(this).text);
    if (m_nDragMode == 0)
    {
        GUI2_CRTL_HNALDE_EVENT r = CGUI2WindowLogic::onMouseMove(pos, clip, offset);
        if (r != GUI2_EVENT_IGNORED)
            return r;
        const int code = getMousePosition(pos, GUI2Quad(m_Rect) & clip);
        if (code == 0)
            return GUI2_EVENT_IGNORED;
        if (const SHit* hit = HitOf(code))
            GUI2SetCursor(hit->cursor);
        return GUI2_EVENT_HANDLED;
    }
    // From here on a drag is running, and the children no longer see the move. d is the distance
    // from the anchor, which follows each step, so a distance already applied is not counted
    // twice.
    const xVec2 d(pos.x - m_vDragAnchor.x, pos.y - m_vDragAnchor.y);
    const xVec2 P = m_vPosition, S = m_vDimmensions;
    if (m_nDragMode == 1)
    {
        GUI2SetCursor(IDC_ARROW);
        setPosition(xVec2(P.x + d.x, P.y + d.y));
        if (m_pParent)
            m_pParent->setRepaint(this);
        m_vDragAnchor = pos;
        return GUI2_EVENT_FOCUS;
    }
    // Per mode: which edges move (-1 left/top, +1 right/bottom, 0 none).
    static const int kEdges[10][2] = {{0, 0}, {0, 0},   {-1, 0}, {1, 0},  {0, -1},
                                      {0, 1}, {-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
    // Left edge example: width 28 at x 120, anchor 121, pointer 151. The request is 28 - 30 = -2,
    // limited to 8, so cx is 20, the window moves to 140 and the anchor to 141. The edge then
    // stays put until the pointer comes back past 141.
    const int ex = kEdges[m_nDragMode][0], ey = kEdges[m_nDragMode][1];
    const float oldW = m_Rect.w, oldH = m_Rect.h;
    setDimmensions(xVec2(S.x + float(ex) * d.x, S.y + float(ey) * d.y));
    // How much the window really shrank (negative: grew).
    const float cx = oldW - m_Rect.w, cy = oldH - m_Rect.h;
    if ((ex != 0 && cx != 0.0f) || (ey != 0 && cy != 0.0f))
    {
        // Left and top edges move the window by the change; right and
        // bottom edges keep it. The anchor follows the edge.
        const float mx = ex < 0 ? cx : 0.0f, my = ey < 0 ? cy : 0.0f;
        if (mx != 0.0f || my != 0.0f)
            setPosition(xVec2(P.x + mx, P.y + my));
        m_vDragAnchor.x += ex < 0 ? cx : (ex > 0 ? -cx : 0.0f);
        m_vDragAnchor.y += ey < 0 ? cy : (ey > 0 ? -cy : 0.0f);
    }
    return GUI2_EVENT_FOCUS;
}

CGUI2Control::GUI2_CRTL_HNALDE_EVENT CGUI2Window::onMouseButtonUp(const xVec2& pos, int button,
                                                                  const GUI2Quad& clip, const xVec2& offset)
{
    if (!m_bVisible)
        return GUI2_EVENT_IGNORED;
    CGUI2Scope scope(m_pManager, EGUI2Monitor::Messages, SWindowScopeName(this).text);
    ClipCursor(nullptr);
    m_bCursorConfined = false;
    // The release of any button ends the drag. The base is not called in that case, so the
    // children never see this release.
    if (m_nDragMode != 0)
    {
        GUI2SetCursor(IDC_ARROW);
        m_nDragMode = 0;
        return GUI2_EVENT_HANDLED;
    }
    return orFocus(CGUI2WindowLogic::onMouseButtonUp(pos, button, clip, offset));
}

// A focused window claims input that nobody in it took; an unfocused one lets it pass as ignored.
CGUI2Control::GUI2_CRTL_HNALDE_EVENT CGUI2Window::orFocus(GUI2_CRTL_HNALDE_EVENT r) const
{
    if (r != GUI2_EVENT_IGNORED)
        return r;
    return getFocus() ? GUI2_EVENT_HANDLED : GUI2_EVENT_IGNORED;
}

// The wrappers made here add two things to the base: a hidden window ignores the input, and
// orFocus has the last word on the result.
#define GUI2_WINDOW_MOUSE(Name)                                                                              \
    CGUI2Control::GUI2_CRTL_HNALDE_EVENT CGUI2Window::Name(const xVec2& pos, int arg, const GUI2Quad& clip,  \
                                                           const xVec2& offset)                              \
    {                                                                                                        \
        if (!m_bVisible)                                                                                     \
            return GUI2_EVENT_IGNORED;                                                                       \
        return orFocus(CGUI2WindowLogic::Name(pos, arg, clip, offset));                                      \
    }
GUI2_WINDOW_MOUSE(onMouseButtonDouble)
GUI2_WINDOW_MOUSE(onMouseWheel)
GUI2_WINDOW_MOUSE(onMouseHWheel)
#undef GUI2_WINDOW_MOUSE

#define GUI2_WINDOW_KEY(Name)                                                                                \
    CGUI2Control::GUI2_CRTL_HNALDE_EVENT CGUI2Window::Name(wchar_t key)                                      \
    {                                                                                                        \
        if (!m_bVisible)                                                                                     \
            return GUI2_EVENT_IGNORED;                                                                       \
        return orFocus(CGUI2WindowLogic::Name(key));                                                         \
    }
GUI2_WINDOW_KEY(onKeyDown)
GUI2_WINDOW_KEY(onKeyUp)
GUI2_WINDOW_KEY(onKeyChar)
#undef GUI2_WINDOW_KEY

void CGUI2Window::fireEvents()
{
    // A true result stops here, so the base does not go on with a window that a close handler may
    // have released.
    if (m_onClose.fireStack(this))
        return;
    CGUI2WindowLogic::fireEvents();
}
