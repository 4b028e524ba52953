// The manager's lock held for a scope (nothing without a manager).
#pragma once

#include "GUI2Manager.h"

// Enters the manager's lock for a scope (none without a manager).
class CGUI2Lock
{
  public:
    explicit CGUI2Lock(CGUI2Manager* m) : m_p(m)
    {
        if (m_p)
            EnterCriticalSection(&m_p->getCS());
    }
    ~CGUI2Lock()
    {
        if (m_p)
            LeaveCriticalSection(&m_p->getCS());
    }
    CGUI2Lock(const CGUI2Lock&) = delete;
    CGUI2Lock& operator=(const CGUI2Lock&) = delete;

  private:
    CGUI2Manager* m_p;
};
