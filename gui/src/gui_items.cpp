/*
 * Keeps lists of heap-allocated item texts, orders them and draws a window of their rows.
 * Insertion copies the caller's text, so the caller's buffer may be reused afterwards. Sorting
 * only rearranges the stored pointers, using a comparison that walks two texts in step and hands
 * runs of digits to a helper that moves both positions on. Drawing changes nothing in the list and
 * relies on the caller for the scroll position.
 */
#include "gui_items.h"

#include <algorithm>
#include <cwchar>
#include <cwctype>
#include <new>
#include <vector>

int AddItemCopy(CArray<wchar_t*>& items, const wchar_t* text, int index)
{
    const wchar_t* source = text ? text : L"";
    // 259 characters plus the terminator make at most 260 elements. Null text becomes an empty
    // item.
    const size_t length = std::min<size_t>(std::wcslen(source), 259);
    wchar_t* copy = new (std::nothrow) wchar_t[length + 1];
    if (!copy)
        return -1;
    std::wmemcpy(copy, source, length);
    copy[length] = 0;
    return items.InsertAt(index, copy);
}

namespace
{
// Compares two runs of digits by value: the longer run without leading
// zeros is larger, equal lengths compare digit by digit.
int CompareNumbers(const wchar_t*& a, const wchar_t*& b)
{
    // A zero is skipped only while another digit follows, so "000" keeps one digit and "007"
    // becomes "7".
    while (*a == L'0' && std::iswdigit(a[1]))
        ++a;
    while (*b == L'0' && std::iswdigit(b[1]))
        ++b;
    const wchar_t* ea = a;
    const wchar_t* eb = b;
    while (std::iswdigit(*ea))
        ++ea;
    while (std::iswdigit(*eb))
        ++eb;
    int result = 0;
    // Comparing lengths, then digits, avoids converting to an integer, so long runs cannot
    // overflow.
    if (ea - a != eb - b)
        result = ea - a < eb - b ? -1 : 1;
    else
        for (const wchar_t *p = a, *q = b; p < ea && result == 0; ++p, ++q)
            if (*p != *q)
                result = *p < *q ? -1 : 1;
    // Moves the caller's positions past both runs, so ItemLess resumes after the numbers.
    a = ea;
    b = eb;
    return result;
}
} // namespace

bool ItemLess(const wchar_t* a, const wchar_t* b)
{
    const wchar_t* p = a ? a : L"";
    const wchar_t* q = b ? b : L"";
    while (*p && *q)
    {
        if (std::iswdigit(*p) && std::iswdigit(*q))
        {
            // For "track2" and "track10" the runs have 1 and 2 digits, so "track2" comes first.
            const int c = CompareNumbers(p, q);
            if (c != 0)
                return c < 0;
            continue;
        }
        const wint_t x = std::towlower(wint_t(*p)), y = std::towlower(wint_t(*q));
        if (x != y)
            return x < y;
        ++p;
        ++q;
    }
    // When one text is a prefix of the other, the shorter comes first.
    if (*p || *q)
        return *q != 0;
    // Texts equal so far, such as "07" and "7", still get a fixed order: "07" first.
    return std::wcscmp(a ? a : L"", b ? b : L"") < 0;
}

void SortItemList(CArray<wchar_t*>& items, bool ascending, int* selected)
{
    // Remembers the pointer, not the text, so duplicates cannot take over the selection.
    const wchar_t* chosen =
        selected && *selected >= 0 && *selected < items.count ? items.data[*selected] : nullptr;
    std::vector<wchar_t*> order(items.data, items.data + items.count);
    // Descending swaps the arguments; negating the result would call equal items less than each
    // other, which a sort comparator must not do.
    std::stable_sort(order.begin(), order.end(),
                     [ascending](const wchar_t* x, const wchar_t* y)
                     { return ascending ? ItemLess(x, y) : ItemLess(y, x); });
    for (int i = 0; i < items.count; ++i)
    {
        items.data[i] = order[size_t(i)];
        if (selected && chosen && items.data[i] == chosen)
            *selected = i;
    }
}

void RenderItemRows(CGUIPainter& painter, const CArray<wchar_t*>& items, const RECT& box, int first, int rows,
                    int rowHeight, int selected, D3DCOLOR colour, const wchar_t* font, int size)
{
    for (int row = 0; row < rows; ++row)
    {
        const int index = first + row;
        if (index < 0 || index >= items.count)
            break;
        const RECT line{box.left, box.top + row * rowHeight, box.right, box.top + (row + 1) * rowHeight};
        const bool isSelected = index == selected;
        if (isSelected)
            painter.FillRect(line, GUIColours::kSelection);
        const RECT text{line.left + 4, line.top, line.right - 2, line.bottom};
        painter.Text(text, items.data[index], -1, DT_LEFT | DT_VCENTER | DT_SINGLELINE,
                     isSelected ? GUIColours::kSelectionText : colour, font, size);
    }
}
