// Nested timing scopes, pause/resume handles and the bounded report.
#include "PerformanceMonitor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cwchar>
#include <string>
#include <thread>
#include <vector>

namespace
{

// Spins on the steady clock instead of sleeping, so at least the given time passes inside the open
// scope. The lower bounds in the tests depend on that.
void Busy(double seconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end)
    {
    }
}

std::wstring Content(const CPerformanceMonitor& m, bool detailed)
{
    // The buffer has the exact size getContent may fill, and the filler makes sure that a
    // terminator found later was written by the call.
    std::vector<wchar_t> buf(CPerformanceMonitor::kContentChars, L'#');
    m.getContent(buf.data(), detailed);
    return std::wstring(buf.data());
}

// The line of a scope ("\t...name\t<ms> ms..."): its depth and milliseconds.
bool FindScope(const std::wstring& text, const std::wstring& name, int* depth, double* ms)
{
    size_t pos = 0;
    while (pos < text.size())
    {
        // On a last line without a newline, end is npos and substr clamps the length to the rest
        // of the text.
        const size_t end = text.find(L'\n', pos);
        const std::wstring line = text.substr(pos, end - pos);
        int d = 0;
        while (d < static_cast<int>(line.size()) && line[d] == L'\t')
            ++d;
        // Comparing the tab along with the name keeps a scope from matching a longer one that
        // starts with the same letters. If no line matches, depth and ms stay untouched.
        if (line.compare(d, name.size() + 1, name + L"\t") == 0)
        {
            *depth = d;
            *ms = std::wcstod(line.c_str() + d + name.size() + 1, nullptr);
            return true;
        }
        if (end == std::wstring::npos)
            break;
        pos = end + 1;
    }
    return false;
}

TEST(PerformanceMonitor, NestedScopesAccumulateWithinTheirParents)
{
    CPerformanceMonitor m;
    m.Start();
    m.EnterNamespace(L"Engine");
    m.EnterNamespace(L"Physics");
    Busy(0.004);
    m.LeaveNamespace();
    m.EnterNamespace(L"Physics"); // the same scope again: times add up
    Busy(0.004);
    m.LeaveNamespace();
    m.EnterNamespace(L"Render");
    Busy(0.002);
    m.LeaveNamespace();
    m.LeaveNamespace();
    m.EnterNamespace(L"Present()");
    Busy(0.001);
    m.LeaveNamespace();
    m.Stop();

    const std::wstring text = Content(m, true);
    int depth;
    double engine, physics, render, present;
    ASSERT_TRUE(FindScope(text, L"Engine", &depth, &engine)) << text.c_str();
    EXPECT_EQ(depth, 1);
    ASSERT_TRUE(FindScope(text, L"Physics", &depth, &physics));
    EXPECT_EQ(depth, 2);
    ASSERT_TRUE(FindScope(text, L"Render", &depth, &render));
    EXPECT_EQ(depth, 2);
    ASSERT_TRUE(FindScope(text, L"Present()", &depth, &present));
    EXPECT_EQ(depth, 1);
    // Two visits of 4 ms each add up to at least 8 ms. Upper limits are left out here because a
    // busy machine can stretch any of these times.
    EXPECT_GE(physics, 8.0);
    EXPECT_GE(render, 2.0);
    EXPECT_GE(engine, physics + render);
    // getFrameTime is in seconds, the report in milliseconds.
    EXPECT_GE(m.getFrameTime() * 1000.0, engine + present);
    EXPECT_NE(text.find(L"2x"), std::wstring::npos); // Physics entered twice
    // Order of first entry.
    EXPECT_LT(text.find(L"Engine"), text.find(L"Present()"));
    EXPECT_LT(text.find(L"Physics"), text.find(L"Render"));
}

TEST(PerformanceMonitor, PausedScopesStopCountingAndKeptHandlesResume)
{
    CPerformanceMonitor m;
    m.Start();
    // The handle is kept past LeaveNamespace and used again further down, so it has to stay valid
    // for the whole frame.
    void* physx = m.EnterNamespace(L"PhysX");
    m.LeaveNamespace();
    void* draw = m.EnterNamespace(L"Draw");
    m.PauseNamespace(draw);
    // Not counted; long against what a loaded machine adds to the 20 ms.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    m.ResumeNamespace(draw);
    Busy(0.020);
    m.LeaveNamespace();
    m.ResumeNamespace(physx); // outside its nesting, by handle
    Busy(0.003);
    m.PauseNamespace(physx);
    m.Stop();

    const std::wstring text = Content(m, false);
    int depth;
    double drawMs, physxMs;
    ASSERT_TRUE(FindScope(text, L"Draw", &depth, &drawMs));
    ASSERT_TRUE(FindScope(text, L"PhysX", &depth, &physxMs));
    // Bounds wide enough for a loaded machine: counting the paused time
    // would give at least 420 ms.
    EXPECT_GE(drawMs, 20.0);
    EXPECT_LT(drawMs, 300.0);
    EXPECT_GE(physxMs, 3.0);

    // The next frame starts from zero, and a scope not entered is not shown.
    m.Start();
    // Draw is entered and left at once. The 15 ms limit below is under the 20 ms of the first
    // frame, so time carried over would be noticed.
    m.EnterNamespace(L"Draw");
    m.LeaveNamespace();
    m.Stop();
    const std::wstring second = Content(m, false);
    EXPECT_TRUE(FindScope(second, L"Draw", &depth, &drawMs));
    EXPECT_LT(drawMs, 15.0);
    EXPECT_FALSE(FindScope(second, L"PhysX", &depth, &physxMs));
}

TEST(PerformanceMonitor, ContentStaysWithinTenThousandCharacters)
{
    CPerformanceMonitor m;
    m.Start();
    // Far more text than fits: long names, deep nesting, many scopes.
    std::wstring name(60, L'n');
    for (int i = 0; i < 400; ++i)
    {
        // The first two letters make the 400 names distinct, so no scopes merge. With one leave
        // for three enters the depth keeps growing, and Stop is reached with many scopes open.
        name[0] = static_cast<wchar_t>(L'A' + i % 26);
        name[1] = static_cast<wchar_t>(L'A' + i / 26);
        m.EnterNamespace(name.c_str());
        if (i % 3 == 2)
            m.LeaveNamespace();
    }
    m.Stop();
    // The 64 characters past the limit act as a guard area that must keep its filler.
    std::vector<wchar_t> buf(CPerformanceMonitor::kContentChars + 64, L'#');
    m.getContent(buf.data(), true);
    const size_t len = std::wcslen(buf.data());
    EXPECT_LT(len, CPerformanceMonitor::kContentChars);
    // A report that stopped far too early would also pass the upper bound, so this demands that
    // the space is nearly used up.
    EXPECT_GT(len, CPerformanceMonitor::kContentChars - 200);
    for (size_t i = CPerformanceMonitor::kContentChars; i < buf.size(); ++i)
        ASSERT_EQ(buf[i], L'#');
}

TEST(PerformanceMonitor, UnbalancedCallsAreHarmless)
{
    CPerformanceMonitor m;
    m.LeaveNamespace();
    m.PauseNamespace(nullptr);
    m.ResumeNamespace(nullptr);
    void* early = m.EnterNamespace(L"before start");
    m.Start();
    // Two leaves follow Start although the one scope was entered before it, so at least one has
    // nothing to close.
    m.LeaveNamespace();
    m.LeaveNamespace();
    m.EnterNamespace(L"left open");
    // This handle comes from before Start and is resumed while another scope is open.
    m.ResumeNamespace(early);
    m.Stop(); // closes what is still open
    m.Stop();
    EXPECT_GE(m.getFrameTime(), 0.0);
    const std::wstring text = Content(m, false);
    int depth;
    double ms;
    EXPECT_TRUE(FindScope(text, L"left open", &depth, &ms));
}

} // namespace
