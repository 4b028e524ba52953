// Replication of creations and removals: 'a' and 'r' commands in section B,
// received messages, and the state for a joining client.
#include "entity_test_classes.h"
#include "net_log_limit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
using Bytes = std::vector<unsigned char>;

uint32_t U32(const char* p)
{
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24);
}

void PutU32(Bytes& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

// The message the transport makes of a sync packet: total, A, B, empty C.
Bytes MessageFrom(const char* packet)
{
    const uint32_t lengthA = U32(packet);
    const uint32_t lengthB = U32(packet + lengthA);
    Bytes message;
    PutU32(message, 4 + lengthA + lengthB + 4);
    message.insert(message.end(), packet, packet + lengthA + lengthB);
    PutU32(message, 4);
    return message;
}

// The next packet for client, as the session asks for it each tick.
Bytes SyncMessage(CEntityManager& server, unsigned client)
{
    static uint32_t sequence = 0;
    char* packet = server.BuildSyncPacket(client, ++sequence, CNetworkBase::PacketSize);
    Bytes message = MessageFrom(packet);
    server.FreeData(packet);
    return message;
}

bool Deliver(CEntityManager& to, const Bytes& message, int sender)
{
    return to.ReceiveData(reinterpret_cast<const char*>(message.data()), static_cast<int>(message.size()),
                          sender);
}

// A message with an empty section A and a section B of the given records,
// the first one numbered first.
Bytes MessageWithB(const Bytes& records, uint32_t first = 0)
{
    Bytes message;
    PutU32(message, static_cast<uint32_t>(4 + 4 + 8 + records.size()));
    PutU32(message, 4);
    PutU32(message, static_cast<uint32_t>(8 + records.size()));
    PutU32(message, first);
    message.insert(message.end(), records.begin(), records.end());
    return message;
}

// Loads the same "map" into a manager: entities registered without text, so
// they carry no creation command and get id = slot.
void LoadMap(CEntityManager& manager, int count)
{
    for (int i = 0; i < count; ++i)
    {
        auto* e = new CTestEntity();
        snprintf(e->m_szName, sizeof(e->m_szName), "map%d", i);
        std::vector<Output*> none;
        ASSERT_TRUE(manager.AddEntity(e, CEntityManager::NewId, nullptr, 0, none));
    }
}

std::vector<std::string> Census(const CEntityManager& manager)
{
    std::vector<std::string> out;
    for (int slot = 0; slot < manager.getHighWater(); ++slot)
        if (const CBaseEntity* e = manager.getEntityAt(slot))
            out.push_back(std::to_string(e->getID()) + "=" + e->getName());
    std::sort(out.begin(), out.end());
    return out;
}
} // namespace

TEST(EntityNetwork, ServerRecordsCreationAndRemovalCommands)
{
    auto server = MakeManager(CNetworkBase::RoleServer);
    const char* text = "test_entity\nname n\nend";
    CBaseEntity* e = server->CreateEntity(text, CEntityManager::NewId);
    ASSERT_NE(e, nullptr);
    ASSERT_EQ(server->getOutgoingCount(), 1);
    const EntityCommand create = server->getOutgoing()[0];
    EXPECT_EQ(create.target, 0xFFFFFFFFu);
    EXPECT_EQ(create.length, strlen(text) + 6);
    EXPECT_EQ(create.data[0], 'a');
    EXPECT_EQ(U32(create.data + 1), 0u);
    EXPECT_STREQ(create.data + 5, text);
    ASSERT_EQ(e->m_nCreateCommandSize, static_cast<int>(create.length));
    EXPECT_EQ(memcmp(e->m_pCreateCommand, create.data, create.length), 0);

    server->RemoveEntity(0);
    ASSERT_EQ(server->getOutgoingCount(), 2);
    const Bytes remove(server->getOutgoing()[1].data, server->getOutgoing()[1].data + 5);
    EXPECT_EQ(remove, (Bytes{'r', 0, 0, 0, 0}));

    // Section B of the packet, byte for byte: the number of its first record
    // in the peer's stream, then the records.
    char* packet = server->BuildSyncPacket(7, 1, CNetworkBase::PacketSize);
    EXPECT_EQ(U32(packet), 4u); // no variables
    const char* b = packet + 4;
    const uint32_t lengthB = U32(b);
    EXPECT_EQ(lengthB, 8 + create.length + 5);
    EXPECT_EQ(U32(b + 4), 0u);
    EXPECT_EQ(memcmp(b + 8, create.data, create.length), 0);
    EXPECT_EQ(memcmp(b + 8 + create.length, "r\0\0\0\0", 5), 0);
    server->FreeData(packet);

    server->ResetData();
    EXPECT_EQ(server->getOutgoingCount(), 0);
    // Local games record nothing.
    auto local = MakeManager(CNetworkBase::RoleLocal);
    local->CreateEntity(text, CEntityManager::NewId);
    local->RemoveEntity(0);
    EXPECT_EQ(local->getOutgoingCount(), 0);
}

TEST(EntityNetwork, ClientCreatesWithTheServerIdsInItsNextThink)
{
    auto server = MakeManager(CNetworkBase::RoleServer);
    auto client = MakeManager(CNetworkBase::RoleClient);
    LoadMap(*server, 3);
    LoadMap(*client, 3);
    server->RemoveEntity(1);
    server->CreateEntity("test_entity\nname late\nspeed 2\nend\n", CEntityManager::NewId); // slot 1, id 3

    ASSERT_TRUE(Deliver(*client, SyncMessage(*server, 1), 0));
    EXPECT_EQ(client->getReceivedCount(), 2);
    EXPECT_EQ(Census(*client), (std::vector<std::string>{"0=map0", "1=map1", "2=map2"}));
    client->Think(0.0f);
    EXPECT_EQ(Census(*client), Census(*server));
    auto* late = static_cast<CTestEntity*>(client->getEntityById(3));
    ASSERT_NE(late, nullptr);
    EXPECT_FLOAT_EQ(late->m_fSpeed, 2.0f);
    EXPECT_EQ(late->m_pCreateCommand, nullptr); // only a server keeps the command

    // An 'r' for an id the client does not have changes nothing.
    ASSERT_TRUE(Deliver(*client, MessageWithB({'r', 0x39, 0x30, 0, 0}, 2), 0));
    client->Think(0.0f);
    EXPECT_EQ(Census(*client), Census(*server));
}

TEST(EntityNetwork, OnCreateFiresOnlyForNewIds)
{
    auto manager = MakeManager(CNetworkBase::RoleClient);
    Create(*manager, "test_entity\nname door1\nend\n");
    const char* text = "test_entity\nname fresh\noutput 0 door1 OnCreate Say 0 made\nend\n";
    manager->CreateEntity(text, CEntityManager::NewId);
    manager->CreateEntity(text, 50); // as an 'a' command makes it
    manager->Think(0.0f);
    ASSERT_EQ(Calls().size(), 1u);
    EXPECT_EQ(Calls()[0].parameter, "made");
}

// A client's section B used to be obeyed by the server: any client could
// create or delete entities there.
TEST(EntityNetwork, RegressionServerIgnoresCommandsFromClients)
{
    auto server = MakeManager(CNetworkBase::RoleServer);
    LoadMap(*server, 2);
    Bytes records = {'r', 0, 0, 0, 0, 'a', 9, 0, 0, 0};
    const char* text = "test_entity\nname evil\nend";
    records.insert(records.end(), text, text + strlen(text) + 1);
    EXPECT_TRUE(Deliver(*server, MessageWithB(records), 3));
    server->Think(0.0f);
    EXPECT_EQ(Census(*server), (std::vector<std::string>{"0=map0", "1=map1"}));
}

TEST(EntityNetwork, RegressionHostileMessagesAreRejectedWhole)
{
    const char* text = "test_entity\nname x\nend";
    Bytes goodCreate = {'a', 5, 0, 0, 0};
    goodCreate.insert(goodCreate.end(), text, text + strlen(text) + 1);
    Bytes unterminated = {'a', 6, 0, 0, 0};
    unterminated.insert(unterminated.end(), text, text + strlen(text));
    Bytes longText = {'a', 7, 0, 0, 0};
    longText.insert(longText.end(), 600, 'z');
    longText.push_back(0);

    struct Case
    {
        const char* what;
        Bytes message;
        bool accepted;
        int queued;
    } cases[] = {
        {"well formed", MessageWithB(goodCreate), true, 1},
        {"unknown bytes skipped", MessageWithB(Bytes{'?', '!', 'r', 1, 0, 0, 0}), true, 1},
        {"create without its zero", MessageWithB(unterminated), false, 0},
        {"text beyond 499 bytes", MessageWithB(longText), false, 0},
        {"truncated remove", MessageWithB(Bytes{'r', 1, 0}), false, 0},
        {"total beyond the bytes", Bytes{200, 0, 0, 0, 4, 0, 0, 0, 4, 0, 0, 0}, false, 0},
        {"section A beyond the total", Bytes{12, 0, 0, 0, 90, 0, 0, 0, 4, 0, 0, 0}, false, 0},
        {"section B beyond the total", Bytes{12, 0, 0, 0, 4, 0, 0, 0, 40, 0, 0, 0}, false, 0},
        {"too short", Bytes{3, 0, 0}, false, 0},
    };
    for (const Case& c : cases)
    {
        auto client = MakeManager(CNetworkBase::RoleClient);
        EXPECT_EQ(Deliver(*client, c.message, 0), c.accepted) << c.what;
        EXPECT_EQ(client->getReceivedCount(), c.queued) << c.what;
        client->Think(0.0f);
    }
}

TEST(EntityNetwork, TextTooLongToAnnounceIsStillCreatedLocally)
{
    auto server = MakeManager(CNetworkBase::RoleServer);
    const std::string text = "test_entity\nlabel " + std::string(200, 'l') + "\nname " +
                             std::string(90, 'n') + "\nspeed 1\nspeed 2\nspeed 3\nlabel " +
                             std::string(200, 'k') + "\nend\n";
    ASSERT_GT(text.size(), 494u);
    CBaseEntity* e = server->CreateEntity(text.c_str(), CEntityManager::NewId);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(server->getOutgoingCount(), 0);
    EXPECT_EQ(e->m_pCreateCommand, nullptr);
}

// The state for a joining client: removals of map entities that are gone,
// then the creations of run-time entities. A removal must never reach an
// entity that a creation of the same state makes.
TEST(EntityNetwork, JoiningClientEndsUpWithTheServerEntities)
{
    auto server = MakeManager(CNetworkBase::RoleServer);
    LoadMap(*server, 6);
    server->RemoveEntity(2);
    server->RemoveEntity(4);
    // Slot 2 gets id 6 and slot 4 id 7; slot 6 gets id 8. Slot 6 never held
    // a map entity, but its removal record (6) names the id of the entity in
    // slot 2: written slot by slot it would remove that entity again.
    for (const char* name : {"r6", "r7", "r8"})
        ASSERT_NE(server->CreateEntity((std::string("test_entity\nname ") + name + "\nend\n").c_str(),
                                       CEntityManager::NewId),
                  nullptr);
    ASSERT_EQ(server->getSlot(8), 6);
    server->ResetData();

    std::vector<char> state(CNetworkBase::PacketSize);
    const int length = server->WriteState(1, 1, state.data(), static_cast<int>(state.size()));
    ASSERT_GT(length, 16);
    EXPECT_EQ(U32(state.data()), static_cast<uint32_t>(length));
    EXPECT_EQ(U32(state.data() + 4), 4u);
    EXPECT_EQ(U32(state.data() + 8), static_cast<uint32_t>(length - 8));
    EXPECT_EQ(U32(state.data() + 12), 0u); // the client's stream starts here

    auto client = MakeManager(CNetworkBase::RoleClient);
    LoadMap(*client, 6);
    Bytes message(state.begin(), state.begin() + length);
    ASSERT_TRUE(Deliver(*client, message, 0));
    client->Think(0.0f);
    EXPECT_EQ(Census(*client), Census(*server));
}

// Regression: the state walked the slots below the high-water mark only, so
// a map entity removed from the top slot before the join stayed on the
// joining client.
TEST(EntityNetwork, RegressionJoiningClientLosesTheMapEntityRemovedFromTheTopSlot)
{
    auto server = MakeManager(CNetworkBase::RoleServer);
    LoadMap(*server, 6);
    server->RemoveEntity(5);
    server->RemoveEntity(4);
    ASSERT_EQ(server->getHighWater(), 4);
    std::vector<char> state(CNetworkBase::PacketSize);
    const int length = server->WriteState(1, 1, state.data(), static_cast<int>(state.size()));
    auto client = MakeManager(CNetworkBase::RoleClient);
    LoadMap(*client, 6);
    ASSERT_TRUE(Deliver(*client, Bytes(state.begin(), state.begin() + length), 0));
    client->Think(0.0f);
    EXPECT_EQ(Census(*client), Census(*server));
}

// A state larger than its message: the message holds what fits, the rest
// follows with the next message for that client, in order.
TEST(EntityNetwork, StateThatDoesNotFitFollowsWithTheNextMessage)
{
    auto server = MakeManager(CNetworkBase::RoleServer);
    LoadMap(*server, 20);
    for (unsigned id = 0; id < 20; id += 2)
        server->RemoveEntity(id);
    for (int i = 0; i < 3; ++i)
        Create(*server, "test_entity\nname late\nend\n");
    server->ResetData();
    std::vector<char> state(CNetworkBase::PacketSize);
    const int length = server->WriteState(1, 1, state.data(), 40);
    ASSERT_GT(length, 16);
    ASSERT_LE(length, 40);
    EXPECT_EQ(server->WriteState(2, 1, state.data(), 11), 0); // not even the header
    auto client = MakeManager(CNetworkBase::RoleClient);
    LoadMap(*client, 20);
    ASSERT_TRUE(Deliver(*client, Bytes(state.begin(), state.begin() + length), 0));
    ASSERT_TRUE(Deliver(*client, SyncMessage(*server, 1), 0));
    client->Think(0.0f);
    EXPECT_EQ(Census(*client), Census(*server));
}

// Records are numbered in the client's stream: a repeat, or a record behind
// a gap, is never queued; the client reports in its own section B how many
// it has carried out.
TEST(EntityNetwork, ClientQueuesEachRecordOnceAndInOrder)
{
    auto client = MakeManager(CNetworkBase::RoleClient);
    auto create = [](uint8_t id)
    {
        const std::string text = "test_entity\nend";
        Bytes r = {'a', id, 0, 0, 0};
        for (char c : text)
            r.push_back(static_cast<unsigned char>(c));
        r.push_back(0);
        return r;
    };
    auto carriedOut = [&]
    {
        char* packet = client->BuildSyncPacket(0, 1, CNetworkBase::PacketSize);
        const uint32_t lengthA = U32(packet);
        EXPECT_EQ(U32(packet + lengthA), 8u);
        const uint32_t count = U32(packet + lengthA + 4);
        client->FreeData(packet);
        return count;
    };
    const Bytes first = create(10);
    const Bytes third = {'r', 10, 0, 0, 0};
    Bytes all = first;
    for (const Bytes& more : {create(11), third})
        for (unsigned char c : more)
            all.push_back(c);

    ASSERT_TRUE(Deliver(*client, MessageWithB(first, 0), 0));
    EXPECT_EQ(client->getReceivedCount(), 1);
    EXPECT_EQ(carriedOut(), 0u); // queued, not yet carried out
    ASSERT_TRUE(Deliver(*client, MessageWithB(first, 0), 0)); // repeat
    ASSERT_TRUE(Deliver(*client, MessageWithB(third, 2), 0)); // behind a gap
    EXPECT_EQ(client->getReceivedCount(), 1);
    client->Think(0.0f);
    EXPECT_EQ(carriedOut(), 1u);
    ASSERT_TRUE(Deliver(*client, MessageWithB(all, 0), 0)); // overlaps: only 1 and 2 are new
    EXPECT_EQ(client->getReceivedCount(), 2);
    client->Think(0.0f);
    EXPECT_EQ(carriedOut(), 3u);
    EXPECT_EQ(Census(*client), (std::vector<std::string>{"11="}));
}

// Regression: one variable group that did not match the receiver's
// variables dropped the whole message's section B, creations and removals
// included; now the group is skipped with a log line and the rest applies.
TEST(EntityNetwork, RegressionBadVariableGroupIsSkippedAndTheRestOfTheMessageApplies)
{
    auto client = MakeManager(CNetworkBase::RoleClient);
    LoadMap(*client, 2);
    // Section A: entity 0 with an index it does not have, then entity 1's
    // variable 0 (4 bytes).
    Bytes a;
    PutU32(a, 0);
    PutU32(a, 5);
    a.insert(a.end(), {9, 1, 2, 3, 4});
    PutU32(a, 1);
    PutU32(a, 5);
    a.insert(a.end(), {0, 42, 0, 0, 0});
    Bytes b = {'r', 0, 0, 0, 0};
    Bytes message;
    PutU32(message, static_cast<uint32_t>(4 + 4 + a.size() + 8 + b.size()));
    PutU32(message, static_cast<uint32_t>(4 + a.size()));
    message.insert(message.end(), a.begin(), a.end());
    PutU32(message, static_cast<uint32_t>(8 + b.size()));
    PutU32(message, 0);
    message.insert(message.end(), b.begin(), b.end());

    NetLogFlush(); // earlier tests' lines do not count against this one's
    LogCapture log;
    Deliver(*client, message, 0);
    EXPECT_TRUE(log.Contains("do not match"));
    EXPECT_EQ(static_cast<CTestEntity*>(client->getEntityById(1))->m_nA, 42u);
    EXPECT_EQ(client->getReceivedCount(), 1);
    client->Think(0.0f);
    EXPECT_EQ(client->getEntityById(0), nullptr);
}
