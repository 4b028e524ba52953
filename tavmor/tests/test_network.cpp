// The game module over the network: a dedicated server in this process and
// whole client processes (tavmor_game_client) joining it on the loopback
// address. Each client gets its own car, only its driver's controls count,
// respawns are limited, and a camera takes over its own client's view only.
#include "game_test_support.h"
#include "vehicle_car.h"

#include "net_session.h"

#include "tests/net_test_support.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <thread>

extern char** environ;

using namespace gametest;

namespace
{
struct Child
{
    pid_t pid = -1;
    int output = -1;
    std::string text;
    int status = -1;
};

struct Network : GameFixture
{
    uint16_t port = 0;

    void StartServerOn(const std::string& map)
    {
        UseRoot({{"maps/world.mapa", map}});
        ServerParams params{};
        std::snprintf(params.map, sizeof(params.map), "maps/world.mapa");
        params.maxClients = 4;
        params.tickInterval = 0.03;
        for (int i = 0; i < 20 && engine->GetState() != EngineState::Running; ++i)
        {
            port = nettest::PickPort(i);
            engine->GetNetwork().SetPorts(port, 0);
            engine->StartServer(&params);
        }
        ASSERT_EQ(engine->GetState(), EngineState::Running);
        ASSERT_EQ(engine->GetNetworkMode(), NetworkMode::DedicatedServer);
    }

    Child Launch(const std::vector<std::string>& extra, int frames)
    {
        const char* bin = std::getenv("ENGINE_TEST_BIN");
        EXPECT_NE(bin, nullptr);
        std::vector<std::string> args = {std::string(bin) + "/tavmor_game_client", GetGameRootA(),
                                         std::to_string(port), std::to_string(frames)};
        args.insert(args.end(), extra.begin(), extra.end());
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        int fds[2];
        EXPECT_EQ(pipe(fds), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        Child child;
        EXPECT_EQ(posix_spawn(&child.pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        fcntl(fds[0], F_SETFL, O_NONBLOCK);
        child.output = fds[0];
        return child;
    }

    // Runs the server's frames in real time until every client has left
    // (60 s at most), calling each() after every frame.
    void Serve(std::vector<Child>& children, const std::function<void()>& each = {})
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        auto last = std::chrono::steady_clock::now();
        for (;;)
        {
            bool running = false;
            for (Child& c : children)
            {
                char buffer[4096];
                ssize_t n;
                while ((n = read(c.output, buffer, sizeof(buffer))) > 0)
                    c.text.append(buffer, static_cast<size_t>(n));
                if (c.status == -1 && waitpid(c.pid, &c.status, WNOHANG) == 0)
                {
                    c.status = -1;
                    running = true;
                }
            }
            if (!running || std::chrono::steady_clock::now() > deadline)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            const auto now = std::chrono::steady_clock::now();
            engine->Think(std::chrono::duration<float>(now - last).count(), nullptr);
            last = now;
            if (each)
                each();
        }
        for (Child& c : children)
        {
            if (c.status == -1)
            {
                kill(c.pid, SIGKILL);
                waitpid(c.pid, &c.status, 0);
                ADD_FAILURE() << "a client did not end";
            }
            char buffer[4096];
            ssize_t n;
            while ((n = read(c.output, buffer, sizeof(buffer))) > 0)
                c.text.append(buffer, static_cast<size_t>(n));
            close(c.output);
            EXPECT_TRUE(WIFEXITED(c.status) && WEXITSTATUS(c.status) == 0) << c.text;
        }
    }

    std::map<int, std::set<unsigned>> CarsByDriver()
    {
        std::map<int, std::set<unsigned>> cars;
        for (CBaseEntity* e = engine->NextEntity(nullptr); e; e = engine->NextEntity(e))
            if (auto* car = dynamic_cast<CVehicleCar*>(e))
                cars[car->m_nDriver].insert(car->getID());
        return cars;
    }
};

int CountLines(const std::string& text, const std::string& start)
{
    std::istringstream in(text);
    std::string line;
    int n = 0;
    while (std::getline(in, line))
        n += line.rfind(start, 0) == 0;
    return n;
}
} // namespace

// Two clients join: each gets one car of its own (its driver flag reaches
// that client only); one asks for a new car twice in quick succession, and
// only the first request is taken.
TEST_F(Network, EachClientGetsOneCarAndASecondRespawnRequestIsRefused)
{
    StartServerOn("entity\n{\n\tinfo_player_start\n\tkeyvalues\torigin\t\"0 0.5 0\"\n}\n");
    Ground(0.0f);
    // T (0x54) at about 3 s after the join, and again some 0.3 s later,
    // when the client drives its new car.
    std::vector<Child> children = {Launch({"54@300-305", "54@330-340"}, 450), Launch({}, 450)};
    std::map<int, std::set<unsigned>> seen;
    testing::internal::CaptureStderr();
    Serve(children,
          [&]
          {
              for (const auto& [driver, ids] : CarsByDriver())
                  seen[driver].insert(ids.begin(), ids.end());
          });
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(CountLines(log, "[info] prop_vehicle_car"), 1) << log;
    EXPECT_NE(log.find("respawn request of client"), std::string::npos) << log;
    const auto cars = CarsByDriver();
    ASSERT_EQ(cars.size(), 2u);
    std::vector<size_t> made;
    for (const auto& [driver, ids] : cars)
    {
        EXPECT_GE(driver, 1);
        EXPECT_EQ(ids.size(), 1u) << "driver " << driver;
        made.push_back(seen[driver].size());
    }
    // One client had its first car and one replacement; the other kept its car.
    std::sort(made.begin(), made.end());
    EXPECT_EQ(made, (std::vector<size_t>{1, 2}));
    // Each client sees both cars and drives exactly one of them.
    for (const Child& c : children)
    {
        EXPECT_EQ(CountLines(c.text, "car "), 2) << c.text;
        std::istringstream in(c.text);
        std::string word;
        unsigned id = 0;
        int flag = 0, driven = 0;
        while (in >> word)
            if (word == "car" && in >> id >> word >> flag)
                driven += flag;
        EXPECT_EQ(driven, 1) << c.text;
    }
}

// A free camera made for client 1 while both clients are in takes that
// client's view, and not the other's.
TEST_F(Network, CameraTakesOverItsOwnClientsViewOnly)
{
    StartServerOn("entity\n{\n\tlight\n\tkeyvalues\tname\tview\n}\n");
    std::vector<Child> children = {Launch({}, 250), Launch({}, 250)};
    bool made = false;
    Serve(children,
          [&]
          {
              if (made || engine->GetNetwork().ClientCount() < 2)
                  return;
              made = engine->CreateEntity("point_freecam\nname cam\norigin 5 2 5\nclient 1\nend") != nullptr;
          });
    EXPECT_TRUE(made);
    int owned = 0, other = 0;
    for (const Child& c : children)
    {
        float x = 0, y = 0, z = 0;
        const size_t at = c.text.find("camera ");
        ASSERT_NE(at, std::string::npos) << c.text;
        ASSERT_EQ(std::sscanf(c.text.c_str() + at, "camera %f %f %f", &x, &y, &z), 3);
        if (std::fabs(x - 5) < 0.01f && std::fabs(y - 2) < 0.01f && std::fabs(z - 5) < 0.01f)
            ++owned;
        else if (std::fabs(x) < 0.01f && std::fabs(y) < 0.01f && std::fabs(z) < 0.01f)
            ++other;
    }
    EXPECT_EQ(owned, 1);
    EXPECT_EQ(other, 1);
}
