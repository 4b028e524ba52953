// GrowArray: the one dynamic array of the GUI library and the engine. Plain
// data {data, count, capacity}, grown with realloc and freed with free;
// failures are reported as HRESULTs, never thrown.
//
// Elements are moved by byte copies (realloc, memmove), so T must be
// relocatable that way: a pointer or a plain record. The array owns the
// element storage only and never runs an element's destructor; an owner
// releases what an element holds before shrinking or emptying the array.
//
// Growth (reserve with n > capacity): new capacity = max(n, capacity + step)
// with step = capacity, or 16 from empty. The trimming flavour (Trim = true,
// alias TrimGrowArray) also gives capacity back: a reserve asking for fewer
// than half the capacity reallocates to three quarters of it (but never
// below the count).
#pragma once

#include "winerror.h"

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

template <typename T, bool Trim = false> struct GrowArray
{
    T* data = nullptr;
    int count = 0;
    int capacity = 0;

    GrowArray() = default;
    GrowArray(const GrowArray& other)
    {
        for (int i = 0; i < other.count; ++i)
            add(other.data[i]);
    }
    GrowArray& operator=(const GrowArray& other)
    {
        if (this == &other)
            return *this;
        removeAll();
        for (int i = 0; i < other.count; ++i)
            add(other.data[i]); // an element that cannot be added is skipped
        return *this;
    }
    ~GrowArray() { removeAll(); }

    // Makes room for n elements. E_INVALIDARG for n < 0; n = 0 empties the
    // array and frees the block; E_OUTOFMEMORY leaves everything as it was.
    HRESULT reserve(int n)
    {
        if (n < 0)
            return E_INVALIDARG;
        if (n == 0)
        {
            removeAll();
            return S_OK;
        }
        if (!data || n > capacity)
        {
            const int64_t step = capacity == 0 ? 16 : capacity;
            int64_t grown = static_cast<int64_t>(capacity) + step;
            if (grown > INT_MAX)
                grown = INT_MAX;
            return reallocate(n > grown ? n : static_cast<int>(grown));
        }
        if (Trim)
        {
            const int half = capacity / 2;
            const int quarter = capacity / 4;
            // Never below the elements in use: a reserve smaller than the
            // count must not cut live elements off.
            const int trimmed = half + quarter > count ? half + quarter : count;
            if (n < half && trimmed < capacity)
                return reallocate(trimmed);
        }
        return S_OK;
    }

    // Sets the count to n; new elements are default-constructed. On failure
    // nothing changes.
    HRESULT resize(int n)
    {
        const HRESULT hr = reserve(n);
        if (FAILED(hr))
            return hr;
        for (int i = count; i < n; ++i)
            new (data + i) T();
        count = n;
        return S_OK;
    }

    // Appends a copy of value (which may be an element of this array).
    HRESULT add(const T& value)
    {
        const int source = indexOfStorage(&value);
        const HRESULT hr = reserve(count + 1);
        if (FAILED(hr))
            return hr;
        new (data + count) T(source >= 0 ? data[source] : value);
        ++count;
        return S_OK;
    }

    // Inserts a copy of value at index, for 0 <= index <= count only;
    // otherwise nothing happens (S_OK).
    HRESULT insertAt(int index, const T& value)
    {
        if (index < 0 || index > count)
            return S_OK;
        int source = indexOfStorage(&value);
        const HRESULT hr = reserve(count + 1);
        if (FAILED(hr))
            return hr;
        std::memmove(static_cast<void*>(data + index + 1), static_cast<const void*>(data + index),
                     static_cast<size_t>(count - index) * sizeof(T));
        if (source >= index)
            ++source;
        new (data + index) T(source >= 0 ? data[source] : value);
        ++count;
        return S_OK;
    }

    // Removes the element at index, keeping the order, for 0 <= index <
    // count only. The capacity is not touched.
    void removeAt(int index)
    {
        if (index < 0 || index >= count)
            return;
        std::memmove(static_cast<void*>(data + index), static_cast<const void*>(data + index + 1),
                     static_cast<size_t>(count - index - 1) * sizeof(T));
        --count;
    }

    // The first index holding a value equal to value; -1 when absent.
    int indexOf(const T& value) const
    {
        for (int i = 0; i < count; ++i)
            if (data[i] == value)
                return i;
        return -1;
    }

    void removeAll()
    {
        std::free(static_cast<void*>(data));
        data = nullptr;
        count = 0;
        capacity = 0;
    }

    int getSize() const { return count; }
    T* getData() { return data; }
    const T* getData() const { return data; }
    // Not validated.
    T& operator[](int index) { return data[index]; }
    const T& operator[](int index) const { return data[index]; }
    // Range-for over the elements in use.
    T* begin() { return data; }
    T* end() { return data + count; }
    const T* begin() const { return data; }
    const T* end() const { return data + count; }

  private:
    HRESULT reallocate(int newCapacity)
    {
        void* block = std::realloc(static_cast<void*>(data), static_cast<size_t>(newCapacity) * sizeof(T));
        if (!block)
            return E_OUTOFMEMORY;
        data = static_cast<T*>(block);
        capacity = newCapacity;
        return S_OK;
    }

    // The index of the element whose storage p is, or -1.
    int indexOfStorage(const T* p) const
    {
        const auto address = reinterpret_cast<uintptr_t>(p);
        const auto first = reinterpret_cast<uintptr_t>(data);
        if (!data || address < first || address >= first + static_cast<uintptr_t>(count) * sizeof(T))
            return -1;
        return static_cast<int>((address - first) / sizeof(T));
    }
};

template <typename T> using TrimGrowArray = GrowArray<T, true>;
