// Entity manager: slots, ids and their reuse, the table limit, lookups by
// name, name groups, think order and removal during think.
#include "entity_test_classes.h"
#include "wire.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
std::string Named(const std::string& name)
{
    return "test_entity\nname " + name + "\nend\n";
}

class CGroupedEntity : public CTestEntity
{
  public:
    explicit CGroupedEntity(std::initializer_list<const char*> groups)
    {
        int i = 0;
        for (const char* g : groups)
            strcpy(m_szGroups[i++], g);
    }
};

bool Add(CEntityManager& manager, CBaseEntity* entity)
{
    std::vector<Output*> none;
    return manager.AddEntity(entity, CEntityManager::NewId, nullptr, 0, none);
}
} // namespace

TEST(EntityManager, SlotsAndIdsAreHandedOutAndReused)
{
    auto manager = MakeManager();
    struct Step
    {
        char op; // 'c' create, 'r' remove id
        unsigned id;
        int expectSlot;
        unsigned expectId;
        int expectHighWater;
    } steps[] = {
        {'c', 0, 0, 0, 1},  {'c', 0, 1, 1, 2},
        {'c', 0, 2, 2, 3},  {'r', 1, -1, 0, 3}, // a middle slot: the mark stays
        {'c', 0, 1, 3, 3},                      // slot 1 again, a new id
        {'r', 2, -1, 0, 2},                     // the highest slot lowers the mark
        {'c', 0, 2, 4, 3},                      // taken back from the free slots
    };
    for (const Step& s : steps)
    {
        if (s.op == 'r')
            manager->RemoveEntity(s.id);
        else
        {
            CBaseEntity* e = manager->CreateEntity("test_entity\nend\n", CEntityManager::NewId);
            ASSERT_NE(e, nullptr);
            EXPECT_EQ(manager->getSlot(e->getID()), s.expectSlot);
            EXPECT_EQ(e->getID(), s.expectId);
            EXPECT_EQ(manager->getEntityById(s.expectId), e);
        }
        EXPECT_EQ(manager->getHighWater(), s.expectHighWater);
    }
    EXPECT_EQ(manager->getEntityById(1), nullptr);
    EXPECT_EQ(manager->getEntityById(2), nullptr);
    EXPECT_EQ(manager->getEntityById(0xFFFFFFFFu), nullptr);
    EXPECT_EQ(manager->getEntityById(100000), nullptr);
    manager->RemoveEntity(12345); // no slot: nothing happens
    manager->RemoveEntity(100000);
    EXPECT_EQ(manager->getHighWater(), 3);
}

// Freeing the two highest slots and creating again used to leave the new
// entity above the high-water mark: it never thought and could not be removed.
TEST(EntityManager, RegressionReusedSlotAboveHighWaterStaysReachable)
{
    auto manager = MakeManager();
    for (int i = 0; i < 6; ++i)
        ASSERT_NE(Create(*manager, Named("e")), nullptr);
    manager->RemoveEntity(5);
    manager->RemoveEntity(4);
    EXPECT_EQ(manager->getHighWater(), 4);
    CTestEntity* e = Create(*manager, Named("late"));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(manager->getSlot(e->getID()), 5); // the oldest freed slot
    EXPECT_EQ(manager->getHighWater(), 6);
    manager->Think(0.1f);
    EXPECT_EQ(e->thinks, 1);
    EXPECT_EQ(manager->FindEntitiesByName("late"), 1);
    int released = 0;
    e->releasedCounter = &released;
    manager->RemoveEntity(e->getID());
    EXPECT_EQ(released, 1);
}

// A full table used to report the entity as created although nobody owned it.
TEST(EntityManager, RegressionFullTableRefusesTheEntity)
{
    auto manager = MakeManager();
    for (int i = 0; i < CEntityManager::MaxEntities; ++i)
        ASSERT_NE(manager->CreateEntity("plain\nend\n", CEntityManager::NewId), nullptr) << i;
    EXPECT_EQ(manager->getHighWater(), CEntityManager::MaxEntities);
    EXPECT_EQ(manager->CreateEntity("test_entity\nend\n", CEntityManager::NewId), nullptr);
    EXPECT_EQ(manager->getHighWater(), CEntityManager::MaxEntities);
    manager->RemoveEntity(17);
    CBaseEntity* again = manager->CreateEntity("plain\nend\n", CEntityManager::NewId);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(manager->getSlot(again->getID()), 17);
}

TEST(EntityManager, NoFactoryNoEntity)
{
    auto manager = MakeManager(CNetworkBase::RoleServer);
    {
        LogCapture log;
        EXPECT_EQ(manager->CreateEntity("nosuchclass\nend\n", CEntityManager::NewId), nullptr);
        EXPECT_TRUE(log.Contains("unknown class \"nosuchclass\"")) << log.Text();
    }
    for (const char* text : {"", "\nend\n", "nosuchclass\n"})
        EXPECT_EQ(manager->CreateEntity(text, CEntityManager::NewId), nullptr) << text;
    EXPECT_EQ(manager->CreateEntity(nullptr, CEntityManager::NewId), nullptr);
    EXPECT_EQ(manager->getHighWater(), 0);
    EXPECT_EQ(manager->getOutgoingCount(), 0);
}

// Ids come from the network: one outside the id map is refused, and so is an
// id that a live entity already has.
TEST(EntityManager, RegressionGivenIdsAreChecked)
{
    auto manager = MakeManager(CNetworkBase::RoleClient);
    EXPECT_EQ(manager->CreateEntity("test_entity\nend\n", 100000), nullptr);
    EXPECT_EQ(manager->CreateEntity("test_entity\nend\n", 0xFFFFFFFEu), nullptr);
    CBaseEntity* first = manager->CreateEntity("test_entity\nname one\nend\n", 42);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->getID(), 42u);
    EXPECT_EQ(manager->CreateEntity("test_entity\nname two\nend\n", 42), nullptr);
    EXPECT_EQ(manager->getEntityById(42), first);
    EXPECT_EQ(manager->getHighWater(), 1);
}

TEST(EntityManager, FindByNameIsExactAndInSlotOrder)
{
    auto manager = MakeManager();
    Create(*manager, Named("door"));
    Create(*manager, Named("Door"));
    Create(*manager, Named("door"));
    Create(*manager, Named("door1"));
    ASSERT_EQ(manager->FindEntitiesByName("door"), 2);
    EXPECT_EQ(manager->getFoundSlots()[0], 0);
    EXPECT_EQ(manager->getFoundSlots()[1], 2);
    EXPECT_EQ(manager->FindEntitiesByName("doo"), 0);
    EXPECT_EQ(manager->FindEntitiesByName(nullptr), 0);

    // Reused slots: the freed slot 0 goes to a "lamp", then a "door" takes
    // slot 1; slot order holds for the names that remain.
    manager->RemoveEntity(manager->getEntityAt(0)->getID());
    manager->RemoveEntity(manager->getEntityAt(1)->getID());
    Create(*manager, Named("lamp"));
    Create(*manager, Named("door"));
    ASSERT_EQ(manager->FindEntitiesByName("door"), 2);
    EXPECT_EQ(manager->getFoundSlots()[0], 1);
    EXPECT_EQ(manager->getFoundSlots()[1], 2);
    ASSERT_EQ(manager->FindEntitiesByName("lamp"), 1);
    EXPECT_EQ(manager->getFoundSlots()[0], 0);
    EXPECT_EQ(manager->FindEntitiesByName("Door"), 0);
    manager->RemoveAllEntities();
    EXPECT_EQ(manager->FindEntitiesByName("door"), 0);
    EXPECT_EQ(manager->FindEntitiesByName(""), 0);
}

// Regression: an entity renamed after its registration (the game's player
// start renames itself in OnInitialize) was found under neither name, so
// outputs and parent names missed it.
TEST(EntityManager, RegressionRenamedEntitiesAreFoundByTheirCurrentName)
{
    struct CRenamingEntity : CTestEntity
    {
        void OnInitialize() override
        {
            CTestEntity::OnInitialize();
            strcpy(m_szName, "start_0");
        }
    };
    auto manager = MakeManager();
    auto* start = new CRenamingEntity();
    strcpy(start->m_szName, "info_player_start");
    ASSERT_TRUE(Add(*manager, start));
    EXPECT_EQ(manager->FindEntitiesByName("info_player_start"), 0);
    ASSERT_EQ(manager->FindEntitiesByName("start_0"), 1);
    EXPECT_EQ(manager->getFoundSlots()[0], 0);

    // Renamed by its own input handler: an output aimed at the new name
    // reaches it.
    CTestEntity* door = Create(*manager, Named("door"));
    door->onInput = [](CTestEntity* self) { strcpy(self->m_szName, "gate"); };
    CTestEntity* source = Create(*manager, "test_entity\nname src\noutput 0 gate OnTrigger Say 0 hi\nend\n");
    door->InvokeInput(nullptr, nullptr, "Say", 0, "x");
    door->onInput = nullptr;
    source->m_pOnTrigger->Fire(nullptr, nullptr);
    manager->Think(0.0f);
    ASSERT_EQ(Calls().size(), 2u);
    EXPECT_EQ(Calls()[1].id, door->getID());
    EXPECT_EQ(manager->FindEntitiesByName("door"), 0);

    // Renamed by another entity: found under the new name once the renamed
    // one has run its next call (at the latest its next OnThink).
    source->onThink = [start](CTestEntity*, float) { strcpy(start->m_szName, "start_1"); };
    manager->Think(0.01f);
    source->onThink = nullptr;
    manager->Think(0.01f);
    EXPECT_EQ(manager->FindEntitiesByName("start_0"), 0);
    EXPECT_EQ(manager->FindEntitiesByName("start_1"), 1);
}

// Unnamed entities share the empty name; the lowest twenty are found.
TEST(EntityManager, AtMostTwentyFoundInSlotOrder)
{
    auto manager = MakeManager();
    for (int i = 0; i < 30; ++i)
        Create(*manager, "test_entity\nend\n");
    manager->RemoveEntity(manager->getEntityAt(3)->getID());
    ASSERT_EQ(manager->FindEntitiesByName(""), CEntityManager::MaxFound);
    EXPECT_EQ(manager->getFoundSlots()[2], 2);
    EXPECT_EQ(manager->getFoundSlots()[3], 4);
    EXPECT_EQ(manager->getFoundSlots()[CEntityManager::MaxFound - 1], 20);
}

TEST(EntityManager, NameGroupsListTheirMembers)
{
    auto manager = MakeManager();
    auto* a = new CGroupedEntity({"lamps", "all"});
    auto* b = new CGroupedEntity({"lamps"});
    ASSERT_TRUE(Add(*manager, a));
    ASSERT_TRUE(Add(*manager, b));
    const int lamps = manager->FindGroup("lamps");
    ASSERT_GE(lamps, 0);
    EXPECT_EQ(manager->getGroupAt(lamps)->slots, (std::vector<uint32_t>{0, 1}));
    EXPECT_EQ(manager->getGroupAt(manager->FindGroup("all"))->slots, (std::vector<uint32_t>{0}));
    manager->RemoveEntity(a->getID());
    EXPECT_EQ(manager->getGroupAt(lamps)->slots, (std::vector<uint32_t>{1}));
    EXPECT_EQ(manager->getGroupAt(manager->FindGroup("all"))->slots.size(), 0u);
    EXPECT_EQ(manager->FindGroup("none"), -1);
}

TEST(EntityManager, AtMostNineteenNameGroups)
{
    auto manager = MakeManager();
    for (int i = 0; i < 25; ++i)
    {
        auto* e = new CTestEntity();
        snprintf(e->m_szGroups[0], sizeof(e->m_szGroups[0]), "group%d", i);
        ASSERT_TRUE(Add(*manager, e));
    }
    EXPECT_EQ(manager->getNameGroupCount(), CEntityManager::MaxNameGroups);
    EXPECT_EQ(manager->FindGroup("group18"), 18);
    EXPECT_EQ(manager->FindGroup("group19"), -1);
}

TEST(EntityManager, ThinkRunsEveryEntityInSlotOrder)
{
    auto manager = MakeManager();
    std::vector<unsigned> order;
    for (int i = 0; i < 4; ++i)
    {
        CTestEntity* e = Create(*manager, Named("t"));
        e->onThink = [&order](CTestEntity* self, float dt)
        {
            EXPECT_FLOAT_EQ(dt, 0.25f);
            order.push_back(self->getID());
        };
    }
    manager->RemoveEntity(1);
    manager->Think(0.25f);
    EXPECT_EQ(order, (std::vector<unsigned>{0, 2, 3}));
}

// An entity that kills itself inside its own OnThink used to be deleted
// while its OnThink was still running.
TEST(EntityManager, RegressionRemovalDuringThink)
{
    auto manager = MakeManager();
    CEntityManager* m = manager.get();
    int released = 0;
    CTestEntity* a = Create(*manager, Named("a"));
    CTestEntity* self = Create(*manager, Named("self"));
    CTestEntity* later = Create(*manager, Named("later"));
    CTestEntity* last = Create(*manager, Named("last"));
    self->releasedCounter = &released;
    self->onThink = [m, &released, later](CTestEntity* me, float)
    {
        me->InvokeInput(me, me, "Kill", 0.0f, nullptr);
        EXPECT_EQ(released, 0);          // still alive while its own think runs
        me->m_fSpeed = 1.0f;             // and still usable
        m->RemoveEntity(later->getID()); // another entity goes at once
    };
    manager->Think(0.1f);
    EXPECT_EQ(released, 1);
    EXPECT_EQ(manager->FindEntitiesByName("self"), 0);
    EXPECT_EQ(manager->FindEntitiesByName("later"), 0);
    EXPECT_EQ(a->thinks, 1);
    EXPECT_EQ(last->thinks, 1);
    manager->Think(0.1f);
    EXPECT_EQ(a->thinks, 2);
}

// The spawn pass of a map load: an entity that removes itself in its own
// OnSpawn must stay alive until that call returns.
TEST(EntityManager, RegressionRemovalDuringSpawn)
{
    auto manager = MakeManager();
    int released = 0;
    CTestEntity* first = Create(*manager, Named("first"));
    CTestEntity* self = Create(*manager, Named("self"));
    CTestEntity* last = Create(*manager, Named("last"));
    self->releasedCounter = &released;
    self->onSpawn = [&released](CTestEntity* me)
    {
        me->InvokeInput(me, me, "Kill", 0.0f, nullptr);
        EXPECT_EQ(released, 0);
        me->m_fSpeed = 1.0f;
    };
    manager->SpawnAll();
    EXPECT_EQ(released, 1);
    EXPECT_EQ(manager->FindEntitiesByName("self"), 0);
    EXPECT_EQ(first->spawned, 1);
    EXPECT_EQ(last->spawned, 1);
}

TEST(EntityManager, SpawnAndResetWhileTheWorldIsLive)
{
    auto manager = MakeManager();
    CTestEntity* before = Create(*manager, Named("x"));
    EXPECT_EQ(before->spawned, 0);
    EXPECT_EQ(before->initialized, 1);
    manager->SetWorldLive(true);
    CTestEntity* after = Create(*manager, Named("y"));
    EXPECT_EQ(after->spawned, 1);
}

// Events and commands of a finished map used to survive into the next one:
// a server's queued events and recorded commands, a client's received
// commands that have not run yet.
TEST(EntityManager, RegressionRemoveAllEntitiesForgetsEventsAndCommands)
{
    auto manager = MakeManager(CNetworkBase::RoleServer);
    CTestEntity* source = Create(*manager, "test_entity\nname src\noutput 0 dst OnTrigger Say 5 late\nend\n");
    Create(*manager, Named("dst"));
    source->m_pOnTrigger->Fire(nullptr, nullptr);
    EXPECT_EQ(manager->getQueuedEventCount(), 1);
    EXPECT_EQ(manager->getOutgoingCount(), 2);
    manager->RemoveAllEntities();
    EXPECT_EQ(manager->getQueuedEventCount(), 0);
    EXPECT_EQ(manager->getOutgoingCount(), 0);
    EXPECT_EQ(manager->getHighWater(), 0);
    EXPECT_EQ(manager->getGroupCount(), 0);
    // A fresh start hands out slot 0 and id 0 again; the old event is gone.
    Create(*manager, Named("dst"));
    CBaseEntity* again = manager->getEntityAt(0);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->getID(), 0u);
    manager->Think(10.0f);
    manager->Think(10.0f);
    EXPECT_TRUE(Calls().empty());

    // A message with an empty section A and one create command for id 7,
    // the first record of the client's stream.
    auto client = MakeManager(CNetworkBase::RoleClient);
    const std::string text = "test_entity\nname late\nend\n";
    std::string create(5, '\0');
    create[0] = 'a';
    PutU32(create.data() + 1, 7);
    create += text;
    create += '\0';
    std::string message(16, '\0');
    message += create;
    PutU32(message.data(), static_cast<uint32_t>(message.size()));
    PutU32(message.data() + 4, 4);
    PutU32(message.data() + 8, static_cast<uint32_t>(8 + create.size()));
    ASSERT_TRUE(client->ReceiveData(message.data(), static_cast<int>(message.size()), 0));
    EXPECT_EQ(client->getReceivedCount(), 1);
    client->RemoveAllEntities();
    EXPECT_EQ(client->getReceivedCount(), 0);
    client->Think(0.0f);
    EXPECT_EQ(client->getEntityById(7), nullptr);
    EXPECT_EQ(client->getHighWater(), 0);
}

TEST(EntityManager, DeviceNotificationsReachEveryEntity)
{
    struct CDeviceEntity : CBaseEntity
    {
        int lost = 0, reset = 0;
        void OnLost() override { ++lost; }
        void OnReset() override { ++reset; }
    };
    auto manager = MakeManager();
    auto* a = new CDeviceEntity();
    auto* b = new CDeviceEntity();
    Add(*manager, a);
    Add(*manager, b);
    manager->NotifyDeviceLost();
    manager->NotifyDeviceReset();
    manager->NotifyDeviceReset();
    EXPECT_EQ(a->lost + b->lost, 2);
    EXPECT_EQ(a->reset + b->reset, 4);
}

// An entity that removes itself while it is being registered or spawned:
// creation reports no entity and nothing touches the removed object.
TEST(EntityManager, RegressionEntityRemovedDuringItsOwnCreation)
{
    struct CShortLived : CTestEntity
    {
        bool inInitialize = false;
        void OnInitialize() override
        {
            if (inInitialize)
                InvokeInput(this, this, "Kill", 0.0f, nullptr);
        }
        void OnSpawn() override { InvokeInput(this, this, "Kill", 0.0f, nullptr); }
    };
    auto manager = MakeManager(CNetworkBase::RoleServer);
    manager->SetFactoryResolver(
        [](const char* name, void*) -> CBaseEntity*
        {
            auto* e = new CShortLived();
            e->inInitialize = strcmp(name, "init_factory") == 0;
            return e;
        },
        nullptr);
    EXPECT_EQ(manager->CreateEntity("init\nend\n", CEntityManager::NewId), nullptr);
    EXPECT_EQ(manager->getHighWater(), 0);
    manager->SetWorldLive(true);
    EXPECT_EQ(manager->CreateEntity("spawn\nend\n", CEntityManager::NewId), nullptr);
    EXPECT_EQ(manager->getHighWater(), 0);
    // The server announced no creation for either (removals of ids no
    // client ever got are harmless).
    for (int i = 0; i < manager->getOutgoingCount(); ++i)
        EXPECT_EQ(manager->getOutgoing()[i].data[0], 'r');
}
