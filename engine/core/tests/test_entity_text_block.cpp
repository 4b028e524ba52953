// The entity text block parser: well-formed blocks, connection lines and
// malformed or oversized input.
#include "entity_text_block.h"
#include "entity_test_classes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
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
    struct Case
    {
        const char* what;
        std::string text;
        const char* className;
        const char* name;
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
        {"malformed connection dropped",
         "logic\noutput 1 door1 OnTrigger\noutput x y z w 1\nend\n",
         "logic",
         "",
         {},
         {}},
        {"\"outputs\" is a key", "logic\noutputs 4\nend\n", "logic", "", {"outputs=4"}, {}},
        {"lines after end are not read", "a\nk 1\nend\nk 2\n", "a", "", {"k=1"}, {}},
        {"no end: the text ends the block", "a\nk 1\nlast value", "a", "", {"k=1", "last=value"}, {}},
        {"carriage returns dropped", "a\r\nname n\r\nend\r\n", "a", "n", {"name=n"}, {}},
        {"key without value", "a\nflag\n\nend\n", "a", "", {"flag=", "="}, {}},
        {"later name wins", "a\nname one\nname two\nend\n", "a", "two", {"name=one", "name=two"}, {}},
        {"end must be exact", "a\nend \nending 1\nend\n", "a", "", {"end=", "ending=1"}, {}},
    };
    for (const Case& c : cases)
    {
        EntityTextBlock block;
        ASSERT_TRUE(ParseEntityTextBlock(c.text.c_str(), block)) << c.what;
        EXPECT_STREQ(block.className, c.className) << c.what;
        EXPECT_STREQ(block.name, c.name) << c.what;
        EXPECT_EQ(Pairs(block), c.pairs) << c.what;
        EXPECT_EQ(Connections(block), c.connections) << c.what;
    }
}

TEST(EntityTextBlock, NoClassLine)
{
    for (const char* text : {"", "\nend\n", "\n"})
    {
        EntityTextBlock block;
        EXPECT_FALSE(ParseEntityTextBlock(text, block)) << text;
    }
    EntityTextBlock block;
    EXPECT_FALSE(ParseEntityTextBlock(nullptr, block));
}

// Oversized lines, keys, names and connection fields used to be copied into
// fixed fields without bounds.
TEST(EntityTextBlock, RegressionOversizedFieldsAreCut)
{
    const std::string longClass(300, 'c');
    const std::string longKey(150, 'k');
    const std::string longName(200, 'n');
    const std::string longWord(400, 'w');
    const std::string text = longClass + "\n" + longKey + " v\nname " + longName + "\noutput 0 " + longWord +
                             " OnX In 1 p\nvalue " + std::string(500, 'v') + "\nend\n";
    EntityTextBlock block;
    ASSERT_TRUE(ParseEntityTextBlock(text.c_str(), block));
    EXPECT_EQ(strlen(block.className), 99u);
    ASSERT_EQ(block.pairs.size(), 3u);
    EXPECT_EQ(strlen(block.pairs[0].key), 99u);
    EXPECT_STREQ(block.pairs[0].value, "v"); // the value still follows the first blank
    EXPECT_EQ(strlen(block.name), 99u);
    EXPECT_EQ(strlen(block.pairs[2].value), 259u - 6u);
    // The connection line was cut at 259 characters: the target took the
    // rest of it and the other fields are missing, so it is dropped.
    EXPECT_TRUE(block.connections.empty());
}

// A block made on one side and parsed on the other gives the same entity.
TEST(EntityTextBlock, RoundTripThroughTheNetwork)
{
    auto server = MakeManager(CNetworkBase::RoleServer);
    auto client = MakeManager(CNetworkBase::RoleClient);
    const char* text = "test_entity\nname probe\nspeed 1.5\ncount 3\nlabel two words\ndir 1 -2 3.5\non 1\n"
                       "output 0 probe OnTrigger Say 0 hi\nend\n";
    auto* original = static_cast<CTestEntity*>(server->CreateEntity(text, CEntityManager::NewId));
    ASSERT_NE(original, nullptr);
    char* packet = server->BuildSyncPacket(1);
    const uint32_t lengthB =
        static_cast<unsigned char>(packet[4]) | (static_cast<unsigned char>(packet[5]) << 8);
    std::vector<char> message(4);
    const uint32_t total = 4 + 4 + lengthB + 4;
    for (int i = 0; i < 4; ++i)
        message[i] = static_cast<char>(total >> (8 * i));
    message.insert(message.end(), packet, packet + 4 + lengthB);
    message.insert(message.end(), {4, 0, 0, 0});
    server->FreeData(packet);
    ASSERT_TRUE(client->ReceiveData(message.data(), static_cast<int>(message.size()), 0));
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
