// The console's history: the lines entered, oldest first, each kept once,
// and a cursor that walks them (standing past the newest entry after each
// new line).
#pragma once

#include <cstddef>
#include <deque>
#include <memory>

class CConsoleHistory
{
  public:
    static constexpr size_t kEntryLength = 260;

    // Removes an entry equal to line (exact comparison), appends a copy
    // (cut to 259 characters) as the newest, and moves the cursor past it.
    void Add(const wchar_t* line);
    // Up: from past the end, or from the newest entry, to the oldest; from
    // any other entry to the next newer one. Down: from past the end, or
    // from the oldest entry, to the newest; otherwise to the next older one.
    // Each returns the entry under the cursor, or null when empty.
    const wchar_t* Up();
    const wchar_t* Down();
    void Clear();

    bool Empty() const { return m_Entries.empty(); }
    size_t Size() const { return m_Entries.size(); }
    const wchar_t* Entry(size_t index) const
    {
        return index < m_Entries.size() ? m_Entries[index].get() : nullptr;
    }

  private:
    std::deque<std::unique_ptr<wchar_t[]>> m_Entries;
    size_t m_nCursor = 0; // m_Entries.size(): past the end
};
