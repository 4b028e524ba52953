// Received messages (total length, section A, section B) applied to a
// manager that holds a few entities with networked variables. The first
// byte chooses the receiving side: even a server (whose client 1 has joined:
// its section B reports how many records it carried out), odd a client
// (section B: the number of its first record, then records). The rest is
// the message; the frame that follows runs its commands, then the manager
// answers with its own sections and its state for another joining client.
#include "entity_test_classes.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool quiet = [] {
        LogSetLevel(LogLevel::Error);
        return true;
    }();
    (void)quiet;
    if (size < 1)
        return 0;
    const bool client = (data[0] & 1) != 0;
    // RemoveAllEntities at the end of each input leaves them as new.
    static std::unique_ptr<CEntityManager> server = MakeManager(CNetworkBase::RoleServer);
    static std::unique_ptr<CEntityManager> peer = MakeManager(CNetworkBase::RoleClient);
    CEntityManager* manager = client ? peer.get() : server.get();
    // Ids 0, 1 and 2: made by the server itself, or announced to the client.
    for (unsigned id = 0; id < 3; ++id)
        manager->CreateEntity("test_entity\nname e\nend\n", client ? id : CEntityManager::NewId);
    std::vector<char> state(CNetworkBase::PacketSize);
    if (!client)
        manager->WriteState(1, 1, state.data(), static_cast<int>(state.size()));

    // Exactly the received bytes, so that a read beyond them is caught.
    const std::vector<char> message(data + 1, data + size);
    if (manager->ReceiveData(message.data(), static_cast<int>(message.size()), 1))
        manager->Think(0.1f);
    char* packet = manager->BuildSyncPacket(client ? 0 : 1, 2, CNetworkBase::PacketSize);
    manager->FreeData(packet);
    manager->WriteState(2, 3, state.data(), static_cast<int>(state.size()));
    manager->RemoveAllEntities();
    Calls().clear();
    return 0;
}
