// The delivery state of one peer: due, sent and acknowledged variables and
// commands.
#include "net_delivery.h"

#include "wire.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

namespace
{
// Whether serial number a lies after b (the counters wrap).
bool After(uint32_t a, uint32_t b)
{
    // Unsigned subtraction carries the order across the wrap: a = 2 and b = 0xFFFFFFFF differ by
    // 3, so a lies after b. Serials exactly 0x80000000 apart lie after each other in neither
    // direction.
    return a != b && a - b < 0x80000000u;
}
} // namespace

CPeerDelivery::CPeerDelivery(unsigned peer, bool server, bool everythingDue)
    : m_nPeer(peer), m_bServer(server), m_bEverythingDue(everythingDue)
{
}

// Lists the marks in one walk over the slots. m_Entries and m_Keys grow in step, so one index
// serves both, and the blocks in m_Bytes lie back to back in slot order. WriteVariables relies on
// both when it copies a run of groups at once.
void CSendMarks::Update(const CNetworkBase& registry)
{
    const uint64_t version = registry.getMarkVersion();
    if (m_pRegistry == &registry && m_nVersion == version)
        return;
    // Noted before the role is tested, so a registry in neither role gets an empty listing that
    // also stays valid until its version moves.
    m_pRegistry = &registry;
    m_nVersion = version;
    m_Groups.clear();
    m_Entries.clear();
    m_Keys.clear();
    m_Bytes.clear();
    const bool server = registry.getRole() == CNetworkBase::RoleServer;
    if (!server && registry.getRole() != CNetworkBase::RoleClient)
        return;
    const int groupCount = registry.getGroupCount();
    for (int slot = 0; slot < groupCount; ++slot)
    {
        const NetworkVarGroup* group = registry.getGroup(slot);
        if (!group || group->count <= 0)
            continue;
        const size_t first = m_Entries.size();
        bool everyPeer = true;
        uint32_t recordBytes = 0;
        for (int i = 0; i < group->count; ++i)
        {
            // A superset of what CNetworkBase::Sends takes for some peer; a
            // mark that goes to every peer alike has no target and is not
            // a forwarded value.
            const CNetworkVarBase* var = group->vars[i];
            bool marked;
            bool every;
            if (server)
            {
                const bool own = var->m_cKind == 'c' && var->m_bChanged;
                marked = own || var->m_nReceivedFrom != -1;
                every = own && var->m_nTarget == -1;
            }
            else
            {
                marked = every = var->m_cKind == 'b' && var->m_bChanged;
            }
            if (!marked)
                continue;
            everyPeer = everyPeer && every;
            m_Entries.push_back(Entry{var, static_cast<uint32_t>(i)});
            // Seven bits hold the index, so it has to stay below 128 to leave the slot intact.
            // Slot 3, index 5 gives 3 * 128 + 5 = 389, which Settle takes apart again with >> 7
            // and & 0x7F.
            m_Keys.push_back(static_cast<uint32_t>(slot) << 7 | static_cast<uint32_t>(i));
            // One index byte plus the value. Marked variables of 4 and 12 bytes give 5 + 13 = 18,
            // and a block of 26 with its 8 byte header.
            recordBytes += 1 + static_cast<uint32_t>(var->m_nSize);
        }
        if (m_Entries.size() == first)
            continue;
        const size_t offset = m_Bytes.size();
        m_Bytes.resize(offset + 8 + recordBytes);
        // Taken only after the resize, which may move the storage.
        char* at = m_Bytes.data() + offset;
        PutU32(at, group->vars[0]->m_nOwnerId);
        PutU32(at + 4, recordBytes);
        at += 8;
        for (size_t e = first; e < m_Entries.size(); ++e)
        {
            const CNetworkVarBase* var = m_Entries[e].var;
            *at = static_cast<char>(m_Entries[e].index);
            std::memcpy(at + 1, var->m_pData, static_cast<size_t>(var->m_nSize));
            at += 1 + var->m_nSize;
        }
        m_Groups.push_back(Group{slot, group->vars[0]->m_nOwnerId, group->count, static_cast<uint32_t>(first),
                                 static_cast<uint32_t>(m_Entries.size() - first),
                                 static_cast<uint32_t>(offset), 8 + recordBytes, everyPeer});
    }
}

// Returns the slot's states after fitting them to the group's present owner and variable count. A
// call may grow m_Slots, so references and pointers into it from before the call must not be used
// afterwards.
CPeerDelivery::SlotState& CPeerDelivery::StateOf(int slot, const NetworkVarGroup& group, bool firstPass)
{
    if (static_cast<size_t>(slot) >= m_Slots.size())
        m_Slots.resize(static_cast<size_t>(slot) + 1);
    SlotState& state = m_Slots[static_cast<size_t>(slot)];
    const uint32_t owner = group.vars[0]->m_nOwnerId;
    size_t known = state.size();
    if (state.ownerId == owner && known == static_cast<size_t>(group.count))
        return state;
    if (state.ownerId != owner)
    {
        // Another entity holds the slot now.
        state.ownerId = owner;
        // Emptying first makes the resize below start from fresh items. Messages still in flight
        // for the former owner then find no item that is Sent under their sequence, so their fate
        // cannot touch the new entity.
        state.clear();
        known = 0;
    }
    state.resize(static_cast<size_t>(group.count));
    bool anyDue = false;
    // Starts behind the states that were kept: a group that grows from 2 to 3 variables sets only
    // index 2, and one that shrinks sets none.
    for (size_t i = known; i < state.size(); ++i)
    {
        // What a joining client must learn: every value (a peer that began
        // otherwise: only what the send rules mark). Of an entity made later:
        // the server's own values ('b' values start out equal on both sides
        // and travel when a client changes them).
        const bool due = firstPass ? m_bEverythingDue : m_bServer && group.vars[i]->m_cKind == 'c';
        state[i] = Item{0, due ? State::Due : State::Idle};
        anyDue = anyDue || due;
    }
    if (anyDue)
        SetDue(static_cast<size_t>(slot));
    return state;
}

void CPeerDelivery::FollowGroups(const CNetworkBase& registry, bool firstPass)
{
    const size_t count = static_cast<size_t>(registry.getGroupCount());
    if (m_Seen.size() < count)
        m_Seen.resize(count, 0);
    const uint32_t* stamps = registry.getGroupStamps();
    uint32_t* seen = m_Seen.data();
    constexpr size_t Step = 8;
    for (size_t at = 0; at < count; at += Step)
    {
        const size_t end = std::min(at + Step, count);
        if (end - at == Step)
        {
            // Most slots are as they were: eight at a time.
            uint32_t moved = 0;
            // The XOR of a pair is zero only when both stamps are equal, so one differing slot
            // makes moved nonzero. With 20 slots, 0 to 15 are tested in two blocks and 16 to 19
            // one by one.
            for (size_t k = 0; k < Step; ++k)
                moved |= seen[at + k] ^ stamps[at + k];
            if (moved == 0)
                continue;
        }
        for (size_t slot = at; slot < end; ++slot)
        {
            if (seen[slot] == stamps[slot])
                continue;
            seen[slot] = stamps[slot];
            const NetworkVarGroup* group = registry.getGroup(static_cast<int>(slot));
            if (group && group->count > 0)
                StateOf(static_cast<int>(slot), *group, firstPass);
        }
    }
}

size_t CPeerDelivery::NextDueSlot(size_t from) const
{
    size_t word = from / 64;
    if (word >= m_DueSlots.size())
        return SIZE_MAX;
    // Drops the bits below from in its own word; later words are taken whole. For from = 70 that
    // is word 1 with its lowest 6 bits cleared.
    uint64_t bits = m_DueSlots[word] & (~uint64_t{0} << (from % 64));
    while (bits == 0)
    {
        if (++word == m_DueSlots.size())
            return SIZE_MAX;
        bits = m_DueSlots[word];
    }
    return word * 64 + static_cast<size_t>(std::countr_zero(bits));
}

int CPeerDelivery::WriteVariables(const CNetworkBase& registry, uint32_t sequence, char* out, int capacity)
{
    CSendMarks marks;
    return WriteVariables(registry, marks, sequence, out, capacity);
}

// Walks the group's variables and the slot's marks side by side, which works because the marks are
// in index order. Room for the 8 byte header is left first and filled last, once the length of the
// records is known. The slot's states must already match the group, as WriteVariables ensures
// through StateOf.
int CPeerDelivery::WriteGroup(const CNetworkBase& registry, int slot, const NetworkVarGroup& group,
                              const CSendMarks::Entry* marked, const CSendMarks::Entry* markedEnd,
                              uint32_t sequence, bool known, char* out, int length, int capacity, bool& full)
{
    SlotState& state = m_Slots[static_cast<size_t>(slot)];
    const int count = group.count;
    const int peer = static_cast<int>(m_nPeer);
    const int groupStart = length;
    int cursor = groupStart + 8;
    bool due = false;
    // Every variable of the slot is looked at: due ones of this peer and
    // marked ones alike.
    for (int i = 0; i < count; ++i)
    {
        const CNetworkVarBase* var = group.vars[i];
        Item& item = state[static_cast<size_t>(i)];
        State itemState = item.state;
        if (marked != markedEnd && marked->index == static_cast<uint32_t>(i))
        {
            // Steps on even when Sends refuses this peer, or the marks behind it would no longer
            // line up with i.
            ++marked;
            if (registry.Sends(var, m_nPeer))
                itemState = State::Due;
        }
        // A server's value that was last set for another client only is
        // that client's alone, whatever made it due here.
        if (itemState == State::Due && var->m_cKind == 'c' && var->m_nTarget != -1 && var->m_nTarget != peer)
            itemState = State::Idle;
        // A due value that cannot go now, because the entity is not known to the peer or the
        // message is full, stays Due and is counted so that the slot's bit is set again. A Sent
        // item passes through here unchanged.
        if (itemState != State::Due || !known || full)
        {
            item.state = itemState;
            due = due || itemState == State::Due;
            continue;
        }
        const int size = var->m_nSize;
        if (cursor + 1 + size > capacity)
        {
            item.state = itemState;
            // The caller hands full on to the slots that follow, so after the first value that
            // does not fit nothing more is written, not even a smaller one. Those slots are still
            // visited, so that their marks are kept as Due.
            full = true;
            due = true;
            continue;
        }
        out[cursor] = static_cast<char>(i);
        std::memcpy(out + cursor + 1, var->m_pData, static_cast<size_t>(size));
        cursor += 1 + size;
        // Overwriting the sequence takes the item away from any earlier message that carried it;
        // Settle compares the two.
        item = Item{sequence, State::Sent};
        m_Keys.push_back(static_cast<uint32_t>(slot) << 7 | static_cast<uint32_t>(i));
    }
    if (due)
        SetDue(static_cast<size_t>(slot));
    // No record was written, so the header room is given back. This also covers a header that
    // would not fit: at length 96 of 100 the cursor starts at 104, every record fails the capacity
    // test and the header is never stored.
    if (cursor == groupStart + 8)
        return length;
    PutU32(out + groupStart, group.vars[0]->m_nOwnerId);
    PutU32(out + groupStart + 4, static_cast<uint32_t>(cursor - groupStart - 8));
    return cursor;
}

// Merges two ascending sequences of slots, the listed marks and this peer's due bits. Runs of
// groups that go alike to every peer are copied as bytes, and any other slot goes through
// WriteGroup. A slot found in both sequences is handled once.
int CPeerDelivery::WriteVariables(const CNetworkBase& registry, CSendMarks& marks, uint32_t sequence,
                                  char* out, int capacity)
{
    if (!out || capacity < 4)
        return 0;
    const bool firstPass = m_bFirstPass;
    m_bFirstPass = false;
    // What went unanswered for too long counts as lost.
    while (!m_InFlight.empty() && sequence - m_InFlight.front().sequence > LostAfterSequences)
        Settle(m_InFlight.front(), Fate::Lost);
    // Settle leaves the keys of the message it settled in m_Keys, so the clearing must follow the
    // loop above.
    m_Keys.clear();
    marks.Update(registry);
    // Must precede the first NextDueSlot, because values of new entities become due in here.
    FollowGroups(registry, firstPass);

    const size_t groupCount = static_cast<size_t>(registry.getGroupCount());
    const CSendMarks::Group* groups = marks.Groups().data();
    const size_t groupTotal = marks.Groups().size();
    const CSendMarks::Entry* entries = marks.Entries();
    const bool anyUnannounced = !m_Unannounced.empty();
    int length = 4;
    bool full = false;
    size_t next = 0; // the next listed group
    size_t dueSlot = NextDueSlot(0);
    for (;;)
    {
        // Listed groups before the next slot with a value due here go as
        // they are, back to back: their bytes are copied at once.
        const size_t stretch = next;
        if (!full)
        {
            // Locals: an item written may alias anything read through a
            // pointer.
            SlotState* const slots = m_Slots.data();
            const size_t slotCount = m_Slots.size();
            for (; next < groupTotal; ++next)
            {
                const CSendMarks::Group& mark = groups[next];
                const size_t slot = static_cast<size_t>(mark.slot);
                const uint32_t owner = mark.owner;
                const int blockLength = static_cast<int>(mark.blockLength);
                const CSendMarks::Entry* e = entries + mark.firstEntry;
                const CSendMarks::Entry* end = e + mark.entryCount;
                // A slot that also has values due for this peer leaves the run so that both go
                // into one block. A block that does not fit leaves it too, as WriteGroup can still
                // write part of it.
                if (slot >= dueSlot || !mark.everyPeer || length + blockLength > capacity ||
                    slot >= slotCount)
                    break;
                SlotState& state = slots[slot];
                if (state.ownerId != owner || state.size() != static_cast<size_t>(mark.varCount) ||
                    (anyUnannounced && m_Unannounced.count(owner)))
                    break;
                for (; e != end; ++e)
                    state[e->index] = Item{sequence, State::Sent};
                length += blockLength;
            }
        }
        if (next > stretch)
        {
            const CSendMarks::Group& first = groups[stretch];
            const CSendMarks::Group& last = groups[next - 1];
            // length already includes the whole run, so the copy goes to the bytes just before it.
            // Blocks at offset 0 with 26 bytes and at offset 26 with 13 give 39.
            const size_t bytes = last.blockOffset + last.blockLength - first.blockOffset;
            std::memcpy(out + length - bytes, marks.Bytes() + first.blockOffset, bytes);
            const uint32_t* keys = marks.Keys();
            m_Keys.insert(m_Keys.end(), keys + first.firstEntry, keys + last.firstEntry + last.entryCount);
        }
        // Then one slot the full way: due values of this peer's own, a
        // mark that is not alike for every peer, or what does not fit.
        const size_t markedSlot = next < groupTotal ? static_cast<size_t>(groups[next].slot) : SIZE_MAX;
        const size_t slot = std::min(markedSlot, dueSlot);
        // Both sources report SIZE_MAX when they run out, which ends the loop here.
        if (slot >= groupCount)
            break;
        const CSendMarks::Group* mark = markedSlot == slot ? &groups[next++] : nullptr;
        if (dueSlot == slot)
        {
            // Set again for what stays due.
            m_DueSlots[slot / 64] &= ~(uint64_t{1} << (slot % 64));
            // Searching from slot + 1 keeps a bit that is set again for this slot out of the
            // present pass; it waits for the next message.
            dueSlot = NextDueSlot(slot + 1);
        }
        const NetworkVarGroup* group = registry.getGroup(static_cast<int>(slot));
        if (!group || group->count <= 0)
            continue;
        const uint32_t owner = group->vars[0]->m_nOwnerId;
        const SlotState* state = slot < m_Slots.size() ? &m_Slots[slot] : nullptr;
        // Makes sure the states fit the group before WriteGroup indexes them. The state pointer is
        // not used after this, since StateOf may move the slots.
        if (!state || state->ownerId != owner || state->size() != static_cast<size_t>(group->count))
            StateOf(static_cast<int>(slot), *group, firstPass);
        const bool known = !anyUnannounced || !m_Unannounced.count(owner);
        const CSendMarks::Entry* first = mark ? entries + mark->firstEntry : nullptr;
        const CSendMarks::Entry* last = mark ? first + mark->entryCount : nullptr;
        length = WriteGroup(registry, static_cast<int>(slot), *group, first, last, sequence, known, out,
                            length, capacity, full);
    }
    PutU32(out, static_cast<uint32_t>(length));
    // A message without values is not tracked, as there would be nothing to settle.
    if (!m_Keys.empty())
    {
        m_InFlight.push_back(InFlight{sequence, {}});
        std::swap(m_InFlight.back().vars, m_Keys);
    }
    return length;
}

// message has to be the front of m_InFlight: the last step pops the front, and the caller's
// reference ends with it.
void CPeerDelivery::Settle(InFlight& message, Fate fate)
{
    const State outcome = fate == Fate::Delivered ? State::Idle : State::Due;
    SlotState* const slots = m_Slots.data();
    const size_t slotCount = m_Slots.size();
    const uint32_t sequence = message.sequence;
    for (const uint32_t key : message.vars)
    {
        const size_t slot = key >> 7;
        const size_t index = key & 0x7F;
        // The group may have shrunk since the message went out, leaving keys that no longer name
        // an item.
        if (slot >= slotCount || index >= slots[slot].size())
            continue;
        Item& item = slots[slot][index];
        // Only what this message carried last: a later send or change owns
        // the item now.
        if (item.state == State::Sent && item.sequence == sequence)
        {
            item.state = outcome;
            if (outcome == State::Due)
                SetDue(slot);
        }
    }
    // The key storage is used again for the next message.
    m_Keys.swap(message.vars);
    m_InFlight.pop_front();
}

void CPeerDelivery::ValueFromPeer(int slot, const NetworkVarGroup& group, int index)
{
    if (slot < 0 || index < 0 || index >= group.count)
        return;
    // A fresh item is idle with sequence 0, so a message still in flight with the older value
    // cannot make it due again when it is lost.
    StateOf(slot, group, m_bFirstPass)[static_cast<size_t>(index)] = Item{};
}

bool CPeerDelivery::HoldsChange(int slot, uint32_t ownerId, int index) const
{
    if (slot < 0 || static_cast<size_t>(slot) >= m_Slots.size())
        return false;
    const SlotState& state = m_Slots[static_cast<size_t>(slot)];
    if (state.ownerId != ownerId || index < 0 || static_cast<size_t>(index) >= state.size())
        return false;
    const State s = state[static_cast<size_t>(index)].state;
    return s == State::Due || s == State::Sent;
}

bool CPeerDelivery::QueueCommand(const char* record, int length)
{
    // Five bytes are the least a record can have here: the kind, then the four bytes of the id
    // that GetU32 reads at offset 1.
    if (m_bOverflowed || !record || length < 5)
        return false;
    if (m_Commands.size() >= MaxQueuedCommands)
    {
        // Stays set, so each later call is refused too, even after the queue has drained.
        m_bOverflowed = true;
        return false;
    }
    m_Commands.push_back(
        Command{m_NextNumber++, Item{0, State::Due}, std::string(record, static_cast<size_t>(length))});
    // From here WriteVariables holds back the values of this entity, leaving them due, until
    // CommandsApplied sees the record carried out.
    if (record[0] == 'a')
        m_Unannounced.insert(GetU32(record + 1));
    return true;
}

int CPeerDelivery::WriteCommands(uint32_t sequence, char* out, int capacity)
{
    if (!out || capacity < 4)
        return 0;
    // Written in advance so that the early returns of 4 leave a valid empty section.
    PutU32(out, 4);
    size_t first = 0;
    while (first < m_Commands.size())
    {
        const Item& item = m_Commands[first].item;
        // The distance counts for Received records as well as Sent ones, since receipt does not
        // show that the record was carried out. One sent under 20 goes again from 29 on.
        if (item.state == State::Due || sequence - item.sequence > CommandRetrySequences)
            break;
        ++first;
    }
    if (first == m_Commands.size() || capacity < 8)
        return 4;
    // From the first due record on, every one again: the peer takes records
    // only in order.
    int at = 8;
    for (size_t i = first; i < m_Commands.size(); ++i)
    {
        Command& command = m_Commands[i];
        const int size = static_cast<int>(command.record.size());
        // Stops rather than skipping to a smaller record: only the first number is written, so the
        // peer has to count the rest without a gap.
        if (at + size > capacity)
            break;
        std::memcpy(out + at, command.record.data(), static_cast<size_t>(size));
        at += size;
        command.item = Item{sequence, State::Sent};
    }
    if (at == 8)
        return 4;
    PutU32(out, static_cast<uint32_t>(at));
    PutU32(out + 4, m_Commands[first].number);
    return at;
}

bool CPeerDelivery::CommandsApplied(uint32_t count)
{
    if (After(count, m_NextNumber))
        return false;
    // Records are numbered from 0, so a count of 10 covers numbers 0 to 9. With 12 queued so far,
    // 10 and 11 remain and a count of 13 is refused. An older, smaller count removes nothing.
    while (!m_Commands.empty() && After(count, m_Commands.front().number))
    {
        const Command& done = m_Commands.front();
        // Frees the entity's values, which stayed due meanwhile, for the next WriteVariables.
        if (done.record[0] == 'a')
            m_Unannounced.erase(GetU32(done.record.data() + 1));
        m_Commands.pop_front();
    }
    return true;
}

CPeerDelivery::Fate CPeerDelivery::FateOf(uint32_t sequence) const
{
    if (m_Ack == 0 || After(sequence, m_Ack))
        return Fate::Unknown;
    const uint32_t behind = m_Ack - sequence;
    // Bit 0 stands for the message just before m_Ack: with m_Ack 50, sequence 47 is 3 behind and
    // is found in bit 2. Anything more than 32 behind has no bit and counts as lost.
    if (behind == 0 || (behind <= 32 && ((m_AckBits >> (behind - 1)) & 1u)))
        return Fate::Delivered;
    // The peer took a later message, so by the sequence rule it can never
    // take this one any more.
    return Fate::Lost;
}

void CPeerDelivery::Acknowledge(uint32_t ack, uint32_t bits)
{
    if (ack == 0 || (m_Ack != 0 && After(m_Ack, ack)))
        return;
    if (ack == m_Ack && (m_AckBits | bits) == m_AckBits)
        return;
    // Bits are relative to ack, so they can be joined only for the same ack; a newer one replaces
    // them.
    m_AckBits = ack == m_Ack ? m_AckBits | bits : bits;
    m_Ack = ack;
    // Messages go out in sequence order: the settled ones are at the front.
    while (!m_InFlight.empty())
    {
        const Fate fate = FateOf(m_InFlight.front().sequence);
        if (fate == Fate::Unknown)
            break;
        Settle(m_InFlight.front(), fate);
    }
    // Commands are not part of m_InFlight and carry their own sequence, so each is looked up
    // separately. A delivered one becomes Received and stays queued; only CommandsApplied removes
    // it.
    for (Command& command : m_Commands)
        if (command.item.state == State::Sent)
        {
            const Fate fate = FateOf(command.item.sequence);
            if (fate != Fate::Unknown)
                command.item.state = fate == Fate::Delivered ? State::Received : State::Due;
        }
}
