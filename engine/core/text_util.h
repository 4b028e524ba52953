// Bounded text copies used wherever a name or value goes into a fixed field.
#pragma once

#include <cstddef>
#include <cstring>

// Copies at most capacity - 1 bytes of text (null counts as "") and
// terminates. Returns false when the text was cut.
inline bool CopyText(char* out, size_t capacity, const char* text)
{
    if (capacity == 0)
        return false;
    if (!text)
        text = "";
    size_t i = 0;
    for (; i + 1 < capacity && text[i]; ++i)
        out[i] = text[i];
    out[i] = 0;
    return text[i] == 0;
}

// As CopyText for the first length bytes of text (stopping at a zero byte).
inline bool CopyTextN(char* out, size_t capacity, const char* text, size_t length)
{
    if (capacity == 0)
        return false;
    size_t i = 0;
    for (; i + 1 < capacity && i < length && text[i]; ++i)
        out[i] = text[i];
    out[i] = 0;
    return i == length || text[i] == 0;
}

template <size_t N> inline bool CopyText(char (&out)[N], const char* text)
{
    return CopyText(out, N, text);
}
