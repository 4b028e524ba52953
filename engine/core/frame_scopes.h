// The frame's timing scopes: entered on the host's performance monitor
// only while the frame reports them ("performance_monitor" not 0), so that
// the per-frame update and the renderer open and close scopes the same way.
#pragma once

#include "PerformanceMonitor.h"

// Scopes entered only while the monitor is on.
class FrameScopes
{
  public:
    FrameScopes(CPerformanceMonitor* monitor, bool enabled) : m_pMonitor(enabled ? monitor : nullptr) {}
    void* Enter(const wchar_t* name) { return m_pMonitor ? m_pMonitor->EnterNamespace(name) : nullptr; }
    void Leave()
    {
        if (m_pMonitor)
            m_pMonitor->LeaveNamespace();
    }
    // Enters and leaves at once: the handle, for resuming the scope later.
    void* Handle(const wchar_t* name)
    {
        void* scope = Enter(name);
        Leave();
        return scope;
    }
    void Pause(void* scope)
    {
        if (m_pMonitor && scope)
            m_pMonitor->PauseNamespace(scope);
    }
    void Resume(void* scope)
    {
        if (m_pMonitor && scope)
            m_pMonitor->ResumeNamespace(scope);
    }
    CPerformanceMonitor* Monitor() const { return m_pMonitor; }

  private:
    CPerformanceMonitor* m_pMonitor;
};
