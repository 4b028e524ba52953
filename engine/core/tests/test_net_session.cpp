#include "net_session.h"

#include "net_test_support.h"

#include "gamepath.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

using namespace nettest;

namespace
{
// The engine's side of a session as these tests see it: it sends a fixed
// section A, writes a small state dump and records every call.
class TestHost : public INetSessionHost, public INetReplication
{
  public:
    explicit TestHost(std::string variables = "") : m_Variables(std::move(variables)) {}

    char* BuildSyncPacket(unsigned client) override
    {
        Record("build " + std::to_string(client));
        char* packet = new char[kNetDatagramBytes]();
        const uint32_t lengthA = 4 + static_cast<uint32_t>(m_Variables.size());
        PutU32(packet, lengthA);
        std::memcpy(packet + 4, m_Variables.data(), m_Variables.size());
        PutU32(packet + lengthA, 4);
        return packet;
    }
    void FreeData(char* packet) override { delete[] packet; }
    void ResetData() override { Record("reset"); }
    int WriteState(char* buffer, int capacity) override
    {
        const char state[] = {17, 0, 0, 0, 4, 0, 0, 0, 9, 0, 0, 0, 'r', 42, 0, 0, 0};
        if (capacity < static_cast<int>(sizeof(state)))
            return 0;
        std::memcpy(buffer, state, sizeof(state));
        return sizeof(state);
    }
    bool ReceiveData(const char* message, int length, int sender) override
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        m_Calls.push_back("receive " + std::to_string(sender));
        m_Received.push_back({sender, std::vector<char>(message, message + length)});
        return true;
    }
    void OnClientConnected(int id) override { Record("connected " + std::to_string(id)); }
    void OnClientDisconnected(int id) override { Record("disconnected " + std::to_string(id)); }
    void WakeAllActors() override { Record("wake"); }
    void ReportProgress(float, const char* text) override
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        m_Progress = text;
    }
    void ShowMessage(const char* text, const char* caption) override
    {
        Record(std::string("box ") + caption + "|" + text);
    }
    bool BeginClientGame(const char* mapPath) override
    {
        Record(std::string("map ") + mapPath);
        return true;
    }
    void OnServerLost(const char* text) override { Record(std::string("lost ") + text); }
    void EnterNetworkLock() override { m_NetworkLock.lock(); }
    std::mutex& NetworkLock() { return m_NetworkLock; }
    void LeaveNetworkLock() override { m_NetworkLock.unlock(); }

    std::vector<std::string> Calls()
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        return m_Calls;
    }
    bool Has(const std::string& call)
    {
        const auto calls = Calls();
        return std::find(calls.begin(), calls.end(), call) != calls.end();
    }
    int Count(const std::string& prefix)
    {
        int n = 0;
        for (const auto& c : Calls())
            n += c.rfind(prefix, 0) == 0;
        return n;
    }
    std::vector<std::pair<int, std::vector<char>>> Received()
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        return m_Received;
    }
    std::string Progress()
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        return m_Progress;
    }
    void Clear()
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        m_Calls.clear();
        m_Received.clear();
    }

  private:
    void Record(std::string call)
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        m_Calls.push_back(std::move(call));
    }

    std::string m_Variables;
    std::mutex m_Lock;
    std::mutex m_NetworkLock;
    std::vector<std::string> m_Calls;
    std::vector<std::pair<int, std::vector<char>>> m_Received;
    std::string m_Progress;
};

// Polls until done() holds, for about two seconds at most.
template <typename F> bool Eventually(F done)
{
    for (int i = 0; i < 2000; ++i)
    {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
}

// A message with section A holding text, empty B and C.
std::vector<char> Message(const std::string& variables)
{
    const uint32_t total = 16 + static_cast<uint32_t>(variables.size());
    std::vector<char> m(total);
    PutU32(m.data(), total);
    PutU32(m.data() + 4, 4 + static_cast<uint32_t>(variables.size()));
    std::memcpy(m.data() + 8, variables.data(), variables.size());
    PutU32(m.data() + total - 8, 4);
    PutU32(m.data() + total - 4, 4);
    return m;
}

// A peer driven by hand: raw handshake datagrams and framed messages.
struct RawPeer
{
    SOCKET socket = INVALID_SOCKET;
    uint16_t port = 0;
    sockaddr_in to{};
    RawPeer(uint16_t targetPort) : to(Loopback(targetPort)) { socket = OpenBound(&port); }
    ~RawPeer() { closesocket(socket); }
    void Send(const void* data, int length)
    {
        sendto(socket, static_cast<const char*>(data), length, 0, reinterpret_cast<const sockaddr*>(&to),
               sizeof(to));
    }
    void SendMessage(uint32_t sequence, const std::vector<char>& m)
    {
        SendFramed(socket, to, sequence, m.data(), static_cast<int>(m.size()));
    }
    std::string ReceiveText()
    {
        char buffer[kNetDatagramBytes];
        const int n = ReceiveWithin(socket, buffer, sizeof(buffer));
        return n < 0 ? std::string("<none>") : std::string(buffer, static_cast<size_t>(n));
    }
};

class Sessions : public ::testing::Test
{
  protected:
    WinsockScope winsock;
    TestHost serverHost{"server-values"};
    CNetSession server{serverHost, serverHost};
    uint16_t serverPort = 0;

    void SetUp() override
    {
        char cwd[512];
        ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
        SetGameRootA(cwd);
    }

    void StartServer(int maxClients)
    {
        for (int i = 0; i < 50; ++i)
        {
            serverPort = PickPort(i);
            server.SetPorts(serverPort, 0);
            server.BeginServer("maps/test.mapa", maxClients, 0.05);
            if (server.OpenServerSocket())
                return;
        }
        FAIL() << "no server port";
    }

    // Runs the server's receive step until done() holds (bounded).
    template <typename F> bool PumpUntil(F done)
    {
        return Eventually(
            [&]
            {
                server.ReceiveFromClients();
                return done();
            });
    }

    // Hello, map reply, ready and state dump by hand.
    void Join(RawPeer& peer)
    {
        const int before = server.ClientCount();
        peer.Send("\x01\x01\x01\x01", 4);
        ASSERT_TRUE(PumpUntil([&] { return server.ClientCount() == before + 1; }));
        ASSERT_EQ(peer.ReceiveText(), std::string("maps/test.mapa\0", 15));
        peer.Send("asd", 4);
        ASSERT_TRUE(PumpUntil([&] { return server.ClientAt(before).joinState == JoinState::Joined; }));
        ASSERT_NE(peer.ReceiveText(), "<none>"); // the state dump
    }

    // The server's answer to a datagram that peer sent (bounded).
    std::string Answer(RawPeer& peer)
    {
        char buffer[kNetDatagramBytes];
        for (int i = 0; i < 1000; ++i)
        {
            server.ReceiveFromClients();
            const int n = recvfrom(peer.socket, buffer, sizeof(buffer), 0, nullptr, nullptr);
            if (n >= 0)
                return std::string(buffer, static_cast<size_t>(n));
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return "<none>";
    }

    void Frame(double dt)
    {
        server.AdvanceClock(dt);
        server.ReceiveFromClients();
    }
};

// The server's frame on its own thread, as the host's loop would run it,
// while the test thread plays the client.
class ServerLoop
{
  public:
    explicit ServerLoop(CNetSession& s) : m_Thread([this, &s] { Run(s); }) {}
    ~ServerLoop()
    {
        m_Stop = true;
        m_Thread.join();
    }

  private:
    void Run(CNetSession& s)
    {
        for (int i = 0; i < 20000 && !m_Stop; ++i)
        {
            s.ReceiveFromClients();
            if (s.IsTickDue())
                s.ServerTick(0.002f);
            s.AdvanceClock(0.002);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    std::atomic<bool> m_Stop{false};
    std::thread m_Thread;
};
} // namespace

TEST_F(Sessions, ClientJoinsGetsStateAndTicksAnswersAndLeaves)
{
    StartServer(4);
    TestHost clientHost{"client-values"};
    CNetSession client{clientHost, clientHost};
    client.SetPorts(serverPort, 0);
    {
        ServerLoop loop(server);
        ASSERT_TRUE(client.Connect("127.0.0.1"));
        EXPECT_TRUE(clientHost.Has("map maps/test.mapa"));
        client.StartReceiving();
        ASSERT_TRUE(Eventually([&] { return clientHost.Received().size() >= 3; }));
        ASSERT_TRUE(Eventually([&] { return serverHost.Count("receive 1") >= 2; }));
        client.Disconnect();
        ASSERT_TRUE(Eventually([&] { return serverHost.Has("disconnected 1"); }));
    }
    EXPECT_TRUE(serverHost.Has("wake"));
    EXPECT_TRUE(serverHost.Has("connected 1"));
    EXPECT_EQ(server.ClientCount(), 0);

    // First the state dump with its section C, then tick messages.
    const auto got = clientHost.Received();
    const char state[] = {21, 0, 0, 0, 4, 0, 0, 0, 9, 0, 0, 0, 'r', 42, 0, 0, 0, 4, 0, 0, 0};
    EXPECT_EQ(got[0].first, 0);
    EXPECT_EQ(got[0].second, std::vector<char>(state, state + sizeof(state)));
    EXPECT_EQ(got[1].second, Message("server-values"));
    // Replies, then the leave message.
    const auto replies = serverHost.Received();
    char leave[kNetLeaveMessageBytes];
    WriteLeaveMessage(leave);
    EXPECT_EQ(replies.back().second, std::vector<char>(leave, leave + sizeof(leave)));
    for (size_t i = 0; i + 1 < replies.size(); ++i)
    {
        EXPECT_EQ(replies[i].first, 1);
        EXPECT_EQ(replies[i].second, Message("client-values"));
    }
}

TEST_F(Sessions, FullServerRefusesAndTheClientShowsTheReason)
{
    StartServer(1);
    RawPeer first(serverPort);
    first.Send("\x01\x01\x01\x01", 4);
    ASSERT_TRUE(PumpUntil([&] { return server.ClientCount() == 1; }));

    TestHost clientHost;
    CNetSession client{clientHost, clientHost};
    client.SetPorts(serverPort, 0);
    {
        ServerLoop loop(server);
        EXPECT_FALSE(client.Connect("127.0.0.1"));
    }
    EXPECT_TRUE(clientHost.Has("box Connection refuse|reason: server is full."));
    EXPECT_EQ(clientHost.Count("map "), 0);
    EXPECT_EQ(server.ClientCount(), 1);
}

TEST_F(Sessions, ServerThatNeverAnswersFailsAfterAboutOneSecond)
{
    uint16_t silentPort;
    SOCKET silent = OpenBound(&silentPort);
    TestHost clientHost;
    CNetSession client{clientHost, clientHost};
    client.SetPorts(silentPort, 0);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(client.Connect("127.0.0.1"));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GT(seconds, 1.0);
    EXPECT_LT(seconds, 3.0);
    EXPECT_EQ(clientHost.Count("map "), 0);
    closesocket(silent);
}

TEST_F(Sessions, MapRepliesAreBoundedTerminatedAndConfinedToMaps)
{
    struct Case
    {
        std::string reply;
        bool joins;
        std::string shown; // expected box text, or the map given to the game
    };
    const std::string longMap(300, 'm');
    const std::string longRefusal = "refuse" + std::string(400, 'x');
    const Case cases[] = {
        {std::string("maps/town.mapa\0", 15), true, "map maps/town.mapa"},
        {std::string("maps/town.mapa and more\0", 24), true, "map maps/town.mapa"},
        {"maps/sub/x.mapa", true, "map maps/sub/x.mapa"}, // no terminating zero sent
        {std::string("/maps/x.mapa\0", 13), false, ""},
        {std::string("maps/../engine/config.txt\0", 26), false, ""},
        {std::string("maps/../../../etc/passwd\0", 25), false, ""},
        {std::string("mapsx/y.mapa\0", 13), false, ""},
        {std::string("maps/\0", 6), false, ""},
        {longMap, false, ""},
        {std::string("ma\0", 3), false, ""},
        {longRefusal, false, "box Connection refuse|" + std::string(kNetHandshakeBytes - 1 - 6, 'x')},
    };
    for (const Case& c : cases)
    {
        uint16_t fakePort;
        SOCKET fake = OpenBound(&fakePort);
        TestHost clientHost;
        CNetSession client{clientHost, clientHost};
        client.SetPorts(fakePort, 0);
        auto joined = std::async(std::launch::async, [&] { return client.Connect("127.0.0.1"); });
        char hello[16];
        sockaddr_in from{};
        ASSERT_EQ(ReceiveWithin(fake, hello, sizeof(hello), &from), 4);
        sendto(fake, c.reply.data(), static_cast<int>(c.reply.size()), 0, reinterpret_cast<sockaddr*>(&from),
               sizeof(from));
        EXPECT_EQ(joined.get(), c.joins) << c.reply.substr(0, 40);
        if (!c.shown.empty())
        {
            EXPECT_TRUE(clientHost.Has(c.shown)) << c.reply.substr(0, 40);
        }
        if (!c.joins)
        {
            EXPECT_EQ(clientHost.Count("map "), 0) << c.reply.substr(0, 40);
        }
        client.Disconnect();
        closesocket(fake);
    }
}

TEST_F(Sessions, JoinedClientsSilentForTenSecondsAreRemovedOnePerFrame)
{
    StartServer(4);
    RawPeer a(serverPort), b(serverPort);
    Join(a);
    Join(b);
    Frame(9.9);
    EXPECT_EQ(server.ClientCount(), 2);
    Frame(0.2);
    ASSERT_EQ(server.ClientCount(), 1);
    EXPECT_EQ(server.ClientAt(0).id, 2u);
    EXPECT_TRUE(serverHost.Has("disconnected 1"));
    Frame(0.0);
    EXPECT_EQ(server.ClientCount(), 0);
    EXPECT_TRUE(serverHost.Has("disconnected 2"));
}

TEST_F(Sessions, DroppedOldDatagramStillKeepsTheClientFromTheSilenceRule)
{
    StartServer(4);
    RawPeer a(serverPort);
    Join(a);
    a.SendMessage(50, Message("new"));
    ASSERT_TRUE(PumpUntil([&] { return serverHost.Count("receive 1") == 1; }));
    Frame(8.0);
    a.SendMessage(49, Message("old")); // dropped by the sequence rule
    ASSERT_TRUE(PumpUntil([&] { return server.ClientAt(0).assembly.lastReceiveTime == 8.0; }));
    Frame(8.0);
    EXPECT_EQ(server.ClientCount(), 1);
    EXPECT_EQ(serverHost.Count("receive 1"), 1);
}

// Regression: a record whose join never completed used to be exempt from
// every time limit, so a few hellos filled the server for good.
TEST_F(Sessions, HalfJoinedRecordsExpireSoHellosCannotFillTheServer)
{
    StartServer(2);
    RawPeer a(serverPort), b(serverPort), late(serverPort);
    a.Send("\x01\x01\x01\x01", 4);
    b.Send("\x01\x01\x01\x01", 4);
    ASSERT_TRUE(PumpUntil([&] { return server.ClientCount() == 2; }));
    late.Send("\x01\x01\x01\x01", 4);
    EXPECT_EQ(Answer(late), std::string("refusereason: server is full.\0", 30));

    Frame(30.0); // the silence limit of joined clients does not apply yet
    EXPECT_EQ(server.ClientCount(), 2);
    Frame(31.0);
    EXPECT_EQ(server.ClientCount(), 1);
    Frame(0.0);
    EXPECT_EQ(server.ClientCount(), 0);
    EXPECT_EQ(serverHost.Count("disconnected"), 0); // the game never saw them

    late.Send("\x01\x01\x01\x01", 4);
    EXPECT_EQ(Answer(late), std::string("maps/test.mapa\0", 15));
    ASSERT_EQ(server.ClientCount(), 1);
    EXPECT_EQ(server.ClientAt(0).id, 3u); // ids are never reused; a refusal takes none
}

// Regression: a leave message used to remove its sender from inside the
// reassembly, which then finished its work on whatever record had moved
// into that place: the next client's half-received message was corrupted.
TEST_F(Sessions, LeaveMidDatagramRemovesTheLeaverOnlyAfterItsDatagramAndNoOtherRecord)
{
    StartServer(4);
    RawPeer a(serverPort), b(serverPort);
    Join(a);
    Join(b);
    serverHost.Clear();

    // b's message needs two datagrams; a's leave arrives between them.
    const std::vector<char> big = Message(std::string(25000, 'b'));
    char datagram[kNetDatagramBytes];
    PutU32(datagram, 7);
    datagram[4] = 0;
    std::memcpy(datagram + 5, big.data(), kNetFragmentPayloadBytes);
    b.Send(datagram, kNetDatagramBytes);
    char leave[kNetLeaveMessageBytes];
    WriteLeaveMessage(leave);
    a.SendMessage(7, std::vector<char>(leave, leave + sizeof(leave)));
    const int rest = static_cast<int>(big.size()) - kNetFragmentPayloadBytes;
    datagram[4] = 1;
    std::memcpy(datagram + 5, big.data() + kNetFragmentPayloadBytes, static_cast<size_t>(rest));
    b.Send(datagram, rest + 5);

    ASSERT_TRUE(PumpUntil([&] { return serverHost.Count("receive 2") == 1; }));
    ASSERT_EQ(server.ClientCount(), 1);
    EXPECT_EQ(server.ClientAt(0).id, 2u);
    EXPECT_EQ(server.ClientAt(0).assembly.bytesReceived, 0u);
    EXPECT_EQ(server.ClientAt(0).assembly.lastSequence, 7u);
    const auto calls = serverHost.Calls();
    EXPECT_EQ(calls, (std::vector<std::string>{"receive 1", "disconnected 1", "receive 2"}));
    EXPECT_EQ(serverHost.Received().back().second, big);
}

TEST_F(Sessions, HelloFromAKnownPeerStartsItOverWithANewId)
{
    StartServer(1);
    RawPeer a(serverPort);
    Join(a);
    a.Send("\x01\x01\x01\x01", 4);
    EXPECT_EQ(Answer(a), std::string("maps/test.mapa\0", 15));
    ASSERT_EQ(server.ClientCount(), 1);
    EXPECT_EQ(server.ClientAt(0).id, 2u);
    EXPECT_EQ(server.ClientAt(0).joinState, JoinState::Waiting);
    EXPECT_TRUE(serverHost.Has("disconnected 1"));
}

TEST_F(Sessions, OversizedAndTruncatedDatagramsAreDroppedAndTheClientGoesOn)
{
    StartServer(4);
    RawPeer a(serverPort);
    Join(a);
    serverHost.Clear();
    const std::string oversized(30000, 'o');
    a.Send(oversized.data(), static_cast<int>(oversized.size()));
    a.Send("\x05\x00\x00", 3);
    const std::vector<char> m = Message("after");
    char cut[kNetFrameHeaderBytes + 10];
    PutU32(cut, 3);
    cut[4] = 0;
    std::memcpy(cut + 5, m.data(), 10); // announces more bytes than ever come
    a.Send(cut, sizeof(cut));
    a.SendMessage(4, m);
    ASSERT_TRUE(PumpUntil([&] { return serverHost.Count("receive 1") == 1; }));
    EXPECT_EQ(serverHost.Received()[0].second, m);
    EXPECT_EQ(server.ClientCount(), 1);
}

// Values that one client sends are taken in under its id, and the next tick
// builds every client's message before the send marks are cleared, so the
// entity manager can forward them to every other client.
TEST_F(Sessions, ValuesFromOneClientAreOfferedToEveryClientBeforeTheSendStateIsReset)
{
    StartServer(4);
    RawPeer a(serverPort), b(serverPort), c(serverPort);
    Join(a);
    Join(b);
    Join(c);
    serverHost.Clear();
    b.SendMessage(1, Message("from b"));
    ASSERT_TRUE(PumpUntil([&] { return serverHost.Count("receive 2") == 1; }));
    server.ServerTick(0.01f);
    EXPECT_EQ(serverHost.Calls(),
              (std::vector<std::string>{"receive 2", "build 1", "build 2", "build 3", "reset"}));
    for (RawPeer* p : {&a, &b, &c})
        EXPECT_EQ(p->ReceiveText().substr(5), std::string(Message("server-values").data(), 29));
}

TEST_F(Sessions, StatisticsTextKeepsItsFourLinesAndOnlyClientLinesThatFit)
{
    StartServer(12);
    NetResetByteCounters();
    server.AdvanceClock(0.05);
    server.ServerTick(0.01f);
    std::string text = serverHost.Progress();
    EXPECT_EQ(text.rfind("Sent: 0.0 kB/s\r\nReceived: 0.0 kB/s\r\nTickRate: 20.000000\r\n FPS: 100.0", 0), 0u)
        << text;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 4);

    std::vector<std::unique_ptr<RawPeer>> peers;
    for (int i = 0; i < 10; ++i)
    {
        peers.push_back(std::make_unique<RawPeer>(serverPort));
        peers.back()->Send("\x01\x01\x01\x01", 4);
    }
    ASSERT_TRUE(PumpUntil([&] { return server.ClientCount() == 10; }));
    server.AdvanceClock(0.05);
    server.ServerTick(0.01f);
    text = serverHost.Progress();
    EXPECT_LE(text.size(), 259u);
    const size_t lines = std::count(text.begin(), text.end(), '\n');
    EXPECT_GT(lines, 4u);
    EXPECT_LT(lines, 14u);
    EXPECT_NE(text.find("Client 127.0.0.1: ping: "), std::string::npos);
}

TEST_F(Sessions, ClientConnectionEndsWhenTheServerGoesAway)
{
    enum class Away
    {
        EmptyDatagram,
        LeaveMessage,
        PortClosed,
    };
    struct Case
    {
        Away away;
        const char* expected;
    };
    const Case cases[] = {
        {Away::EmptyDatagram, "lost Disconnected by remote server\n"},
        {Away::LeaveMessage, "lost Disconnected by remote server\n"},
        {Away::PortClosed, "lost Server has crashed\n"},
    };
    for (const Case& c : cases)
    {
        uint16_t fakePort;
        SOCKET fake = OpenBound(&fakePort);
        TestHost clientHost{"c"};
        CNetSession client{clientHost, clientHost};
        client.SetPorts(fakePort, 0);
        auto joined = std::async(std::launch::async, [&] { return client.Connect("127.0.0.1"); });
        char buffer[kNetDatagramBytes];
        sockaddr_in from{};
        ASSERT_EQ(ReceiveWithin(fake, buffer, sizeof(buffer), &from), 4);
        sendto(fake, "maps/a.mapa", 12, 0, reinterpret_cast<sockaddr*>(&from), sizeof(from));
        ASSERT_TRUE(joined.get());
        client.StartReceiving();
        ASSERT_EQ(ReceiveWithin(fake, buffer, sizeof(buffer)), 4); // ready
        const std::vector<char> tick = Message("tick");
        switch (c.away)
        {
        case Away::EmptyDatagram:
            sendto(fake, buffer, 0, 0, reinterpret_cast<sockaddr*>(&from), sizeof(from));
            break;
        case Away::LeaveMessage:
        {
            char leave[kNetLeaveMessageBytes];
            WriteLeaveMessage(leave);
            SendFramed(fake, from, 1, leave, sizeof(leave));
            break;
        }
        case Away::PortClosed:
            // The receive thread takes the tick and waits for the network
            // lock; its reply then goes to a port that is closed by then.
            clientHost.NetworkLock().lock();
            SendFramed(fake, from, 1, tick.data(), static_cast<int>(tick.size()));
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            closesocket(fake);
            fake = INVALID_SOCKET;
            clientHost.NetworkLock().unlock();
            break;
        }
        EXPECT_TRUE(Eventually([&] { return clientHost.Count("lost ") == 1; }));
        EXPECT_TRUE(clientHost.Has(c.expected));
        client.Disconnect();
        if (fake != INVALID_SOCKET)
            closesocket(fake);
    }
}
