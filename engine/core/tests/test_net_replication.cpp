// Sessions carrying the entity manager's own messages: a server and two
// clients on loopback, each with a real entity manager.
#include "net_session.h"

#include "net_manager_host.h"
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

// A value that one client sends reaches the other client through the
// server's next tick, and never comes back to the client that sent it.
TEST(NetReplication, ClientValueReachesTheOtherClientAndNotItsSender)
{
    WinsockScope winsock;
    char cwd[512];
    ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
    SetGameRootA(cwd);

    ManagerHost serverHost(CNetworkBase::RoleServer), hostA(CNetworkBase::RoleClient),
        hostB(CNetworkBase::RoleClient);
    CTestEntity* onServer = Create(*serverHost.manager, "test_entity\nend\n");
    auto* onA = static_cast<CTestEntity*>(hostA.manager->CreateEntity("test_entity\nend\n", 0));
    auto* onB = static_cast<CTestEntity*>(hostB.manager->CreateEntity("test_entity\nend\n", 0));
    ASSERT_TRUE(onServer && onA && onB);

    CNetSession server(serverHost, serverHost), a(hostA, hostA), b(hostB, hostB);
    uint16_t port = 0;
    for (int i = 0; i < 50 && port == 0; ++i)
    {
        port = PickPort(i);
        server.SetPorts(port, 0);
        server.BeginServer("maps/test.mapa", 4, 0.05);
        if (!server.OpenServerSocket())
            port = 0;
    }
    ASSERT_NE(port, 0);
    a.SetPorts(port, 0);
    b.SetPorts(port, 0);
    {
        JoinWindow window(server);
        ASSERT_TRUE(a.Connect("127.0.0.1"));
        ASSERT_TRUE(b.Connect("127.0.0.1"));
    }
    auto pump = [&](auto done)
    {
        return Eventually(
            [&]
            {
                server.ReceiveFromClients();
                return done();
            });
    };
    ASSERT_TRUE(
        pump([&] { return server.ClientCount() == 2 && server.ClientAt(1).joinState == JoinState::Joined; }));
    a.StartReceiving();
    b.StartReceiving();
    ASSERT_TRUE(Eventually([&] { return hostA.messages >= 1 && hostB.messages >= 1; })); // the state dumps

    {
        std::lock_guard<std::recursive_mutex> guard(hostA.lock);
        onA->m_vB[0] = 1.5f;
        onA->m_vB[2] = -2.0f;
        onA->m_pNetB->Mod(0xFFFFFFFFu);
    }
    // Tick: both clients answer, a's answer carries the value.
    server.ServerTick(0.01f);
    ASSERT_TRUE(pump([&] { return onServer->m_vB[0] == 1.5f; }));
    EXPECT_EQ(onServer->m_pNetB->getChanged(), 1);
    {
        std::lock_guard<std::recursive_mutex> guard(hostA.lock);
        onA->m_vB[0] = 7.0f; // an echo of the old value would overwrite this
    }

    // Next tick: the server forwards it to b only.
    const int before = hostA.messages;
    server.ServerTick(0.01f);
    ASSERT_TRUE(Eventually(
        [&]
        {
            std::lock_guard<std::recursive_mutex> guard(hostB.lock);
            return onB->m_vB[0] == 1.5f;
        }));
    ASSERT_TRUE(Eventually([&] { return hostA.messages > before; }));
    {
        std::lock_guard<std::recursive_mutex> guard(hostB.lock);
        EXPECT_FLOAT_EQ(onB->m_vB[2], -2.0f);
        EXPECT_EQ(onB->m_pNetB->getChanged(), 0);
    }
    {
        std::lock_guard<std::recursive_mutex> guard(hostA.lock);
        EXPECT_FLOAT_EQ(onA->m_vB[0], 7.0f);
        EXPECT_EQ(onA->m_pNetB->getChanged(), -1);
    }

    a.Disconnect();
    b.Disconnect();
    ASSERT_TRUE(pump([&] { return server.ClientCount() == 0; }));
    server.StopServer();
}

namespace
{
// Between clients and a server on loopback: one front socket that the
// clients send to, one back socket per client towards the server. While
// faulty, the server's framed datagrams are dropped, repeated and reordered
// by a fixed pseudo-random plan. A datagram that carries entity commands is
// never lost (the protocol does not resend them): it is passed, repeated at
// once, or repeated after the next datagram, where the sequence rule must
// drop the late copy. Datagrams without commands are also dropped or held
// back behind the next one.
class Relay
{
  public:
    explicit Relay(uint16_t serverPort) : m_Server(Loopback(serverPort))
    {
        m_Front = OpenBound(&m_Port);
        m_Thread = std::thread([this] { Run(); });
    }
    ~Relay()
    {
        m_Stop = true;
        m_Thread.join();
        closesocket(m_Front);
        for (Peer& p : m_Peers)
            closesocket(p.back);
    }
    uint16_t Port() const { return m_Port; }
    void SetFaulty(bool faulty) { m_Faulty = faulty; }

    std::atomic<int> dropped{0}, repeated{0}, heldBack{0}, lateCopies{0};

  private:
    struct Peer
    {
        sockaddr_in client;
        SOCKET back;
        std::vector<char> held; // sent after the next datagram to the client
    };

    void Run()
    {
        std::vector<char> buffer(kNetDatagramBytes);
        while (!m_Stop)
        {
            bool idle = true;
            sockaddr_in from{};
            int fromLength = sizeof(from);
            int n = recvfrom(m_Front, buffer.data(), kNetDatagramBytes, 0, reinterpret_cast<sockaddr*>(&from),
                             &fromLength);
            if (n >= 0)
            {
                idle = false;
                Peer& peer = PeerOf(from);
                sendto(peer.back, buffer.data(), n, 0, reinterpret_cast<const sockaddr*>(&m_Server),
                       sizeof(m_Server));
            }
            for (Peer& peer : m_Peers)
            {
                n = recvfrom(peer.back, buffer.data(), kNetDatagramBytes, 0, nullptr, nullptr);
                if (n < 0)
                    continue;
                idle = false;
                ToClient(peer, std::vector<char>(buffer.begin(), buffer.begin() + n));
            }
            if (idle)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }

    Peer& PeerOf(const sockaddr_in& client)
    {
        for (Peer& p : m_Peers)
            if (p.client.sin_port == client.sin_port)
                return p;
        uint16_t port = 0;
        m_Peers.push_back(Peer{client, OpenBound(&port), {}});
        return m_Peers.back();
    }

    void Send(const Peer& peer, const std::vector<char>& d)
    {
        sendto(m_Front, d.data(), static_cast<int>(d.size()), 0, reinterpret_cast<const sockaddr*>(&peer.client),
               sizeof(peer.client));
    }

    // Whether a framed datagram may carry entity commands: anything but a
    // first fragment whose section B is readable and empty.
    static bool MayCarryCommands(const std::vector<char>& d)
    {
        const int n = static_cast<int>(d.size());
        if (n < kNetFrameHeaderBytes + 12 || d[4] != 0)
            return true;
        const uint32_t lengthA = GetU32(d.data() + kNetFrameHeaderBytes + 4);
        if (lengthA > static_cast<uint32_t>(n))
            return true;
        const int at = kNetFrameHeaderBytes + 4 + static_cast<int>(lengthA);
        return at + 4 > n || GetU32(d.data() + at) != 4;
    }

    void ToClient(Peer& peer, const std::vector<char>& d)
    {
        if (!m_Faulty || d.size() < static_cast<size_t>(kNetFrameHeaderBytes + kNetMinMessageBytes))
        {
            Send(peer, d);
            Flush(peer);
            return;
        }
        m_Random = m_Random * 1103515245u + 12345u;
        const unsigned roll = (m_Random >> 16) % 100;
        const bool commands = MayCarryCommands(d);
        if (!commands && roll < 15)
        {
            ++dropped;
            return; // lost; a held datagram waits for the next one
        }
        if (!commands && roll < 30 && peer.held.empty())
        {
            ++heldBack;
            peer.held = d;
            return;
        }
        Send(peer, d);
        Flush(peer);
        if (roll >= 30 && roll < 50)
        {
            ++repeated;
            Send(peer, d);
        }
        else if (roll >= 50 && roll < 65)
        {
            ++lateCopies;
            peer.held = d; // behind the next datagram, whose sequence is newer
        }
    }

    void Flush(Peer& peer)
    {
        if (peer.held.empty())
            return;
        Send(peer, peer.held);
        peer.held.clear();
    }

    sockaddr_in m_Server;
    SOCKET m_Front = INVALID_SOCKET;
    uint16_t m_Port = 0;
    std::vector<Peer> m_Peers;
    std::atomic<bool> m_Faulty{false};
    std::atomic<bool> m_Stop{false};
    uint32_t m_Random = 20261218u;
    std::thread m_Thread;
};

// A server with real entity managers on both ends and up to three clients.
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

    void SetUp() override
    {
        char cwd[512];
        ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
        SetGameRootA(cwd);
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

    // Joins client k through targetPort and starts its receive thread.
    void Join(int k, uint16_t targetPort)
    {
        clients[k].SetPorts(targetPort, 0);
        const int before = server.ClientCount();
        {
            JoinWindow window(server);
            ASSERT_TRUE(clients[k].Connect("127.0.0.1"));
        }
        ASSERT_TRUE(Pump([&] { return server.ClientCount() == before + 1 && Joined(before); }));
        clients[k].StartReceiving();
    }
    bool Joined(int index) { return server.ClientAt(index).joinState == JoinState::Joined; }

    // The server's receive step and the clients' frames until done() holds.
    template <typename F> bool Pump(F done, int clientCount = 0)
    {
        return Eventually(
            [&]
            {
                server.ReceiveFromClients();
                for (int k = 0; k < clientCount; ++k)
                    hosts[k].Think();
                return done();
            });
    }

    // One server tick in which every listed server entity's 'c' value is the
    // tick number.
    void Tick(const std::vector<CTestEntity*>& entities)
    {
        ++tick;
        for (CTestEntity* e : entities)
        {
            e->m_nA = static_cast<uint32_t>(tick);
            e->m_pNetA->Mod(0xFFFFFFFFu);
        }
        server.AdvanceClock(0.05);
        server.ServerTick(0.01f);
    }

    // Whether client k holds exactly the server's entities, with the
    // server's values when values is set.
    bool Mirrors(int k, bool values = true)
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
            if (!original || (values && original->m_nA != e->m_nA))
                return false;
        }
        int expected = 0;
        for (int slot = 0; slot < theirs.getHighWater(); ++slot)
            expected += theirs.getEntityAt(slot) != nullptr;
        return count == expected;
    }
};
} // namespace

// Both clients get the entities that exist when they join (state dump) and
// those made later (commands), each tick's values, and the removals.
TEST_F(Replication, TwoClientsFollowCreationEveryTickAndRemoval)
{
    StartServer(4);
    CTestEntity* before = Create(*serverHost.manager, "test_entity\nend\n");
    ASSERT_NE(before, nullptr);
    Join(0, port);
    Join(1, port);
    ASSERT_TRUE(Pump([&] { return Mirrors(0) && Mirrors(1); }, 2));

    // A new entity's values of the tick that creates it arrive before the
    // entity does (section A is applied on receipt, commands in the next
    // Think), so they are seen from the following tick on.
    CTestEntity* later = Create(*serverHost.manager, "test_entity\nend\n");
    ASSERT_NE(later, nullptr);
    Tick({before, later});
    ASSERT_TRUE(Pump([&] { return Mirrors(0, false) && Mirrors(1, false); }, 2));
    for (int i = 0; i < 5; ++i)
    {
        Tick({before, later});
        ASSERT_TRUE(Pump([&] { return Mirrors(0) && Mirrors(1); }, 2)) << "tick " << tick;
    }
    const unsigned gone = before->m_nId;
    serverHost.manager->RemoveEntity(gone);
    Tick({later});
    ASSERT_TRUE(Pump([&] { return Mirrors(0) && Mirrors(1); }, 2));
    for (ManagerHost& h : hosts)
    {
        std::lock_guard<std::recursive_mutex> guard(h.lock);
        EXPECT_EQ(h.manager->getEntityById(gone), nullptr);
    }
}

// A client that leaves and one that falls silent both reach the game
// module's "OnClientDisconnected"; a full server refuses a third with its
// reason, and the refused client keeps nothing open.
TEST_F(Replication, LeaveSilenceAndFullServer)
{
    StartServer(2);
    Join(0, port);
    Join(1, port);
    const int first = static_cast<int>(server.ClientAt(0).id);
    const int second = static_cast<int>(server.ClientAt(1).id);

    clients[2].SetPorts(port, 0);
    {
        JoinWindow window(server);
        EXPECT_FALSE(clients[2].Connect("127.0.0.1"));
    }
    EXPECT_TRUE(hosts[2].Has("message Connection refuse: reason: server is full."));
    EXPECT_EQ(server.ClientCount(), 2);

    clients[0].Disconnect();
    ASSERT_TRUE(Pump([&] { return server.ClientCount() == 1; }));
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

// Regression for repeated datagrams: the framing delivers a repeat again
// (the server's state dump and its next tick share a sequence number, so
// the sequence cannot tell repeats apart), and a repeated create command
// must not make a second entity: the client's manager takes no create for
// an id that is live. Through a relay that drops, repeats and reorders,
// values never go back to an older tick, no entity exists twice, and once
// the network is clean the clients hold exactly the server's state.
TEST_F(Replication, RepeatsReorderingAndLossNeverDuplicateEntitiesAndStateConverges)
{
    StartServer(4);
    Relay relay(port);
    std::vector<CTestEntity*> live;
    for (int i = 0; i < 3; ++i)
        live.push_back(Create(*serverHost.manager, "test_entity\nend\n"));
    Join(0, relay.Port());
    Join(1, relay.Port());
    ASSERT_TRUE(Pump([&] { return Mirrors(0) && Mirrors(1); }, 2));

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

    relay.SetFaulty(true);
    for (int round = 0; round < 60; ++round)
    {
        if (round % 6 == 0)
            live.push_back(Create(*serverHost.manager, "test_entity\nend\n"));
        if (round % 9 == 4)
        {
            serverHost.manager->RemoveEntity(live.front()->m_nId);
            live.erase(live.begin());
        }
        Tick(live);
        // A few frames per tick, as a 50 ms tick at 100 frames a second.
        for (int f = 0; f < 5; ++f)
        {
            server.ReceiveFromClients();
            hosts[0].Think();
            hosts[1].Think();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    EXPECT_GT(relay.dropped, 0);
    EXPECT_GT(relay.repeated, 0);
    EXPECT_GT(relay.heldBack + relay.lateCopies, 0);

    relay.SetFaulty(false);
    Tick(live);
    ASSERT_TRUE(Pump([&] { return Mirrors(0) && Mirrors(1); }, 2));
    EXPECT_EQ(regressions, 0);
    EXPECT_EQ(server.ClientCount(), 2);
    for (ManagerHost& h : hosts)
        h.afterReceive = nullptr;
}

// Regression: a late repeat of the state dump (same sequence as the tick
// after it) used to be taken again and brought back the entity that the
// tick had removed. Two different messages of one sequence are both taken;
// a byte-for-byte repeat of either is not.
TEST(NetReplicationRepeats, LateRepeatOfTheStateDumpDoesNotBringBackARemovedEntity)
{
    WinsockScope winsock;
    char cwd[512];
    ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
    SetGameRootA(cwd);
    uint16_t fakePort = 0;
    SOCKET fake = OpenBound(&fakePort);
    ManagerHost host(CNetworkBase::RoleClient);
    CNetSession client(host, host);
    client.SetPorts(fakePort, 0);
    auto joined = std::async(std::launch::async, [&] { return client.Connect("127.0.0.1"); });
    char buffer[kNetDatagramBytes];
    sockaddr_in from{};
    ASSERT_EQ(ReceiveWithin(fake, buffer, sizeof(buffer), &from), 4); // hello
    sendto(fake, "maps/a.mapa", 12, 0, reinterpret_cast<sockaddr*>(&from), sizeof(from));
    ASSERT_TRUE(joined.get());
    client.StartReceiving();
    ASSERT_EQ(ReceiveWithin(fake, buffer, sizeof(buffer)), 4); // ready

    // Section B alone between empty sections A and C.
    auto message = [](const std::string& commands)
    {
        std::vector<char> m(16 + commands.size());
        PutU32(m.data(), static_cast<uint32_t>(m.size()));
        PutU32(m.data() + 4, 4);
        PutU32(m.data() + 8, static_cast<uint32_t>(4 + commands.size()));
        std::memcpy(m.data() + 12, commands.data(), commands.size());
        PutU32(m.data() + 12 + commands.size(), 4);
        return m;
    };
    const std::string id("\x07\x00\x00\x00", 4);
    const std::vector<char> dump = message("a" + id + std::string("test_entity\nend\n", 17));
    const std::vector<char> tick = message("r" + id);
    const std::vector<char> next = message("");
    const std::vector<std::pair<uint32_t, const std::vector<char>*>> sent = {
        {5, &dump}, {5, &tick}, {5, &dump}, {5, &tick}, {6, &next}};
    for (const auto& [sequence, m] : sent)
    {
        SendFramed(fake, from, sequence, m->data(), static_cast<int>(m->size()));
        ASSERT_GE(ReceiveWithin(fake, buffer, sizeof(buffer)), 0); // each datagram is answered
    }
    ASSERT_TRUE(Eventually([&] { return host.messages == 3; })); // dump, tick, next
    host.Think();
    {
        std::lock_guard<std::recursive_mutex> guard(host.lock);
        EXPECT_EQ(host.manager->getEntityById(7), nullptr);
        EXPECT_EQ(host.manager->getHighWater() > 0 ? host.manager->getEntityAt(0) : nullptr, nullptr);
    }
    client.Disconnect();
    closesocket(fake);
}
