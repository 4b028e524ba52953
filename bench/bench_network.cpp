// A dedicated server's tick with 16 clients on loopback and 500 networked
// entities (one 4-byte server-to-client value each), at the default tick
// interval of 0.05 s, over a clean link and over one that loses 5 % of the
// datagrams each way (a relay between the server and its clients). Each
// iteration is one tick: the next changed values in turn are written (all
// 500, or 50), the tick sends one
// message to every client, and (after a pause outside the timing, in which
// the clients answer) the receive step takes in their replies. The time is
// the server's main-thread CPU per tick. Counters: framed bytes the server
// sent per client per tick (values sent again after a loss included), per
// changed entity, and what a plain full-state send of the same fields would
// take.
//
// The same scene before the checksums, acknowledgements and resending
// (5-byte framing header): 13 bytes per changed entity, 6521 bytes per
// client per tick with all 500 changed and 671 with 50, 0.41 to 0.53 ms of
// server CPU per tick on the machine of the measurements.
#include "net_manager_host.h"
#include "net_relay.h"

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
    char* BuildSyncPacket(unsigned peer, uint32_t sequence, int capacity) override
    {
        char* packet = ManagerHost::BuildSyncPacket(peer, sequence, capacity);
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
    std::unique_ptr<nettest::Relay> relay;
    std::vector<std::unique_ptr<ManagerHost>> hosts;
    std::vector<std::unique_ptr<CNetSession>> clients;
    std::vector<CTestEntity*> entities;
    bool ready = false;

    explicit Rig(int lossPercent)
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
        uint16_t target = port;
        if (lossPercent > 0)
        {
            relay = std::make_unique<nettest::Relay>(port);
            nettest::Faults faults;
            faults.lossPercent = lossPercent;
            relay->SetFaults(faults);
            target = relay->Port();
        }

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
            clients.back()->SetPorts(target, 0);
            if (!clients.back()->Connect("127.0.0.1"))
            {
                clients.pop_back();
                break;
            }
        }
        stop = true;
        frames.join();
        if (static_cast<int>(clients.size()) != kClients)
            return;
        for (auto& c : clients)
            c->StartReceiving();
        // Ticks (a lost ready goes again in them) until every client joined
        // and made the entities of its state message, and a few more so
        // that what a join sends once is out of the way.
        int settled = 0;
        for (int i = 0; i < 400 && settled < 20; ++i)
        {
            Tick();
            bool all = Joined() == kClients;
            for (auto& h : hosts)
            {
                h->Think();
                std::lock_guard<std::recursive_mutex> guard(h->lock);
                all = all && h->manager->getEntityById(entities.back()->m_nId) != nullptr;
            }
            settled = all ? settled + 1 : 0;
        }
        ready = settled >= 20;
    }
    int Joined() const
    {
        int n = 0;
        for (int i = 0; i < server.ClientCount(); ++i)
            n += server.ClientAt(i).joinState == JoinState::Joined;
        return n;
    }
    // One tick outside the measurement, as the benchmark runs them.
    void Tick()
    {
        server.AdvanceClock(kTickInterval);
        server.ServerTick(0.01f);
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
        server.ReceiveFromClients();
        for (auto& c : clients)
            c->AdvanceClock(kTickInterval);
    }
    ~Rig()
    {
        for (auto& c : clients)
            c->Disconnect();
        server.StopServer();
        relay.reset();
        WSACleanup();
    }
};

void BM_ServerTick(benchmark::State& state)
{
    static Rig clean(0), lossy(5);
    Rig& rig = state.range(1) == 0 ? clean : lossy;
    if (!rig.ready)
    {
        state.SkipWithError("the clients did not join");
        return;
    }
    const int changed = static_cast<int>(state.range(0));
    rig.serverHost.bytes = 0;
    rig.serverHost.messages = 0;
    uint32_t value = 1;
    size_t first = 0;
    for (auto _ : state)
    {
        // Each tick changes the next entities in turn, so that a value lost
        // on the link is one that must go again.
        ++value;
        for (int i = 0; i < changed; ++i)
        {
            CTestEntity* e = rig.entities[(first + static_cast<size_t>(i)) % rig.entities.size()];
            e->m_nA = value;
            e->m_pNetA->Mod(0xFFFFFFFFu);
        }
        first = (first + static_cast<size_t>(changed)) % rig.entities.size();
        rig.server.AdvanceClock(kTickInterval);
        rig.server.ServerTick(0.01f);
        state.PauseTiming();
        std::this_thread::sleep_for(std::chrono::milliseconds(3)); // the clients answer
        for (auto& c : rig.clients)
            c->AdvanceClock(kTickInterval);
        state.ResumeTiming();
        rig.server.ReceiveFromClients();
    }
    const double perClient =
        static_cast<double>(rig.serverHost.bytes) / static_cast<double>(rig.serverHost.messages);
    // An empty tick message: three empty sections and the framing header.
    const double overhead = kNetMinMessageBytes + kNetFrameHeaderBytes;
    state.counters["bytes_per_client_tick"] = perClient;
    state.counters["bytes_per_changed_entity"] = (perClient - overhead) / changed;
    // The same field of every entity sent whole each tick: id and value,
    // or the value alone in a fixed entity order, plus the same overhead.
    state.counters["full_state_bytes_with_ids"] = overhead + kEntities * 8.0;
    state.counters["full_state_bytes_values_only"] = overhead + kEntities * 4.0;
    state.counters["clients"] = rig.Joined();
    state.counters["loss_percent"] = static_cast<double>(state.range(1));
}
BENCHMARK(BM_ServerTick)
    ->ArgNames({"changed", "loss"})
    ->Args({kEntities, 0})
    ->Args({kEntities / 10, 0})
    ->Args({kEntities, 5})
    ->Args({kEntities / 10, 5})
    ->Unit(benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
