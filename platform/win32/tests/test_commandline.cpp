/*
 * Checks how a command line is split into arguments: a table of quoting cases, the empty and null
 * inputs, and the process's own command line. Split turns the returned array into strings and
 * frees it, so the tests compare plain vectors. The last test also goes the other way, quoting
 * awkward arguments and expecting the splitter to give them back.
 */
#include "shellapi.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
std::vector<std::wstring> Split(const wchar_t* line)
{
    int argc = -1;
    LPWSTR* argv = CommandLineToArgvW(line, &argc);
    std::vector<std::wstring> result;
    if (!argv)
        return result;
    for (int i = 0; i < argc; ++i)
        result.emplace_back(argv[i]);
    // The array has one entry past argc, a null that ends it.
    EXPECT_EQ(argv[argc], nullptr);
    EXPECT_EQ(LocalFree(argv), nullptr);
    return result;
}

TEST(CommandLine, WindowsQuotingRules)
{
    struct Case
    {
        const wchar_t* line;
        std::vector<std::wstring> args;
    };
    // A leading blank ends the program name at once, hence the empty first argument in the second
    // case. In the fourth, the name stops at the blank after x, and the quote after y opens a part
    // that runs to the end of the line.
    const Case cases[] = {
        {L"launcher.exe -audition", {L"launcher.exe", L"-audition"}},
        {L"  launcher.exe\t a  b ", {L"", L"launcher.exe", L"a", L"b"}},
        {L"\"C:\\Program Files\\game\\launcher.exe\" x", {L"C:\\Program Files\\game\\launcher.exe", L"x"}},
        // The program name is never backslash-processed.
        {L"C:\\dir\\\"x y\" z", {L"C:\\dir\\\"x", L"y z"}},
        {L"p \"a b\" c", {L"p", L"a b", L"c"}},
        {L"p a\\\\b", {L"p", L"a\\\\b"}},       // backslashes not before a quote: literal
        {L"p a\\\\\"b c\"", {L"p", L"a\\b c"}}, // 2n + quote: n and a quoted part
        {L"p a\\\\\\\"b", {L"p", L"a\\\"b"}},   // 2n+1 + quote: n and a literal quote
        {L"p \"a\\\"b\"", {L"p", L"a\"b"}},
        {L"p \"\"", {L"p", L""}},           // an empty quoted argument
        {L"p \"a\"\"b\"", {L"p", L"a\"b"}}, // "" inside quotes: a literal quote
        {L"p \"unterminated arg", {L"p", L"unterminated arg"}},
        {L"p a\"b c\"d", {L"p", L"ab cd"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Split(c.line), c.args) << std::wstring(c.line).size();
}

TEST(CommandLine, EmptyLineGivesTheProgramAndNullIsRefused)
{
    const auto args = Split(L"");
    ASSERT_EQ(args.size(), 1u);
    // Holds only while the test executable's name contains this text.
    EXPECT_NE(args[0].find(L"win32_test_commandline"), std::wstring::npos);
    int argc = 0;
    EXPECT_EQ(CommandLineToArgvW(nullptr, &argc), nullptr);
    EXPECT_EQ(CommandLineToArgvW(L"x", nullptr), nullptr);
}

TEST(CommandLine, OwnCommandLineRoundTrips)
{
    const auto args = Split(GetCommandLineW());
    ASSERT_FALSE(args.empty());
    EXPECT_NE(args[0].find(L"win32_test_commandline"), std::wstring::npos);
    // The escaping used to build it gives back any argument.
    for (const std::wstring& tricky :
         {std::wstring(L"a \"b\" c\\"), std::wstring(L"\\\\\""), std::wstring(L"")})
    {
        std::wstring quoted = L"\"";
        size_t backslashes = 0;
        for (wchar_t ch : tricky)
        {
            if (ch == L'\\')
            {
                ++backslashes;
                continue;
            }
            // Backslashes are held back until the next character is known. Before a quote they are
            // doubled and one more escapes the quote, so two backslashes and a quote become five
            // and a quote; before anything else they stay as they are.
            quoted.append(ch == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
            backslashes = 0;
            quoted.push_back(ch);
        }
        quoted.append(backslashes * 2, L'\\');
        quoted.push_back(L'"');
        const auto back = Split((L"prog " + quoted).c_str());
        ASSERT_EQ(back.size(), 2u);
        EXPECT_EQ(back[1], tricky);
    }
}
} // namespace
