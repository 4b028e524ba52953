// The stopwatch, the resource list and the game information record.
#include "DXUTTimer.h"
#include "GameInfo.h"
#include "Reslist.h"
#include "gamepath.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>

namespace
{

// sleep_for waits at least the time asked but can overrun, so the tests hold lower bounds tightly
// and upper bounds loosely.
void Sleep(double seconds)
{
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

TEST(DXUTTimer, ElapsedTimeIsTheTimeSinceThePreviousCall)
{
    CDXUTTimer t;
    EXPECT_TRUE(t.IsStopped());
    EXPECT_DOUBLE_EQ(t.GetElapsedTime(), 0.0); // stopped
    t.Start();
    EXPECT_FALSE(t.IsStopped());
    Sleep(0.02);
    const double first = t.GetElapsedTime();
    EXPECT_GE(first, 0.02);
    EXPECT_LT(first, 1.0);
    // The previous call restarted the interval, so this one spans only a few instructions;
    // measured from Start it could not be below first.
    const double second = t.GetElapsedTime();
    EXPECT_LT(second, first);

    Sleep(0.01);
    // The -1 values show that each output is really written. elapsed covers the last sleep alone,
    // while time sums both, 0.02 + 0.01.
    double time = -1, absolute = -1;
    float elapsed = -1;
    t.GetTimeValues(&time, &absolute, &elapsed);
    EXPECT_GE(elapsed, 0.01f);
    EXPECT_GE(time, 0.03);
    EXPECT_GT(absolute, time);
    t.GetTimeValues(nullptr, nullptr, nullptr);
}

TEST(DXUTTimer, StoppedSpansAreLeftOutAndResetRestartsAtZero)
{
    CDXUTTimer t;
    t.Start();
    Sleep(0.01);
    t.Stop();
    const double atStop = t.GetTime();
    Sleep(0.03);
    EXPECT_DOUBLE_EQ(t.GetTime(), atStop);
    EXPECT_DOUBLE_EQ(t.GetElapsedTime(), 0.0);
    // Advance moves a stopped clock on by 0.1 s.
    t.Advance();
    EXPECT_NEAR(t.GetTime(), atStop + 0.1, 1e-9);
    t.Start();
    // The 0.02 margin is below the 0.03 s slept while stopped, so counting that span would fail
    // here.
    EXPECT_LT(t.GetTime(), atStop + 0.1 + 0.02);
    t.Reset();
    EXPECT_FALSE(t.IsStopped());
    EXPECT_LT(t.GetTime(), 0.01);
}

std::string ReadAll(const char* path)
{
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

TEST(Reslist, RecordsEachFileAndMarksFailures)
{
    // Entries are appended, so a file left by an earlier run would spoil the exact comparison.
    std::remove("reslist_.txt");
    EXPECT_EQ(gReslist.m_pStream, nullptr); // nothing recorded yet
    gReslist.add("models/crate.mdl", false);
    ASSERT_NE(gReslist.m_pStream, nullptr);
    gReslist.add("models/missing.mdl", true);
    EXPECT_EQ(ReadAll("reslist_.txt"), "models/crate.mdl\nERROR: models/missing.mdl\n");

    // The map loader empties the file at each load; the list goes on
    // appending after that.
    {
        std::ofstream truncate("reslist_.txt", std::ios::out | std::ios::trunc);
    }
    // The two earlier lines took 43 bytes. A stream that kept its old offset would write there and
    // leave a gap at the front.
    gReslist.add("maps/next.mapa", false);
    EXPECT_EQ(ReadAll("reslist_.txt"), "maps/next.mapa\n");
}

TEST(GameInfo, SettingTheRootSetsTheRecordAndTheResolver)
{
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    // The record keeps the trailing slash, while GetGameRootA returns the path without it.
    const std::string root = std::string(cwd) + "/";
    ASSERT_TRUE(SetGameInfoRootA(root.c_str()));
    const std::wstring expect(root.begin(), root.end());
    EXPECT_EQ(std::wstring(_gameinfoW.szGameDir), expect);
    EXPECT_STREQ(GetGameRootA(), cwd);

    EXPECT_FALSE(SetGameInfoRootA("relative/path"));
    EXPECT_FALSE(SetGameInfoRootA(nullptr));
    // This path is absolute but 401 characters long, so length alone gets it refused. A refused
    // call must leave the earlier root in place.
    EXPECT_FALSE(SetGameInfoRootA(("/" + std::string(400, 'a')).c_str()));
    EXPECT_EQ(std::wstring(_gameinfoW.szGameDir), expect);

    ASSERT_TRUE(SetGameInfoRootW(expect.c_str()));
    EXPECT_EQ(std::wstring(_gameinfoW.szGameDir), expect);
}

} // namespace
