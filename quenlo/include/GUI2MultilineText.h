// CGUI2MultilineText: a read-only block of text ('\n' breaks lines) of up
// to kChars - 1 wide characters, drawn in "Tahoma" 7 (monochrome) with
// DirectDraw. No style, no input, no background; a text with more lines
// than fit is cut at the bottom.
#pragma once

#include "GUI2Control.h"
#include "GUI2Font.h"

class QUENLO_API CGUI2MultilineText : public CGUI2Control
{
  public:
    static constexpr int kChars = 10000;

    explicit CGUI2MultilineText(CGUI2Manager* manager);
    ~CGUI2MultilineText() override;
    void release() override;
    void paint(const GUI2Quad& clip, CGUI2Canvas& target, const xVec2& offset) override;
    void rebuildStyles() override;
    void fireEvents() override {}

    // Copies at most kChars - 1 characters of text (terminated); the
    // caller asks for the repaint.
    void setText(const wchar_t* text);
    const wchar_t* getText() const { return m_Buffer; }
    // The buffer itself, kChars characters, for writers that fill it in
    // place (they keep it terminated within it).
    wchar_t* getBuffer() { return m_Buffer; }

  private:
    CGUI2Text m_Text;
    wchar_t m_Buffer[kChars];
};
