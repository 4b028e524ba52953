// CGUI2ScrollBar: a horizontal or vertical scroll bar over an integer
// range [min, max]. It is made of five parts, its children in this order:
// 0 "up", 1 "down" (the arrows), 2 "thumb", 3 "skip_up", 4 "skip_down"
// (the track on either side of the thumb), each a scrollbar_button of
// style "SCROLLBAR.BUTTONS.<part>_hr" or "_vt". The parts are placed from
// the client positions "BUTTONS.up", "BUTTONS.down" and "track" of the
// bar's class ("SCROLLBAR_hr" / "SCROLLBAR_vt", or the style name set
// with setStyle plus that suffix); the thumb's length is ln(r + 1) / r of
// the track for a range of r.
//
// The bar does not move its own thumb when used: it reports arrow steps
// (m_onArrow), page steps (m_onSkip), the dragged value (m_onScroll) and
// the value at the end of a press (m_onDrop), and its owner answers with
// setThumbPosition. A held arrow or skip area repeats its step after 0.5 s
// and then every 0.1 s. Arrow and skip handlers must be immediate (those
// two events are never drained).
#pragma once

#include "GUI2Simple.h"

class QUENLO_API scrollbar_button : public CGUI2Simple
{
  public:
    static scrollbar_button* create(CGUI2Manager* manager);
    ~scrollbar_button() override;

    GUI2_CRTL_HNALDE_EVENT onMouseMove(const xVec2& pos, const GUI2Quad& clip, const xVec2& offset) override;
    GUI2_CRTL_HNALDE_EVENT onMouseButtonDown(const xVec2& pos, int button, const GUI2Quad& clip,
                                             const xVec2& offset) override;
    GUI2_CRTL_HNALDE_EVENT onMouseButtonUp(const xVec2& pos, int button, const GUI2Quad& clip,
                                           const xVec2& offset) override;
    GUI2_CRTL_HNALDE_EVENT onMouseButtonDouble(const xVec2& pos, int button, const GUI2Quad& clip,
                                               const xVec2& offset) override;
    void fireEvents() override;

    GUI2ClickEvent m_onMouseOver;  // a move that found the pointer newly over it
    GUI2ClickEvent m_onMouseLeave; // a move that found the pointer newly off it
    GUI2ClickEvent m_onPress;      // left press or double click while hovered
    GUI2ClickEvent m_onRelease;    // left release while hovered

  protected:
    explicit scrollbar_button(CGUI2Manager* manager) : CGUI2Simple(manager) {}
};

class QUENLO_API CGUI2ScrollBar : public CGUI2ControlParent
{
  public:
    enum EPart
    {
        PART_UP = 0,
        PART_DOWN,
        PART_THUMB,
        PART_SKIP_UP,
        PART_SKIP_DOWN,
        PART_COUNT
    };

    static CGUI2ScrollBar* create(CGUI2Manager* manager, bool horizontal);
    ~CGUI2ScrollBar() override;

    GUI2_CRTL_HNALDE_EVENT onMouseMove(const xVec2& pos, const GUI2Quad& clip, const xVec2& offset) override;
    GUI2_CRTL_HNALDE_EVENT onMouseButtonUp(const xVec2& pos, int button, const GUI2Quad& clip,
                                           const xVec2& offset) override;
    GUI2_CRTL_HNALDE_EVENT onMouseLeft() override;
    // Lays out the parts (also while invisible).
    void rebuildStyles() override;
    // Repeats a held step (also while invisible).
    void update(float dt) override;
    void fireEvents() override;
    // The class name: name plus "_hr" or "_vt".
    void setStyle(const char* name) override;

    // Clamps the position into the new range and fires m_onDrop when that
    // moved it; the thumb keeps its place until the position is next set.
    // An inverted range is taken as the empty range [min, min].
    void setRange(int min, int max);
    // Clamps; no event.
    void setThumbPosition(int position);
    int getThumbPosition() const { return m_nThumbPos; }
    void getRange(int* min, int* max) const;

    float getThumbFraction() const { return m_fThumbFraction; }
    float getThumbFactor() const { return m_fThumbFactor; }
    int getTrackLength() const { return m_nTrackLength; }
    scrollbar_button* getPart(EPart part) const;
    // The value at fraction f of the range.
    int valueAt(float f) const;

    GUI2BoolEvent m_onArrow; // one arrow step; true towards the maximum
    GUI2BoolEvent m_onSkip;  // one page step; true towards the maximum
    GUI2IntEvent m_onDrop;   // the value at the end of a press (and setRange's move)
    GUI2IntEvent m_onScroll; // the value at each move of a thumb drag

  protected:
    CGUI2ScrollBar(CGUI2Manager* manager, bool horizontal);

  private:
    bool on_move_start(CGUI2Control* part);
    bool on_move_stop(CGUI2Control* part);
    bool on_thumb_start_drag(CGUI2Control* thumb);
    bool on_thumb_end_drag(CGUI2Control* thumb);
    bool on_mouse_over(CGUI2Control* part);
    bool on_mouse_leave(CGUI2Control* part);
    void repairModes();
    void updateThumbSize();
    void step();
    int directionOf(const CGUI2Control* part) const;
    void clampPosition();
    void fractionFromPosition();
    void setPartModes(const scrollbar_button* lead, const char* leadMode, const char* othersMode);

    bool m_bHorizontal;
    int m_nThumbPos;
    float m_fThumbFraction;
    int m_nMin;
    int m_nMax;
    int m_nSkipStep;
    float m_fThumbFactor;
    int m_nTrackLength;
    xVec2 m_vDragStart;
    xVec2 m_vLastMouse;
    float m_fDragStartFraction;
    bool m_bThumbDrag;
    float m_fRepeatTimer;
    int m_nDirection;
    scrollbar_button* m_pPressed;
};
