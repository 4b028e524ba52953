// Outputs firing into inputs through the event queue: delays, ordering,
// several targets, only-once connections, removal and cycles.
#include "entity_test_classes.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// Builds the text of one entity: class, name, then `extra`, then the closing line. `extra` goes in
// unchanged, so each line in it must bring its own newline or it would run into "end".
std::string Block(const std::string& name, const std::string& extra = "")
{
    return "test_entity\nname " + name + "\n" + extra + "end\n";
}

// Flattens the recorded calls, in call order, to "id:input:parameter", as in "1:Say:now". An empty
// parameter leaves the last colon standing: "3:Say:".
std::vector<std::string> CallSummary()
{
    std::vector<std::string> out;
    for (const InputCall& c : Calls())
        out.push_back(std::to_string(c.id) + ":" + c.input + ":" + c.parameter);
    return out;
}
} // namespace

// The source is created first and gets id 0, the target id 1, hence the "1:" in each expected
// call. An event whose delay is used up during a pass is not run by that pass but by the next one,
// so "later" arrives in the fourth step.
TEST(EntityIO, DelaysCountDownInSummedFrameTime)
{
    auto manager = MakeManager();
    CTestEntity* source = Create(*manager, Block("src", "output 0 dst OnTrigger Say 0 now\n"
                                                        "output 0 dst OnTrigger Say 0.5 later\n"));
    Create(*manager, Block("dst"));
    ASSERT_NE(source, nullptr);
    source->m_pOnTrigger->Fire(nullptr, nullptr);
    EXPECT_TRUE(Calls().empty()); // nothing runs before the queue pass

    struct Step
    {
        // The frame time of this step, and all calls recorded since the start: the record is not
        // emptied between steps, so "now" stays in every row.
        float dt;
        std::vector<std::string> calls;
    } steps[] = {
        {0.1f, {"1:Say:now"}},
        {0.2f, {"1:Say:now"}}, // 0.5 - 0.1 - 0.2 = 0.2 left
        {0.2f, {"1:Say:now"}}, // 0.0 left: still put back in this pass
        {0.1f, {"1:Say:now", "1:Say:later"}},
    };
    for (const Step& step : steps)
    {
        manager->Think(step.dt);
        EXPECT_EQ(CallSummary(), step.calls);
    }
    EXPECT_EQ(manager->getQueuedEventCount(), 0);
}

TEST(EntityIO, ActivatorCallerAndParameterOverride)
{
    auto manager = MakeManager();
    CTestEntity* source = Create(*manager, Block("src", "output 7 dst OnTrigger Say 0 fromline\n"));
    CTestEntity* activator = Create(*manager, Block("act"));
    CTestEntity* target = Create(*manager, Block("dst"));
    // A null parameter leaves the one written in the output line. The second Fire passes its own
    // text, which replaces "fromline" for that firing. Both events wait in the queue, and one pass
    // delivers them in the order they were fired.
    source->m_pOnTrigger->Fire(activator, nullptr);
    source->m_pOnTrigger->Fire(nullptr, "override");
    manager->Think(0.0f);
    ASSERT_EQ(Calls().size(), 2u);
    EXPECT_EQ(Calls()[0].id, target->getID());
    EXPECT_EQ(Calls()[0].parameter, "fromline");
    EXPECT_EQ(Calls()[0].activator, activator);
    EXPECT_EQ(Calls()[0].caller, source);
    EXPECT_EQ(Calls()[1].parameter, "override");
    EXPECT_EQ(Calls()[1].activator, source); // null activator means the owner
}

// In a fresh manager slots and ids agree: source 0, lamps 1 and 3, "other" 2, the plain lamp 4.
// The walk runs from the highest match down, so 4 is passed over, then 3 and 1 are called.
TEST(EntityIO, AllNamedTargetsAreCalledLastSlotFirst)
{
    auto manager = MakeManager();
    CTestEntity* source = Create(*manager, Block("src", "output 0 lamp OnTrigger Say 0\n"));
    Create(*manager, Block("lamp"));
    Create(*manager, Block("other"));
    Create(*manager, Block("lamp"));
    manager->CreateEntity("plain\nname lamp\nend\n", CEntityManager::NewId); // no such input: skipped
    source->m_pOnTrigger->Fire(nullptr, nullptr);
    manager->Think(0.0f);
    EXPECT_EQ(CallSummary(), (std::vector<std::string>{"3:Say:", "1:Say:"}));
}

// The source has slot 0 and the 25 targets slots 1 to 25. The name lookup keeps the lowest twenty,
// 1 to 20, and these are called from the top down: id 20 first, id 1 last, while 21 to 25 get
// nothing.
TEST(EntityIO, AtMostTwentyTargetsInTheLowestSlots)
{
    auto manager = MakeManager();
    CTestEntity* source = Create(*manager, Block("src", "output 0 many OnTrigger Say 0\n"));
    for (int i = 0; i < 25; ++i)
        Create(*manager, Block("many"));
    source->m_pOnTrigger->Fire(nullptr, nullptr);
    manager->Think(0.0f);
    ASSERT_EQ(Calls().size(), 20u);
    EXPECT_EQ(Calls().front().id, 20u);
    EXPECT_EQ(Calls().back().id, 1u);
}

TEST(EntityIO, UnknownTargetsAndInputsCallNothing)
{
    auto manager = MakeManager();
    CTestEntity* source = Create(*manager, Block("src", "output 0 nobody OnTrigger Say 0\n"
                                                        "output 0 dst OnTrigger NoSuchInput 0\n"));
    Create(*manager, Block("dst"));
    source->m_pOnTrigger->Fire(nullptr, nullptr);
    manager->Think(0.0f);
    EXPECT_TRUE(Calls().empty());
    // An event that finds no target or no matching input is used up, not kept for another try.
    EXPECT_EQ(manager->getQueuedEventCount(), 0);
    // A direct call does not pass through the queue, so its result can be checked without a Think.
    source->InvokeInput(nullptr, nullptr, "NoSuchInput", 0.0f, nullptr);
    EXPECT_TRUE(Calls().empty());
}

TEST(EntityIO, FireCustomOutputIsOnlyOnceWithEmptyParameter)
{
    auto manager = MakeManager();
    CTestEntity* source = Create(*manager, Block("src"));
    Create(*manager, Block("dst"));
    // No output line is needed here: target and input are given directly. The null parameter
    // reaches the handler as an empty string, and the entity counts as both activator and caller.
    source->FireCustomOutput("dst", "Say", 0.0f, nullptr);
    manager->Think(0.0f);
    ASSERT_EQ(Calls().size(), 1u);
    EXPECT_EQ(Calls()[0].parameter, "");
    EXPECT_EQ(Calls()[0].activator, source);
    EXPECT_EQ(Calls()[0].caller, source);
}

TEST(EntityIO, OnlyOnceConnectionIsQueuedOnce)
{
    auto manager = MakeManager();
    CTestEntity* source = Create(*manager, Block("src"));
    Create(*manager, Block("dst"));
    auto* once = new Output();
    strcpy(once->target, "dst");
    strcpy(once->inputName, "Say");
    strcpy(once->outputName, "OnTrigger");
    once->onlyOnce = 1;
    source->m_pOnTrigger->AddConnection(once);
    source->m_pOnTrigger->Fire(nullptr, nullptr);
    // The connection is dropped as soon as it fires, before any pass has run. The event it queued
    // does not depend on it and is still delivered, while the second Fire finds nothing to queue.
    EXPECT_EQ(source->m_pOnTrigger->getConnectionCount(), 0);
    source->m_pOnTrigger->Fire(nullptr, nullptr);
    manager->Think(0.0f);
    manager->Think(0.0f);
    EXPECT_EQ(Calls().size(), 1u);
}

// The Trigger input fires the entity's own OnTrigger, so b's handler queues the event for c while
// the pass is running. That pass also picks up events added to it, so one Think reaches the end of
// the chain.
TEST(EntityIO, ZeroDelayChainCompletesInOnePass)
{
    auto manager = MakeManager();
    CTestEntity* a = Create(*manager, Block("a", "output 0 b OnTrigger Trigger 0\n"));
    Create(*manager, Block("b", "output 0 c OnTrigger Trigger 0\n"));
    Create(*manager, Block("c"));
    a->m_pOnTrigger->Fire(nullptr, nullptr);
    manager->Think(0.0f);
    EXPECT_EQ(CallSummary(), (std::vector<std::string>{"1:Trigger:", "2:Trigger:"}));
}

TEST(EntityIO, OnKillConnectionsFireAfterTheEntityIsGone)
{
    auto manager = MakeManager();
    CTestEntity* victim = Create(*manager, Block("victim", "output 0 watcher OnKill Say 0 died\n"));
    Create(*manager, Block("watcher"));
    const unsigned id = victim->getID();
    // Removal only queues the OnKill event; the watcher's input runs in the Think below, when the
    // victim no longer exists.
    manager->RemoveEntity(id);
    manager->Think(0.0f);
    ASSERT_EQ(Calls().size(), 1u);
    EXPECT_EQ(Calls()[0].parameter, "died");
    // The activator and caller were the removed entity: handed over as null.
    EXPECT_EQ(Calls()[0].activator, nullptr);
    EXPECT_EQ(Calls()[0].caller, nullptr);
}

// A cycle of connections without delay used to run the queue pass forever.
TEST(EntityIO, RegressionZeroDelayCycleDoesNotHoldTheFrame)
{
    auto manager = MakeManager();
    CTestEntity* a = Create(*manager, Block("a", "output 0 b OnTrigger Trigger 0\n"));
    Create(*manager, Block("b", "output 0 a OnTrigger Trigger 0\n"));
    a->m_pOnTrigger->Fire(nullptr, nullptr);
    // Spans both passes, so a message repeated by the second one would show up in the text.
    LogCapture log;
    manager->Think(0.0f);
    // Each handled event queues exactly one more, so the pass stops at its limit with one event
    // left over. The next pass starts with a full allowance, which doubles the total.
    EXPECT_EQ(static_cast<int>(Calls().size()), CEntityManager::MaxEventsPerPass);
    EXPECT_EQ(manager->getQueuedEventCount(), 1); // the cycle goes on next frame
    manager->Think(0.0f);
    EXPECT_EQ(static_cast<int>(Calls().size()), 2 * CEntityManager::MaxEventsPerPass);
    // Said once, not once per frame.
    const std::string text = log.Text();
    const size_t first = text.find("events in one pass");
    ASSERT_NE(first, std::string::npos) << text;
    EXPECT_EQ(text.find("events in one pass", first + 1), std::string::npos) << text;
}

// A handler that removes a target and creates an entity in the freed slot
// must not have the event's input called on the newcomer.
TEST(EntityIO, RegressionRemovedTargetIsNotConfusedWithSlotReuse)
{
    auto manager = MakeManager();
    CTestEntity* source = Create(*manager, Block("src", "output 0 t OnTrigger Say 0\n"));
    CTestEntity* first = Create(*manager, Block("t"));  // slot 1
    CTestEntity* second = Create(*manager, Block("t")); // slot 2, called first
    // Read now, because `first` is gone once the handler has run.
    const unsigned firstId = first->getID();
    CTestEntity* newcomer = nullptr;
    CEntityManager* m = manager.get();
    second->onInput = [&](CTestEntity*)
    {
        // Runs while the event still has slot 1 to visit. The newcomer takes that slot and has the
        // same name, so only its id, 3 instead of 1, tells it from the removed target.
        m->RemoveEntity(firstId);
        newcomer = Create(*m, Block("t"));
    };
    source->m_pOnTrigger->Fire(nullptr, nullptr);
    manager->Think(0.0f);
    ASSERT_NE(newcomer, nullptr);
    // Confirms that the slot really was reused; otherwise the last check would prove nothing.
    EXPECT_EQ(manager->getSlot(newcomer->getID()), 1);
    EXPECT_EQ(CallSummary(), (std::vector<std::string>{"2:Say:"}));
}

// Both events are queued by the same Fire, but Kill has no delay and empties the name "t" in the
// first pass. The delayed Say stays queued and later finds nobody.
TEST(EntityIO, KillInputThroughAConnectionRemovesTheTarget)
{
    auto manager = MakeManager();
    CTestEntity* source = Create(*manager, Block("src", "output 0 t OnTrigger Kill 0\n"
                                                        "output 0 t OnTrigger Say 0.1 late\n"));
    Create(*manager, Block("t"));
    Create(*manager, Block("t"));
    source->m_pOnTrigger->Fire(nullptr, nullptr);
    manager->Think(0.0f);
    EXPECT_EQ(manager->FindEntitiesByName("t"), 0);
    // Two passes are needed: the first uses up the 0.1 delay but puts the event back, and only the
    // second would deliver it. With one pass the check would hold even if the targets were alive.
    manager->Think(0.2f);
    manager->Think(0.2f);
    EXPECT_TRUE(Calls().empty());
}
