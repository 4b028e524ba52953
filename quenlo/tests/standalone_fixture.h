// The stand-alone tests' fixture: a stand-alone manager per test, the GUI
// lock held for a scope, polling under the lock, and plain OS windows.
#pragma once

#include "GUI2Manager.h"
#include "GUI2OSWindow.h"
#include "gui_test_util.h"

#include <gtest/gtest.h>

// Holds the manager's lock for a scope.
class CHold
{
  public:
    explicit CHold(CGUI2Manager* m) : m_p(m) { EnterCriticalSection(&m_p->getCS()); }
    ~CHold() { LeaveCriticalSection(&m_p->getCS()); }
    CHold(const CHold&) = delete;
    CHold& operator=(const CHold&) = delete;

  private:
    CGUI2Manager* m_p;
};

class StandAloneTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        PrepareGameRoot();
        manager = CGUI2Manager::create();
        ASSERT_NE(manager, nullptr);
        ASSERT_TRUE(manager->isRunning());
    }
    void TearDown() override
    {
        if (manager)
            manager->terminate();
        ClipCursor(nullptr);
    }
    // Polls pred under the GUI lock until it holds (5 s at most).
    template <typename Pred> bool waitFor(Pred pred)
    {
        for (int i = 0; i < 2500; ++i)
        {
            {
                CHold hold(manager);
                if (pred())
                    return true;
            }
            Sleep(2);
        }
        return false;
    }
    // A plain OS window of the manager, placed and added.
    CGUI2OSWindow* openWindow(float x, float y, float w, float h)
    {
        CGUI2OSWindow* os = CGUI2OSWindow::create(manager);
        if (!os)
            return nullptr;
        CHold hold(manager);
        os->setDimmensions(xVec2(w, h));
        os->setPosition(xVec2(x, y));
        manager->addControl(os);
        return os;
    }
    bool painted(CGUI2OSWindow* w)
    {
        return waitFor([w] { return !w->isRepaintPending(); });
    }
    CGUI2Manager* manager = nullptr;
};
