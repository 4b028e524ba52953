// CGUI2PerformanceMonitorWindow: the diagnostic OS window of every
// stand-alone manager. Three columns, MESSAGES, UPDATE and RENDER, one per
// profiling monitor of the manager: a heading whose colour goes from green
// to red with the monitor's average frame time over the last 20 frames
// (red at 10 ms, 1 ms and 30 ms), and the monitor's report below it. The
// title shows the GUI thread's frame rate. Closing its OS window releases
// it at the next frame.
#pragma once

#include "GUI2OSWindow.h"

class CGUI2Label;
class CGUI2MultilineText;

class QUENLO_API CGUI2PerformanceMonitorWindow : public CGUI2OSWindow
{
  public:
    enum EColumn
    {
        COLUMN_MESSAGES,
        COLUMN_UPDATE,
        COLUMN_RENDER,
        COLUMN_COUNT
    };

    // Off the GUI thread only (it creates an OS window).
    explicit CGUI2PerformanceMonitorWindow(CGUI2Manager* manager);
    ~CGUI2PerformanceMonitorWindow() override;

    // The sampling step (GUI thread, under the manager's lock).
    void update(float dt) override;
    // Lays out the three columns.
    void setDimmensions(const xVec2& size) override;

    CGUI2MultilineText* getText(EColumn c) const { return m_pTexts[c]; }
    CGUI2Label* getHeading(EColumn c) const { return m_pHeadings[c]; }
    // The average of the last 20 samples (missing ones count as 0).
    double getAverage(EColumn c) const { return m_fSums[c] / kSamples; }

  private:
    static constexpr int kSamples = 20;
    bool onClose(CGUI2Control* sender);

    CGUI2MultilineText* m_pTexts[COLUMN_COUNT];
    CGUI2Label* m_pHeadings[COLUMN_COUNT];
    double m_fSamples[COLUMN_COUNT][kSamples];
    double m_fSums[COLUMN_COUNT];
};
