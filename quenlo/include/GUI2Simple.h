// CGUI2Simple: the styled container the standard controls are made from.
// It draws one picture per control mode of its style class ("SIMPLE" when
// the style name is empty) and cross-fades from one mode to the next over
// the new mode's transition time; its children draw on top.
//
// CGUI2Button: a push button on it, with a centred label (child 0, a
// CGUI2Static of "FONTS.system.button"), the modes "idle", "hoover",
// "press", "focus" and "gray", and three events. Any mouse button presses.
#pragma once

#include "GUI2ControlParent.h"
#include "ScriptXP.h"

class CGUI2Static;

struct GUI2ModeCanvas
{
    CGUI2Canvas canvas;
    char name[260];
    float transitionTime;
};

class QUENLO_API CGUI2Simple : public CGUI2ControlParent
{
  public:
    static CGUI2Simple* create(CGUI2Manager* manager);

    ~CGUI2Simple() override;
    void release() override;
    void paint(const GUI2Quad& clip, CGUI2Canvas& target, const xVec2& offset) override;
    GUI2_CRTL_HNALDE_EVENT onMouseMove(const xVec2& pos, const GUI2Quad& clip, const xVec2& offset) override;
    GUI2_CRTL_HNALDE_EVENT onMouseLeft() override;
    // Nothing while invisible: the pictures are then rebuilt when the
    // control is shown again.
    void rebuildStyles() override;
    void update(float dt) override;
    void setVisible(bool visible) override;

    // Selects the first mode of that name (mode 0 when the class has none)
    // and starts the fade into it.
    void setMode(const char* name);

    int getMode() const { return m_nMode; }
    int getPrevMode() const { return m_nPrevMode; }
    float getFade() const { return m_fFade; }
    const char* getModeName() const { return m_nMode < m_Modes.count ? m_Modes[m_nMode].name : ""; }
    int getModeCount() const { return m_Modes.count; }
    bool getHover() const { return m_bHover; }
    bool getHoverLast() const { return m_bHoverLast; }

  protected:
    explicit CGUI2Simple(CGUI2Manager* manager);
    // The class of the style name, or "SIMPLE".
    const char* className() const { return m_szStyle[0] ? m_szStyle : "SIMPLE"; }
    double& variable(int i) { return m_Variables[i].value; }

    GrowArray<GUI2ModeCanvas> m_Modes;
    GrowArray<ScriptXPVariable> m_Variables; // "$width", "$height", then a subclass's own
    int m_nMode;
    int m_nPrevMode;
    float m_fFade;
    bool m_bHover;
    bool m_bHoverLast;
    bool m_bStale; // a rebuild was skipped while invisible
};

class QUENLO_API CGUI2Button : public CGUI2Simple
{
  public:
    static CGUI2Button* create(CGUI2Manager* manager);

    ~CGUI2Button() override;
    GUI2_CRTL_HNALDE_EVENT onMouseMove(const xVec2& pos, const GUI2Quad& clip, const xVec2& offset) override;
    GUI2_CRTL_HNALDE_EVENT onMouseButtonDown(const xVec2& pos, int button, const GUI2Quad& clip,
                                             const xVec2& offset) override;
    GUI2_CRTL_HNALDE_EVENT onMouseButtonUp(const xVec2& pos, int button, const GUI2Quad& clip,
                                           const xVec2& offset) override;
    GUI2_CRTL_HNALDE_EVENT onMouseLeft() override;
    void setDimmensions(const xVec2& size) override;
    void onFocusChange(bool focused) override;
    void fireEvents() override;

    // Under the manager's lock: the label's text, centred.
    void setText(const wchar_t* text);
    void setDisabled(bool disabled);
    bool getPressed() const { return m_bPressed; }
    bool getDisabled() const { return m_bDisabled; }
    CGUI2Static* getLabel() const;

    GUI2ClickEvent m_onClick;          // released with the pointer on it
    GUI2ClickEvent m_onPress;          // pressed
    GUI2ClickEvent m_onReleaseOutside; // a press ended off the button

  protected:
    explicit CGUI2Button(CGUI2Manager* manager);
    // The mode the button's state shows.
    const char* stateMode() const;
    void placeLabel();

    bool m_bPressed;
    bool m_bDisabled;
};
