// Arithmetic expressions of script values: numbers, `$names`, + - * /,
// unary minus and parentheses. An expression is compiled once, at parse
// time, into postfix operations kept by the parser, and evaluated whenever
// the reader asks (CScriptXP::Evaluate).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct ExprOp
{
    enum Kind : uint8_t
    {
        Const,
        Var,
        Add,
        Sub,
        Mul,
        Div,
        Neg,
    };
    Kind kind;
    int var;      // Var: index into the variable-name table
    double value; // Const
};

// The names that compiled expressions refer to, each stored once.
struct ExprNames
{
    std::vector<std::string> names;
    std::vector<uint8_t> reportedUnknown; // per name: already logged as unknown
    std::unordered_map<std::string, int> index;

    int intern(std::string_view name);
};

// Appends the postfix form of text to ops. Returns false (ops unchanged)
// when text is not a well-formed expression or nests deeper than the limit.
// *usesVariables tells whether any `$name` occurs.
bool CompileExpression(std::string_view text, std::vector<ExprOp>& ops, ExprNames& names,
                       bool* usesVariables);

// Evaluates count postfix ops; values[i] is the value of names.names[i].
// Division by zero gives 0.
double EvaluateExpression(const ExprOp* ops, size_t count, const double* values);
