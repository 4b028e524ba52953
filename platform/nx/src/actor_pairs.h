// A table from actor pairs to small numbers, for the step's contact
// records: each pair once, whichever actor comes first; open addressing
// over a power-of-two array, emptied in one go by a new generation, so
// that tables refilled every step keep their storage.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace nxbt
{

struct ActorState;

class ActorPairTable
{
  public:
    static constexpr uint32_t kNone = ~0u;

    // The value stored for the pair (in either order), or kNone.
    uint32_t find(const ActorState* a, const ActorState* b) const
    {
        if (m_count == 0)
            return kNone;
        order(a, b);
        for (size_t i = start(a, b);; i = (i + 1) & (m_slots.size() - 1))
        {
            const Slot& s = m_slots[i];
            if (s.generation != m_generation)
                return kNone;
            if (s.a == a && s.b == b)
                return s.value;
        }
    }

    // Adds a pair that is not in the table.
    void insert(const ActorState* a, const ActorState* b, uint32_t value)
    {
        if ((m_count + 1) * 2 > m_slots.size())
            grow();
        order(a, b);
        place(Slot{a, b, value, m_generation});
        ++m_count;
    }

    void clear()
    {
        m_count = 0;
        if (++m_generation == 0) // wrapped: the old stamps could come back
        {
            for (Slot& s : m_slots)
                s.generation = 0;
            m_generation = 1;
        }
    }

    // Calls visit(a, b, value) for every pair (in no particular order).
    template <typename TVisit> void forEach(TVisit&& visit) const
    {
        for (const Slot& s : m_slots)
            if (s.generation == m_generation)
                visit(s.a, s.b, s.value);
    }

    // Drops every pair of the actor (a release; the table is rebuilt).
    void erase(const ActorState* actor)
    {
        std::vector<Slot> keep;
        forEach(
            [&](const ActorState* a, const ActorState* b, uint32_t value)
            {
                if (a != actor && b != actor)
                    keep.push_back(Slot{a, b, value, 0});
            });
        clear();
        for (const Slot& s : keep)
            insert(s.a, s.b, s.value);
    }

  private:
    struct Slot
    {
        const ActorState* a = nullptr;
        const ActorState* b = nullptr;
        uint32_t value = 0;
        uint32_t generation = 0; // live when the table's
    };

    static void order(const ActorState*& a, const ActorState*& b)
    {
        if (std::less<const ActorState*>()(b, a))
            std::swap(a, b);
    }
    size_t start(const ActorState* a, const ActorState* b) const
    {
        const uint64_t h = (reinterpret_cast<uintptr_t>(a) * 0x9E3779B97F4A7C15ull) ^
                           (reinterpret_cast<uintptr_t>(b) * 0xC2B2AE3D27D4EB4Full);
        return static_cast<size_t>(h >> 17) & (m_slots.size() - 1);
    }
    void place(const Slot& slot)
    {
        size_t i = start(slot.a, slot.b);
        while (m_slots[i].generation == m_generation)
            i = (i + 1) & (m_slots.size() - 1);
        m_slots[i] = slot;
    }
    void grow()
    {
        std::vector<Slot> old;
        old.swap(m_slots);
        m_slots.assign(old.empty() ? 64 : old.size() * 2, Slot{});
        const uint32_t generation = m_generation;
        m_generation = 1;
        for (const Slot& s : old)
            if (s.generation == generation)
                place(Slot{s.a, s.b, s.value, m_generation});
    }

    std::vector<Slot> m_slots;
    size_t m_count = 0;
    uint32_t m_generation = 1;
};

} // namespace nxbt
