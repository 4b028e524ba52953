// Sessions carrying the entity manager's own messages: a server and two
// clients on loopback, each with a real entity manager.
#include "net_session.h"

#include "net_log_limit.h"
#include "net_manager_host.h"
#include "net_relay.h"
#include "net_test_support.h"

#include "gamepath.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <mutex>
#include <unistd.h>

using namespace nettest;

namespace
{
// Runs the server's receive step on its own thread while clients join.
class JoinWindow
{
  public:
    explicit JoinWindow(CNetSession& s)
        : m_Thread(
              [this, &s]
              {
                  for (int i = 0; i < 5000 && !m_Stop; ++i)
                  {
                      s.ReceiveFromClients();
                      std::this_thread::sleep_for(std::chrono::milliseconds(1));
                  }
              })
    {
    }
    ~JoinWindow()
    {
        m_Stop = true;
        m_Thread.join();
    }

  private:
    std::atomic<bool> m_Stop{false};
    std::thread m_Thread;
};
} // namespace

namespace
{
// The same "map" on every side: entities registered without a text block,
// so they carry no creation command and get id = slot.
constexpr int kMapEntities = 5;
void LoadTestMap(CEntityManager& manager)
{
    for (int i = 0; i < kMapEntities; ++i)
    {
        auto* e = new CTestEntity();
        std::vector<Output*> none;
        manager.AddEntity(e, CEntityManager::NewId, nullptr, 0, none);
    }
}

// A server with real entity managers on both ends and up to three clients;
// every clock is simulated and driven by the test.
class Replication : public ::testing::Test
{
  protected:
    WinsockScope winsock;
    ManagerHost serverHost{CNetworkBase::RoleServer};
    ManagerHost hosts[3]{ManagerHost(CNetworkBase::RoleClient), ManagerHost(CNetworkBase::RoleClient),
                         ManagerHost(CNetworkBase::RoleClient)};
    CNetSession server{serverHost, serverHost};
    CNetSession clients[3]{CNetSession(hosts[0], hosts[0]), CNetSession(hosts[1], hosts[1]),
                           CNetSession(hosts[2], hosts[2])};
    uint16_t port = 0;
    int tick = 0;
    std::vector<CTestEntity*> live; // the server's entities whose values change
    // How long a tick waits for the clients' answers.
    std::chrono::microseconds answerWait{std::chrono::milliseconds(200)};

    void SetUp() override
    {
        char cwd[512];
        ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
        SetGameRootA(cwd);
        NetLogFlush();
        for (ManagerHost& h : hosts)
            h.loadMap = LoadTestMap;
        LoadTestMap(*serverHost.manager);
        for (int i = 0; i < kMapEntities; ++i)
            live.push_back(static_cast<CTestEntity*>(serverHost.manager->getEntityById(static_cast<unsigned>(i))));
    }
    void TearDown() override
    {
        for (CNetSession& c : clients)
            c.Shutdown();
        server.StopServer();
    }

    void StartServer(int maxClients)
    {
        for (int i = 0; i < 50 && port == 0; ++i)
        {
            port = PickPort(i);
            server.SetPorts(port, 0);
            server.BeginServer("maps/test.mapa", maxClients, 0.05);
            if (!server.OpenServerSocket())
                port = 0;
        }
        ASSERT_NE(port, 0);
    }

    // Joins client k through targetPort and starts its receive thread; the
    // join completes in the frames that follow.
    bool Connect(int k, uint16_t targetPort)
    {
        clients[k].SetPorts(targetPort, 0);
        JoinWindow window(server);
        if (!clients[k].Connect("127.0.0.1"))
            return false;
        clients[k].StartReceiving();
        return true;
    }

    // One server tick of simulated time: every live entity's 'c' value
    // becomes the tick number. The server's receive step runs until every
    // joined client's answer is in (or, on a bad link, for a moment), then
    // the clients' frames.
    void Tick()
    {
        ++tick;
        for (CTestEntity* e : live)
        {
            e->m_nA = static_cast<uint32_t>(tick);
            e->m_pNetA->Mod(0xFFFFFFFFu);
        }
        std::vector<std::pair<uint32_t, uint32_t>> before; // id, last completed
        for (int i = 0; i < server.ClientCount(); ++i)
            if (server.ClientAt(i).joinState == JoinState::Joined)
                before.emplace_back(server.ClientAt(i).id, server.ClientAt(i).assembly.completedSequence);
        server.AdvanceClock(0.05);
        server.ServerTick(0.01f);
        // As many answers as clients that are playing (a record of an earlier
        // join that went silent answers no more).
        int playing = 0;
        for (const CNetSession& c : clients)
            playing += c.IsReceiving();
        playing = std::min(playing, static_cast<int>(before.size()));
        // A moment for the datagrams in any case (a join under way, say).
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        server.ReceiveFromClients();
        const auto start = std::chrono::steady_clock::now();
        for (int answered = 0; answered < playing && std::chrono::steady_clock::now() - start < answerWait;)
        {
            std::this_thread::sleep_for(std::chrono::microseconds(100));
            server.ReceiveFromClients();
            answered = 0;
            for (const auto& [id, completed] : before)
                for (int i = 0; i < server.ClientCount(); ++i)
                    answered += server.ClientAt(i).id == id && server.ClientAt(i).assembly.completedSequence != completed;
        }
        for (int k = 0; k < 3; ++k)
        {
            clients[k].AdvanceClock(0.05);
            hosts[k].Think();
        }
    }

    // Whether client k holds exactly the server's entities, with the
    // server's values ('c' ones always, 'b' ones when bValues is set).
    bool Mirrors(int k, bool values = true, bool bValues = false)
    {
        std::lock_guard<std::recursive_mutex> guard(hosts[k].lock);
        CEntityManager& mine = *hosts[k].manager;
        CEntityManager& theirs = *serverHost.manager;
        int count = 0;
        for (int slot = 0; slot < mine.getHighWater(); ++slot)
        {
            const auto* e = static_cast<const CTestEntity*>(mine.getEntityAt(slot));
            if (!e)
                continue;
            ++count;
            const auto* original = static_cast<const CTestEntity*>(theirs.getEntityById(e->m_nId));
            if (!original || (values && original->m_nA != e->m_nA) ||
                (bValues && std::memcmp(original->m_vB, e->m_vB, sizeof(e->m_vB)) != 0))
                return false;
        }
        int expected = 0;
        for (int slot = 0; slot < theirs.getHighWater(); ++slot)
            expected += theirs.getEntityAt(slot) != nullptr;
        return count == expected;
    }

    // Clean ticks until every listed client mirrors the server; how many it
    // took, or -1 when limit ticks did not do.
    int TicksToConverge(std::initializer_list<int> ks, int limit, bool bValues = false)
    {
        for (int t = 1; t <= limit; ++t)
        {
            Tick();
            bool all = true;
            for (int k : ks)
                all = all && Mirrors(k, true, bValues);
            if (all)
                return t;
        }
        return -1;
    }

    int JoinedCount()
    {
        int n = 0;
        for (int i = 0; i < server.ClientCount(); ++i)
            n += server.ClientAt(i).joinState == JoinState::Joined;
        return n;
    }

    // The work of the server's game while the link is bad: entities come
    // and go (map entities too), and client 0 changes a value of its own.
    void Churn(int round)
    {
        if (round % 7 == 0)
            live.push_back(Create(*serverHost.manager, "test_entity\nend\n"));
        if (round % 11 == 5 && live.size() > 2)
        {
            const size_t victim = static_cast<size_t>(round) % live.size();
            serverHost.manager->RemoveEntity(live[victim]->m_nId);
            live.erase(live.begin() + static_cast<std::ptrdiff_t>(victim));
        }
        if (round % 5 == 0)
        {
            std::lock_guard<std::recursive_mutex> guard(hosts[0].lock);
            if (auto* mine = static_cast<CTestEntity*>(hosts[0].manager->getEntityById(live.back()->m_nId)))
            {
                mine->m_vB[1] = static_cast<float>(round);
                mine->m_pNetB->Mod(0xFFFFFFFFu);
            }
        }
    }
};
} // namespace

// Both clients get the entities that exist when they join (state message)
// and those made later (commands), each tick's values, and the removals.
TEST_F(Replication, TwoClientsFollowCreationEveryTickAndRemoval)
{
    StartServer(4);
    serverHost.manager->RemoveEntity(kMapEntities - 1); // the top map slot
    live.pop_back();
    CTestEntity* before = Create(*serverHost.manager, "test_entity\nend\n");
    ASSERT_NE(before, nullptr);
    live.push_back(before);
    ASSERT_TRUE(Connect(0, port));
    ASSERT_TRUE(Connect(1, port));
    EXPECT_GT(TicksToConverge({0, 1}, 5), 0);

    live.push_back(Create(*serverHost.manager, "test_entity\nend\n"));
    EXPECT_GT(TicksToConverge({0, 1}, 3), 0);
    const unsigned gone = before->m_nId;
    serverHost.manager->RemoveEntity(gone);
    live.erase(std::find(live.begin(), live.end(), before));
    EXPECT_GT(TicksToConverge({0, 1}, 3), 0);
    for (ManagerHost& h : hosts)
    {
        std::lock_guard<std::recursive_mutex> guard(h.lock);
        EXPECT_EQ(h.manager->getEntityById(gone), nullptr);
    }
}

// A value that one client sends reaches the other client through the
// server's next ticks, and never comes back to the client that sent it.
TEST_F(Replication, ClientValueReachesTheOtherClientAndNotItsSender)
{
    StartServer(4);
    ASSERT_TRUE(Connect(0, port));
    ASSERT_TRUE(Connect(1, port));
    ASSERT_GT(TicksToConverge({0, 1}, 5), 0);
    auto on = [&](int k) { return static_cast<CTestEntity*>(hosts[k].manager->getEntityById(2)); };
    CTestEntity* onServer = live[2];
    {
        std::lock_guard<std::recursive_mutex> guard(hosts[0].lock);
        on(0)->m_vB[0] = 1.5f;
        on(0)->m_vB[2] = -2.0f;
        on(0)->m_pNetB->Mod(0xFFFFFFFFu);
    }
    for (int i = 0; i < 5 && onServer->m_vB[0] != 1.5f; ++i)
        Tick();
    ASSERT_FLOAT_EQ(onServer->m_vB[0], 1.5f);
    EXPECT_EQ(onServer->m_pNetB->getChanged(), static_cast<int>(server.ClientAt(0).id));
    {
        std::lock_guard<std::recursive_mutex> guard(hosts[0].lock);
        on(0)->m_vB[0] = 7.0f; // an echo of the old value would overwrite this
    }
    for (int i = 0; i < 5; ++i)
        Tick();
    std::lock_guard<std::recursive_mutex> guardB(hosts[1].lock);
    EXPECT_FLOAT_EQ(on(1)->m_vB[0], 1.5f);
    EXPECT_FLOAT_EQ(on(1)->m_vB[2], -2.0f);
    EXPECT_EQ(on(1)->m_pNetB->getChanged(), 0);
    std::lock_guard<std::recursive_mutex> guardA(hosts[0].lock);
    EXPECT_FLOAT_EQ(on(0)->m_vB[0], 7.0f);
    EXPECT_EQ(on(0)->m_pNetB->getChanged(), -1);
}

// A client that leaves and one that falls silent both reach the game
// module's "OnClientDisconnected"; a full server refuses a third with its
// reason, and the refused client keeps nothing open.
TEST_F(Replication, LeaveSilenceAndFullServer)
{
    StartServer(2);
    ASSERT_TRUE(Connect(0, port));
    ASSERT_TRUE(Connect(1, port));
    ASSERT_GT(TicksToConverge({0, 1}, 5), 0);
    const int first = static_cast<int>(server.ClientAt(0).id);
    const int second = static_cast<int>(server.ClientAt(1).id);

    EXPECT_FALSE(Connect(2, port));
    EXPECT_TRUE(hosts[2].Has("message Connection refuse: reason: server is full."));
    EXPECT_EQ(server.ClientCount(), 2);

    clients[0].Disconnect();
    ASSERT_TRUE(Eventually(
        [&]
        {
            server.ReceiveFromClients();
            return server.ClientCount() == 1;
        }));
    EXPECT_TRUE(serverHost.Has("disconnected " + std::to_string(first)));

    // The second client's thread ends and its socket closes without a word.
    clients[1].Shutdown();
    server.AdvanceClock(9.9);
    server.ReceiveFromClients();
    EXPECT_EQ(server.ClientCount(), 1);
    server.AdvanceClock(0.2);
    server.ReceiveFromClients();
    EXPECT_EQ(server.ClientCount(), 0);
    EXPECT_TRUE(serverHost.Has("disconnected " + std::to_string(second)));
}

// The link drops, damages, repeats and reorders datagrams of every kind
// for several hundred ticks while entities come and go and values change;
// clients join, leave and join again in the middle of it (twelve joins). Every
// join succeeds, no entity is ever created twice or comes back, values
// never go back to an older tick, and once the link is clean both clients
// hold exactly the server's entities and values within a few ticks.
struct LinkCase
{
    const char* name;
    Faults faults;
};
void PrintTo(const LinkCase& c, std::ostream* os)
{
    *os << c.name;
}

class BadLink : public Replication, public ::testing::WithParamInterface<LinkCase>
{
};

TEST_P(BadLink, JoinsSucceedAndStateConvergesOnceTheLinkIsClean)
{
    // Room for records of earlier joins whose leaves were all lost, until
    // the silence rule removes them.
    StartServer(16);
    Relay relay(port);
    relay.SetFaults(GetParam().faults);
    answerWait = std::chrono::milliseconds(2); // answers are often lost
    LogCapture log;
    ASSERT_TRUE(Connect(0, relay.Port()));
    ASSERT_TRUE(Connect(1, relay.Port()));

    // Values seen on a client never go back to an older tick.
    std::atomic<int> regressions{0};
    for (ManagerHost& h : hosts)
    {
        auto seen = std::make_shared<std::vector<uint32_t>>(CNetworkBase::MaxIds, 0u);
        h.afterReceive = [&h, seen, &regressions]
        {
            CEntityManager& m = *h.manager;
            for (int slot = 0; slot < m.getHighWater(); ++slot)
                if (const auto* e = static_cast<const CTestEntity*>(m.getEntityAt(slot)))
                {
                    if (e->m_nA < (*seen)[e->m_nId])
                        ++regressions;
                    (*seen)[e->m_nId] = e->m_nA;
                }
        };
    }

    int joins = 2;
    for (int round = 0; round < 300; ++round)
    {
        Churn(round);
        Tick();
        // The clients leave and join again through the bad link: twelve
        // joins in all.
        const int k = round % 40 == 20 ? 1 : round % 100 == 50 ? 0 : -1;
        if (k >= 0)
        {
            clients[k].Disconnect();
            hosts[k].afterReceive = nullptr;
            ASSERT_TRUE(Connect(k, relay.Port())) << "round " << round;
            ++joins;
        }
    }
    if (GetParam().faults.flipPercent > 0)
    {
        EXPECT_GT(relay.flipped, 0);
    }
    EXPECT_GT(relay.lost, 0);

    relay.SetFaults(Faults{});
    answerWait = std::chrono::milliseconds(200);
    const int clean = TicksToConverge({0, 1}, 40, true);
    EXPECT_GT(clean, 0) << "the clients did not converge within 40 clean ticks";
    EXPECT_EQ(joins, 12);
    EXPECT_EQ(regressions, 0);
    // Long after (a record of client 1's earlier join whose leaves were all
    // lost is gone by the silence rule): both clients are still joined.
    for (int i = 0; i < 210; ++i)
        Tick();
    EXPECT_EQ(JoinedCount(), 2);
    EXPECT_GT(TicksToConverge({0, 1}, 2, true), 0);
    // A create for a live id would be refused with this line.
    EXPECT_FALSE(log.Contains("is in use")) << log.Text().substr(0, 2000);
    for (ManagerHost& h : hosts)
        h.afterReceive = nullptr;
}

INSTANTIATE_TEST_SUITE_P(Links, BadLink,
                         ::testing::Values(LinkCase{"Everything", Faults{20, 20, 10, 10}},
                                           LinkCase{"LossOnly", Faults{20, 0, 0, 0}}),
                         [](const ::testing::TestParamInfo<LinkCase>& info) { return info.param.name; });

// Regression: one flipped sequence bit used to cut a peer off for good.
// Flipped in transit (caught by the checksum) or forged with a matching
// checksum (caught by the window, or costing a few datagrams when it lands
// inside it), in each direction: both clients stay joined and in step.
TEST_F(Replication, RegressionOneFlippedSequenceBitEachWayCutsNobodyOff)
{
    StartServer(4);
    Relay relay(port);
    ASSERT_TRUE(Connect(0, relay.Port()));
    ASSERT_TRUE(Connect(1, relay.Port()));
    ASSERT_GT(TicksToConverge({0, 1}, 10), 0);
    answerWait = std::chrono::milliseconds(20); // a forged sequence costs a few answers
    struct Flip
    {
        int bit;
        bool reseal;
    };
    for (const Flip f : {Flip{31, false}, Flip{3, false}, Flip{30, true}, Flip{2, true}})
    {
        relay.FlipSequenceBit(Relay::ToClient, f.bit, f.reseal);
        relay.FlipSequenceBit(Relay::ToServer, f.bit, f.reseal);
        for (int i = 0; i < 5; ++i)
            Tick();
        live.push_back(Create(*serverHost.manager, "test_entity\nend\n"));
        EXPECT_GT(TicksToConverge({0, 1}, 30), 0) << "bit " << f.bit << (f.reseal ? " resealed" : "");
    }
    EXPECT_EQ(relay.flipped, 8);
    // Long after: nobody was dropped by the silence rule.
    for (int i = 0; i < 250; ++i)
        Tick();
    EXPECT_EQ(JoinedCount(), 2);
    EXPECT_GT(TicksToConverge({0, 1}, 5), 0);
}

// A lost ready: the client sends it again and joins.
TEST_F(Replication, LostReadyStillJoins)
{
    StartServer(4);
    Relay relay(port);
    relay.DropReadies(2);
    ASSERT_TRUE(Connect(0, relay.Port()));
    EXPECT_EQ(JoinedCount(), 0);
    EXPECT_GT(TicksToConverge({0}, 40), 0);
    EXPECT_EQ(JoinedCount(), 1);
}

// The server stops (it tells its clients) or vanishes without a word (its
// datagrams stop): either way each client ends its game with a log line.
TEST_F(Replication, ClientsEndTheirGameWhenTheServerStopsOrVanishes)
{
    for (const bool vanish : {false, true})
    {
        Replication::TearDown();
        port = 0;
        answerWait = std::chrono::milliseconds(200);
        StartServer(4);
        Relay relay(port);
        ASSERT_TRUE(Connect(0, relay.Port()));
        ASSERT_TRUE(Connect(1, relay.Port()));
        ASSERT_GT(TicksToConverge({0, 1}, 10), 0);
        LogCapture log;
        if (vanish)
        {
            relay.SetBlackHole(true);
            answerWait = std::chrono::microseconds(0);
            for (int i = 0; i < 215; ++i) // more than 10 s of ticks
                Tick();
        }
        else
        {
            server.StopServer();
        }
        for (ManagerHost& h : hosts)
            if (&h != &hosts[2])
            {
                const std::string expected = vanish ? "lost Server has crashed\n" : "lost Disconnected by remote server\n";
                EXPECT_TRUE(Eventually([&] { return h.Has(expected); })) << (vanish ? "vanished" : "stopped");
            }
        EXPECT_TRUE(log.Contains(vanish ? "nothing taken from the server" : "the server left")) << log.Text();
    }
}

// Regression: a flood of hellos used to stall the server (every datagram
// read in one frame, every repeated hello rebuilding a 5 MB record). From
// one port or from many, the flood leaves a playing client its ticks:
// counted against the simulated time, at least 80 % of them arrive.
TEST_F(Replication, RegressionHelloFloodLeavesAGoodClientItsTicks)
{
    for (const int ports : {1, 64})
    {
        Replication::TearDown();
        port = 0;
        StartServer(8);
        ASSERT_TRUE(Connect(0, port));
        ASSERT_GT(TicksToConverge({0}, 10), 0);

        std::atomic<bool> stop{false};
        std::atomic<int> sent{0};
        std::thread flood(
            [&]
            {
                std::vector<std::unique_ptr<RawSocket>> sockets;
                for (int i = 0; i < ports; ++i)
                    sockets.push_back(std::make_unique<RawSocket>());
                const sockaddr_in to = Loopback(port);
                for (uint32_t n = 0; !stop; ++n)
                {
                    char hello[kNetHelloBytes];
                    WriteHello(hello, n); // a new join each time
                    sockets[n % sockets.size()]->SendTo(to, std::string(hello, sizeof(hello)));
                    ++sent;
                    if (n % 64 == 63)
                        std::this_thread::sleep_for(std::chrono::microseconds(50));
                }
            });
        const int before = hosts[0].messages;
        // 5 s of simulated time in frames of 12.5 ms: a tick every 4 frames.
        int ticks = 0;
        for (int frame = 0; frame < 400; ++frame)
        {
            server.AdvanceClock(0.0125);
            if (server.IsTickDue())
            {
                server.ServerTick(0.0125f);
                ++ticks;
            }
            server.ReceiveFromClients();
            clients[0].AdvanceClock(0.0125);
            hosts[0].Think();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        stop = true;
        flood.join();
        EXPECT_EQ(ticks, 100);
        ASSERT_TRUE(Eventually([&] { return hosts[0].messages - before >= ticks * 8 / 10; }))
            << hosts[0].messages - before << " of " << ticks << " ticks, " << ports << " ports";
        EXPECT_GT(sent, 10 * ticks);
        EXPECT_LE(server.ClientCount(), 1 + std::min(ports, kNetHalfJoinedPerAddress));
        EXPECT_EQ(server.ClientAt(0).joinState, JoinState::Joined);
        EXPECT_GT(TicksToConverge({0}, 10), 0);
    }
}

// Regression: a late repeat of the state message used to be taken again
// and brought back the entity that the tick after it had removed. Each
// message has a sequence of its own now: the repeat is refused, and records
// are carried out once, in order.
TEST(NetReplicationRepeats, LateRepeatOfTheStateMessageDoesNotBringBackARemovedEntity)
{
    WinsockScope winsock;
    char cwd[512];
    ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
    SetGameRootA(cwd);
    RawSocket fake;
    ManagerHost host(CNetworkBase::RoleClient);
    CNetSession client(host, host);
    client.SetPorts(fake.port, 0);
    auto joined = std::async(std::launch::async, [&] { return client.Connect("127.0.0.1"); });
    sockaddr_in from{};
    ASSERT_NE(fake.Receive(&from), ""); // hello
    fake.SendTo(from, MapReply("maps/a.mapa", 5));
    ASSERT_TRUE(joined.get());
    client.StartReceiving();
    ASSERT_NE(fake.Receive(), ""); // ready

    // Section B alone between empty sections A and C.
    auto message = [](const std::string& records, uint32_t first)
    {
        std::string b = records.empty() ? "" : std::string(4, '\0') + records;
        if (!records.empty())
            PutU32(b.data(), first);
        std::vector<char> m(16 + b.size());
        PutU32(m.data(), static_cast<uint32_t>(m.size()));
        PutU32(m.data() + 4, 4);
        PutU32(m.data() + 8, static_cast<uint32_t>(4 + b.size()));
        std::memcpy(m.data() + 12, b.data(), b.size());
        PutU32(m.data() + 12 + b.size(), 4);
        return m;
    };
    const std::string id("\x07\x00\x00\x00", 4);
    const std::vector<char> state = message("a" + id + std::string("test_entity\nend\n", 17), 0);
    const std::vector<char> tick = message("r" + id, 1);
    const std::vector<char> next = message("", 0);
    const std::vector<std::pair<uint32_t, const std::vector<char>*>> sent = {
        {5, &state}, {6, &tick}, {5, &state}, {6, &tick}, {7, &next}};
    for (const auto& [sequence, m] : sent)
        fake.SendMessageTo(from, Header(sequence), *m);
    ASSERT_TRUE(Eventually([&] { return host.messages == 3; })); // state, tick, next
    host.Think();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(host.messages, 3);
    {
        std::lock_guard<std::recursive_mutex> guard(host.lock);
        EXPECT_EQ(host.manager->getEntityById(7), nullptr);
        EXPECT_EQ(host.manager->getReceivedCommandCount(), 2u);
    }
    client.Disconnect();
}
