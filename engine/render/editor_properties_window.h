// CEditorObjectPropertiesWindow: the editor's small framed window for an
// object's properties, a fixed layout of one button and three vertical
// scroll bars with set ranges. Nothing is connected to them yet: which
// properties they edit is not settled, so moving them changes nothing
// else. Created by the editor window, which places it and adds it to its
// OS window; it ends with the GUI tree.
#pragma once

#include "EngineExport.h"
#include "GUI2Window.h"

class CGUI2Button;
class CGUI2ScrollBar;

class ENGINE_API CEditorObjectPropertiesWindow : public CGUI2Window
{
  public:
    // The scroll bars' ranges, in creation order.
    struct SBarRange
    {
        int min, max;
    };
    static constexpr int kBarCount = 3;
    static constexpr SBarRange kBarRanges[kBarCount] = {{0, 15}, {0, 5}, {-500, 1500}};

    // Builds the layout under the manager's lock.
    explicit CEditorObjectPropertiesWindow(CGUI2Manager* manager);
    ~CEditorObjectPropertiesWindow() override;

    CGUI2Button* getButton() const { return m_pButton; }
    // The i-th scroll bar (creation order); null when absent. Children of
    // the window like the button, released with it.
    CGUI2ScrollBar* getScrollBar(int i) const { return i >= 0 && i < kBarCount ? m_pBars[i] : nullptr; }

  private:
    CGUI2Button* m_pButton;
    CGUI2ScrollBar* m_pBars[kBarCount];
};
