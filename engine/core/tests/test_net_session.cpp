#include "net_session.h"

#include "net_test_support.h"

#include "entity_test_classes.h"
#include "gamepath.h"
#include "net_log_limit.h"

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
// section A, writes a small state message and records every call.
class TestHost : public INetSessionHost, public INetReplication
{
  public:
    explicit TestHost(std::string variables = "") : m_Variables(std::move(variables)) {}

    char* BuildSyncPacket(unsigned peer, uint32_t, int) override
    {
        Record("build " + std::to_string(peer));
        char* packet = new char[kNetDatagramBytes]();
        const uint32_t lengthA = 4 + static_cast<uint32_t>(m_Variables.size());
        PutU32(packet, lengthA);
        std::memcpy(packet + 4, m_Variables.data(), m_Variables.size());
        PutU32(packet + lengthA, 4);
        return packet;
    }
    void FreeData(char* packet) override { delete[] packet; }
    void ResetData() override { Record("reset"); }
    void Acknowledge(unsigned peer, uint32_t ack, uint32_t) override
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        m_Acks.emplace_back(peer, ack);
    }
    int WriteState(unsigned peer, uint32_t, char* buffer, int capacity) override
    {
        Record("state " + std::to_string(peer));
        const char state[] = {17, 0, 0, 0, 4, 0, 0, 0, 9, 0, 0, 0, 'r', 42, 0, 0, 0};
        if (capacity < static_cast<int>(sizeof(state)))
            return 0;
        std::memcpy(buffer, state, sizeof(state));
        return sizeof(state);
    }
    void ForgetPeer(unsigned peer) override { Record("forget " + std::to_string(peer)); }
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
    std::vector<std::pair<unsigned, uint32_t>> Acks()
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        return m_Acks;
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
        m_Acks.clear();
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
    std::vector<std::pair<unsigned, uint32_t>> m_Acks;
    std::string m_Progress;
};

// A client driven by hand: handshake datagrams and framed messages to the
// server, each message under its own sequence.
struct RawPeer : RawSocket
{
    sockaddr_in to{};
    uint32_t nonce;
    uint32_t sequence = 0;
    explicit RawPeer(uint16_t targetPort, uint32_t nonce = 1) : to(Loopback(targetPort)), nonce(nonce) {}
    void Send(const std::string& bytes) const { SendTo(to, bytes); }
    void Hello()
    {
        char hello[kNetHelloBytes];
        WriteHello(hello, nonce);
        Send(std::string(hello, sizeof(hello)));
    }
    void Ready()
    {
        char ready[kNetReadyBytes];
        WriteReady(ready, nonce);
        Send(std::string(ready, sizeof(ready)));
    }
    void SendMessage(const std::vector<char>& m, uint32_t ack = 0) { SendMessageTo(to, Header(++sequence, ack), m); }
    // The body of the next datagram from the server.
    std::string ReceiveBody() const { return Body(Receive()); }
};

std::string MapAnswer(const std::string& path)
{
    return path + '\0';
}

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
        NetLogFlush();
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

    // Hello, map reply, ready and state message by hand.
    void Join(RawPeer& peer)
    {
        const int before = server.ClientCount();
        peer.Hello();
        ASSERT_TRUE(PumpUntil([&] { return server.ClientCount() == before + 1; }));
        const std::string reply = peer.ReceiveBody();
        ASSERT_EQ(reply.substr(0, 15), MapAnswer("maps/test.mapa"));
        ASSERT_EQ(reply.size(), 19u);
        peer.Ready();
        ASSERT_TRUE(PumpUntil([&] { return server.ClientAt(before).joinState == JoinState::Joined; }));
        ASSERT_NE(peer.Receive(), ""); // the state message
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
                return Body(std::string(buffer, static_cast<size_t>(n)));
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

// A stand-in server for one client: it takes the hello and answers it.
struct FakeServer : RawSocket
{
    sockaddr_in client{};
    uint32_t nonce = 0;
    // Takes the hello (within a second); false when none came.
    bool TakeHello()
    {
        const std::string hello = Receive(&client);
        return ReadClientHandshake(hello.data(), static_cast<int>(hello.size()), &nonce) == ClientHandshake::Hello;
    }
    // Whether the next datagram from the client (within a second) is its ready.
    bool TakeReady()
    {
        const std::string ready = Receive();
        uint32_t n = 0;
        return ReadClientHandshake(ready.data(), static_cast<int>(ready.size()), &n) == ClientHandshake::Ready &&
               n == nonce;
    }
};

// A client of a FakeServer, joined: the fake server answered its hello with
// a map whose datagrams start at sequence 1.
struct FakeJoin
{
    FakeServer fake;
    TestHost host{"c"};
    CNetSession client{host, host};
    bool joined = false;
    FakeJoin()
    {
        client.SetPorts(fake.port, 0);
        auto connect = std::async(std::launch::async, [&] { return client.Connect("127.0.0.1"); });
        if (fake.TakeHello())
            fake.SendTo(fake.client, MapReply("maps/a.mapa", 1));
        joined = connect.get() && fake.TakeReady();
    }
    ~FakeJoin() { client.Disconnect(); }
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
    EXPECT_TRUE(serverHost.Has("state 1"));
    EXPECT_TRUE(serverHost.Has("forget 1"));
    EXPECT_EQ(server.ClientCount(), 0);

    // First the state message with its section C, then tick messages.
    const auto got = clientHost.Received();
    const char state[] = {21, 0, 0, 0, 4, 0, 0, 0, 9, 0, 0, 0, 'r', 42, 0, 0, 0, 4, 0, 0, 0};
    EXPECT_EQ(got[0].first, 0);
    EXPECT_EQ(got[0].second, std::vector<char>(state, state + sizeof(state)));
    EXPECT_EQ(got[1].second, Message("server-values"));
    // Replies, then one leave message (its copies are refused as repeats).
    const auto replies = serverHost.Received();
    char leave[kNetLeaveMessageBytes];
    WriteLeaveMessage(leave);
    EXPECT_EQ(replies.back().second, std::vector<char>(leave, leave + sizeof(leave)));
    for (size_t i = 0; i + 1 < replies.size(); ++i)
    {
        EXPECT_EQ(replies[i].first, 1);
        EXPECT_EQ(replies[i].second, Message("client-values"));
    }
    // Each side acknowledged the other's messages.
    EXPECT_FALSE(serverHost.Acks().empty());
    EXPECT_NE(clientHost.Acks().back().second, 0u);
}

TEST_F(Sessions, FullServerRefusesAndTheClientShowsTheReason)
{
    StartServer(1);
    RawPeer first(serverPort);
    first.Hello();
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

// Connect fails only once every hello went unanswered, the waits between
// them growing.
TEST_F(Sessions, ServerThatNeverAnswersFailsOnlyAfterItsHellosAreSpent)
{
    RawSocket silent;
    TestHost clientHost;
    CNetSession client{clientHost, clientHost};
    client.SetPorts(silent.port, 0);
    std::vector<double> arrivals;
    std::atomic<bool> done{false};
    const auto start = std::chrono::steady_clock::now();
    std::thread counter(
        [&]
        {
            while (!done)
            {
                char buffer[64];
                const int n = recvfrom(silent.socket, buffer, sizeof(buffer), 0, nullptr, nullptr);
                if (n >= 0 && ReadClientHandshake(buffer, n, nullptr) == ClientHandshake::Hello)
                    arrivals.push_back(
                        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
                else
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    EXPECT_FALSE(client.Connect("127.0.0.1"));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    done = true;
    counter.join();
    ASSERT_EQ(static_cast<int>(arrivals.size()), kNetHelloTries);
    // 0.1 s then 0.4 s; an arrival noticed late on a loaded machine makes
    // the gap after it look shorter.
    EXPECT_GE(arrivals[1] - arrivals[0], 0.07);
    EXPECT_GE(arrivals.back() - arrivals[arrivals.size() - 2], 0.3); // the longest wait
    EXPECT_GT(seconds, 6.5);
    EXPECT_EQ(clientHost.Count("map "), 0);
}

TEST_F(Sessions, MapRepliesAreBoundedTerminatedAndConfinedToMaps)
{
    struct Case
    {
        std::string reply; // the datagram, sealed
        bool joins;
        std::string shown; // expected box text, or the map given to the game
    };
    const std::string longMap(300, 'm');
    const Case cases[] = {
        {MapReply("maps/town.mapa", 1), true, "map maps/town.mapa"},
        {MapReply("maps/town.mapa and more", 1), true, "map maps/town.mapa"},
        {MapReply("/maps/x.mapa", 1), false, ""},
        {MapReply("maps/../engine/config.txt", 1), false, ""},
        {MapReply("maps/../../../etc/passwd", 1), false, ""},
        {MapReply("mapsx/y.mapa", 1), false, ""},
        {MapReply("maps/", 1), false, ""},
        {MapReply(longMap, 1), false, ""},
        {MapReply("ma", 1), false, ""},
        {Sealed("refuse" + std::string(400, 'x') + '\0'), false,
         "box Connection refuse|" + std::string(kNetHandshakeBytes - 1 - 6, 'x')},
    };
    for (const Case& c : cases)
    {
        FakeServer fake;
        TestHost clientHost;
        CNetSession client{clientHost, clientHost};
        client.SetPorts(fake.port, 0);
        auto joined = std::async(std::launch::async, [&] { return client.Connect("127.0.0.1"); });
        ASSERT_TRUE(fake.TakeHello());
        fake.SendTo(fake.client, c.reply);
        EXPECT_EQ(joined.get(), c.joins) << c.reply.substr(4, 40);
        if (!c.shown.empty())
        {
            EXPECT_TRUE(clientHost.Has(c.shown)) << c.reply.substr(4, 40);
        }
        if (!c.joins)
        {
            EXPECT_EQ(clientHost.Count("map "), 0) << c.reply.substr(4, 40);
        }
        client.Disconnect();
    }
}

// What is not a sealed reply from the server is passed over while the
// client waits: a damaged answer, one without its zero, one from another
// port. The hello goes again and the next good answer is taken.
TEST_F(Sessions, DamagedOrStrangeAnswersArePassedOverAndTheHelloGoesAgain)
{
    FakeServer fake;
    RawSocket stranger;
    TestHost clientHost;
    CNetSession client{clientHost, clientHost};
    client.SetPorts(fake.port, 0);
    auto joined = std::async(std::launch::async, [&] { return client.Connect("127.0.0.1"); });
    ASSERT_TRUE(fake.TakeHello());
    std::string damaged = MapReply("maps/evil.mapa", 1);
    damaged[6] ^= 0x20;
    fake.SendTo(fake.client, damaged);
    fake.SendTo(fake.client, Sealed("maps/nozero.mapa"));
    stranger.SendTo(fake.client, MapReply("maps/stranger.mapa", 1));
    ASSERT_TRUE(fake.TakeHello()); // sent again: nothing acceptable came
    fake.SendTo(fake.client, MapReply("maps/good.mapa", 1));
    EXPECT_TRUE(joined.get());
    EXPECT_EQ(clientHost.Count("map "), 1);
    EXPECT_TRUE(clientHost.Has("map maps/good.mapa"));
    client.Disconnect();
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

// Regression: refused datagrams (an old sequence, a damaged one) used to
// refresh the sender's receive time, which kept a cut-off client in the
// table for good.
TEST_F(Sessions, RegressionRefusedDatagramsDoNotKeepAClientFromTheSilenceRule)
{
    StartServer(4);
    RawPeer a(serverPort);
    Join(a);
    a.sequence = 49;
    a.SendMessage(Message("new")); // 50
    ASSERT_TRUE(PumpUntil([&] { return serverHost.Count("receive 1") == 1; }));
    Frame(8.0);
    a.sequence = 48;
    a.SendMessage(Message("old")); // 49: older than the last taken
    char d[kNetDatagramBytes];
    const int n = FrameDatagram(d, Header(51), "xxxxxxxxxxxxxxxx", 16);
    d[10] ^= 1; // damaged in transit
    a.Send(std::string(d, static_cast<size_t>(n)));
    for (int i = 0; i < 50; ++i)
        Frame(0.0);
    EXPECT_EQ(server.ClientAt(0).assembly.lastReceiveTime, 0.0);
    Frame(2.1);
    EXPECT_EQ(server.ClientCount(), 0);
    EXPECT_EQ(serverHost.Count("receive 1"), 1);
}

// Regression: a record whose join never completed used to be exempt from
// every time limit, so a few hellos filled the server for good.
TEST_F(Sessions, HalfJoinedRecordsExpireSoHellosCannotFillTheServer)
{
    StartServer(2);
    RawPeer a(serverPort), b(serverPort), late(serverPort);
    a.Hello();
    b.Hello();
    ASSERT_TRUE(PumpUntil([&] { return server.ClientCount() == 2; }));
    late.Hello();
    EXPECT_EQ(Answer(late), std::string("refusereason: server is full.\0", 30));

    Frame(30.0); // the silence limit of joined clients does not apply yet
    a.Hello();   // a repeat of the join's hello does not keep it alive
    Frame(0.0);
    EXPECT_EQ(server.ClientCount(), 2);
    Frame(31.0);
    EXPECT_EQ(server.ClientCount(), 1);
    Frame(0.0);
    EXPECT_EQ(server.ClientCount(), 0);
    EXPECT_EQ(serverHost.Count("disconnected"), 0); // the game never saw them

    late.Hello();
    EXPECT_EQ(Answer(late).substr(0, 15), MapAnswer("maps/test.mapa"));
    ASSERT_EQ(server.ClientCount(), 1);
    EXPECT_EQ(server.ClientAt(0).id, 3u); // ids are never reused; a refusal takes none
}

// Regression: a repeated hello used to rebuild the client's record (about
// 5 MB) each time. A hello of the same join is answered from the same
// record (at most 32 times); one with a new nonce starts the record over
// under a new id; readies of another join change nothing.
TEST_F(Sessions, RegressionRepeatedHelloReusesItsRecord)
{
    StartServer(2);
    RawPeer a(serverPort, 7);
    a.Hello();
    ASSERT_EQ(Answer(a).substr(0, 15), MapAnswer("maps/test.mapa"));
    const ClientRecord* record = &server.ClientAt(0);
    for (int i = 0; i < 40; ++i)
        a.Hello();
    int answers = 0;
    while (Answer(a) != "<none>")
        ++answers;
    EXPECT_EQ(answers, kNetMapAnswersPerJoin - 1);
    ASSERT_EQ(server.ClientCount(), 1);
    EXPECT_EQ(&server.ClientAt(0), record);
    EXPECT_EQ(server.ClientAt(0).id, 1u);

    a.nonce = 9; // a ready of another join
    a.Ready();
    Frame(0.0);
    EXPECT_EQ(server.ClientAt(0).joinState, JoinState::Waiting);

    a.nonce = 7;
    a.Ready();
    ASSERT_TRUE(PumpUntil([&] { return server.ClientAt(0).joinState == JoinState::Joined; }));
    a.Receive(); // the state message
    a.Hello(); // late: the join is done
    Frame(0.0);
    EXPECT_EQ(server.ClientAt(0).joinState, JoinState::Joined);
    EXPECT_EQ(serverHost.Count("state "), 1);

    a.nonce = 10; // the client started over
    a.Hello();
    EXPECT_EQ(Answer(a).substr(0, 15), MapAnswer("maps/test.mapa"));
    ASSERT_EQ(server.ClientCount(), 1);
    EXPECT_EQ(&server.ClientAt(0), record);
    EXPECT_EQ(server.ClientAt(0).id, 2u);
    EXPECT_EQ(server.ClientAt(0).joinState, JoinState::Waiting);
    EXPECT_TRUE(serverHost.Has("disconnected 1"));
    EXPECT_TRUE(serverHost.Has("forget 1"));
}

TEST_F(Sessions, OnlyFourJoinsFromOneAddressWaitAtOnce)
{
    StartServer(16);
    std::vector<std::unique_ptr<RawPeer>> peers;
    for (int i = 0; i < 6; ++i)
    {
        peers.push_back(std::make_unique<RawPeer>(serverPort, 100 + i));
        peers.back()->Hello();
    }
    for (int i = 0; i < 100; ++i)
        Frame(0.0);
    EXPECT_EQ(server.ClientCount(), kNetHalfJoinedPerAddress);
    // One of them joins: its address has room again.
    peers[0]->Receive();
    peers[0]->Ready();
    ASSERT_TRUE(PumpUntil([&] { return server.ClientAt(0).joinState == JoinState::Joined; }));
    peers[5]->Hello();
    EXPECT_EQ(Answer(*peers[5]).substr(0, 15), MapAnswer("maps/test.mapa"));
    EXPECT_EQ(server.ClientCount(), kNetHalfJoinedPerAddress + 1);
}

// Regression: a leave message used to remove its sender from inside the
// reassembly, which then finished its work on whatever record had moved
// into that place: the next client's half-received message was corrupted.
TEST_F(Sessions, LeaveMidDatagramRemovesTheLeaverOnlyAfterItsDatagramAndNoOtherRecord)
{
    StartServer(4);
    RawPeer a(serverPort, 1), b(serverPort, 2);
    Join(a);
    Join(b);
    serverHost.Clear();

    // b's message needs two datagrams; a's leave arrives between them.
    const std::vector<char> big = Message(std::string(25000, 'b'));
    std::vector<char> storage(kNetDatagramBytes);
    char(&datagram)[kNetDatagramBytes] = *reinterpret_cast<char(*)[kNetDatagramBytes]>(storage.data());
    FrameHeader h = Header(7);
    int n = FrameDatagram(datagram, h, big.data(), kNetFragmentPayloadBytes);
    b.Send(std::string(datagram, static_cast<size_t>(n)));
    char leave[kNetLeaveMessageBytes];
    WriteLeaveMessage(leave);
    a.SendMessageTo(a.to, Header(7), std::vector<char>(leave, leave + sizeof(leave)));
    h.fragment = 1;
    n = FrameDatagram(datagram, h, big.data() + kNetFragmentPayloadBytes,
                      static_cast<int>(big.size()) - kNetFragmentPayloadBytes);
    b.Send(std::string(datagram, static_cast<size_t>(n)));

    ASSERT_TRUE(PumpUntil([&] { return serverHost.Count("receive 2") == 1; }));
    ASSERT_EQ(server.ClientCount(), 1);
    EXPECT_EQ(server.ClientAt(0).id, 2u);
    EXPECT_EQ(server.ClientAt(0).assembly.bytesReceived, 0u);
    EXPECT_EQ(server.ClientAt(0).assembly.lastSequence, 7u);
    const auto calls = serverHost.Calls();
    EXPECT_EQ(calls, (std::vector<std::string>{"receive 1", "forget 1", "disconnected 1", "receive 2"}));
    EXPECT_EQ(serverHost.Received().back().second, big);
}

TEST_F(Sessions, OversizedTruncatedAndDamagedDatagramsAreDroppedAndTheClientGoesOn)
{
    StartServer(4);
    RawPeer a(serverPort);
    Join(a);
    serverHost.Clear();
    a.Send(std::string(30000, 'o'));
    a.Send("\x05\x00\x00");
    const std::vector<char> m = Message("after");
    char d[kNetDatagramBytes];
    // Announces more bytes than ever come.
    const int n = FrameDatagram(d, Header(3), m.data(), 10);
    a.Send(std::string(d, static_cast<size_t>(n)));
    a.sequence = 3;
    a.SendMessage(m); // 4
    ASSERT_TRUE(PumpUntil([&] { return serverHost.Count("receive 1") == 1; }));
    EXPECT_EQ(serverHost.Received()[0].second, m);
    EXPECT_EQ(server.ClientCount(), 1);
}

// Regression: lines caused by network input were written without a bound
// (one per refused datagram). Each sender causes a few, and the count of
// the rest is written when the session ends.
TEST_F(Sessions, RegressionLogLinesCausedByOneSenderAreLimitedAndCounted)
{
    StartServer(4);
    RawPeer a(serverPort);
    Join(a);
    NetLogFlush(); // the join's own lines do not count
    LogCapture log;
    for (int i = 0; i < 40; ++i)
        a.Send(std::string(30000, 'o'));
    for (int i = 0; i < 60; ++i)
        Frame(0.0);
    server.StopServer();
    const std::string text = log.Text();
    EXPECT_LE(std::count(text.begin(), text.end(), '\n'), CNetLogLimiter::LinesPerWindow + 3) << text;
    EXPECT_NE(text.find("more lines caused by 127.0.0.1:"), std::string::npos) << text;
    EXPECT_NE(text.find(std::to_string(40 - CNetLogLimiter::LinesPerWindow) + " more lines"), std::string::npos)
        << text;
}

TEST(NetLogLimiter, FewLinesPerSenderAndWindowThenACount)
{
    CNetLogLimiter limiter;
    CNetLogLimiter::Suppressed ended;
    int allowed = 0;
    for (int i = 0; i < 20; ++i)
        allowed += limiter.Allow(1, 0.5, &ended);
    EXPECT_EQ(allowed, CNetLogLimiter::LinesPerWindow);
    EXPECT_TRUE(limiter.Allow(2, 1.0, &ended)); // another sender has its own share
    EXPECT_TRUE(limiter.Allow(1, 10.6, &ended)); // a new window
    EXPECT_EQ(ended.sender, 1u);
    EXPECT_EQ(ended.count, 20 - CNetLogLimiter::LinesPerWindow);

    for (int i = 0; i < 8; ++i)
        limiter.Allow(3, 11.0, &ended);
    std::vector<std::pair<uint64_t, int>> swept;
    limiter.Sweep(21.5, false, [&](const CNetLogLimiter::Suppressed& s) { swept.emplace_back(s.sender, s.count); });
    EXPECT_EQ(swept, (std::vector<std::pair<uint64_t, int>>{{3, 3}}));

    // Beyond the senders followed one by one, the rest share one count.
    for (uint64_t s = 0; s < CNetLogLimiter::MaxSenders + 50; ++s)
        limiter.Allow(1000 + s, 30.0, &ended);
    EXPECT_LE(limiter.SenderCount(), CNetLogLimiter::MaxSenders + 1);
    EXPECT_EQ(NetLogSenderName(NetLogPeer(4)), "peer 4");
    EXPECT_EQ(NetLogSenderName(NetLogEndpoint(Loopback(27015))), "127.0.0.1:27015");
}

// Values that one client sends are taken in under its id, and the next tick
// builds every client's message before the send marks are cleared, so the
// entity manager can forward them to every other client.
TEST_F(Sessions, ValuesFromOneClientAreOfferedToEveryClientBeforeTheSendStateIsReset)
{
    StartServer(4);
    RawPeer a(serverPort, 1), b(serverPort, 2), c(serverPort, 3);
    Join(a);
    Join(b);
    Join(c);
    serverHost.Clear();
    b.SendMessage(Message("from b"));
    ASSERT_TRUE(PumpUntil([&] { return serverHost.Count("receive 2") == 1; }));
    server.ServerTick(0.01f);
    EXPECT_EQ(serverHost.Calls(),
              (std::vector<std::string>{"receive 2", "build 1", "build 2", "build 3", "reset"}));
    for (RawPeer* p : {&a, &b, &c})
    {
        const std::string body = p->ReceiveBody();
        ASSERT_GT(body.size(), 13u);
        EXPECT_EQ(body.substr(13), std::string(Message("server-values").data(), 29));
    }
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
        peers.push_back(std::make_unique<RawPeer>(serverPort, i));
        Join(*peers.back());
    }
    server.AdvanceClock(0.05);
    server.ServerTick(0.01f);
    text = serverHost.Progress();
    EXPECT_LE(text.size(), 259u);
    const size_t lines = std::count(text.begin(), text.end(), '\n');
    EXPECT_GT(lines, 4u);
    EXPECT_LT(lines, 14u);
    EXPECT_NE(text.find("Client 127.0.0.1: ping: "), std::string::npos);
}

// Bounded work per frame: a burst larger than the frame's share waits for
// the next frames.
TEST_F(Sessions, OneFrameReadsAtMostItsShareOfDatagrams)
{
    StartServer(4);
    RawPeer flood(serverPort);
    for (int i = 0; i < kNetDatagramsPerFrame + 200; ++i)
        flood.Send("garbage");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    Frame(0.0);
    EXPECT_EQ(server.DatagramsReadLastFrame(), kNetDatagramsPerFrame);
    Frame(0.0);
    EXPECT_EQ(server.DatagramsReadLastFrame(), 200);
}

// A join writes the whole entity state: a frame completes a few, and the
// rest wait for the next frames (their readies come again).
TEST_F(Sessions, AFrameCompletesAtMostItsShareOfJoins)
{
    StartServer(8);
    std::vector<std::unique_ptr<RawPeer>> peers;
    for (int i = 0; i < 6; ++i)
    {
        peers.push_back(std::make_unique<RawPeer>(serverPort, 10 + i));
        Join(*peers.back());
    }
    serverHost.Clear();
    for (auto& p : peers) // every client starts over at once
    {
        p->nonce += 100;
        p->Hello();
        p->Ready();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    Frame(0.0);
    EXPECT_EQ(serverHost.Count("state "), kNetJoinsPerFrame);
    for (auto& p : peers)
        p->Ready();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    Frame(0.0);
    EXPECT_EQ(serverHost.Count("state "), 6);
}

// A lost ready: the client sends it again, less and less often, until the
// server's first framed datagram arrives.
TEST_F(Sessions, ReadyGoesAgainUntilTheServerIsHeard)
{
    FakeJoin join;
    ASSERT_TRUE(join.joined); // the first ready, "lost"
    join.client.StartReceiving();
    join.client.AdvanceClock(0.3);
    EXPECT_TRUE(join.fake.TakeReady());
    join.client.AdvanceClock(0.3);
    EXPECT_EQ(join.fake.Receive(), ""); // the next one waits 0.5 s
    join.client.AdvanceClock(0.3);
    EXPECT_TRUE(join.fake.TakeReady());
    // A damaged datagram or a stale map reply is no sign of the server.
    std::string stale = MapReply("maps/a.mapa", 1);
    join.fake.SendTo(join.fake.client, stale);
    join.client.AdvanceClock(1.1);
    EXPECT_TRUE(join.fake.TakeReady());
    join.fake.SendMessageTo(join.fake.client, Header(1), Message("tick"));
    ASSERT_TRUE(Eventually([&] { return join.host.Received().size() == 1; }));
    join.fake.Receive(); // the client's answer
    join.client.AdvanceClock(3.0);
    EXPECT_EQ(join.fake.Receive(), ""); // no ready any more
}

TEST_F(Sessions, ClientConnectionEndsWhenTheServerGoesAway)
{
    enum class Away
    {
        LeaveMessage,
        PortClosed,
        Silence,
    };
    struct Case
    {
        Away away;
        const char* expected;
    };
    const Case cases[] = {
        {Away::LeaveMessage, "lost Disconnected by remote server\n"},
        {Away::PortClosed, "lost Server has crashed\n"},
        {Away::Silence, "lost Server has crashed\n"},
    };
    for (const Case& c : cases)
    {
        FakeJoin join;
        ASSERT_TRUE(join.joined);
        join.client.StartReceiving();
        const std::vector<char> tick = Message("tick");
        LogCapture log;
        // An empty datagram carries no checksum: it ends nothing.
        join.fake.SendTo(join.fake.client, "");
        switch (c.away)
        {
        case Away::LeaveMessage:
        {
            char leave[kNetLeaveMessageBytes];
            WriteLeaveMessage(leave);
            join.fake.SendMessageTo(join.fake.client, Header(1), std::vector<char>(leave, leave + sizeof(leave)));
            break;
        }
        case Away::PortClosed:
            // The receive thread takes the tick and waits for the network
            // lock; its reply then goes to a port that is closed by then.
            join.host.NetworkLock().lock();
            join.fake.SendMessageTo(join.fake.client, Header(1), tick);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            join.fake.Close();
            join.host.NetworkLock().unlock();
            break;
        case Away::Silence:
            // The server is killed without a word: its port stays open (a
            // relay or a hung process), nothing comes any more.
            join.fake.SendMessageTo(join.fake.client, Header(1), tick);
            ASSERT_TRUE(Eventually([&] { return join.host.Received().size() == 1; }));
            join.client.AdvanceClock(9.9);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            EXPECT_EQ(join.host.Count("lost "), 0);
            join.client.AdvanceClock(0.2);
            break;
        }
        EXPECT_TRUE(Eventually([&] { return join.host.Count("lost ") == 1; }));
        EXPECT_TRUE(join.host.Has(c.expected));
        if (c.away == Away::Silence)
        {
            EXPECT_TRUE(log.Contains("nothing taken from the server for")) << log.Text();
        }
    }
}

// When the server stops, every joined client is told and ends its game.
TEST_F(Sessions, StopServerTellsEveryJoinedClient)
{
    StartServer(4);
    TestHost hostA{"a"}, hostB{"b"};
    CNetSession a{hostA, hostA}, b{hostB, hostB};
    a.SetPorts(serverPort, 0);
    b.SetPorts(serverPort, 0);
    {
        ServerLoop loop(server);
        ASSERT_TRUE(a.Connect("127.0.0.1"));
        ASSERT_TRUE(b.Connect("127.0.0.1"));
        a.StartReceiving();
        b.StartReceiving();
        ASSERT_TRUE(Eventually([&] { return !hostA.Received().empty() && !hostB.Received().empty(); }));
    }
    server.StopServer();
    EXPECT_TRUE(Eventually([&] { return hostA.Has("lost Disconnected by remote server\n"); }));
    EXPECT_TRUE(Eventually([&] { return hostB.Has("lost Disconnected by remote server\n"); }));
    a.Disconnect();
    b.Disconnect();
}
