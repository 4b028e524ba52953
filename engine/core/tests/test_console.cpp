// Console lines against the registry: the engine's own variables and
// commands, inputs registered by the test, prefix rules and bounds.
#include "CConsole.h"
#include "engine_console.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace
{
// Finds a variable by its exact name, where Parse takes the first registered input whose name
// begins the line. The result is null when there is no console, when no input has the name, or
// when the first input that has it is not a ConsVar and the cast fails.
ConsVar* FindVar(const wchar_t* name)
{
    CConsole* console = CConsole::getConsole();
    if (!console)
        return nullptr;
    for (int i = 0; i < console->getNbConsoleInputs(); ++i)
        if (wcscmp(console->getConsoleInputs()[i]->getName(), name) == 0)
            return dynamic_cast<ConsVar*>(console->getConsoleInputs()[i]);
    return nullptr;
}

// Echo copies its argument text here, so a test can compare it after Parse has returned without
// keeping the pointer.
std::wstring g_lastArgs;
// A writable array, since handlers return wchar_t*. Tests compare its address, not its text, to
// see that Parse hands back the handler's own pointer.
wchar_t g_reply[] = L"echoed";
wchar_t* Echo(const wchar_t* args)
{
    g_lastArgs = args;
    return g_reply;
}

// Restores an engine variable after a test changed it.
struct VarRestore
{
    explicit VarRestore(const wchar_t* name) : var(FindVar(name)), saved(var ? var->getValue() : L"") {}
    ~VarRestore()
    {
        // An unknown name left var null and saved empty, so there is nothing to put back.
        if (var)
            var->setValue(saved.c_str());
    }
    // Must stay declared before saved: members are initialised in declaration order, and saved
    // reads its text through var.
    ConsVar* var;
    std::wstring saved;
};
} // namespace

TEST(Console, EngineVariablesAreRegisteredWithTheirDefaults)
{
    struct Case
    {
        const wchar_t* name;
        const wchar_t* value;
    } cases[] = {{L"time", L"0.01"},
                 {L"render_mode", L"0"},
                 {L"smooth_shadows", L"0"},
                 {L"performance_monitor", L"0"},
                 {L"water_physics", L"0.0"}};
    for (const Case& c : cases)
    {
        ConsVar* var = FindVar(c.name);
        ASSERT_NE(var, nullptr) << c.name;
        // Compared as text, so "0.0" and "0" count as different defaults. The tests that change
        // these variables put them back through VarRestore, which keeps this check independent of
        // the order the tests run in.
        EXPECT_STREQ(var->getValue(), c.value) << c.name;
    }
}

TEST(Console, LinesSetVariablesByPrefixInRegistrationOrder)
{
    // The guards restore all three values on every way out, including the early return of a failed
    // ASSERT.
    VarRestore time(L"time"), mode(L"render_mode"), water(L"water_physics");
    struct Case
    {
        const wchar_t* line;
        const wchar_t* var;
        const wchar_t* expected;
    } cases[] = {
        {L"render_mode 2", L"render_mode", L"2"},
        {L"time 1", L"time", L"1"},
        {L"timescale 5", L"time", L"5"}, // the prefix "time" wins
        {L"time5 6", L"time", L"6"},     // the argument is behind the first blank
        {L"time 0.5 extra", L"time", L"0.5 extra"},
        {L"time", L"time", L""}, // no blank: an empty argument
        {L"water_physics 1", L"water_physics", L"1"},
    };
    CConsole* console = CConsole::getConsole();
    ASSERT_NE(console, nullptr);
    for (const Case& c : cases)
    {
        // A line that sets a variable is answered with null; only the stored text shows its
        // effect. For "timescale 5" the name "time" begins the line, and the text behind the first
        // blank, "5", becomes its value.
        EXPECT_EQ(console->Parse(c.line), nullptr) << c.line;
        EXPECT_STREQ(FindVar(c.var)->getValue(), c.expected) << c.line;
    }
    console->Parse(L"render_mode 2");
    EXPECT_EQ(FindVar(L"render_mode")->getInt(), 2);
    console->Parse(L"time 0.25");
    EXPECT_FLOAT_EQ(FindVar(L"time")->getFloat(), 0.25f);
    console->Parse(L"water_physics 1");
    EXPECT_TRUE(FindVar(L"water_physics")->getBool());
}

// The physics steps run the water pass when "water_physics" reads as the
// integer 1.
TEST(Console, WaterPhysicsReadsAsAnInteger)
{
    VarRestore water(L"water_physics");
    const struct
    {
        const wchar_t* value;
        bool runs;
    } cases[] = {{L"1", true},  {L"1.0", true}, {L"1.5", true}, {L"0.0", false},
                 {L"0", false}, {L"2", false},  {L"x", false}};
    // Reading as an integer drops the fraction, so "1.5" gives 1 and runs the pass. "2" does not
    // equal 1 and "x" reads as 0, so neither does.
    for (const auto& c : cases)
    {
        CConsole::getConsole()->Parse((std::wstring(L"water_physics ") + c.value).c_str());
        EXPECT_EQ(IsWaterPassOn(), c.runs) << c.value;
    }
}

TEST(Console, UnknownLinesAndCalc)
{
    CConsole* console = CConsole::getConsole();
    ASSERT_NE(console, nullptr);
    // Matching skips no leading blank and respects case, so " time 1" and "Time 1" miss the
    // variable "time". The empty line matches nothing either.
    for (const wchar_t* line : {L"nosuchcommand 1", L" time 1", L"", L"Time 1"})
    {
        const wchar_t* reply = console->Parse(line);
        ASSERT_NE(reply, nullptr) << line;
        EXPECT_STREQ(reply, L"Unknown command\n") << line;
    }
    // Serves as a snapshot as well as a guard: time.saved is compared below to show that the calc
    // lines left "time" alone.
    VarRestore time(L"time");
    EXPECT_EQ(console->Parse(L"calc 1 + 2 * 3"), nullptr);
    EXPECT_EQ(console->Parse(L"calcx"), nullptr); // "calc" prefixes it
    EXPECT_STREQ(FindVar(L"time")->getValue(), time.saved.c_str());
    // Compares pointers: a null line is accepted and gets the very same reply object as an unknown
    // command.
    EXPECT_EQ(console->Parse(nullptr), console->Parse(L"nosuchcommand"));
}

TEST(Console, CommandsGetTheTextBehindTheFirstBlankUnchanged)
{
    ConsCommand echo(L"echo", Echo);
    CConsole* console = CConsole::getConsole();
    struct Case
    {
        const wchar_t* line;
        const wchar_t* args;
    } cases[] = {{L"echo \"quoted arg\" two", L"\"quoted arg\" two"},
                 {L"echo", L""},
                 {L"echo  two blanks", L" two blanks"},
                 {L"echoing x", L"x"}};
    for (const Case& c : cases)
    {
        // Only the first blank separates name from arguments: "echo  two blanks" passes on " two
        // blanks" with its second blank, and quotes are not stripped. "echoing x" also reaches
        // this command, because "echo" begins it.
        EXPECT_EQ(console->Parse(c.line), g_reply) << c.line;
        EXPECT_EQ(g_lastArgs, c.args) << c.line;
    }
}

TEST(Console, EarlierInputShadowsLaterOneWithLongerName)
{
    // The order of these two declarations is what is tested. "zz" is registered first and begins
    // "zzlong 3", so it takes the 3 and longVar keeps "b".
    ConsVar shortVar(L"zz", L"a");
    ConsVar longVar(L"zzlong", L"b");
    CConsole::getConsole()->Parse(L"zzlong 3");
    EXPECT_STREQ(shortVar.getValue(), L"3");
    EXPECT_STREQ(longVar.getValue(), L"b");
}

TEST(Console, GettersOfValuesThatAreNotNumbers)
{
    struct Case
    {
        const wchar_t* value;
        float f;
        int i;
        bool b;
    } cases[] = {{L"3.5", 3.5f, 3, true},  {L"abc", 0.0f, 0, false}, {L"", 0.0f, 0, false},
                 {L"-2", -2.0f, -2, true}, {L"0.0", 0.0f, 0, false}, {L"  7x", 7.0f, 7, true}};
    ConsVar var(L"zz_getters", L"0");
    // The getters read the leading number of the text: "  7x" gives 7 despite the blanks and the
    // letter, and "3.5" is cut to 3 as an integer. Text without a number reads as 0, and getBool
    // holds for values other than zero, so "-2" is true and "0.0" is false.
    for (const Case& c : cases)
    {
        var.setValue(c.value);
        EXPECT_FLOAT_EQ(var.getFloat(), c.f) << c.value;
        EXPECT_EQ(var.getInt(), c.i) << c.value;
        EXPECT_EQ(var.getBool(), c.b) << c.value;
    }
}

TEST(Console, NamesAndValuesAreCutToTheirFields)
{
    const std::wstring longName(150, L'n');
    const std::wstring longValue(300, L'v');
    ConsVar var(longName.c_str(), longValue.c_str());
    EXPECT_EQ(wcslen(var.getName()), 99u);
    EXPECT_EQ(wcslen(var.getValue()), 199u);
    // The stored name has 99 letters and the line has 150. It still matches, because a name only
    // has to begin the line.
    EXPECT_TRUE(var.Match(longName.c_str()));
}

TEST(Console, RegistrationBeyondTheTableIsRefused)
{
    CConsole* console = CConsole::getConsole();
    // Counts the inputs that exist already, so the loop makes five variables more than the free
    // entries can take, however many were registered before.
    const int before = console->getNbConsoleInputs();
    std::vector<std::unique_ptr<ConsVar>> vars;
    for (int i = before; i < CConsole::MaxInputs + 5; ++i)
        vars.push_back(std::make_unique<ConsVar>((L"zzfill" + std::to_wstring(i)).c_str(), L"0"));
    EXPECT_EQ(console->getNbConsoleInputs(), CConsole::MaxInputs);
    // This also destroys the five that were refused. The count returning to its starting value
    // shows that they removed no entry belonging to another input.
    vars.clear();
    EXPECT_EQ(CConsole::getConsole()->getNbConsoleInputs(), before);
}

TEST(Console, CopiesRegisterNothingAndUnregisterNothing)
{
    CConsole* console = CConsole::getConsole();
    const int before = console->getNbConsoleInputs();
    ConsVar original(L"zzorig", L"1");
    {
        // The inner scope ends the copy's life while the original is still registered, so a copy
        // that unregistered itself would lower the count checked after it.
        ConsVar copy(original);
        EXPECT_STREQ(copy.getValue(), L"1");
        EXPECT_EQ(console->getNbConsoleInputs(), before + 1);
    }
    EXPECT_EQ(console->getNbConsoleInputs(), before + 1);
    // The line must still reach the original after the copy is gone, which the count alone would
    // not prove.
    console->Parse(L"zzorig 4");
    EXPECT_STREQ(original.getValue(), L"4");
}

// Destroying inputs out of registration order must not leave a dangling
// entry behind, nor take a live input out of the table.
TEST(Console, RegressionOutOfOrderDestructionKeepsTheOthersReachable)
{
    CConsole* console = CConsole::getConsole();
    const int before = console->getNbConsoleInputs();
    auto a = std::make_unique<ConsVar>(L"zza", L"0");
    auto b = std::make_unique<ConsVar>(L"zzb", L"0");
    auto c = std::make_unique<ConsVar>(L"zzc", L"0");
    b.reset(); // not the most recent one
    EXPECT_EQ(console->getNbConsoleInputs(), before + 2);
    console->Parse(L"zzc 5");
    console->Parse(L"zza 6");
    EXPECT_STREQ(c->getValue(), L"5");
    EXPECT_STREQ(a->getValue(), L"6");
    EXPECT_STREQ(console->Parse(L"zzb 1"), L"Unknown command\n");
    // The remaining two go in registration order, the reverse of how locals would be destroyed, so
    // the first removal again is not of the last entry.
    a.reset();
    c.reset();
    EXPECT_EQ(console->getNbConsoleInputs(), before);
}

TEST(Console, HostBuiltCommandThroughInit)
{
    struct HostCommand : ConsCommand
    {
        HostCommand() : ConsCommand(L"zzhost", nullptr) {}
    } command;
    // The name matches but no handler is set yet, so the reply is null and not the unknown-command
    // text.
    EXPECT_EQ(CConsole::getConsole()->Parse(L"zzhost x"), nullptr);
    // The handler can be set after registration; the entry already in the table uses it from the
    // next line on.
    command.setHandler(Echo);
    EXPECT_EQ(CConsole::getConsole()->Parse(L"zzhost x y"), g_reply);
    EXPECT_EQ(g_lastArgs, L"x y");
}
