// libFuzzer entry for the receive paths of the network sessions. An input
// is a run of datagrams, each a u16 little-endian length and that many
// bytes. Every datagram goes, as received, through the reassembly of a
// server (from a client) and of a client (from the server), and each
// completed message into a real entity manager of that role, whose next
// Think runs its commands: the path of ReceiveFromClients and of the
// client's receive thread after the socket. Each input starts from a fresh
// state, so a crash reproduces from its input alone.
#include "net_session.h"

#include "entity_test_classes.h"
#include "logging.h"

#include <cstdint>
#include <cstring>
#include <memory>

namespace
{
// Records nothing of the game module or the host; the manager is real.
class FuzzHost : public INetSessionHost
{
  public:
    explicit FuzzHost(uint32_t role) : manager(MakeManager(role)) {}
    void OnClientConnected(int) override {}
    void OnClientDisconnected(int) override {}
    void WakeAllActors() override {}
    void ReportProgress(float, const char*) override {}
    void ShowMessage(const char*, const char*) override {}
    bool BeginClientGame(const char*) override { return false; }
    void OnServerLost(const char*) override {}
    void EnterNetworkLock() override {}
    void LeaveNetworkLock() override {}

    std::unique_ptr<CEntityManager> manager;
};

// One side: its host, session and the peer's reassembly state; made once
// (the state is large) and reset for every input.
struct Side
{
    explicit Side(uint32_t role)
        : host(role), session(host, *host.manager), assembly(std::make_unique<MessageAssembly>())
    {
    }
    void Reset()
    {
        host.manager->RemoveAllEntities();
        ResetAssembly(*assembly);
        session.Clock().sendSequence = 1;
        session.Clock().tickInterval = 0.05;
        session.Clock().engineTime = 1.0;
    }
    void Receive(ReceivedDatagram& d, int sender)
    {
        d.sender = sender;
        session.ReceiveDatagram(d, *assembly);
        host.manager->Think(0.01f);
        host.manager->ResetData();
    }

    FuzzHost host;
    CNetSession session;
    std::unique_ptr<MessageAssembly> assembly;
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool quiet = []
    {
        LogSetLevel(LogLevel::Error);
        return true;
    }();
    (void)quiet;
    static Side server(CNetworkBase::RoleServer);
    static Side client(CNetworkBase::RoleClient);
    static auto datagram = std::make_unique<ReceivedDatagram>();
    server.Reset();
    client.Reset();

    size_t at = 0;
    while (at + 2 <= size)
    {
        // Lengths beyond a datagram stand for what the socket layer cuts or
        // refuses; the reassembly gets at most one datagram.
        size_t length = size_t(data[at]) | size_t(data[at + 1]) << 8;
        at += 2;
        if (length > size - at)
            length = size - at;
        const size_t kept = length < size_t(kNetDatagramBytes) ? length : size_t(kNetDatagramBytes);
        std::memcpy(datagram->data, data + at, kept);
        datagram->length = static_cast<int>(kept);
        datagram->time = 1.0;
        at += length;
        server.Receive(*datagram, 1);
        client.Receive(*datagram, 0);
    }
    return 0;
}
