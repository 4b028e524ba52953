/*
 * Turns arithmetic text into postfix operations and computes them on a value stack.
 * CompileExpression runs a recursive-descent Compiler whose levels share one read position and
 * append to the caller's op vector, each operator after its operands. Variable names go through
 * ExprNames::intern and ops carry only an index, so the values passed to EvaluateExpression must
 * follow the order of the name table. A failed compile takes back the ops and names it added.
 */
#include "script_expression.h"

#include "script_items.h"

#include <cstddef>

namespace
{

// Deep enough for any hand-written expression; bounds the recursion on
// hostile input.
constexpr int kMaxDepth = 64;

// '.' belongs to a name, so "$a.b" is one variable; '-' does not, so "$a-1" is a subtraction.
bool IsNameChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.';
}

bool IsNumberChar(char c)
{
    return (c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E';
}

class Compiler
{
  public:
    Compiler(std::string_view text, std::vector<ExprOp>& ops, ExprNames& names)
        : m_text(text), m_ops(ops), m_names(names)
    {
    }

    bool run(bool* usesVariables)
    {
        if (!expression(0))
            return false;
        // Text left after a complete expression, as in "2 3", fails the compile.
        skipBlanks();
        *usesVariables = m_usesVariables;
        return m_pos == m_text.size();
    }

  private:
    void skipBlanks()
    {
        while (m_pos < m_text.size() && (m_text[m_pos] == ' ' || m_text[m_pos] == '\t'))
            ++m_pos;
    }

    char peek()
    {
        skipBlanks();
        return m_pos < m_text.size() ? m_text[m_pos] : '\0';
    }

    void emit(ExprOp::Kind kind, int var = 0, double value = 0.0) { m_ops.push_back({kind, var, value}); }

    // Left-associative: an operator is emitted once its right operand is done, so "8-3-2" becomes
    // 8 3 Sub 2 Sub, which is 3. term binds tighter, so "2+3*4" becomes 2 3 4 Mul Add.
    bool expression(int depth)
    {
        if (depth > kMaxDepth || !term(depth))
            return false;
        for (;;)
        {
            const char c = peek();
            if (c != '+' && c != '-')
                return true;
            ++m_pos;
            if (!term(depth))
                return false;
            emit(c == '+' ? ExprOp::Add : ExprOp::Sub);
        }
    }

    bool term(int depth)
    {
        if (!unary(depth))
            return false;
        for (;;)
        {
            const char c = peek();
            if (c != '*' && c != '/')
                return true;
            ++m_pos;
            if (!unary(depth))
                return false;
            emit(c == '*' ? ExprOp::Mul : ExprOp::Div);
        }
    }

    bool unary(int depth)
    {
        // A run of signs recurses here without passing through expression, so it needs its own
        // depth check.
        if (depth > kMaxDepth)
            return false;
        const char c = peek();
        if (c == '-' || c == '+')
        {
            ++m_pos;
            if (!unary(depth + 1))
                return false;
            if (c == '-')
                emit(ExprOp::Neg);
            return true;
        }
        return primary(depth);
    }

    bool primary(int depth)
    {
        const char c = peek();
        if (c == '(')
        {
            ++m_pos;
            if (!expression(depth + 1) || peek() != ')')
                return false;
            ++m_pos;
            return true;
        }
        if (c == '$')
        {
            // The '$' stays in the interned name and counts towards its limit of 259 characters.
            // Blanks are not skipped after it, so "$ a" fails.
            const size_t start = m_pos++;
            while (m_pos < m_text.size() && IsNameChar(m_text[m_pos]))
                ++m_pos;
            if (m_pos == start + 1 || m_pos - start >= 260)
                return false;
            emit(ExprOp::Var, m_names.intern(m_text.substr(start, m_pos - start)));
            m_usesVariables = true;
            return true;
        }
        // unary has already taken any sign. In "2-3" the scan stops at '-', as no 'e' precedes it;
        // malformed runs such as "3e" or "1.2.3" are left for ParseDouble to refuse.
        const size_t start = m_pos;
        while (m_pos < m_text.size())
        {
            const char d = m_text[m_pos];
            // An exponent's sign belongs to the number ("1e-3").
            if (IsNumberChar(d) || ((d == '-' || d == '+') && m_pos > start &&
                                    (m_text[m_pos - 1] == 'e' || m_text[m_pos - 1] == 'E')))
                ++m_pos;
            else
                break;
        }
        double v;
        if (m_pos == start || !ParseDouble(m_text.substr(start, m_pos - start), &v))
            return false;
        emit(ExprOp::Const, 0, v);
        return true;
    }

    std::string_view m_text;
    size_t m_pos = 0;
    std::vector<ExprOp>& m_ops;
    ExprNames& m_names;
    bool m_usesVariables = false;
};

} // namespace

// A new name's index is its position in both vectors, so they must grow together. A known name
// returns its existing index.
int ExprNames::intern(std::string_view name)
{
    auto [it, added] = index.try_emplace(std::string(name), static_cast<int>(names.size()));
    if (added)
    {
        names.emplace_back(name);
        reportedUnknown.push_back(0);
    }
    return it->second;
}

bool CompileExpression(std::string_view text, std::vector<ExprOp>& ops, ExprNames& names, bool* usesVariables)
{
    const size_t mark = ops.size();
    const size_t nameMark = names.names.size();
    Compiler c(text, ops, names);
    if (c.run(usesVariables))
        return true;
    ops.resize(mark);
    // The map entries go first, because their keys are read from the names that the resize below
    // drops.
    for (size_t i = nameMark; i < names.names.size(); ++i)
        names.index.erase(names.names[i]);
    names.names.resize(nameMark);
    names.reportedUnknown.resize(nameMark);
    return false;
}

double EvaluateExpression(const ExprOp* ops, size_t count, const double* values)
{
    // The compiler bounds nesting, so the stack never exceeds the op count;
    // a fixed stack covers every expression that fits, larger ones use heap.
    double fixed[128];
    std::vector<double> heap;
    double* stack = fixed;
    if (count > 128)
    {
        heap.resize(count);
        stack = heap.data();
    }
    size_t top = 0;
    for (size_t i = 0; i < count; ++i)
    {
        const ExprOp& op = ops[i];
        switch (op.kind)
        {
        case ExprOp::Const:
            stack[top++] = op.value;
            break;
        case ExprOp::Var:
            stack[top++] = values[op.var];
            break;
        case ExprOp::Neg:
            stack[top - 1] = -stack[top - 1];
            break;
        default:
        {
            // The right operand was pushed last: for "8-3", b is 3 and a is the slot holding 8,
            // overwritten with 5. A zero divisor matters at parse time, when the parser evaluates
            // with all variables 0: "10/$n" then gives 0.
            const double b = stack[--top];
            double& a = stack[top - 1];
            if (op.kind == ExprOp::Add)
                a += b;
            else if (op.kind == ExprOp::Sub)
                a -= b;
            else if (op.kind == ExprOp::Mul)
                a *= b;
            else
                a = b == 0.0 ? 0.0 : a / b;
            break;
        }
        }
    }
    // An empty op list leaves top at 0 and gives 0.
    return top == 1 ? stack[0] : 0.0;
}
