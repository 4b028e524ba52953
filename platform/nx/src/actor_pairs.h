// A table from actor pairs to small numbers (below 2^31), for the step's
// contact records: each pair once, whichever actor comes first; open
// addressing over a power-of-two array, emptied in one go by a new
// generation, so that tables refilled every step keep their storage. A
// pair can be marked (the pairs of the step before that touch again), so
// that the pairs left unmarked are found in one pass over the table.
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
        const Slot* s = slotOf(a, b);
        return s ? s->value & ~kMarked : kNone;
    }

    // Adds a pair that is not in the table.
    void insert(const ActorState* a, const ActorState* b, uint32_t value)
    {
        if ((m_count + 1) * 2 > m_slots.size())
            grow();
        order(a, b);
        place(Slot{a, b, value, m_generation});
        ++m_count;
        m_marked += (value & kMarked) ? 1 : 0;
    }

    // The value stored for the pair; when the pair is not in the table, it
    // is added with value and kNone is returned.
    uint32_t findOrInsert(const ActorState* a, const ActorState* b, uint32_t value)
    {
        if ((m_count + 1) * 2 > m_slots.size())
            grow();
        order(a, b);
        size_t i = start(a, b);
        for (;; i = (i + 1) & (m_slots.size() - 1))
        {
            const Slot& s = m_slots[i];
            if (s.generation != m_generation)
                break;
            if (s.a == a && s.b == b)
                return s.value & ~kMarked;
        }
        m_slots[i] = Slot{a, b, value, m_generation};
        ++m_count;
        return kNone;
    }

    // Marks the pair; false when it is not in the table.
    bool mark(const ActorState* a, const ActorState* b)
    {
        Slot* s = const_cast<Slot*>(slotOf(a, b));
        if (s && !(s->value & kMarked))
        {
            s->value |= kMarked;
            ++m_marked;
        }
        return s != nullptr;
    }

    void unmarkAll()
    {
        for (Slot& s : m_slots)
            s.value &= ~kMarked;
        m_marked = 0;
    }

    // Calls visit(a, b) for every pair not marked.
    template <typename TVisit> void forEachUnmarked(TVisit&& visit) const
    {
        if (m_marked == m_count)
            return; // every pair marked: no pass over the table
        for (const Slot& s : m_slots)
            if (s.generation == m_generation && !(s.value & kMarked))
                visit(s.a, s.b);
    }

    void clear()
    {
        m_count = 0;
        m_marked = 0;
        if (++m_generation == 0) // wrapped: the old stamps could come back
        {
            for (Slot& s : m_slots)
                s.generation = 0;
            m_generation = 1;
        }
    }

    // Drops every pair of the actor (a release; the table is rebuilt, the
    // marks kept).
    void erase(const ActorState* actor)
    {
        std::vector<Slot> keep;
        for (const Slot& s : m_slots)
            if (s.generation == m_generation && s.a != actor && s.b != actor)
                keep.push_back(s);
        clear();
        for (const Slot& s : keep)
            insert(s.a, s.b, s.value);
    }

  private:
    static constexpr uint32_t kMarked = 1u << 31;

    struct Slot
    {
        const ActorState* a = nullptr;
        const ActorState* b = nullptr;
        uint32_t value = 0;
        uint32_t generation = 0; // live when the table's
    };

    const Slot* slotOf(const ActorState* a, const ActorState* b) const
    {
        if (m_count == 0)
            return nullptr;
        order(a, b);
        for (size_t i = start(a, b);; i = (i + 1) & (m_slots.size() - 1))
        {
            const Slot& s = m_slots[i];
            if (s.generation != m_generation)
                return nullptr;
            if (s.a == a && s.b == b)
                return &s;
        }
    }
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
    size_t m_marked = 0; // of the m_count pairs
    uint32_t m_generation = 1;
};

} // namespace nxbt
