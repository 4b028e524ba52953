// Entity text blocks as the "spawn" command and the network deliver them:
// the parser, then creation through a server's manager (data-map binding,
// connections, the 'a' record) and a frame that runs the queued events.
#include "entity_test_classes.h"
#include "entity_text_block.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool quiet = [] {
        LogSetLevel(LogLevel::Error);
        return true;
    }();
    (void)quiet;
    static std::unique_ptr<CEntityManager> manager = MakeManager(CNetworkBase::RoleServer);

    // The text ends at its first zero byte, as a received one does.
    const std::string text(reinterpret_cast<const char*>(data), size);
    EntityTextBlock block;
    ParseEntityTextBlock(text.c_str(), block);

    // A second entity gives the connections a target besides itself.
    manager->CreateEntity("test_entity\nname target\nend\n", CEntityManager::NewId);
    if (CBaseEntity* entity = manager->CreateEntity(text.c_str(), CEntityManager::NewId))
    {
        if (auto* test = dynamic_cast<CTestEntity*>(entity))
            test->m_pOnTrigger->Fire(nullptr, "fuzz");
        entity->m_pOnKill->Fire(nullptr, nullptr);
    }
    for (int frame = 0; frame < 3; ++frame)
        manager->Think(0.5f);
    char* packet = manager->BuildSyncPacket(1, 1, CNetworkBase::PacketSize);
    manager->FreeData(packet);
    manager->RemoveAllEntities();
    Calls().clear();
    return 0;
}
