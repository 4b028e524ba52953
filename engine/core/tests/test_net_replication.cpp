// Sessions carrying the entity manager's own messages: a server and two
// clients on loopback, each with a real entity manager.
#include "../net_session.h"

#include "entity_test_classes.h"
#include "net_test_support.h"

#include "gamepath.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <unistd.h>

using namespace nettest;

namespace
{
// The engine's part of a session, as the engine object plays it: the
// entity manager's calls, the network lock, and nothing of a game module.
class ManagerHost : public INetSessionHost
{
  public:
    explicit ManagerHost(uint32_t role) : manager(MakeManager(role)) {}

    char* BuildSyncPacket(unsigned client) override { return manager->BuildSyncPacket(client); }
    void FreeData(char* packet) override { manager->FreeData(packet); }
    void ResetData() override { manager->ResetData(); }
    int WriteState(char* buffer, int capacity) override { return manager->WriteState(buffer, capacity); }
    bool ReceiveData(const char* message, int length, int sender) override
    {
        ++messages;
        return manager->ReceiveData(message, length, sender);
    }
    void OnClientConnected(int) override {}
    void OnClientDisconnected(int) override {}
    void WakeAllActors() override {}
    void ReportProgress(float, const char*) override {}
    void ShowMessage(const char*, const char*) override {}
    bool BeginClientGame(const char*) override { return true; }
    void OnServerLost(const char*) override {}
    void EnterNetworkLock() override { lock.lock(); }
    void LeaveNetworkLock() override { lock.unlock(); }

    std::unique_ptr<CEntityManager> manager;
    std::recursive_mutex lock;
    std::atomic<int> messages{0};
};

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

    CNetSession server(serverHost), a(hostA), b(hostB);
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
