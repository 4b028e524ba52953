// The console registry and its input classes.
#include "CConsole.h"

#include <cwchar>

namespace
{
// Process lifetime: created by the first registration, deleted when the
// last input unregisters.
CConsole* g_pConsole = nullptr;

// Writable because Parse returns wchar_t*. Callers share this one array.
wchar_t g_szUnknownCommand[] = L"Unknown command\n";
const wchar_t g_szEmpty[] = L"";

// Copies at most capacity - 1 characters and always terminates: with capacity 4, "speed" becomes
// "spe". A null text gives an empty string. The capacity must be at least 1.
void CopyBounded(wchar_t* out, int capacity, const wchar_t* text)
{
    if (!text)
        text = g_szEmpty;
    int i = 0;
    for (; i < capacity - 1 && text[i]; ++i)
        out[i] = text[i];
    out[i] = 0;
}
} // namespace

CBaseConsoleInput::CBaseConsoleInput() : m_szName{}, m_bRegistered(false) {}

// A copy takes the name but not the registration: the console does not hold it, and its destructor
// leaves the registry alone unless Init is called on it.
CBaseConsoleInput::CBaseConsoleInput(const CBaseConsoleInput& other) : m_bRegistered(false)
{
    CopyBounded(m_szName, NameLength, other.m_szName);
}

CBaseConsoleInput& CBaseConsoleInput::operator=(const CBaseConsoleInput& other)
{
    // m_bRegistered stays as it was, so a registered target keeps its place in the console and
    // answers to the new name.
    if (this != &other)
        CopyBounded(m_szName, NameLength, other.m_szName);
    return *this;
}

CBaseConsoleInput::~CBaseConsoleInput()
{
    if (!m_bRegistered || !g_pConsole)
        return;
    g_pConsole->remove(this);
    // The last input to go takes the console with it, so a pointer from getConsole must not be
    // kept past that point.
    if (g_pConsole->getNbConsoleInputs() == 0)
    {
        delete g_pConsole;
        g_pConsole = nullptr;
    }
}

void CBaseConsoleInput::Init(const wchar_t* name)
{
    CopyBounded(m_szName, NameLength, name);
    // A second Init just renames the input. This guard also keeps an input from being entered
    // twice, which add does not check.
    if (m_bRegistered)
        return;
    if (!g_pConsole)
        g_pConsole = new CConsole();
    m_bRegistered = g_pConsole->add(this);
    if (!m_bRegistered && g_pConsole->getNbConsoleInputs() == 0)
    {
        delete g_pConsole;
        g_pConsole = nullptr;
    }
}

bool CBaseConsoleInput::Match(const wchar_t* line) const
{
    // An empty name would match every line, since a comparison of zero characters succeeds.
    if (!line || !m_szName[0])
        return false;
    const size_t length = wcslen(m_szName);
    return wcsncmp(line, m_szName, length) == 0;
}

ConsVar::ConsVar(const wchar_t* name, const wchar_t* defaultValue) : m_szValue{}
{
    Init(name);
    setValue(defaultValue);
}

ConsVar::ConsVar(const ConsVar& other) : CBaseConsoleInput(other)
{
    CopyBounded(m_szValue, ValueLength, other.m_szValue);
}

ConsVar& ConsVar::operator=(const ConsVar& other)
{
    CBaseConsoleInput::operator=(other);
    if (this != &other)
        CopyBounded(m_szValue, ValueLength, other.m_szValue);
    return *this;
}

wchar_t* ConsVar::Do(const wchar_t* args)
{
    // The whole argument text becomes the value, so "name 0.5" stores "0.5" and a bare "name"
    // stores an empty string.
    setValue(args);
    return nullptr;
}

void ConsVar::setValue(const wchar_t* value)
{
    CopyBounded(m_szValue, ValueLength, value);
}

float ConsVar::getFloat() const
{
    float value = 0.0f;
    // Leading text that is a number is enough: "0.5x" reads as 0.5, while "x" reads as 0.
    if (swscanf(m_szValue, L"%f", &value) != 1)
        return 0.0f;
    return value;
}

int ConsVar::getInt() const
{
    int value = 0;
    if (swscanf(m_szValue, L"%d", &value) != 1)
        return 0;
    return value;
}

bool ConsVar::getBool() const
{
    // Goes through the integer reading, so "2" is true but "0.5" and "true" are both false.
    return getInt() != 0;
}

ConsCommand::ConsCommand(const wchar_t* name, ConsCommandHandler handler) : m_pHandler(handler)
{
    Init(name);
}

ConsCommand::ConsCommand(const ConsCommand& other) : CBaseConsoleInput(other), m_pHandler(other.m_pHandler) {}

ConsCommand& ConsCommand::operator=(const ConsCommand& other)
{
    CBaseConsoleInput::operator=(other);
    m_pHandler = other.m_pHandler;
    return *this;
}

wchar_t* ConsCommand::Do(const wchar_t* args)
{
    // A null handler is allowed; the command then matches but does nothing and returns null.
    return m_pHandler ? m_pHandler(args) : nullptr;
}

CConsole::CConsole() : m_pInputs{}, m_nCount(0) {}

CConsole& CConsole::operator=(const CConsole& other)
{
    // Copies the pointers, not the inputs they point to.
    for (int i = 0; i < MaxInputs; ++i)
        m_pInputs[i] = other.m_pInputs[i];
    m_nCount = other.m_nCount;
    return *this;
}

CConsole* CConsole::getConsole()
{
    // Null before the first registration and again after the last input is gone.
    return g_pConsole;
}

bool CConsole::add(CBaseConsoleInput* input)
{
    if (!input || m_nCount >= MaxInputs)
        return false;
    m_pInputs[m_nCount++] = input;
    return true;
}

void CConsole::remove(CBaseConsoleInput* input)
{
    // Normally the most recent entry; an input destroyed out of order is
    // taken out where it stands so that no entry is left dangling.
    for (int i = m_nCount - 1; i >= 0; --i)
    {
        if (m_pInputs[i] != input)
            continue;
        // Closes the gap by shifting, which keeps registration order for Parse. Removing index 1
        // of 3 moves entry 2 to index 1 and clears slot 2.
        for (int j = i; j + 1 < m_nCount; ++j)
            m_pInputs[j] = m_pInputs[j + 1];
        m_pInputs[--m_nCount] = nullptr;
        return;
    }
}

wchar_t* CConsole::Parse(const wchar_t* line)
{
    if (m_nCount < 1 || !line)
        return g_szUnknownCommand;
    // The earliest registered match wins, so registration order decides between names that both
    // begin the line.
    CBaseConsoleInput* chosen = nullptr;
    for (int i = 0; i < m_nCount && !chosen; ++i)
        if (m_pInputs[i]->Match(line))
            chosen = m_pInputs[i];
    if (!chosen)
        return g_szUnknownCommand;
    // A line without a blank has an empty argument text.
    const wchar_t* blank = wcschr(line, L' ');
    // The arguments start right after the first blank: "name 5" passes "5", and a second blank
    // would stay in the text.
    return chosen->Do(blank ? blank + 1 : g_szEmpty);
}
