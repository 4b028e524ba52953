// CArray: the menu toolkit's growable array, as its users see it: a
// pointer to the items and their count, read directly.
//
// CArray<wchar_t*> owns the strings its items point to (each made with
// new[] by the control that added it): shrinking with SetSize frees the
// dropped strings, and the destructor frees them all. Any other T is
// treated as plain data.
#pragma once

#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

template <typename T> class CArray
{
    static_assert(std::is_trivially_copyable_v<T>, "CArray holds plain data or owned strings");
    static constexpr bool kOwnsStrings = std::is_same_v<T, wchar_t*>;

  public:
    CArray() = default;
    CArray(const CArray&) = delete;
    CArray& operator=(const CArray&) = delete;
    ~CArray()
    {
        SetSize(0);
        std::free(data);
    }

    // Grows with zeroed items or shrinks (freeing owned strings). Returns
    // false, changing nothing, when memory runs out or size is negative.
    bool SetSize(int size)
    {
        if (size < 0)
            return false;
        if (size > capacity && !Reserve(size))
            return false;
        for (int i = size; i < count; ++i)
            Drop(data[i]);
        if (size > count)
            std::memset(static_cast<void*>(data + count), 0, sizeof(T) * static_cast<size_t>(size - count));
        count = size;
        return true;
    }

    // Appends; the array takes ownership of an owned string. Returns the
    // item's index, or -1 when memory runs out (the string is then freed).
    int Add(T item)
    {
        if (count == capacity && !Reserve(capacity < 16 ? 16 : capacity * 2))
        {
            Drop(item);
            return -1;
        }
        data[count] = item;
        return count++;
    }

    // Inserts before index (an index outside 0..count appends); ownership
    // as for Add. Returns the item's index, or -1 when memory runs out.
    int InsertAt(int index, T item)
    {
        if (index < 0 || index >= count)
            return Add(item);
        if (count == capacity && !Reserve(capacity < 16 ? 16 : capacity * 2))
        {
            Drop(item);
            return -1;
        }
        std::memmove(static_cast<void*>(data + index + 1), data + index,
                     sizeof(T) * static_cast<size_t>(count - index));
        data[index] = item;
        ++count;
        return index;
    }

    // Removes the item at index (freeing an owned string), keeping order.
    void RemoveAt(int index)
    {
        if (index < 0 || index >= count)
            return;
        Drop(data[index]);
        std::memmove(static_cast<void*>(data + index), data + index + 1,
                     sizeof(T) * static_cast<size_t>(count - index - 1));
        --count;
    }

    T* data = nullptr;
    int count = 0;
    int capacity = 0;

  private:
    bool Reserve(int wanted)
    {
        void* grown = std::realloc(static_cast<void*>(data), sizeof(T) * static_cast<size_t>(wanted));
        if (!grown)
            return false;
        data = static_cast<T*>(grown);
        capacity = wanted;
        return true;
    }

    static void Drop(T& item)
    {
        if constexpr (kOwnsStrings)
        {
            delete[] item;
            item = nullptr;
        }
    }
};
