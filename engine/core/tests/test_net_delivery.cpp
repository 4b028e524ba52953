// The delivery state of one peer, driven by hand: which values and records
// go in which message, what an acknowledgement settles, what goes again.
#include "entity_test_classes.h"
#include "net_delivery.h"
#include "wire.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// The (owner, index) pairs of a section A.
std::vector<std::pair<uint32_t, int>> Values(const std::vector<char>& section)
{
    std::vector<std::pair<uint32_t, int>> out;
    const uint32_t length = GetU32(section.data());
    for (uint32_t at = 4; at < length;)
    {
        const uint32_t owner = GetU32(section.data() + at);
        const uint32_t bytes = GetU32(section.data() + at + 4);
        for (uint32_t r = 0; r < bytes;)
        {
            const int index = static_cast<unsigned char>(section[at + 8 + r]);
            out.emplace_back(owner, index);
            r += 1 + (index == 0 ? 4 : 12); // the test entity: 4 then 12 bytes
        }
        at += 8 + bytes;
    }
    return out;
}

struct Server
{
    std::unique_ptr<CEntityManager> manager = MakeManager(CNetworkBase::RoleServer);
    std::vector<CTestEntity*> entities;
    explicit Server(int count)
    {
        for (int i = 0; i < count; ++i)
            entities.push_back(Create(*manager, "test_entity\nend\n"));
        manager->ResetData();
    }
    void Change(int i, unsigned target = 0xFFFFFFFFu)
    {
        entities[static_cast<size_t>(i)]->m_nA += 1;
        entities[static_cast<size_t>(i)]->m_pNetA->Mod(target);
    }
    // Section A of the next message for the delivery, then the end of the
    // send pass.
    std::vector<std::pair<uint32_t, int>> Send(CPeerDelivery& d, uint32_t sequence,
                                               int capacity = CNetworkBase::PacketSize)
    {
        std::vector<char> out(CNetworkBase::PacketSize);
        d.WriteVariables(*manager, sequence, out.data(), capacity);
        manager->ResetData();
        return Values(out);
    }
    // Section A for one peer of a send pass whose marks are listed in marks
    // (the pass goes on).
    std::vector<char> Write(CPeerDelivery& d, CSendMarks& marks, uint32_t sequence)
    {
        std::vector<char> out(CNetworkBase::PacketSize);
        d.WriteVariables(*manager, marks, sequence, out.data(), static_cast<int>(out.size()));
        return out;
    }
};

using V = std::vector<std::pair<uint32_t, int>>;

// The value of variable 0 of owner in a section A; -1 when it is not there.
int64_t FirstValueOf(const std::vector<char>& section, uint32_t owner)
{
    const uint32_t length = GetU32(section.data());
    for (uint32_t at = 4; at < length;)
    {
        const uint32_t bytes = GetU32(section.data() + at + 4);
        if (GetU32(section.data() + at) == owner && bytes >= 5 && section[at + 8] == 0)
            return GetU32(section.data() + at + 9);
        at += 8 + bytes;
    }
    return -1;
}
} // namespace

// A value goes once; it goes again with its latest value only when the
// message that carried it is known lost (a later one was completed without
// it, or none was acknowledged for 64 sequences), never when it arrived.
TEST(PeerDelivery, ValuesGoAgainOnlyWhenTheirMessageWasLost)
{
    Server s(3);
    CPeerDelivery d(1, true, false);
    EXPECT_EQ(s.Send(d, 1), V{});
    s.Change(0);
    s.Change(1);
    EXPECT_EQ(s.Send(d, 2), (V{{0, 0}, {1, 0}}));
    s.Change(2);
    EXPECT_EQ(s.Send(d, 3), (V{{2, 0}}));
    EXPECT_EQ(s.Send(d, 4), V{}); // nothing settled yet, nothing goes again
    d.Acknowledge(3, 0);          // 3 arrived, 2 did not (bit 0 would be 2)
    EXPECT_EQ(s.Send(d, 5), (V{{0, 0}, {1, 0}}));
    d.Acknowledge(5, 0b11); // 4 and 3 completed too; 5 carried 0 and 1
    EXPECT_EQ(s.Send(d, 6), V{});
    // An acknowledgement older than the latest is passed over.
    d.Acknowledge(4, 0);
    EXPECT_EQ(s.Send(d, 7), V{});
    // A value whose message goes unanswered goes again after 64 sequences.
    s.Change(1);
    EXPECT_EQ(s.Send(d, 8), (V{{1, 0}}));
    EXPECT_EQ(s.Send(d, 8 + CPeerDelivery::LostAfterSequences), V{});
    EXPECT_EQ(s.Send(d, 9 + CPeerDelivery::LostAfterSequences), (V{{1, 0}}));
    // A change while a value is on its way: the newer one is due, and the
    // older message's acknowledgement does not settle it.
    s.Change(2);
    EXPECT_EQ(s.Send(d, 80), (V{{2, 0}}));
    s.Change(2);
    d.Acknowledge(80, 1u << 6); // 80 and 73 completed
    EXPECT_EQ(s.Send(d, 81), (V{{2, 0}}));
}

// A joining client must learn every value; values set for one client only
// are that client's alone, also when they were due for another one.
TEST(PeerDelivery, JoinTakesEveryValueButNotThoseOfAnotherClient)
{
    Server s(3);
    s.Change(1, 7); // for client 7 only
    s.manager->ResetData();
    CPeerDelivery joined(2, true, true);
    EXPECT_EQ(s.Send(joined, 1), (V{{0, 0}, {0, 1}, {1, 1}, {2, 0}, {2, 1}}));
    CPeerDelivery seven(7, true, true);
    EXPECT_EQ(s.Send(seven, 1), (V{{0, 0}, {0, 1}, {1, 0}, {1, 1}, {2, 0}, {2, 1}}));
    // A later entity's own values are due for everyone who joined, unless
    // they were set for one client.
    CTestEntity* late = Create(*s.manager, "test_entity\nend\n");
    late->m_pNetA->Mod(7);
    const uint32_t id = late->m_nId;
    EXPECT_EQ(s.Send(joined, 2), V{});
    EXPECT_EQ(s.Send(seven, 2), (V{{id, 0}}));
}

// Records are numbered; a section holds the first due one and every one
// after it; records go again when their message was lost, or 8 sequences
// after it arrived without the peer reporting them carried out; the peer's
// report lets them go. Values of an entity whose creation the peer has not
// carried out wait.
TEST(PeerDelivery, RecordsGoAgainUntilCarriedOutAndTheirValuesWait)
{
    Server s(0);
    CPeerDelivery d(1, true, false);
    const std::string create = std::string("a\x05\0\0\0", 5) + "test_entity\nend\n" + '\0';
    const std::string remove("r\x04\0\0\0", 5);
    ASSERT_TRUE(d.QueueCommand(remove.data(), static_cast<int>(remove.size())));
    ASSERT_TRUE(d.QueueCommand(create.data(), static_cast<int>(create.size())));
    auto section = [&](uint32_t sequence)
    {
        std::vector<char> out(1000);
        const int n = d.WriteCommands(sequence, out.data(), static_cast<int>(out.size()));
        if (n == 4)
            return std::string("none");
        return std::to_string(GetU32(out.data() + 4)) + ":" + std::string(out.data() + 8, out.data() + n);
    };
    EXPECT_EQ(section(1), "0:" + remove + create);
    EXPECT_EQ(section(2), "none");
    d.Acknowledge(2, 0); // 1 lost
    EXPECT_EQ(section(3), "0:" + remove + create);
    d.Acknowledge(3, 0); // arrived: nothing goes until the retry time
    EXPECT_EQ(section(3 + CPeerDelivery::CommandRetrySequences), "none");
    EXPECT_EQ(section(4 + CPeerDelivery::CommandRetrySequences), "0:" + remove + create);
    EXPECT_TRUE(d.CommandsApplied(1));
    EXPECT_EQ(d.QueuedCommands(), 1u);
    EXPECT_FALSE(d.CommandsApplied(3)); // more than was ever sent
    EXPECT_EQ(d.QueuedCommands(), 1u);
    // Entity 5's values wait for its creation.
    auto* e = static_cast<CTestEntity*>(s.manager->CreateEntity("test_entity\nend\n", 5));
    e->m_pNetA->Mod(0xFFFFFFFFu);
    EXPECT_EQ(s.Send(d, 20), V{});
    EXPECT_TRUE(d.CommandsApplied(2));
    EXPECT_EQ(s.Send(d, 21), (V{{5, 0}}));
    EXPECT_EQ(section(22), "none");
}

TEST(PeerDelivery, ABacklogBeyondItsLimitCannotBeServed)
{
    CPeerDelivery d(1, true, false);
    const std::string remove("r\x04\0\0\0", 5);
    for (size_t i = 0; i < CPeerDelivery::MaxQueuedCommands; ++i)
        ASSERT_TRUE(d.QueueCommand(remove.data(), 5));
    EXPECT_FALSE(d.Overflowed());
    EXPECT_FALSE(d.QueueCommand(remove.data(), 5));
    EXPECT_TRUE(d.Overflowed());
    EXPECT_FALSE(d.QueueCommand(remove.data(), 5));
}

// The send pass lists the marks once and visits only marked slots and slots
// with a value due for the peer: nothing may fall between the two. Cases:
// a value lost and changed again (here: back) before any acknowledgement,
// beside a fresh mark and a mark for another client; values that did not
// fit; a peer that joins in the middle of a pass; an entity made in the
// slot of a removed one.
TEST(PeerDelivery, MarksListedOncePerPassLoseNothing)
{
    {
        Server s(4);
        CPeerDelivery d(1, true, false);
        s.Change(0);
        s.Change(1);
        EXPECT_EQ(s.Send(d, 2), (V{{0, 0}, {1, 0}}));
        d.Acknowledge(3, 0); // 2 lost
        s.entities[0]->m_nA -= 1;
        s.entities[0]->m_pNetA->Mod(0xFFFFFFFFu); // back to what the peer holds
        s.Change(2);
        s.Change(3, 7);
        std::vector<char> out(CNetworkBase::PacketSize);
        d.WriteVariables(*s.manager, 4, out.data(), static_cast<int>(out.size()));
        s.manager->ResetData();
        EXPECT_EQ(Values(out), (V{{0, 0}, {1, 0}, {2, 0}}));
        EXPECT_EQ(FirstValueOf(out, 0), s.entities[0]->m_nA);
        d.Acknowledge(4, 0);
        EXPECT_EQ(s.Send(d, 5), V{});
    }
    {
        // Room for one group of a 4-byte value: the rest waits for the
        // next passes, whose marks no longer hold it.
        Server s(3);
        CPeerDelivery d(1, true, false);
        for (int i = 0; i < 3; ++i)
            s.Change(i);
        EXPECT_EQ(s.Send(d, 1, 4 + 13), (V{{0, 0}}));
        EXPECT_EQ(s.Send(d, 2, 4 + 13), (V{{1, 0}}));
        EXPECT_EQ(s.Send(d, 3), (V{{2, 0}}));
        EXPECT_EQ(s.Send(d, 4), V{});
    }
    {
        Server s(2);
        s.Change(1);
        CSendMarks marks;
        CPeerDelivery early(1, true, false);
        CPeerDelivery joined(2, true, true);
        EXPECT_EQ(Values(s.Write(early, marks, 1)), (V{{1, 0}}));
        EXPECT_EQ(Values(s.Write(joined, marks, 1)), (V{{0, 0}, {0, 1}, {1, 0}, {1, 1}}));
        s.manager->ResetData();
        // The removed entity's slot goes to a new one: its own values are
        // due for both.
        s.manager->RemoveEntity(s.entities[0]->m_nId);
        CTestEntity* late = Create(*s.manager, "test_entity\nend\n");
        EXPECT_EQ(Values(s.Write(early, marks, 2)), (V{{late->m_nId, 0}}));
        EXPECT_EQ(Values(s.Write(joined, marks, 2)), (V{{late->m_nId, 0}}));
    }
}
