// The engine object's network sessions: a dedicated server run through
// StartServer and the frame's network steps, and a client join through
// IEngine::Connect.
#include "engine.h"

#include "net_manager_host.h"
#include "net_test_support.h"

#include "gamepath.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

using namespace nettest;

namespace
{
std::vector<std::string> g_reports;
void RecordProgress(float, const char* text)
{
    g_reports.emplace_back(text);
}

struct EngineNetwork : ::testing::Test
{
    void SetUp() override
    {
        // The game root holds the map the server runs.
        const char* root = std::getenv("ENGINE_TEST_GAME_ROOT");
        ASSERT_NE(root, nullptr);
        SetGameRootA(root);
        engine = CreateEngine();
        ASSERT_NE(engine, nullptr);
        core = static_cast<CEngine*>(engine);
        core->GetEntityManager().SetFactoryResolver(TestFactory, nullptr);
        engine->Init(nullptr, nullptr, 0, 0, false, D3DFMT_UNKNOWN, D3DFMT_UNKNOWN, 0, false, false, 0,
                     RecordProgress, nullptr, L"tavmor.dll");
        g_reports.clear();
    }
    void TearDown() override
    {
        client.Shutdown();
        engine->Release();
    }

    // A frame's network steps, as Think runs them around its other work.
    void Frame()
    {
        core->NetworkFrameBegin(0.01f);
        core->GetEntityManager().Think(0.01f);
        core->NetworkFrameEnd(0.01f);
    }

    IEngine* engine = nullptr;
    CEngine* core = nullptr;
    ManagerHost clientHost{CNetworkBase::RoleClient};
    CNetSession client{clientHost, clientHost};
};
} // namespace

TEST_F(EngineNetwork, DedicatedServerTicksToAJoinedClientAndForgetsItWhenItLeaves)
{
    ServerParams params{};
    std::strcpy(params.map, "maps/test.mapa");
    params.maxClients = 2;
    params.tickInterval = 0.05;
    uint16_t port = 0;
    for (int i = 0; i < 50 && port == 0; ++i)
    {
        port = PickPort(i);
        core->GetNetwork().SetPorts(port, 0);
        engine->StartServer(&params);
        if (core->GetState() != EngineState::Running || core->GetNetwork().Clock().tickInterval != 0.05)
            port = 0;
    }
    ASSERT_NE(port, 0);
    EXPECT_EQ(core->GetNetworkMode(), NetworkMode::DedicatedServer);
    auto* entity = static_cast<CTestEntity*>(dynamic_cast<IEngine2*>(engine)->CreateEntity("test_entity\nend\n"));
    ASSERT_NE(entity, nullptr);

    client.SetPorts(port, 0);
    {
        // The server's frames run beside the client's blocking join.
        std::atomic<bool> stop{false};
        std::thread frames(
            [&]
            {
                for (int i = 0; i < 3000 && !stop; ++i)
                {
                    core->GetNetwork().ReceiveFromClients();
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
            });
        const bool joined = client.Connect("127.0.0.1");
        stop = true;
        frames.join();
        ASSERT_TRUE(joined);
    }
    client.StartReceiving();
    ASSERT_TRUE(Eventually(
        [&]
        {
            Frame(); // takes the ready datagram and sends the state dump
            clientHost.Think(); // the client's frame runs the dump's commands
            std::lock_guard<std::recursive_mutex> guard(clientHost.lock);
            return clientHost.manager->getEntityById(entity->m_nId) != nullptr;
        }));

    // A tick falls due once the frames' steps add up to the interval (at
    // most six frames of 0.01 s); it reports its statistics and carries the
    // entity's new value.
    for (uint32_t value = 1; value <= 3; ++value)
    {
        entity->m_nA = value;
        entity->m_pNetA->Mod(0xFFFFFFFFu);
        const size_t reports = g_reports.size();
        int frames = 0;
        while (g_reports.size() == reports && frames < 10)
        {
            Frame();
            ++frames;
        }
        EXPECT_EQ(g_reports.size(), reports + 1);
        ASSERT_TRUE(Eventually(
            [&]
            {
                Frame();
                clientHost.Think();
                std::lock_guard<std::recursive_mutex> guard(clientHost.lock);
                const auto* mirror =
                    static_cast<const CTestEntity*>(clientHost.manager->getEntityById(entity->m_nId));
                return mirror && mirror->m_nA == value;
            }))
            << "value " << value;
    }
    ASSERT_FALSE(g_reports.empty());
    EXPECT_EQ(g_reports.back().rfind("Sent: ", 0), 0u);
    EXPECT_NE(g_reports.back().find("Client 127.0.0.1: ping: "), std::string::npos);
    EXPECT_EQ(core->GetNetwork().ClientCount(), 1);

    client.Disconnect();
    ASSERT_TRUE(Eventually(
        [&]
        {
            Frame();
            return core->GetNetwork().ClientCount() == 0;
        }));
    engine->StopServer();
    EXPECT_EQ(core->GetState(), EngineState::Idle);
}

// The join reaches the map load; a map the client does not have cannot
// load, and Connect fails with the state, mode and socket as they were
// before it.
TEST_F(EngineNetwork, ConnectThatCannotLoadTheMapLeavesTheEngineAsItWas)
{
    ManagerHost serverHost{CNetworkBase::RoleServer};
    CNetSession server{serverHost, serverHost};
    uint16_t port = 0;
    for (int i = 0; i < 50 && port == 0; ++i)
    {
        port = PickPort(i);
        server.SetPorts(port, 0);
        server.BeginServer("maps/missing.mapa", 2, 0.05);
        if (!server.OpenServerSocket())
            port = 0;
    }
    ASSERT_NE(port, 0);
    core->GetNetwork().SetPorts(port, 0);
    std::atomic<bool> stop{false};
    std::thread frames(
        [&]
        {
            for (int i = 0; i < 3000 && !stop; ++i)
            {
                server.ReceiveFromClients();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    EXPECT_FALSE(engine->Connect("127.0.0.1"));
    stop = true;
    frames.join();
    EXPECT_EQ(server.ClientCount(), 1); // the hello was answered with the map
    EXPECT_EQ(core->GetState(), EngineState::Idle);
    EXPECT_EQ(core->GetNetworkMode(), NetworkMode::None);
    EXPECT_FALSE(core->GetNetwork().IsReceiving());
    engine->Disconnect(); // nothing to end: no thread, no socket
    EXPECT_EQ(core->GetState(), EngineState::Idle);
    server.StopServer();
}
