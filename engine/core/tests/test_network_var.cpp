// Networked variables: section A written and read back byte for byte, the
// send rules of each role, and hostile sections.
#include "entity_test_classes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{
using Bytes = std::vector<unsigned char>;

// Copies the section that Send builds for one client into a vector and hands the packet back
// through FreeData, so the tests can compare whole sections by value. The packet opens with its
// total length, little-endian and counting its own four bytes.
Bytes SectionFor(CNetworkBase& registry, unsigned client)
{
    char* packet = registry.Send(client);
    // The casts keep bytes of 0x80 and above from being sign-extended where char is signed, which
    // would set the higher bits of the length.
    const uint32_t length =
        static_cast<unsigned char>(packet[0]) | (static_cast<unsigned char>(packet[1]) << 8) |
        (static_cast<unsigned char>(packet[2]) << 16) | (static_cast<unsigned char>(packet[3]) << 24);
    Bytes out(packet, packet + length);
    registry.FreeData(packet);
    return out;
}

bool Receive(CNetworkBase& registry, const Bytes& bytes, int sender)
{
    // Section A alone: the registry's own reader, not the manager's message reader.
    return registry.CNetworkBase::ReceiveData(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<int>(bytes.size()), sender);
}

// The length word counts only itself: what Send yields when there is nothing for the client.
const Bytes kEmpty = {4, 0, 0, 0};
} // namespace

TEST(NetworkVar, OffsetsAndIndicesFollowTheDataMap)
{
    auto manager = MakeManager(CNetworkBase::RoleServer);
    CTestEntity* e = Create(*manager, "test_entity\nend\n");
    ASSERT_NE(e->m_pNetA, nullptr);
    EXPECT_EQ(e->m_pNetA->m_nOffset, 0);
    // B starts where the 4 bytes of A end; its own 12 bytes are three floats.
    EXPECT_EQ(e->m_pNetB->m_nOffset, 4);
    EXPECT_EQ(e->m_pNetA->m_nSize, 4);
    EXPECT_EQ(e->m_pNetB->m_nSize, 12);
    const NetworkVarGroup* group = manager->getGroup(0);
    ASSERT_NE(group, nullptr);
    ASSERT_EQ(group->count, 2);
    EXPECT_EQ(group->vars[0], e->m_pNetA);
    EXPECT_EQ(group->vars[1], e->m_pNetB);
    EXPECT_EQ(e->m_pNetA->m_pData, &e->m_nA);
    // -1 marks a variable without a pending change; after a receive the same call gives the
    // sender's number.
    EXPECT_EQ(e->m_pNetA->getChanged(), -1);
}

TEST(NetworkVar, ServerSectionsByTarget)
{
    auto manager = MakeManager(CNetworkBase::RoleServer);
    Create(*manager, "test_entity\nend\n");
    CTestEntity* e = Create(*manager, "test_entity\nend\n"); // id 1, slot 1
    EXPECT_EQ(SectionFor(*manager, 3), kEmpty);

    e->m_nA = 0x11223344;
    // The argument of Mod picks the receiver: 3 reaches client 3 alone, while 0xFFFFFFFF below
    // reaches clients 2 and 3 alike.
    e->m_pNetA->Mod(3);
    // Section length 17, owner id 1, group length 5, variable index 0, then the value with its low
    // byte first. The group length covers the index byte and the value (1 + 4) but not the two
    // words before it, so the whole is 4 + 4 + 4 + 5 = 17.
    const Bytes forClient3 = {17, 0, 0, 0, 1, 0, 0, 0, 5, 0, 0, 0, 0, 0x44, 0x33, 0x22, 0x11};
    EXPECT_EQ(SectionFor(*manager, 3), forClient3);
    EXPECT_EQ(SectionFor(*manager, 2), kEmpty);

    e->m_pNetA->Mod(0xFFFFFFFFu);
    EXPECT_EQ(SectionFor(*manager, 2), forClient3);
    EXPECT_EQ(SectionFor(*manager, 3), forClient3);
    // A 'b' variable changed on the server is not the server's to send.
    e->m_pNetB->Mod(0xFFFFFFFFu);
    EXPECT_EQ(SectionFor(*manager, 2), forClient3);

    // Building a section does not use up the change, since client 3 got the same bytes twice;
    // ResetData is what ends it.
    manager->ResetData();
    EXPECT_EQ(SectionFor(*manager, 2), kEmpty);
    EXPECT_EQ(SectionFor(*manager, 3), kEmpty);
}

TEST(NetworkVar, ClientSendsItsChangedClientVariablesOnce)
{
    auto manager = MakeManager(CNetworkBase::RoleClient);
    // The second argument fixes the entity's id, which returns as the owner word 9 in the expected
    // bytes.
    CTestEntity* e = static_cast<CTestEntity*>(manager->CreateEntity("test_entity\nend\n", 9));
    e->m_vB[0] = 1.0f;
    e->m_vB[1] = 2.0f;
    e->m_vB[2] = -0.5f;
    e->m_pNetB->Mod(0xFFFFFFFFu);
    e->m_nA = 5;
    e->m_pNetA->Mod(0xFFFFFFFFu); // 'c' never leaves a client
    // Length 25 = 4 + 4 + 4 + 13, where the group's 13 bytes are index 1 and three floats. 1.0f is
    // 0x3F800000, so its bytes run 0, 0, 0x80, 0x3F.
    const Bytes expected = {25, 0, 0,    0,    9, 0, 0, 0,    13, 0, 0, 0,   1,
                            0,  0, 0x80, 0x3F, 0, 0, 0, 0x40, 0,  0, 0, 0xBF};
    EXPECT_EQ(SectionFor(*manager, 0), expected);
    manager->ResetData();
    EXPECT_EQ(SectionFor(*manager, 0), kEmpty);
    // Local games and a manager without a role send nothing.
    for (uint32_t role : {CNetworkBase::RoleLocal, CNetworkBase::RoleNone})
    {
        manager->setRole(role);
        // Marked again for each role, so the empty section is due to the role and not to a missing
        // change.
        e->m_pNetB->Mod(0xFFFFFFFFu);
        EXPECT_EQ(SectionFor(*manager, 0), kEmpty);
    }
}

TEST(NetworkVar, RoundTripClientToServerAndForwarding)
{
    auto client = MakeManager(CNetworkBase::RoleClient);
    auto server = MakeManager(CNetworkBase::RoleServer);
    // Both entities must carry id 0, because the receiver finds the variable's owner by the id in
    // the section.
    CTestEntity* mine = static_cast<CTestEntity*>(client->CreateEntity("test_entity\nend\n", 0));
    CTestEntity* theirs = Create(*server, "test_entity\nend\n");
    mine->m_vB[0] = 3.25f;
    mine->m_vB[2] = 9.0f;
    mine->m_pNetB->Mod(0xFFFFFFFFu);
    ASSERT_TRUE(Receive(*server, SectionFor(*client, 0), 2));
    EXPECT_FLOAT_EQ(theirs->m_vB[0], 3.25f);
    EXPECT_FLOAT_EQ(theirs->m_vB[2], 9.0f);
    // The change now carries the sender's number, which is how the server can leave client 2 out
    // when it forwards.
    EXPECT_EQ(theirs->m_pNetB->getChanged(), 2);
    EXPECT_EQ(theirs->m_pNetB->m_nReceivedFrom, 2);

    // The value goes on to the other clients and never back to its sender.
    EXPECT_EQ(SectionFor(*server, 2), kEmpty);
    const Bytes forwarded = SectionFor(*server, 5);
    ASSERT_EQ(forwarded.size(), 25u);
    // Byte 12 follows the three words for section length, owner and group length.
    EXPECT_EQ(forwarded[12], 1); // the 'b' variable's index

    // A third peer (another client) takes the forwarded value.
    auto other = MakeManager(CNetworkBase::RoleClient);
    CTestEntity* copy = static_cast<CTestEntity*>(other->CreateEntity("test_entity\nend\n", 0));
    ASSERT_TRUE(Receive(*other, forwarded, 0));
    EXPECT_FLOAT_EQ(copy->m_vB[0], 3.25f);
    EXPECT_EQ(copy->m_pNetB->getChanged(), 0);

    // Reading through Get acknowledges the received change: getChanged falls from 2 to -1.
    theirs->m_pNetB->Get();
    EXPECT_EQ(theirs->m_pNetB->getChanged(), -1);
    server->ResetData();
    EXPECT_EQ(SectionFor(*server, 5), kEmpty);
}

// A client could overwrite the server's own variables.
TEST(NetworkVar, RegressionServerTakesNoServerVariablesFromClients)
{
    auto server = MakeManager(CNetworkBase::RoleServer);
    CTestEntity* e = Create(*server, "test_entity\nend\n");
    e->m_nA = 100;
    // A well-formed section that sets variable 0 of entity 0, the server's own 'c' value, to 1.
    const Bytes hostile = {17, 0, 0, 0, 0, 0, 0, 0, 5, 0, 0, 0, 0, 1, 0, 0, 0};
    // The result is still true: a variable the sender may not set is passed over, and only broken
    // lengths make a section fail.
    EXPECT_TRUE(Receive(*server, hostile, 4));
    EXPECT_EQ(e->m_nA, 100u);
    EXPECT_EQ(e->m_pNetA->getChanged(), -1);
    // The same section from the server reaches a client.
    auto client = MakeManager(CNetworkBase::RoleClient);
    CTestEntity* c = static_cast<CTestEntity*>(client->CreateEntity("test_entity\nend\n", 0));
    EXPECT_TRUE(Receive(*client, hostile, 0));
    EXPECT_EQ(c->m_nA, 1u);
}

// Lengths, ids and indices from the wire used to be trusted.
TEST(NetworkVar, RegressionHostileSectionsAreRejectedCleanly)
{
    // Rows with false have lengths that do not fit the bytes, such as a group of 50 in a section
    // of 17. Rows with true have fitting lengths but may hold groups that cannot be applied: a
    // group length of 4 leaves 3 bytes after the index for a 4-byte variable. The 30-byte rows
    // hold two groups, 4 + 13 + 13, to show that reading resumes at the right place after a
    // skipped one.
    struct Case
    {
        const char* what;
        Bytes bytes;
        bool accepted;
        uint32_t expectA;  // entity 0's 'c' value afterwards (client side)
        uint32_t expectA1; // entity 1's
    } cases[] = {
        {"section longer than the bytes", {40, 0, 0, 0, 0, 0, 0, 0, 5, 0, 0, 0, 0, 1, 0, 0, 0}, false, 0, 0},
        {"group longer than the section", {17, 0, 0, 0, 0, 0, 0, 0, 50, 0, 0, 0, 0, 1, 0, 0, 0}, false, 0, 0},
        {"truncated group header", {10, 0, 0, 0, 0, 0, 0, 0, 5, 0}, false, 0, 0},
        {"length word alone, too short", {2, 0}, false, 0, 0},
        {"section of 4: nothing", {4, 0, 0, 0}, true, 0, 0},
        // A group that does not match is skipped; the section is taken.
        {"index beyond the group, next group applied",
         {30, 0, 0, 0, 0, 0, 0, 0, 5, 0, 0, 0, 7, 1, 0, 0, 0, 1, 0, 0, 0, 5, 0, 0, 0, 0, 2, 0, 0, 0},
         true,
         0,
         2},
        {"record cut short by the group length",
         {16, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0, 1, 0, 0},
         true,
         0,
         0},
        {"unknown owner skipped, next group applied",
         {30, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 5, 0, 0, 0, 0, 1, 0,
          0,  0, 1, 0, 0,    0,    5,    0,    0, 0, 0, 3, 0, 0, 0},
         true,
         0,
         3},
        {"owner without slot", {17, 0, 0, 0, 0x40, 0x42, 0x0F, 0, 5, 0, 0, 0, 0, 9, 0, 0, 0}, true, 0, 0},
    };
    for (const Case& c : cases)
    {
        // A new manager for each row keeps a value applied by one section from showing up in the
        // next.
        auto client = MakeManager(CNetworkBase::RoleClient);
        auto* e0 = static_cast<CTestEntity*>(client->CreateEntity("test_entity\nend\n", 0));
        auto* e1 = static_cast<CTestEntity*>(client->CreateEntity("test_entity\nend\n", 1));
        EXPECT_EQ(Receive(*client, c.bytes, 0), c.accepted) << c.what;
        EXPECT_EQ(e0->m_nA, c.expectA) << c.what;
        EXPECT_EQ(e1->m_nA, c.expectA1) << c.what;
    }
}

TEST(NetworkVar, RemovedEntityLeavesNoGroup)
{
    auto manager = MakeManager(CNetworkBase::RoleServer);
    Create(*manager, "test_entity\nend\n");
    CTestEntity* top = Create(*manager, "test_entity\nend\n");
    EXPECT_EQ(manager->getGroupCount(), 2);
    // With this change pending for everyone, the empty section at the end proves that the removal
    // took the group along.
    top->m_pNetA->Mod(0xFFFFFFFFu);
    manager->RemoveEntity(top->getID());
    EXPECT_EQ(manager->getGroupCount(), 1);
    EXPECT_EQ(manager->getGroup(1), nullptr);
    EXPECT_EQ(SectionFor(*manager, 1), kEmpty);
}
