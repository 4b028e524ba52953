// libFuzzer entry for the receive paths of the network sessions. An input
// is a run of datagrams, each a u16 little-endian length and that many
// bytes. The length's top bit keeps the datagram's first four bytes as they
// are; without it they are overwritten with the checksum of the rest, so
// that the fuzzer reaches past the checksum. Every datagram goes through
// the reassembly of a server (from client 1, which has joined) and of a
// client (from the server), with its acknowledgements, and each completed
// message into a real entity manager of that role, whose next Think runs
// its commands; then each side builds its next message for the peer, as
// the sessions do after a datagram. Each input starts from a fresh state,
// so a crash reproduces from its input alone.
#include "net_session.h"

#include "entity_test_classes.h"
#include "logging.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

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
    // Ids 0, 1 and 2 on both sides: made by the server itself (and told to
    // the joined client in its state message), announced to the client.
    void Reset()
    {
        CEntityManager& m = *host.manager;
        m.RemoveAllEntities();
        ResetAssembly(*assembly);
        session.Clock().sendSequence = 1;
        session.Clock().tickInterval = 0.05;
        session.Clock().engineTime = 1.0;
        const bool server = m.getRole() == CNetworkBase::RoleServer;
        for (unsigned id = 0; id < 3; ++id)
            m.CreateEntity("test_entity\nname e\nend\n", server ? CEntityManager::NewId : id);
        if (server)
            m.WriteState(Peer(), 1, state.data(), static_cast<int>(state.size()));
        Reply();
        m.ResetData();
        sequence = 2;
    }
    unsigned Peer() const { return host.manager->getRole() == CNetworkBase::RoleServer ? 1u : 0u; }
    void Reply()
    {
        char* packet = host.manager->BuildSyncPacket(Peer(), sequence++, kNetFragmentPayloadBytes - 8);
        host.manager->FreeData(packet);
    }
    void Receive(ReceivedDatagram& d)
    {
        d.sender = static_cast<int>(Peer());
        session.ReceiveDatagram(d, *assembly);
        host.manager->Think(0.01f);
        Reply();
        host.manager->ResetData();
    }

    FuzzHost host;
    CNetSession session;
    std::unique_ptr<MessageAssembly> assembly;
    std::vector<char> state = std::vector<char>(CNetworkBase::PacketSize);
    uint32_t sequence = 1;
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
        size_t length = size_t(data[at]) | size_t(data[at + 1] & 0x7F) << 8;
        const bool sealed = (data[at + 1] & 0x80) == 0;
        at += 2;
        if (length > size - at)
            length = size - at;
        const size_t kept = length < size_t(kNetDatagramBytes) ? length : size_t(kNetDatagramBytes);
        std::memcpy(datagram->data, data + at, kept);
        datagram->length = static_cast<int>(kept);
        datagram->time = 1.0;
        if (sealed && kept >= size_t(kNetChecksumBytes))
            SealDatagram(datagram->data, datagram->length);
        at += length;
        server.Receive(*datagram);
        client.Receive(*datagram);
    }
    return 0;
}
