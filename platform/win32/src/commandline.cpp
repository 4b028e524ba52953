// The command line: GetCommandLineW, CommandLineToArgvW, and local memory.
#include "shellapi.h"

#include "utf8.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

namespace
{
// Builds a Windows-style command line from the process's own arguments and splits such lines back
// into an argument array. GetCommandLineW quotes the arguments by the same backslash and quote
// rules that Split undoes, while the program name follows simpler rules in both.
// CommandLineToArgvW packs Split's result into one block from LocalAlloc, so a single LocalFree
// releases pointers and text together.
bool IsBlank(wchar_t c)
{
    return c == L' ' || c == L'\t';
}

// Quotes one argument so that the splitter below gives it back.
void AppendQuoted(std::wstring& line, const std::wstring& arg)
{
    // An empty argument must take the quoted path, or it would vanish among the blanks.
    // Backslashes alone need no quoting, since Split halves them only before a quote.
    if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos)
    {
        line += arg;
        return;
    }
    line.push_back(L'"');
    size_t backslashes = 0;
    for (const wchar_t c : arg)
    {
        if (c == L'\\')
        {
            ++backslashes;
            continue;
        }
        // One backslash before a quote becomes three: Split turns the first two into one backslash
        // and uses the third to keep the quote literal.
        if (c == L'"')
            line.append(backslashes * 2 + 1, L'\\');
        else
            line.append(backslashes, L'\\');
        backslashes = 0;
        line.push_back(c);
    }
    // The closing quote follows these, so they are doubled; otherwise an argument ending in one
    // backslash would escape that quote and run on into the next argument.
    line.append(backslashes * 2, L'\\');
    line.push_back(L'"');
}

std::vector<std::wstring> Split(const wchar_t* p)
{
    std::vector<std::wstring> args;
    // The program name: quotes delimit it, nothing is escaped.
    std::wstring first;
    if (*p == L'"')
    {
        ++p;
        while (*p && *p != L'"')
            first.push_back(*p++);
        if (*p == L'"')
            ++p;
    }
    else
    {
        while (*p && !IsBlank(*p))
            first.push_back(*p++);
    }
    args.push_back(first);

    for (;;)
    {
        while (IsBlank(*p))
            ++p;
        if (!*p)
            break;
        std::wstring arg;
        bool quoted = false;
        // Blanks end an argument only outside quotes; an unclosed quote runs to the end of the
        // line.
        while (*p && (quoted || !IsBlank(*p)))
        {
            if (*p == L'\\')
            {
                size_t backslashes = 0;
                while (*p == L'\\')
                {
                    ++backslashes;
                    ++p;
                }
                if (*p == L'"')
                {
                    arg.append(backslashes / 2, L'\\');
                    // With an odd count the quote is literal and consumed here. With an even count
                    // it stays in place, and the next pass treats it as a delimiter.
                    if (backslashes % 2)
                    {
                        arg.push_back(L'"');
                        ++p;
                    }
                }
                else
                {
                    arg.append(backslashes, L'\\');
                }
                continue;
            }
            if (*p == L'"')
            {
                // Inside quotes, a doubled quote gives one literal quote and the quoted part stays
                // open: "a""b" yields a"b.
                if (quoted && p[1] == L'"')
                {
                    arg.push_back(L'"');
                    p += 2;
                    continue;
                }
                quoted = !quoted;
                ++p;
                continue;
            }
            arg.push_back(*p++);
        }
        // Pushed even when empty, so that "" counts as an argument.
        args.push_back(arg);
    }
    return args;
}
} // namespace

HLOCAL LocalAlloc(UINT flags, SIZE_T bytes)
{
    void* block =
        (flags & LMEM_ZEROINIT) ? std::calloc(1, bytes ? bytes : 1) : std::malloc(bytes ? bytes : 1);
    if (!block)
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return block;
}

HLOCAL LocalFree(HLOCAL mem)
{
    std::free(mem);
    return nullptr;
}

LPWSTR GetCommandLineW()
{
    // Process lifetime; built once.
    static std::wstring line = []
    {
        std::ifstream in("/proc/self/cmdline", std::ios::binary);
        const std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::wstring result;
        size_t start = 0;
        bool first = true;
        while (start < raw.size())
        {
            size_t end = raw.find('\0', start);
            // The last argument may lack its terminating NUL; it then ends with the data.
            if (end == std::string::npos)
                end = raw.size();
            const std::wstring arg = win32::ToWide(raw.substr(start, end - start).c_str());
            if (!first)
                result.push_back(L' ');
            if (first)
                result += L"\"" + arg + L"\""; // the program: quoted, never escaped
            else
                AppendQuoted(result, arg);
            first = false;
            start = end + 1;
        }
        return result;
    }();
    // All callers share this buffer, so it must not be freed, and a write through the pointer
    // shows up in later calls.
    return line.data();
}

LPWSTR* CommandLineToArgvW(LPCWSTR commandLine, int* argc)
{
    if (!commandLine || !argc)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::vector<std::wstring> args;
    // An empty line yields the module's path as the only argument.
    if (!*commandLine)
    {
        wchar_t path[4096];
        GetModuleFileNameW(nullptr, path, 4096);
        args.emplace_back(path);
    }
    else
    {
        args = Split(commandLine);
    }
    size_t textElements = 0;
    for (const std::wstring& a : args)
        textElements += a.size() + 1;
    // The extra slot holds the closing null pointer. Pointers come first, at the start of the
    // block, which keeps them aligned; two arguments with 8-byte pointers put the text at offset
    // 24.
    const size_t pointerBytes = (args.size() + 1) * sizeof(LPWSTR);
    auto* block =
        static_cast<unsigned char*>(LocalAlloc(LMEM_FIXED, pointerBytes + textElements * sizeof(wchar_t)));
    if (!block)
        return nullptr;
    auto** pointers = reinterpret_cast<LPWSTR*>(block);
    auto* text = reinterpret_cast<wchar_t*>(block + pointerBytes);
    for (size_t i = 0; i < args.size(); ++i)
    {
        pointers[i] = text;
        std::memcpy(text, args[i].c_str(), (args[i].size() + 1) * sizeof(wchar_t));
        text += args[i].size() + 1;
    }
    pointers[args.size()] = nullptr;
    *argc = static_cast<int>(args.size());
    return pointers;
}
