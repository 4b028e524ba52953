// The logic entities: each input's outputs and parameters, and a small map
// whose behaviour they wire through the engine's event queue.
#include "game_test_support.h"
#include "logic_entities.h"

#include "CBaseLight.h"

#include <string>
#include <vector>

using namespace gametest;

namespace
{
// An entity text block with outputs to the recorder "rec": each pair is an
// output of the entity and the recorder's input it calls.
std::string WithOutputs(const std::string& head, std::vector<std::pair<const char*, const char*>> outputs)
{
    std::string text = head;
    for (const auto& [output, input] : outputs)
        text += std::string("output 0 rec ") + output + " " + input + " 0\n";
    return text + "end";
}

struct Logic : GameFixture
{
    CRecorder* rec = nullptr;
    void SetUp() override
    {
        GameFixture::SetUp();
        Start("");
        rec = Recorder("rec");
    }
    void Call(CBaseEntity* e, const char* input, const char* parameter = "")
    {
        e->InvokeInput(e, e, input, 0.0f, parameter);
    }
    // The recorder's calls after the queued events ran (one frame), emptied.
    std::vector<std::string> Calls()
    {
        Frames(1, 0.01f);
        std::vector<std::string> calls;
        calls.swap(rec->calls);
        return calls;
    }
};
} // namespace

TEST_F(Logic, RelayPassesTriggersUnlessDisabled)
{
    auto* relay = Spawn<CLogicRelay>(
        WithOutputs("logic_relay\nname relay\n", {{"OnTrigger", "In1"}, {"OnSpawn", "In2"}}));
    ASSERT_NE(relay, nullptr);
    EXPECT_EQ(Calls(), std::vector<std::string>{"In2  relay"}); // its spawn in a live world
    Call(relay, "Trigger");
    EXPECT_EQ(Calls(), std::vector<std::string>{"In1  relay"});
    Call(relay, "Disable");
    Call(relay, "Trigger");
    Call(relay, "CancelPending");
    EXPECT_TRUE(Calls().empty());
    Call(relay, "Toggle");
    Call(relay, "Trigger");
    Call(relay, "Toggle");
    Call(relay, "Trigger");
    Call(relay, "Toggle");
    Call(relay, "Enable");
    Call(relay, "Trigger");
    EXPECT_EQ(Calls(), (std::vector<std::string>{"In1  relay", "In1  relay"}));
}

TEST_F(Logic, BranchTestsItsValue)
{
    auto* branch = Spawn<CLogicBranch>(
        WithOutputs("logic_branch\nname branch\nInitialValue 1\n", {{"OnTrue", "In1"}, {"OnFalse", "In2"}}));
    ASSERT_NE(branch, nullptr);
    struct Step
    {
        const char* input;
        const char* parameter;
        std::vector<std::string> calls;
    } steps[] = {
        {"Test", "", {"In1 1 branch"}},
        {"ToggleTest", "", {"In2 0 branch"}},
        {"Toggle", "", {}},
        {"SetValueTest", "0", {"In2 0 branch"}},
        {"SetValueTest", "7", {"In1 1 branch"}},
        {"SetValue", "0", {}},
        {"Test", "", {"In2 0 branch"}},
        // A parameter that is no number leaves the value as it is.
        {"SetValueTest", "yes", {"In2 0 branch"}},
    };
    for (const Step& s : steps)
    {
        Call(branch, s.input, s.parameter);
        EXPECT_EQ(Calls(), s.calls) << s.input << " " << s.parameter;
    }
}

TEST_F(Logic, CompareFiresEachOutputThatHolds)
{
    auto* compare = Spawn<CLogicCompare>(WithOutputs(
        "logic_compare\nname cmp\nInitialValue 1\nCompareValue 2\n",
        {{"OnLessThan", "In1"}, {"OnEqualTo", "In2"}, {"OnNotEqualTo", "In3"}, {"OnGreaterThan", "In4"}}));
    ASSERT_NE(compare, nullptr);
    struct Step
    {
        const char* input;
        const char* parameter;
        std::vector<std::string> calls;
    } steps[] = {
        {"Compare", "", {"In1 1.000000 cmp", "In3 1.000000 cmp"}},
        {"SetValueCompare", "2", {"In2 2.000000 cmp"}},
        {"SetCompareValue", "-1.5", {}},
        {"Compare", "", {"In3 2.000000 cmp", "In4 2.000000 cmp"}},
        {"SetValue", "nan", {}},
        {"Compare", "", {"In3 nan cmp"}},
        {"SetValue", "words", {}},
        {"Compare", "", {"In3 nan cmp"}},
    };
    for (const Step& s : steps)
    {
        Call(compare, s.input, s.parameter);
        EXPECT_EQ(Calls(), s.calls) << s.input << " " << s.parameter;
    }
}

// A map wired with the four: at its start logic_auto triggers a relay,
// which sets a compare that toggles a branch, and they turn lamps off; a
// relay disabled at the start keeps its lamp on.
TEST_F(GameFixture, LogicWiresASmallMapsBehaviour)
{
    auto lamp = [](const char* name)
    {
        return std::string("entity\n{\n\tlight\n\tkeyvalues\tname\t") + name +
               "\n\tkeyvalues\tlight_color\t\"255 255 255\"\n}\n";
    };
    auto entity = [](const char* cls, const char* name, const std::string& keys,
                     std::vector<std::vector<const char*>> outputs)
    {
        std::string text = std::string("entity\n{\n\t") + cls + "\n\tkeyvalues\tname\t" + name + "\n" + keys;
        for (const auto& o : outputs)
            text += std::string("\toutput\n\t{\n\t\t") + o[0] + "\t" + o[1] + "\t" + o[2] + "\t" + o[3] +
                    "\t\"" + o[4] + "\"\n\t}\n";
        return text + "}\n";
    };
    const std::string map =
        lamp("less") + lamp("more") + lamp("yes") + lamp("no") + lamp("guarded") +
        entity("logic_auto", "auto", "",
               {{"start", "OnMapSpawn", "Trigger", "0", ""},
                {"guard", "OnNewGame", "Disable", "0", ""},
                {"guard", "OnNewGame", "Trigger", "0.5", ""}}) +
        entity("logic_relay", "start", "", {{"cmp", "OnTrigger", "SetValueCompare", "0.25", "3"}}) +
        entity("logic_relay", "guard", "", {{"guarded", "OnTrigger", "TurnOff", "0", ""}}) +
        entity("logic_compare", "cmp", "\tkeyvalues\tCompareValue\t5\n",
               {{"less", "OnLessThan", "TurnOff", "0", ""},
                {"more", "OnGreaterThan", "TurnOff", "0", ""},
                {"br", "OnLessThan", "ToggleTest", "0", ""}}) +
        entity("logic_branch", "br", "\tkeyvalues\tInitialValue\t1\n",
               {{"yes", "OnTrue", "TurnOff", "0", ""}, {"no", "OnFalse", "TurnOff", "0", ""}});
    Start(map);
    auto off = [&](const char* name)
    {
        auto* light = dynamic_cast<CBaseLight*>(engine->FindEntityByName(name, nullptr));
        EXPECT_NE(light, nullptr) << name;
        return light && light->m_bOff;
    };
    Frames(1, 0.125f);
    EXPECT_FALSE(off("less"));
    // 0.25 s later the compare gets 3 against 5: less; the branch turns to 0.
    Frames(7, 0.125f);
    EXPECT_TRUE(off("less"));
    EXPECT_FALSE(off("more"));
    EXPECT_TRUE(off("no"));
    EXPECT_FALSE(off("yes"));
    // The disabled relay let its trigger through to nobody.
    Frames(8, 0.125f);
    EXPECT_FALSE(off("guarded"));
}
