// The scroll bar: a track with a thumb that a click, a drag or the wheel
// moves; the position is an integer from m_nMin to m_nMax.
#include "GUIControls.h"
#include "GUIDialog.h"
#include "gui_painter.h"

#include <algorithm>
#include <cstdint>

namespace
{
// Keeps the thumb large enough to grab on a long range.
constexpr int kMinThumb = 12;
} // namespace

CGUIScrollBar* CGUIScrollBar::CreateNew(CGUIDialog* dialog)
{
    return new CGUIScrollBar(dialog);
}

void CGUIScrollBar::Init(float x, float y, float width, float height, int minimum, int maximum, int position,
                         bool vertical)
{
    SetGeometry(x, y, width, height);
    m_bVertical = vertical;
    // The range comes first, since SetPosition clamps to it. Nothing here fires an event; only
    // MoveTo does.
    SetRange(minimum, maximum);
    SetPosition(position);
}

void CGUIScrollBar::SetRange(int minimum, int maximum)
{
    m_nMin = minimum;
    // A maximum below the minimum is raised to it, because std::clamp needs its bounds in order.
    m_nMax = maximum < minimum ? minimum : maximum;
    // Clamps the current position into the new range.
    SetPosition(m_nPosition);
}

void CGUIScrollBar::SetPosition(int position)
{
    m_nPosition = std::clamp(position, m_nMin, m_nMax);
}

int CGUIScrollBar::TrackLength() const
{
    return int(m_bVertical ? m_fHeight : m_fWidth);
}

int CGUIScrollBar::ThumbLength() const
{
    // Square on a short range, shorter on a long one.
    const int across = int(m_bVertical ? m_fWidth : m_fHeight);
    // In 64 bits, because the difference of two ints can overflow an int.
    const int64_t steps = int64_t(m_nMax) - m_nMin + 1;
    const int byRange = int(std::max<int64_t>(kMinThumb, TrackLength() / std::max<int64_t>(steps, 1)));
    // On a track of 100 by 16, 5 steps allow 100 / 5 = 20 and the thumb stays square at 16; 50
    // steps bring it down to 12. It never exceeds the track.
    return std::min(TrackLength(), std::max(std::min(across, byRange), kMinThumb));
}

int CGUIScrollBar::PositionAt(int along) const
{
    const int travel = TrackLength() - ThumbLength();
    // Without room to move or a range to move in there is nothing to divide by, so the minimum is
    // the answer.
    if (travel <= 0 || m_nMax == m_nMin)
        return m_nMin;
    const int64_t span = int64_t(m_nMax) - m_nMin;
    const int64_t clamped = std::clamp(along, 0, travel);
    // Nearest step.
    return int(m_nMin + (clamped * span + travel / 2) / travel);
}

void CGUIScrollBar::MoveTo(int position)
{
    const int before = m_nPosition;
    SetPosition(position);
    // Compared after clamping, so pushing on at either end fires nothing.
    if (m_nPosition != before)
        Fire(GUI_EVENT_CHANGED);
}

void CGUIScrollBar::Render(CGUIPainter& painter, int originX, int originY)
{
    const RECT r = Translated(GetRect(), originX, originY);
    painter.Panel(r, GUIColours::kTrack, GUIColours::kEdge);
    const int travel = TrackLength() - ThumbLength();
    const int64_t span = int64_t(m_nMax) - m_nMin;
    // The reverse of PositionAt: with a travel of 84 and a range of 0 to 4, position 2 puts the
    // thumb at 42.
    const int offset = span > 0 ? int((int64_t(m_nPosition) - m_nMin) * travel / span) : 0;
    RECT thumb = r;
    if (m_bVertical)
    {
        thumb.top = r.top + offset;
        thumb.bottom = thumb.top + ThumbLength();
    }
    else
    {
        thumb.left = r.left + offset;
        thumb.right = thumb.left + ThumbLength();
    }
    painter.Panel(thumb,
                  m_bDragging ? GUIColours::kFacePressed
                              : (m_bHover ? GUIColours::kFaceHover : GUIColours::kFace),
                  GUIColours::kEdge);
}

bool CGUIScrollBar::HandleMouse(UINT msg, int x, int y, WPARAM wParam)
{
    const RECT r = GetRect();
    const int along = m_bVertical ? y - r.top : x - r.left;
    switch (msg)
    {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    {
        const int travel = TrackLength() - ThumbLength();
        const int64_t span = int64_t(m_nMax) - m_nMin;
        // The same sum as in Render, so the thumb is hit where it is drawn; the two must change
        // together.
        const int thumbStart = span > 0 ? int((int64_t(m_nPosition) - m_nMin) * travel / span) : 0;
        if (along >= thumbStart && along < thumbStart + ThumbLength())
            m_nGrab = along - thumbStart;
        else
        {
            // A click on the track brings the thumb's middle there.
            m_nGrab = ThumbLength() / 2;
            // On a track of 100 with a thumb of 16 and a range of 0 to 4, a click at 70 gives a
            // grab of 8, and PositionAt(62) moves to 3.
            MoveTo(PositionAt(along - m_nGrab));
        }
        m_bDragging = true;
        return true;
    }
    case WM_MOUSEMOVE:
        if (m_bDragging)
            MoveTo(PositionAt(along - m_nGrab));
        // A move without a drag is reported as not handled.
        return m_bDragging;
    case WM_LBUTTONUP:
        m_bDragging = false;
        return true;
    case WM_MOUSEWHEEL:
    {
        // Wheel up (positive) moves toward the minimum, as text scrolls up.
        const int notches = GET_WHEEL_DELTA_WPARAM(wParam) / WHEEL_DELTA;
        MoveTo(m_nPosition - (notches != 0 ? notches : (GET_WHEEL_DELTA_WPARAM(wParam) > 0 ? 1 : -1)));
        return true;
    }
    default:
        return false;
    }
}
