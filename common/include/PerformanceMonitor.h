// CPerformanceMonitor: nested, named timing scopes within measured frames.
//
// Start begins a frame and Stop ends it; between them EnterNamespace opens a
// scope inside the innermost open one (a scope of the same name under the
// same parent is the same scope, so its times add up over the frame) and
// LeaveNamespace closes the innermost. PauseNamespace/ResumeNamespace stop
// and restart one scope's clock without changing the nesting: a handle stays
// valid for the monitor's life, so a caller may keep it (enter and leave a
// scope once, then resume and pause it around work later in the frame).
// Stop closes scopes still open and publishes the frame: getContent and
// getFrameTime report the last finished frame. Calls outside a frame are
// harmless. One monitor is used by one thread.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

class CPerformanceMonitor
{
  public:
    // Upper bound of getContent's output, terminator included.
    static constexpr size_t kContentChars = 10000;
    // Scopes beyond this many share one "..." scope.
    static constexpr size_t kMaxScopes = 512;

    CPerformanceMonitor();
    ~CPerformanceMonitor();
    CPerformanceMonitor(const CPerformanceMonitor&) = delete;
    CPerformanceMonitor& operator=(const CPerformanceMonitor&) = delete;

    void Start();
    void Stop();

    void* EnterNamespace(const wchar_t* name);
    void LeaveNamespace();
    void PauseNamespace(void* scope);
    void ResumeNamespace(void* scope);

    // Writes the last finished frame as text, one line per scope in order
    // of first entry, indented by tabs per depth: name, milliseconds, and
    // share of the frame. With detailed, each line also gives the number of
    // entries and the frame line the average over the last 20 frames. The
    // text is cut to fit and always terminated within kContentChars
    // characters.
    void getContent(wchar_t* out, bool detailed) const;

    // Seconds of the last finished frame (0 before the first).
    double getFrameTime() const { return m_fLastFrameTime; }

  private:
    struct Scope;

    Scope* findOrAdd(Scope* parent, const wchar_t* name);
    static void pauseClock(Scope* s, double now);

    std::vector<std::unique_ptr<Scope>> m_Scopes; // [0] the frame, [1] the overflow scope
    std::vector<Scope*> m_Open;                   // innermost last
    bool m_bRunning = false;
    double m_fFrameStart = 0.0;
    double m_fLastFrameTime = 0.0;
    double m_fHistory[20] = {};
    int m_nHistory = 0;
};
