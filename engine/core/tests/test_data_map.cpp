// Key values parsed into fields through the data map, inputs by name, and
// the built-in outputs and input.
#include "entity_test_classes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

TEST(DataMap, KeyValuesParseIntoEveryFieldType)
{
    struct Case
    {
        const char* line;
        float speed;
        int count;
        const char* label;
        float dir[3];
        bool on;
    } cases[] = {
        // Without the line every field is cleared, whatever the constructor set.
        {"", 0.0f, 0, "", {0, 0, 0}, false},
        {"speed 2.5", 2.5f, 0, "", {0, 0, 0}, false},
        {"count -12", 0.0f, -12, "", {0, 0, 0}, false},
        {"label a b  c", 0.0f, 0, "a b  c", {0, 0, 0}, false},
        {"dir 1 2 3", 0.0f, 0, "", {1, 2, 3}, false},
        {"on 1", 0.0f, 0, "", {0, 0, 0}, true},
        {"on 0", 0.0f, 0, "", {0, 0, 0}, false},
        {"on 42", 0.0f, 0, "", {0, 0, 0}, true},
        // Values that do not parse leave the field cleared (a map record;
        // a text block with such a value is refused, see below).
        {"speed fast", 0.0f, 0, "", {0, 0, 0}, false},
        {"count x1", 0.0f, 0, "", {0, 0, 0}, false},
        {"dir 1 2", 0.0f, 0, "", {0, 0, 0}, false},
        {"on yes", 0.0f, 0, "", {0, 0, 0}, false},
        // Keys are exact and case-sensitive.
        {"Speed 3", 0.0f, 0, "", {0, 0, 0}, false},
    };
    for (const Case& c : cases)
    {
        auto manager = MakeManager();
        KeyValuePair pair{};
        const char* blank = strchr(c.line, ' ');
        const size_t keyLength = blank ? static_cast<size_t>(blank - c.line) : strlen(c.line);
        memcpy(pair.key, c.line, keyLength);
        strcpy(pair.value, blank ? blank + 1 : "");
        std::vector<Output*> none;
        auto* e = new CTestEntity();
        ASSERT_TRUE(manager->AddEntity(e, CEntityManager::NewId, &pair, c.line[0] ? 1 : 0, none)) << c.line;
        EXPECT_FLOAT_EQ(e->m_fSpeed, c.speed) << c.line;
        EXPECT_EQ(e->m_nCount, c.count) << c.line;
        EXPECT_STREQ(e->m_szLabel, c.label) << c.line;
        for (int i = 0; i < 3; ++i)
            EXPECT_FLOAT_EQ(e->m_vDir[i], c.dir[i]) << c.line;
        EXPECT_EQ(e->m_bOn, c.on) << c.line;
        // The rest of the string field is zeroed, not left as the constructor's bytes.
        EXPECT_EQ(e->m_szLabel[259], 0) << c.line;
    }
}

TEST(DataMap, FirstOfTwoPairsWithTheSameKeyIsUsed)
{
    auto manager = MakeManager();
    CTestEntity* e = Create(*manager, "test_entity\nspeed 1\nspeed 2\nend\n");
    ASSERT_NE(e, nullptr);
    EXPECT_FLOAT_EQ(e->m_fSpeed, 1.0f);
}

TEST(DataMap, StringValueBounds)
{
    auto manager = MakeManager();
    // A value of 259 characters (as a map record gives it) fills the field
    // with its terminator.
    const std::string value259(259, 'q');
    KeyValuePair pair{};
    strcpy(pair.key, "label");
    strcpy(pair.value, value259.c_str());
    std::vector<Output*> none;
    auto* direct = new CTestEntity();
    ASSERT_TRUE(manager->AddEntity(direct, CEntityManager::NewId, &pair, 1, none));
    EXPECT_EQ(std::string(direct->m_szLabel), value259);
    // In a text block the longest value is what fits a line of 259.
    const std::string value253(253, 'w');
    CTestEntity* e = Create(*manager, "test_entity\nlabel " + value253 + "\nspeed 4\nend\n");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(std::string(e->m_szLabel), value253);
    EXPECT_FLOAT_EQ(e->m_fSpeed, 4.0f);
}

// A text block comes from the "spawn" command or a peer: a value its field
// cannot read used to make an entity with the field silently 0. The block
// is refused with a log line naming the key; nothing is created or recorded.
TEST(DataMap, RegressionTextBlockWithABadNumberIsRefused)
{
    for (const char* line : {"speed fast", "count x1", "dir 1 2", "on yes", "spawnflags many", "id none"})
    {
        auto manager = MakeManager(CNetworkBase::RoleServer);
        LogCapture log;
        EXPECT_EQ(manager->CreateEntity((std::string("test_entity\n") + line + "\nend\n").c_str(),
                                        CEntityManager::NewId),
                  nullptr)
            << line;
        EXPECT_EQ(manager->getHighWater(), 0) << line;
        EXPECT_EQ(manager->getOutgoingCount(), 0) << line;
        EXPECT_EQ(manager->getGroupCount(), 0) << line;
        const std::string key(line, strchr(line, ' '));
        EXPECT_TRUE(log.Contains("the value of \"" + key + "\" is not a number")) << log.Text();
    }
    // Keys no field reads are not checked; a later pair of the same key is
    // not read either.
    auto manager = MakeManager();
    EXPECT_NE(Create(*manager, "test_entity\nunknown x\nspeed 1\nspeed fast\nend\n"), nullptr);
}

TEST(DataMap, SpawnFlagsAndId)
{
    auto manager = MakeManager();
    CTestEntity* e = Create(*manager, "test_entity\nspawnflags 6\nid 77\nend\n");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->getSpawnFlags(), 6);
    const int slot = manager->getSlot(e->getID());
    EXPECT_EQ(manager->getBindingAt(slot)->id, 77);
    EXPECT_EQ(e->getID(), 0u); // the key "id" does not change the entity's id
}

TEST(DataMap, InputsAreFoundMostDerivedFirstAndKillIsBuiltIn)
{
    auto manager = MakeManager();
    CTestDerived* d = Create<CTestDerived>(*manager, "test_derived\nname d\nextra 9\nspeed 3\nend\n");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->m_nExtra, 9);
    EXPECT_FLOAT_EQ(d->m_fSpeed, 3.0f); // the base map is bound too

    const EntityBinding* binding = manager->getBindingAt(manager->getSlot(d->getID()));
    EXPECT_STREQ(binding->inputs.front().name, "Kill");
    EXPECT_EQ(findInput(binding, "Kill"), static_cast<EntityInputHandler>(&CBaseEntity::InputKillEntity));
    EXPECT_EQ(findInput(binding, "Say"), static_cast<EntityInputHandler>(&CTestDerived::InputSayDerived));
    EXPECT_EQ(findInput(binding, "say"), nullptr);
    EXPECT_EQ(findInput(binding, "Missing"), nullptr);

    d->InvokeInput(nullptr, nullptr, "Say", 0.0f, "hello");
    ASSERT_EQ(Calls().size(), 1u);
    EXPECT_EQ(Calls()[0].input, "DerivedSay");
    EXPECT_EQ(Calls()[0].parameter, "hello");

    // The class's own "Kill" is shadowed: the entity is removed instead.
    d->InvokeInput(nullptr, nullptr, "Kill", 0.0f, nullptr);
    EXPECT_EQ(Calls().size(), 1u);
    EXPECT_EQ(manager->getEntityById(0), nullptr);
}

TEST(DataMap, OutputsAreMadeForTheMapAndTheBuiltIns)
{
    auto manager = MakeManager();
    CTestEntity* e = Create(*manager, "test_entity\nend\n");
    ASSERT_NE(e, nullptr);
    const EntityBinding* binding = manager->getBindingAt(0);
    ASSERT_EQ(binding->outputs.size(), 3u);
    EXPECT_STREQ(binding->outputs[0]->getName(), "OnTrigger");
    EXPECT_STREQ(binding->outputs[1]->getName(), "OnCreate");
    EXPECT_STREQ(binding->outputs[2]->getName(), "OnKill");
    EXPECT_EQ(e->m_pOnTrigger, binding->outputs[0]);
    EXPECT_EQ(e->m_pOnCreate, binding->outputs[1]);
    EXPECT_EQ(e->m_pOnKill, binding->outputs[2]);
}

TEST(DataMap, PlainEntityWithoutMap)
{
    auto manager = MakeManager();
    CBaseEntity* e = manager->CreateEntity("plain\nname p\nend\n", CEntityManager::NewId);
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->getName(), "p");
    EXPECT_EQ(manager->getBindingAt(0)->inputs.size(), 1u);
}

// A networked member that is also a key value keeps the parsed value: the
// variable's zero-fill happens before the key values are bound.
TEST(DataMap, RegressionNetworkedKeyValueKeepsItsValue)
{
    auto manager = MakeManager(CNetworkBase::RoleServer);
    auto* e = static_cast<CTestMirrored*>(
        manager->CreateEntity("test_mirrored\nhealth 55\nend\n", CEntityManager::NewId));
    ASSERT_NE(e, nullptr);
    ASSERT_NE(e->m_pNetHealth, nullptr);
    EXPECT_EQ(e->m_nHealth, 55);
}

TEST(DataMap, EditorMakesNoNetworkedVariables)
{
    auto manager = MakeManager();
    manager->SetEditor(true);
    CTestEntity* e = Create(*manager, "test_entity\nend\n");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->m_pNetA, nullptr);
    EXPECT_EQ(e->m_pNetB, nullptr);
    EXPECT_EQ(e->initialized, 0); // the editor face is used instead
}
