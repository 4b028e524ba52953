// CGUI2Panel: a styled area of class "PANEL" drawn with three extra style
// variables, "$edge_width", "$inner_edge" and "$outer_edge", which the
// setters switch at run time (the style decides what they look like).
//
// CGUI2Splitter: a bar of class "SPLITTER" dragged along one axis with any
// mouse button; it moves itself and reports its new coordinate on that
// axis (truncated) through m_onMove. Its owner lays out the areas beside
// it; nothing bounds the drag.
#pragma once

#include "GUI2Simple.h"

class QUENLO_API CGUI2Panel : public CGUI2Simple
{
  public:
    enum GUI2_PANEL_EDGE
    {
        GUI2_PANEL_EDGE_NONE = 0,
        GUI2_PANEL_EDGE_FLAT = 1,
        GUI2_PANEL_EDGE_RAISED = 2,
    };

    static CGUI2Panel* create(CGUI2Manager* manager);
    ~CGUI2Panel() override;

    // Each stores its value, rebuilds the pictures and asks for a repaint,
    // under the manager's lock.
    void setEdgeWidth(int width);
    // "$inner_edge": -1 for NONE, 0 otherwise.
    void setInnerEdge(GUI2_PANEL_EDGE edge);
    // "$outer_edge": -1 for NONE, 0 for FLAT; any other value gives 0 only
    // while "$inner_edge" is 0, else an error box and no change.
    void setOuterEdge(GUI2_PANEL_EDGE edge);

    double getEdgeWidth() const { return m_Variables[2].value; }
    double getInnerEdge() const { return m_Variables[3].value; }
    double getOuterEdge() const { return m_Variables[4].value; }

  protected:
    explicit CGUI2Panel(CGUI2Manager* manager);
    void rebuildWith(int variable, double value);
};

class QUENLO_API CGUI2Splitter : public CGUI2Simple
{
  public:
    static CGUI2Splitter* create(CGUI2Manager* manager, bool alongY);
    ~CGUI2Splitter() override;

    GUI2_CRTL_HNALDE_EVENT onMouseMove(const xVec2& pos, const GUI2Quad& clip, const xVec2& offset) override;
    GUI2_CRTL_HNALDE_EVENT onMouseButtonDown(const xVec2& pos, int button, const GUI2Quad& clip,
                                             const xVec2& offset) override;
    GUI2_CRTL_HNALDE_EVENT onMouseButtonUp(const xVec2& pos, int button, const GUI2Quad& clip,
                                           const xVec2& offset) override;
    void fireEvents() override;

    bool getDragging() const { return m_bDragging; }
    float getAnchor() const { return m_fAnchor; }

    GUI2IntEvent m_onMove;

  protected:
    CGUI2Splitter(CGUI2Manager* manager, bool alongY);

    bool m_bAlongY;
    bool m_bDragging;
    float m_fAnchor;
};
