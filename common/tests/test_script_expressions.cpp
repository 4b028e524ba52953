// Expressions over $variables kept with parsed records and recomputed by
// Evaluate, as the GUI styles use them.
#include "ScriptXP.h"
#include "script_schemas.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace
{

// Builds one entry of a variable list. The name is cut to its field and terminated by snprintf. An
// empty name makes the entry that ends a list passed without a count.
ScriptXPVariable Var(const char* name, double value)
{
    ScriptXPVariable v{};
    std::snprintf(v.name, sizeof v.name, "%s", name);
    v.value = value;
    return v;
}

class StyleScriptTest : public ::testing::Test
{
  protected:
    // Goes through a real file in the working folder, written in binary mode so that the parser
    // sees the bytes unchanged. The result is that of Parse, 0 on success.
    int parse(CScriptXP& s, const std::string& text)
    {
        FILE* f = std::fopen("style.txt", "wb");
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
        return s.Parse("style.txt");
    }

    // Runs even when an ASSERT ends the test early, so the parsed records are freed on that path
    // too.
    void TearDown() override { style.release(); }

    StyleItemDef* cls(int i) { return style.at(i); }

    StyleScript style;
    // Bound to a member of style, which therefore has to be declared before it.
    buffer& classes = style.classes;
};

// Expressions that contain spaces are quoted so that they reach the parser as one value. The first
// class holds a record two levels down, the second uses another variable and a plain number.
const char* kStyle = R"(control_class
{
	BUTTON
	rect	0 0 "$width" "$height"
	control_mode
	{
		idle
		draw_object
		{
			rectangle
			rect	1 "$height / 2" "$width - 1" "($height - 10) * 2"
			center	"$width / 2" "-$height"
		}
	}
}
control_class
{
	PANEL
	rect	"$edge_width" 0 "$width - $edge_width" 7
}
)";

TEST_F(StyleScriptTest, EvaluateRecomputesARecordAndTheRecordsNestedInIt)
{
    CScriptXP s;
    style.registerWith(s);
    ASSERT_EQ(parse(s, kStyle), 0);
    ASSERT_EQ(classes.count, 2);
    // Before evaluation, variables count as 0.
    EXPECT_FLOAT_EQ(cls(0)->rect[2], 0.0f);

    const int button = s.getHandle(cls(0));
    const int panel = s.getHandle(cls(1));
    ASSERT_GE(button, 0);
    ASSERT_GE(panel, 0);
    EXPECT_NE(button, panel);
    // The address of the array itself is not that of a record, so it has no handle.
    EXPECT_EQ(s.getHandle(&classes), -1);

    const ScriptXPVariable vars[] = {Var("$width", 100), Var("$height", 40), Var("", 0)};
    // The entry with the empty name ends this list. With height 40 the nested rect becomes 40 / 2
    // = 20, 100 - 1 = 99 and (40 - 10) * 2 = 60.
    s.Evaluate(vars, button);
    EXPECT_FLOAT_EQ(cls(0)->rect[2], 100.0f);
    EXPECT_FLOAT_EQ(cls(0)->rect[3], 40.0f);
    const StyleMode* m = static_cast<const StyleMode*>(cls(0)->modes.data);
    ASSERT_EQ(cls(0)->modes.count, 1);
    const StyleDrawObject* d = static_cast<const StyleDrawObject*>(m->drawObjects.data);
    EXPECT_FLOAT_EQ(d->rect[0], 1.0f);
    EXPECT_FLOAT_EQ(d->rect[1], 20.0f);
    EXPECT_FLOAT_EQ(d->rect[2], 99.0f);
    EXPECT_FLOAT_EQ(d->rect[3], 60.0f);
    EXPECT_EQ(d->center[0], 50);
    EXPECT_EQ(d->center[1], -40);
    // The other class was not touched.
    EXPECT_FLOAT_EQ(cls(1)->rect[2], 0.0f);

    // Five variables with an explicit count, no terminator.
    const ScriptXPVariable five[] = {Var("$width", 300), Var("$height", 10), Var("$edge_width", 4),
                                     Var("$inner_edge", 1), Var("$outer_edge", 2)};
    s.Evaluate(five, 5, panel);
    // With width 300 and edge 4 the third value is 300 - 4 = 296. The plain 7 is no expression and
    // stays, and BUTTON keeps its 100 because only the panel handle was given.
    EXPECT_FLOAT_EQ(cls(1)->rect[0], 4.0f);
    EXPECT_FLOAT_EQ(cls(1)->rect[2], 296.0f);
    EXPECT_FLOAT_EQ(cls(1)->rect[3], 7.0f);
    EXPECT_FLOAT_EQ(cls(0)->rect[2], 100.0f);

    // -1 re-evaluates everything.
    s.Evaluate(five, 5, -1);
    EXPECT_FLOAT_EQ(cls(0)->rect[2], 300.0f);
    // Evaluation writes into the existing records, so d, fetched before, still points at the live
    // one: (10 - 10) * 2 = 0.
    EXPECT_FLOAT_EQ(d->rect[3], 0.0f);
}

TEST_F(StyleScriptTest, ACopiedParserEvaluatesTheSameRecords)
{
    CScriptXP s;
    style.registerWith(s);
    ASSERT_EQ(parse(s, kStyle), 0);
    // A copy has to carry the expressions with their destinations. Handles are asked from the
    // parser that evaluates, while the records are shared, so both copies write to the same rect.
    CScriptXP copy(s);
    CScriptXP assigned;
    assigned = s;
    const ScriptXPVariable vars[] = {Var("$width", 8), Var("$height", 6), Var("", 0)};
    copy.Evaluate(vars, copy.getHandle(cls(0)));
    EXPECT_FLOAT_EQ(cls(0)->rect[2], 8.0f);
    const ScriptXPVariable other[] = {Var("$width", 9), Var("$height", 6), Var("", 0)};
    assigned.Evaluate(other, assigned.getHandle(cls(0)));
    EXPECT_FLOAT_EQ(cls(0)->rect[2], 9.0f);
}

// One expression and the value it gives with $a = 7 and $b = 2.
struct ExprCase
{
    const char* text;
    double expect;
};

TEST(ScriptExpressions, ArithmeticPrecedenceAndVariables)
{
    const std::vector<ExprCase> cases = {
        {"2 + 3 * 4", 14},
        {"(2 + 3) * 4", 20},
        {"10 - 4 - 3", 3},
        {"24 / 4 / 2", 3},
        {"-3 + 5", 2},
        {"-(-3)", 3},
        {"--2", 2},
        {"2 * -3", -6},
        {"$a * 2 + 1", 15},
        {"$a - $b * 2", 3},
        {"($a - $b) * 2", 10},
        {"-$a", -7},
        {"$a / ($b - 2)", 0}, // division by zero
        {"$missing + 5", 5},
        {"1e2 + 1.5e-1", 100.15},
        {" ( ( 1 ) ) ", 1},
        {"$a.x_1 + 1", 1},
    };
    for (const ExprCase& c : cases)
    {
        SCOPED_TRACE(c.text);
        // None of the cases yields this preset, so a value that was not written shows up.
        double value = -999;
        CScriptXP s;
        // An item size of 8 with this format stores a double, which the tolerance of 1e-9 needs.
        s.addGlobal(-1, "v", &value, 8, 1, "%f");
        FILE* f = std::fopen("expr.txt", "wb");
        std::fprintf(f, "v \"%s\"\n", c.text);
        std::fclose(f);
        ASSERT_EQ(s.Parse("expr.txt"), 0);
        // A name that does not start with a dollar sign ends the list just as an empty one does,
        // so $missing counts as 0 and the case gives 5 instead of 104.
        const ScriptXPVariable vars[] = {Var("$a", 7), Var("$b", 2), Var("not a variable", 1),
                                         Var("$missing", 99)};
        s.Evaluate(vars, -1); // the list ends before "$missing"
        EXPECT_NEAR(value, c.expect, 1e-9);
    }
}

TEST(ScriptExpressions, MalformedExpressionsLeaveTheValue)
{
    // These cover a missing operand, unmatched parentheses, a bare dollar sign, two values with no
    // operator, and very deep nesting.
    for (const char* text : {"1 +", "(1", "1)", "$", "2 $a", "* 3",
                             "(((((((((((((((((((((((((((((((((((((((((((((((((("
                             "((((((((((((((((((1))))))))))))))))))))))))))))))"
                             "))))))))))))))))))))))))))))))))))"})
    {
        SCOPED_TRACE(text);
        int value = 42;
        CScriptXP s;
        s.addGlobal(-1, "v", &value, 4, 1, "%d");
        FILE* f = std::fopen("bad_expr.txt", "wb");
        std::fprintf(f, "v \"%s\"\n", text);
        std::fclose(f);
        ASSERT_EQ(s.Parse("bad_expr.txt"), 0);
        // Neither the parse nor an evaluation without variables may touch the preset 42.
        s.Evaluate(nullptr, 0, -1);
        EXPECT_EQ(value, 42);
    }
}

TEST(ScriptExpressions, ConstantExpressionsAreComputedAtParse)
{
    float value[2] = {};
    buffer arr{};
    CScriptXP s;
    s.addGlobal(-1, "v", value, 4, 2, "%f");
    s.addArray(-1, "a", &arr, 4, 1, "%d");
    FILE* f = std::fopen("const_expr.txt", "wb");
    // The unquoted 1/4 has no spaces and so arrives as a single token that is still computed.
    std::fputs("v \"(1 + 2) * 3\" 1/4\na \"6 * 7\" \"$x + 1\"\n", f);
    std::fclose(f);
    ASSERT_EQ(s.Parse("const_expr.txt"), 0);
    EXPECT_FLOAT_EQ(value[0], 9.0f);
    EXPECT_FLOAT_EQ(value[1], 0.25f);
    ASSERT_EQ(arr.count, 2);
    EXPECT_EQ(static_cast<int*>(arr.data)[0], 42);
    EXPECT_EQ(static_cast<int*>(arr.data)[1], 1); // array items: variables are 0
    // The parser hands the array over, and the caller releases it with free.
    std::free(arr.data);
}

// Regression: a variable list passed without a count is read only up to its
// terminator, and never past kMaxUncountedVariables entries.
TEST(ScriptExpressions, UncountedVariableListsAreBounded)
{
    double value = -1;
    CScriptXP s;
    s.addGlobal(-1, "v", &value, 8, 1, "%f");
    FILE* f = std::fopen("bounded_vars.txt", "wb");
    std::fputs("v \"$v3 + $v17\"\n", f);
    std::fclose(f);
    ASSERT_EQ(s.Parse("bounded_vars.txt"), 0);
    std::vector<ScriptXPVariable> vars;
    // No entry has an empty name, so nothing in the list itself stops the search. $v3 is 103 and
    // $v17 is 117: the uncounted call gives 103 + 0, the counted one 103 + 117 = 220.
    for (int i = 0; i < 20; ++i)
        vars.push_back(Var(("$v" + std::to_string(i)).c_str(), 100.0 + i));
    s.Evaluate(vars.data(), -1);
    EXPECT_DOUBLE_EQ(value, 103.0); // $v17 lies past the bound
    s.Evaluate(vars.data(), 20, -1);
    EXPECT_DOUBLE_EQ(value, 220.0);
}

} // namespace
