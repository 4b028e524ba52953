/*
 * Keeps entered lines in a deque without duplicates, so that entering a line again moves it to the
 * newest place, while Up and Down step an index that wraps round at both ends.
 */
#include "console_history.h"

#include "crtsecure.h"

#include <cwchar>

void CConsoleHistory::Add(const wchar_t* line)
{
    const wchar_t* text = line ? line : L"";
    auto entry = std::make_unique<wchar_t[]>(kEntryLength);
    wcsncpy_s(entry.get(), kEntryLength, text, _TRUNCATE);
    // The cut copy is compared, so two long lines that share their first 259 characters count as
    // one.
    for (auto it = m_Entries.begin(); it != m_Entries.end(); ++it)
        if (std::wcscmp(it->get(), entry.get()) == 0)
        {
            m_Entries.erase(it);
            break;
        }
    m_Entries.push_back(std::move(entry));
    m_nCursor = m_Entries.size();
}

const wchar_t* CConsoleHistory::Up()
{
    if (m_Entries.empty())
        return nullptr;
    const size_t newest = m_Entries.size() - 1;
    m_nCursor = m_nCursor >= newest ? 0 : m_nCursor + 1;
    return m_Entries[m_nCursor].get();
}

const wchar_t* CConsoleHistory::Down()
{
    if (m_Entries.empty())
        return nullptr;
    const size_t newest = m_Entries.size() - 1;
    m_nCursor = m_nCursor > newest || m_nCursor == 0 ? newest : m_nCursor - 1;
    return m_Entries[m_nCursor].get();
}

void CConsoleHistory::Clear()
{
    m_Entries.clear();
    m_nCursor = 0;
}
