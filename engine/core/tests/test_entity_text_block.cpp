// The entity text block parser: well-formed blocks, connection lines and
// malformed or oversized input.
#include "entity_text_block.h"
#include "entity_test_classes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Flattens the pairs to "key=value" in the order they were read, so one comparison checks content
// and order. A key without a value keeps its "=": the line "flag" becomes "flag=", and a blank
// line becomes "=".
std::vector<std::string> Pairs(const EntityTextBlock& block)
{
    std::vector<std::string> out;
    for (const KeyValuePair& pair : block.pairs)
        out.push_back(std::string(pair.key) + "=" + pair.value);
    return out;
}

std::vector<std::string> Connections(const EntityTextBlock& block)
{
    std::vector<std::string> out;
    for (const Output* c : block.connections)
        out.push_back(std::string(c->target) + "|" + c->outputName + "|" + c->inputName + "|" +
                      std::to_string(c->delay) + "|" + c->parameter + "|" + std::to_string(c->onlyOnce));
    return out;
}
} // namespace

TEST(EntityTextBlock, Blocks)
{
    // A name line fills block.name and also stays in the pairs, so such cases expect it in both
    // places. The longest line sits exactly on the limit: 99 key characters, a blank and 159 value
    // characters make 259.
    struct Case
    {
        const char* what;
        std::string text;
        const char* className;
        std::string name;
        std::vector<std::string> pairs;
        std::vector<std::string> connections;
    } cases[] = {
        {"key values keep their blanks",
         "prop\nname door1\nmodel models/a b\nend\n",
         "prop",
         "door1",
         {"name=door1", "model=models/a b"},
         {}},
        {"connection with and without parameter",
         "logic\noutput 3 door1 OnTrigger Open 0.5 fast\noutput 0 lamp OnTrigger Toggle 0\nend\n",
         "logic",
         "",
         {},
         {"door1|OnTrigger|Open|0.500000|fast|0", "lamp|OnTrigger|Toggle|0.000000||0"}},
        {"\"outputs\" is a key", "logic\noutputs 4\nend\n", "logic", "", {"outputs=4"}, {}},
        {"lines after end are not read", "a\nk 1\nend\nk 2\n", "a", "", {"k=1"}, {}},
        {"longest line, key and name",
         "a\n" + std::string(99, 'k') + " " + std::string(159, 'v') + "\nname " + std::string(99, 'n') + "\nend",
         "a",
         std::string(99, 'n'),
         {std::string(99, 'k') + "=" + std::string(159, 'v'), "name=" + std::string(99, 'n')},
         {}},
        {"carriage returns dropped", "a\r\nname n\r\nend\r\n", "a", "n", {"name=n"}, {}},
        {"key without value", "a\nflag\n\nend\n", "a", "", {"flag=", "="}, {}},
        {"later name wins", "a\nname one\nname two\nend\n", "a", "two", {"name=one", "name=two"}, {}},
        {"end must be exact", "a\nend \nending 1\nend\n", "a", "", {"end=", "ending=1"}, {}},
    };
    for (const Case& c : cases)
    {
        // A new block for each case keeps pairs and connections of the previous case out of the
        // comparison.
        EntityTextBlock block;
        ASSERT_TRUE(ParseEntityTextBlock(c.text.c_str(), block)) << c.what;
        EXPECT_STREQ(block.className, c.className) << c.what;
        EXPECT_EQ(std::string(block.name), c.name) << c.what;
        EXPECT_EQ(Pairs(block), c.pairs) << c.what;
        EXPECT_EQ(Connections(block), c.connections) << c.what;
    }
}

// Blocks from the "spawn" command and the network are hostile input: a
// block that breaks the rules used to be cut or half-read into an entity.
// Each is refused whole, with a log line naming the reason.
TEST(EntityTextBlock, RegressionMalformedBlocksAreRefused)
{
    // The oversized cases go one past a limit: "k " and 258 characters make a line of 260. The
    // 100-character key and name stay well below the line limit, so they meet their own check and
    // not the one for lines.
    struct Case
    {
        const char* what;
        std::string text;
        const char* reason;
    } cases[] = {
        {"empty text", "", "no class line"},
        {"empty class line", "\nend\n", "no class line"},
        {"no end", "a\nk 1\nlast value", "no \"end\" line"},
        {"no end, only a class", "a\n", "no \"end\" line"},
        {"class name too long", std::string(100, 'c') + "\nend\n", "class name longer than 99"},
        {"line too long", "a\nk " + std::string(258, 'v') + "\nend\n", "line longer than 259"},
        {"key too long", "a\n" + std::string(100, 'k') + " v\nend\n", "key longer than 99"},
        {"name too long", "a\nname " + std::string(100, 'n') + "\nend\n", "name longer than 99"},
        {"connection missing fields", "a\noutput 1 door1 OnTrigger\nend\n", "connection line"},
        {"connection with a bad number", "a\noutput x door1 OnTrigger Open 1\nend\n", "connection line"},
        {"connection with a bad delay", "a\noutput 0 door1 OnTrigger Open soon\nend\n", "connection line"},
        {"good connection, then a bad one",
         "a\noutput 0 b OnX In 0\noutput 0 b OnX\nend\n",
         "connection line"},
    };
    for (const Case& c : cases)
    {
        // Captured anew for each case, so a reason logged by an earlier one cannot satisfy this
        // check.
        LogCapture log;
        EntityTextBlock block;
        EXPECT_FALSE(ParseEntityTextBlock(c.text.c_str(), block)) << c.what;
        // Matters most for the last case, where a valid connection precedes the bad one: the
        // failure has to take back what was already read.
        EXPECT_TRUE(block.connections.empty()) << c.what;
        EXPECT_TRUE(block.pairs.empty()) << c.what;
        EXPECT_TRUE(log.Contains(c.reason)) << c.what << ": " << log.Text();
    }
    EntityTextBlock block;
    EXPECT_FALSE(ParseEntityTextBlock(nullptr, block));
}

// A block made on one side and parsed on the other gives the same entity.
TEST(EntityTextBlock, RoundTripThroughTheNetwork)
{
    // The roles matter: a server records the creation for its packets, and a client carries out
    // the creations it receives.
    auto server = MakeManager(CNetworkBase::RoleServer);
    auto client = MakeManager(CNetworkBase::RoleClient);
    const char* text = "test_entity\nname probe\nspeed 1.5\ncount 3\nlabel two words\ndir 1 -2 3.5\non 1\n"
                       "output 0 probe OnTrigger Say 0 hi\nend\n";
    auto* original = static_cast<CTestEntity*>(server->CreateEntity(text, CEntityManager::NewId));
    ASSERT_NE(original, nullptr);
    char* packet = server->BuildSyncPacket(1, 1, CNetworkBase::PacketSize);
    // Section A is taken to be just its own four-byte length, so section B's length starts at byte
    // 4. Two bytes are enough for lengths below 65536.
    const uint32_t lengthB =
        static_cast<unsigned char>(packet[4]) | (static_cast<unsigned char>(packet[5]) << 8);
    std::vector<char> message(4);
    // Every length counts its own four bytes. The 113-character text makes a 119-byte command and
    // a section B of 127, so the total is 4 + 4 + 127 + 4 = 139.
    const uint32_t total = 4 + 4 + lengthB + 4;
    for (int i = 0; i < 4; ++i)
        message[i] = static_cast<char>(total >> (8 * i));
    message.insert(message.end(), packet, packet + 4 + lengthB);
    // An empty section C is only its length, 4.
    message.insert(message.end(), {4, 0, 0, 0});
    // The packet goes back to the manager that built it, after its bytes were copied into the
    // message.
    server->FreeData(packet);
    ASSERT_TRUE(client->ReceiveData(message.data(), static_cast<int>(message.size()), 0));
    // Receiving only queues the command; the entity exists after this call, under the id the
    // server gave it.
    client->Think(0.0f);
    auto* copy = static_cast<CTestEntity*>(client->getEntityById(original->getID()));
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy->getName(), "probe");
    EXPECT_FLOAT_EQ(copy->m_fSpeed, 1.5f);
    EXPECT_EQ(copy->m_nCount, 3);
    EXPECT_STREQ(copy->m_szLabel, "two words");
    EXPECT_FLOAT_EQ(copy->m_vDir[1], -2.0f);
    EXPECT_TRUE(copy->m_bOn);
    EXPECT_EQ(copy->m_pOnTrigger->getConnectionCount(), 1);
}
