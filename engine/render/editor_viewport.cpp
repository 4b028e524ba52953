// The editor viewport as a control: its lifetime, the fly camera, input,
// painting and events. The engine-device surfaces and the read-back of the
// rendered view are in editor_viewport_target.cpp.
#include "editor_viewport.h"

#include "GUI2Manager.h"

#include <algorithm>
#include <cmath>

namespace
{
// A "Viewport" scope of one of the manager's monitors while it lives.
class CViewportScope
{
  public:
    // A null monitor is allowed and turns both ends of the scope into no-ops, so handlers can open
    // one without checking for a manager.
    explicit CViewportScope(CPerformanceMonitor* monitor) : m_p(monitor)
    {
        if (m_p)
            m_p->EnterNamespace(L"Viewport");
    }
    ~CViewportScope()
    {
        if (m_p)
            m_p->LeaveNamespace();
    }
    // A copy would call LeaveNamespace a second time for a single EnterNamespace.
    CViewportScope(const CViewportScope&) = delete;
    CViewportScope& operator=(const CViewportScope&) = delete;

  private:
    CPerformanceMonitor* m_p;
};

// Maps a null manager to a null monitor, because taking the address of a member through a null
// pointer is undefined.
CPerformanceMonitor* Messages(CGUI2Manager* m)
{
    return m ? &m->m_MessagesMonitor : nullptr;
}

// Holds a critical section for a scope.
class CSection
{
  public:
    // Critical sections are recursive, so a thread that already holds cs may enter it again; each
    // entry is paired with one leave in the destructor.
    explicit CSection(CRITICAL_SECTION& cs) : m_cs(cs) { EnterCriticalSection(&m_cs); }
    ~CSection() { LeaveCriticalSection(&m_cs); }
    CSection(const CSection&) = delete;
    CSection& operator=(const CSection&) = delete;

  private:
    CRITICAL_SECTION& m_cs;
};

// Left and top edges inside, right and bottom outside.
bool Inside(const GUI2Quad& q, const xVec2& p)
{
    // With left 10 and right 20, x = 10 is inside and x = 20 is not, so neighbouring controls
    // never both claim an edge pixel.
    return p.x >= q.left && p.x < q.right && p.y >= q.top && p.y < q.bottom;
}

// The arguments run alpha, red, green, blue.
constexpr GUI2Color kFocusedFrame(255, 255, 255, 0);     // opaque yellow
constexpr GUI2Color kUnfocusedFrame(100, 200, 200, 200); // translucent grey
} // namespace

CEditorViewport::CEditorViewport(CGUI2Manager* manager, IDirect3DDevice9* device)
    : CGUI2ControlParent(manager), m_bHover(false), offsc(nullptr), dv(device), rt(nullptr),
      surf_local(nullptr), desc{}, m_nTargetWidth(0), m_nTargetHeight(0), m_TargetFormat(D3DFMT_A8R8G8B8),
      m_pCopyShader(nullptr), m_Canvas(true, false),
      m_mView(xMat34::Identity()), m_mRotation{1, 0, 0, 0, 1, 0, 0, 0, 1}, m_vCameraPosition{}, m_bAlt(false),
      m_bDragging(false), m_vLastMouse{}, m_vVelocity{}, m_fAcceleration(kAcceleration), m_fDamping(kDamping),
      m_fMouseSensitivity(kMouseSensitivity), m_fForward(0.0f), m_fStrafe(0.0f), m_fPitch(0.0f), m_fYaw(0.0f),
      m_bKeyW(false), m_bKeyS(false), m_bKeyD(false), m_bKeyA(false)
{
    // createRenderTarget takes its format from desc, and a resize can come before the first
    // rendered view has filled desc in; the zeroed value would be D3DFMT_UNKNOWN.
    desc.Format = D3DFMT_A8R8G8B8;
    InitializeCriticalSection(&m_csCanvas);
    InitializeCriticalSection(&m_csTarget);
    InitializeCriticalSection(&m_csView);
    if (manager)
    {
        EnterCriticalSection(&manager->getCS());
        m_Canvas.init(manager);
        LeaveCriticalSection(&manager->getCS());
    }
    createCopyShader();
}

CEditorViewport::~CEditorViewport()
{
    // The events' handler lists and queues go with their members. The
    // sections live to the end: the manager may destroy a released control
    // later than release() ran.
    releaseSurfaces();
    if (m_pCopyShader)
        m_pCopyShader->Release();
    DeleteCriticalSection(&m_csCanvas);
    DeleteCriticalSection(&m_csTarget);
    DeleteCriticalSection(&m_csView);
}

// Takes the target section before the canvas section, the order copyRenderedView uses too;
// reversing it could deadlock with the editor loop's thread. Both are left again before the base
// class releases. Pointers are cleared here, so the destructor's own releases find nothing left to
// do.
void CEditorViewport::release()
{
    {
        CSection target(m_csTarget);
        releaseSurfaces();
        CSection canvas(m_csCanvas);
        m_Canvas.release();
    }
    if (m_pCopyShader)
    {
        m_pCopyShader->Release();
        m_pCopyShader = nullptr;
    }
    CGUI2ControlParent::release();
}

void CEditorViewport::update(float dt)
{
    // The signs look reversed because m_vCameraPosition holds the negated position: W has to lower
    // it along f to move the camera forward. Opposite keys held together cancel to 0.
    m_fForward = (m_bKeyW ? -1.0f : 0.0f) + (m_bKeyS ? 1.0f : 0.0f);
    m_fStrafe = (m_bKeyD ? -1.0f : 0.0f) + (m_bKeyA ? 1.0f : 0.0f);
    // A NaN or infinite dt counts as 0. The loop below still runs once then, since the view needs
    // the axes a, u and f.
    float remaining = std::isfinite(dt) ? std::min(dt, kMaxUpdate) : 0.0f;
    xVec3 a{}, u{}, f{};
    do
    {
        // The last step takes what is left: a dt of 0.0025 gives steps of 0.001, 0.001 and 0.0005.
        const float step = std::min(remaining, kSubStep);
        const float cy = std::cos(m_fYaw), sy = std::sin(m_fYaw);
        const float cp = std::cos(m_fPitch), sp = std::sin(m_fPitch);
        // Ry(yaw)·Rx(pitch).
        const float rotation[9] = {cy, sy * sp, sy * cp, 0.0f, cp, -sp, -sy, cy * sp, cy * cp};
        std::copy(rotation, rotation + 9, m_mRotation);
        // The matrix is stored row by row, so the axes are its columns: column 0 is right, column
        // 2 is forward. With yaw and pitch 0 they are (1,0,0) and (0,0,1), and their cross product
        // gives up as (0,1,0).
        a = xVec3(m_mRotation[0], m_mRotation[3], m_mRotation[6]);
        f = xVec3(m_mRotation[2], m_mRotation[5], m_mRotation[8]);
        u = f.cross(a);
        u.normalize();
        xVec3 d = f * m_fForward + a * m_fStrafe;
        // Keeps a diagonal such as W with D from accelerating harder than one key. With no key
        // held d is zero, so this relies on normalize() coping with zero length.
        d.normalize();
        m_vVelocity += d * (step * m_fAcceleration);
        // Drag against the motion: proportional to the speed above 1 unit
        // per second, constant below.
        const float s = m_vVelocity.length();
        // At the default damping a full step removes 1% of a speed above 1, so a held key (0.3
        // gained per step) levels off near 30 units per second. Below 1 the loss is a fixed 0.01
        // per step, which brings the camera to rest instead of letting it creep. The test for s >
        // 0 avoids dividing by zero.
        const xVec3 n = (s > 0.0f && s < 1.0f) ? m_vVelocity / s : m_vVelocity;
        m_vVelocity -= n * (m_fDamping * step);
        // Constant drag would overshoot zero and jitter around it, so a slow camera without input
        // is stopped outright.
        if (s < 0.1f && m_fForward == 0.0f && m_fStrafe == 0.0f)
            m_vVelocity = xVec3{};
        m_vCameraPosition += m_vVelocity * step;
        // Subtracts the whole sub-step even after a shorter last one, which makes remaining zero
        // or negative and ends the loop.
        remaining -= kSubStep;
    } while (remaining > 0.0f);

    xMat34 view;
    for (int c = 0; c < 3; ++c)
    {
        view.R(0, c) = a[c];
        view.R(1, c) = u[c];
        view.R(2, c) = f[c];
    }
    // The usual view translation is minus axis·eye; the stored position is already negated, so the
    // sign drops out. An unturned camera at (0,0,5) is stored as (0,0,-5) and gives the
    // translation (0,0,-5).
    view.setTranslation(xVec3(a.dot(m_vCameraPosition), u.dot(m_vCameraPosition), f.dot(m_vCameraPosition)));
    {
        // The matrix is built in a local and only the assignment is locked, so getView never sees
        // it half written and waits very briefly.
        CSection hold(m_csView);
        m_mView = view;
    }
    CGUI2ControlParent::update(dt);
}

xMat34 CEditorViewport::getView() const
{
    // The returned copy is made before hold leaves the section.
    CSection hold(m_csView);
    return m_mView;
}

CGUI2Control::GUI2_CRTL_HNALDE_EVENT CEditorViewport::setKey(wchar_t key, bool down)
{
    switch (key)
    {
    // Alt pressed in mid-drag is ignored, so a drag reported through m_OnDrag cannot turn into a
    // camera turn. Letting Alt go in mid-drag does count: further moves inside the control then
    // fire m_OnDrag.
    case kKeyAlt:
        if (!down)
            m_bAlt = false;
        else if (!m_bDragging)
            m_bAlt = true;
        return GUI2_EVENT_HANDLED;
    case kKeyW:
        m_bKeyW = down;
        return GUI2_EVENT_FOCUS;
    case kKeyS:
        m_bKeyS = down;
        return GUI2_EVENT_FOCUS;
    case kKeyD:
        m_bKeyD = down;
        return GUI2_EVENT_FOCUS;
    case kKeyA:
        m_bKeyA = down;
        return GUI2_EVENT_FOCUS;
    default:
        return GUI2_EVENT_HANDLED;
    }
}

CGUI2Control::GUI2_CRTL_HNALDE_EVENT CEditorViewport::onKeyDown(wchar_t key)
{
    if (!m_bVisible)
        return GUI2_EVENT_IGNORED;
    CViewportScope scope(Messages(m_pManager));
    const GUI2_CRTL_HNALDE_EVENT r = CGUI2ControlParent::onKeyDown(key);
    // Children get the key first; the camera takes it only if they ignored it and the viewport has
    // the focus.
    if (r != GUI2_EVENT_IGNORED || !getFocus())
        return r;
    return setKey(key, true);
}

CGUI2Control::GUI2_CRTL_HNALDE_EVENT CEditorViewport::onKeyUp(wchar_t key)
{
    if (!m_bVisible)
        return GUI2_EVENT_IGNORED;
    CViewportScope scope(Messages(m_pManager));
    const GUI2_CRTL_HNALDE_EVENT r = CGUI2ControlParent::onKeyUp(key);
    if (r != GUI2_EVENT_IGNORED || !getFocus())
        return r;
    return setKey(key, false);
}

CGUI2Control::GUI2_CRTL_HNALDE_EVENT CEditorViewport::onMouseMove(const xVec2& pos, const GUI2Quad& clip,
                                                                  const xVec2& offset)
{
    if (!m_bVisible)
        return GUI2_EVENT_IGNORED;
    CViewportScope scope(Messages(m_pManager));
    // onMouseButtonDown does no hit test of its own and relies on this flag from the latest move.
    m_bHover = Inside(GUI2Quad(m_Rect) & clip, pos);
    GUI2_CRTL_HNALDE_EVENT r = CGUI2ControlParent::onMouseMove(pos, clip, offset);
    if (r == GUI2_EVENT_IGNORED && m_bHover)
    {
        SetCursor(LoadCursorW(nullptr, IDC_ARROW));
        r = GUI2_EVENT_HANDLED;
    }
    const xVec2 last = m_vLastMouse;
    // Recorded on moves without a drag too, so the first turn of a drag is measured from the
    // latest position and does not jump.
    m_vLastMouse = pos;
    if (m_bAlt && m_bDragging)
    {
        // 100 pixels turn the camera by 0.25 radians, about 14 degrees. Moving the mouse down
        // raises the pitch, which tilts the view down, as f.y is -sin(pitch). Turning goes on
        // outside the control, while m_OnDrag needs the hover.
        m_fYaw += (pos.x - last.x) * m_fMouseSensitivity;
        m_fPitch = std::clamp(m_fPitch + (pos.y - last.y) * m_fMouseSensitivity, -kPitchLimit, kPitchLimit);
        r = GUI2_EVENT_FOCUS;
    }
    else if (!m_bAlt && m_bDragging && m_bHover)
    {
        m_OnDrag.fire(this, pos.x - m_Rect.x, pos.y - m_Rect.y);
        r = GUI2_EVENT_FOCUS;
    }
    return r;
}

CGUI2Control::GUI2_CRTL_HNALDE_EVENT
CEditorViewport::onMouseButtonDown(const xVec2& pos, int button, const GUI2Quad& clip, const xVec2& offset)
{
    if (!m_bVisible)
        return GUI2_EVENT_IGNORED;
    CViewportScope scope(Messages(m_pManager));
    GUI2_CRTL_HNALDE_EVENT r = CGUI2ControlParent::onMouseButtonDown(pos, button, clip, offset);
    if (r != GUI2_EVENT_IGNORED || !m_bHover || button != 0)
        return r;
    // The first press claims the focus; presses while focused drag, and
    // without Alt they click.
    if (getFocus())
    {
        m_bDragging = true;
        if (!m_bAlt)
            m_OnClick.fire(this, pos.x - m_Rect.x, pos.y - m_Rect.y, 0);
    }
    return GUI2_EVENT_FOCUS;
}

CGUI2Control::GUI2_CRTL_HNALDE_EVENT
CEditorViewport::onMouseButtonUp(const xVec2& pos, int button, const GUI2Quad& clip, const xVec2& offset)
{
    if (!m_bVisible)
        return GUI2_EVENT_IGNORED;
    CViewportScope scope(Messages(m_pManager));
    GUI2_CRTL_HNALDE_EVENT r = CGUI2ControlParent::onMouseButtonUp(pos, button, clip, offset);
    // The hover is not tested, so a release outside the control still ends the drag.
    if (getFocus())
    {
        m_bDragging = false;
        if (r == GUI2_EVENT_IGNORED)
            r = GUI2_EVENT_HANDLED;
    }
    return r;
}

void CEditorViewport::paint(const GUI2Quad& clip, CGUI2Canvas& target, const xVec2& offset)
{
    if (!m_bVisible)
        return;
    CViewportScope scope(m_pManager ? &m_pManager->m_RenderMonitor : nullptr);
    {
        // Held from drawing the frame until the copy into target, so copyIntoCanvas cannot change
        // the pixels in between. The frame is redrawn on each paint because every read-back
        // overwrites the edge pixels.
        CSection hold(m_csCanvas);
        const GUI2Color frame = getFocus() ? kFocusedFrame : kUnfocusedFrame;
        const int w = m_Canvas.getWidth(), h = m_Canvas.getHeight();
        if (m_Canvas.getTexture() && w > 0 && h > 0)
        {
            m_Canvas.begin();
            for (int x = 0; x < w; ++x)
            {
                m_Canvas.setPixel(frame, GUI2Point(x, 0));
                m_Canvas.setPixel(frame, GUI2Point(x, h - 1));
            }
            for (int y = 0; y < h; ++y)
            {
                m_Canvas.setPixel(frame, GUI2Point(0, y));
                m_Canvas.setPixel(frame, GUI2Point(w - 1, y));
            }
            m_Canvas.end();
            const float left = offset.x + m_Rect.x, top = offset.y + m_Rect.y;
            target.copy(m_Canvas,
                        GUI2Bounds(GUI2Quad(left, top, left + m_vDimmensions.x, top + m_vDimmensions.y)),
                        CGUI2Canvas::GUI2_INTERPOLATION_NONE);
        }
    }
    CGUI2ControlParent::paint(clip, target, offset);
}

void CEditorViewport::rebuildStyles()
{
    const xVec2 kept = m_vPosition;
    m_Rect = m_TotalRect = GUI2Rect(xVec2(0.0f, 0.0f), m_vDimmensions);
    // The rectangles were just laid at the origin, so the position is zeroed to match before
    // setPosition moves them together. kept must be saved first.
    m_vPosition = xVec2(0.0f, 0.0f);
    setPosition(kept);
    CSection hold(m_csCanvas);
    // Fractions are cut off as in setDimmensions, so a width of 640.7 gives 640 pixels in both
    // canvas and surfaces.
    m_Canvas.setDimmensions(int(m_vDimmensions.x), int(m_vDimmensions.y));
}

void CEditorViewport::setDimmensions(const xVec2& size)
{
    CGUI2ControlParent::setDimmensions(size);
    {
        // Size and surfaces change under one hold, so copyRenderedView never pairs a new size with
        // old surfaces. The event is fired after the section is left.
        CSection hold(m_csTarget);
        m_nTargetWidth = int(m_vDimmensions.x);
        m_nTargetHeight = int(m_vDimmensions.y);
        createRenderTarget();
    }
    m_OnResize.fire(this, m_vDimmensions.x, m_vDimmensions.y);
}

void CEditorViewport::onFocusChange(bool focused)
{
    CGUI2ControlParent::onFocusChange(focused);
    // Keys and buttons released while another control or window has the
    // focus never reach the viewport: without this the camera would fly
    // on (or keep turning) for ever.
    if (!focused)
    {
        m_bKeyW = m_bKeyS = m_bKeyD = m_bKeyA = false;
        m_bAlt = false;
        m_bDragging = false;
    }
    // The frame's colour depends on the focus.
    setRepaint(nullptr);
}

void CEditorViewport::fireEvents()
{
    // The || stops at the first true: a click handler returning true leaves drags, resizes and the
    // children's events undrained in this call.
    if (m_OnClick.fireStack(this) || m_OnDrag.fireStack(this) || m_OnResize.fireStack(this))
        return;
    CGUI2ControlParent::fireEvents();
}
