// A dedicated server's tick with 16 clients on loopback and 500 networked
// entities (one 4-byte server-to-client value each), at the default tick
// interval of 0.05 s. Each iteration is one tick: the changed values are
// written, the tick sends one message to every client, and (after a pause
// outside the timing, in which the clients answer) the receive step takes
// in their replies. The time is the server's main-thread CPU per tick.
// Counters: framed bytes the server sent per client per tick, per changed
// entity, and what a plain full-state send of the same fields would take.
#include "net_manager_host.h"

#include "gamepath.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>
#include <unistd.h>

using nettest::ManagerHost;

namespace
{
constexpr int kClients = 16;
constexpr int kEntities = 500;
constexpr double kTickInterval = 0.05;

// The server's host, counting the framed bytes of every tick message.
class CountingHost : public ManagerHost
{
  public:
    CountingHost() : ManagerHost(CNetworkBase::RoleServer) {}
    char* BuildSyncPacket(unsigned client) override
    {
        char* packet = ManagerHost::BuildSyncPacket(client);
        const uint32_t lengthA = GetU32(packet);
        const uint64_t total = 8 + lengthA + GetU32(packet + lengthA);
        const uint64_t fragments = (total + kNetFragmentPayloadBytes - 1) / kNetFragmentPayloadBytes;
        bytes += total + fragments * kNetFrameHeaderBytes;
        ++messages;
        return packet;
    }
    uint64_t bytes = 0;
    uint64_t messages = 0;
};

struct Rig
{
    CountingHost serverHost;
    CNetSession server{serverHost, serverHost};
    std::vector<std::unique_ptr<ManagerHost>> hosts;
    std::vector<std::unique_ptr<CNetSession>> clients;
    std::vector<CTestEntity*> entities;
    bool ready = false;

    Rig()
    {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
        char cwd[512];
        if (!getcwd(cwd, sizeof(cwd)))
            return;
        SetGameRootA(cwd);
        uint16_t port = 0;
        for (int i = 0; i < 200 && port == 0; ++i)
        {
            port = static_cast<uint16_t>(20000 + (getpid() * 31 + i * 97) % 30000);
            server.SetPorts(port, 0);
            server.BeginServer("maps/bench.mapa", kClients, kTickInterval);
            if (!server.OpenServerSocket())
                port = 0;
        }
        if (port == 0)
            return;
        for (int i = 0; i < kEntities; ++i)
            entities.push_back(Create(*serverHost.manager, "test_entity\nend\n"));

        std::atomic<bool> stop{false};
        std::thread frames(
            [&]
            {
                while (!stop)
                {
                    server.ReceiveFromClients();
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
            });
        for (int k = 0; k < kClients; ++k)
        {
            hosts.push_back(std::make_unique<ManagerHost>(CNetworkBase::RoleClient));
            clients.push_back(std::make_unique<CNetSession>(*hosts.back(), *hosts.back()));
            clients.back()->SetPorts(port, 0);
            if (!clients.back()->Connect("127.0.0.1"))
                break;
        }
        // Every ready datagram taken: all joined, the state dumps sent.
        for (int i = 0; i < 2000 && (server.ClientCount() < kClients ||
                                     server.ClientAt(kClients - 1).joinState != JoinState::Joined);
             ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        stop = true;
        frames.join();
        if (server.ClientCount() != kClients)
            return;
        for (auto& c : clients)
            c->StartReceiving();
        // The clients make the entities from their state dumps.
        for (int i = 0; i < 2000; ++i)
        {
            bool all = true;
            for (auto& h : hosts)
            {
                h->Think();
                std::lock_guard<std::recursive_mutex> guard(h->lock);
                all = all && h->manager->getEntityById(entities.back()->m_nId) != nullptr;
            }
            if (all)
            {
                ready = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        serverHost.manager->ResetData(); // the creations reached every client
    }
    ~Rig()
    {
        for (auto& c : clients)
            c->Disconnect();
        server.StopServer();
        WSACleanup();
    }
};

void BM_ServerTick(benchmark::State& state)
{
    static Rig rig;
    if (!rig.ready)
    {
        state.SkipWithError("the clients did not join");
        return;
    }
    const int changed = static_cast<int>(state.range(0));
    rig.serverHost.bytes = 0;
    rig.serverHost.messages = 0;
    uint32_t value = 1;
    for (auto _ : state)
    {
        ++value;
        for (int i = 0; i < changed; ++i)
        {
            rig.entities[static_cast<size_t>(i)]->m_nA = value;
            rig.entities[static_cast<size_t>(i)]->m_pNetA->Mod(0xFFFFFFFFu);
        }
        rig.server.AdvanceClock(kTickInterval);
        rig.server.ServerTick(0.01f);
        state.PauseTiming();
        std::this_thread::sleep_for(std::chrono::milliseconds(3)); // the clients answer
        state.ResumeTiming();
        rig.server.ReceiveFromClients();
    }
    const double perClient =
        static_cast<double>(rig.serverHost.bytes) / static_cast<double>(rig.serverHost.messages);
    // An empty tick message: three empty sections and the frame header.
    const double overhead = kNetMinMessageBytes + kNetFrameHeaderBytes;
    state.counters["bytes_per_client_tick"] = perClient;
    state.counters["bytes_per_changed_entity"] = (perClient - overhead) / changed;
    // The same field of every entity sent whole each tick: id and value,
    // or the value alone in a fixed entity order, plus the same overhead.
    state.counters["full_state_bytes_with_ids"] = overhead + kEntities * 8.0;
    state.counters["full_state_bytes_values_only"] = overhead + kEntities * 4.0;
    state.counters["clients"] = rig.server.ClientCount();
}
BENCHMARK(BM_ServerTick)->Arg(kEntities)->Arg(kEntities / 10)->Unit(benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
