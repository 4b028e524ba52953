// CGUI2Static: a one-line text label whose font and colours come from a
// font class of the style ("FONTS.system.main" unless set). It takes no
// input: it notes whether the pointer is over it and passes every event
// on. CGUI2Label is the same control under another class name.
//
// Colours: a font class's modes come in pairs, mode 2i the text colour and
// mode 2i + 1 the back colour; each pair becomes one mode record named
// after mode 2i, shown by setMode and cross-faded over the record's
// transition time.
#pragma once

#include "GUI2Control.h"
#include "GUI2Font.h"
#include "ScriptXP.h"
#include "growarray.h"

class QUENLO_API CGUI2Static : public CGUI2Control
{
  public:
    static CGUI2Static* create(CGUI2Manager* manager);

    ~CGUI2Static() override;
    void release() override;
    void paint(const GUI2Quad& clip, CGUI2Canvas& target, const xVec2& offset) override;
    GUI2_CRTL_HNALDE_EVENT onMouseMove(const xVec2& pos, const GUI2Quad& clip, const xVec2& offset) override;
    GUI2_CRTL_HNALDE_EVENT onMouseLeft() override;
    void rebuildStyles() override;
    void update(float dt) override;
    void fireEvents() override {}
    // The font class name; rebuilds at once.
    void setStyle(const char* name) override;
    // Shows the mode record named name (the record of the pair whose first
    // mode has that name; record 0 when none has).
    virtual void setMode(const char* name);

    // Under the manager's lock: replaces the text and asks for a repaint.
    void setText(const wchar_t* text);
    // The text's characters (not terminated) and their count.
    const wchar_t* getBuffer() const { return m_Text.getBuffer(); }
    int getTextLength() const { return m_Text.getLength(); }
    // (text width, line step).
    void getTextBB(xVec2* out);
    const CGUI2Font* getFont() const { return m_Text.getFont(); }

    int getModeCount() const { return m_Modes.count; }
    int getMode() const { return m_nMode; }
    float getProgress() const { return m_fProgress; }
    // Writes the two colours into the first texel of record i's colour
    // canvases (each only when it is a lockable canvas with a texture);
    // false when there is no such record.
    bool setModeColors(int record, GUI2Color text, GUI2Color back);

  protected:
    explicit CGUI2Static(CGUI2Manager* manager);

    struct ModeRecord
    {
        CGUI2Canvas text;
        CGUI2Canvas back;
        char name[260];
        float transitionTime;
    };

    CGUI2Text m_Text;
    GrowArray<ModeRecord> m_Modes;
    GrowArray<ScriptXPVariable> m_Variables;
    int m_nMode;
    int m_nPrevMode;
    float m_fProgress;
    bool m_bHover;
    bool m_bHoverLast;
};

class QUENLO_API CGUI2Label : public CGUI2Static
{
  public:
    static CGUI2Label* create(CGUI2Manager* manager);
    ~CGUI2Label() override;

  protected:
    explicit CGUI2Label(CGUI2Manager* manager) : CGUI2Static(manager) {}
};
