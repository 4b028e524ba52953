// The delivery state of one peer: due, sent and acknowledged variables and
// commands.
#include "net_delivery.h"

#include "wire.h"

#include <cstring>

namespace
{
// Whether serial number a lies after b (the counters wrap).
bool After(uint32_t a, uint32_t b)
{
    return a != b && a - b < 0x80000000u;
}
} // namespace

CPeerDelivery::CPeerDelivery(unsigned peer, bool server, bool everythingDue)
    : m_nPeer(peer), m_bServer(server), m_bEverythingDue(everythingDue)
{
}

CPeerDelivery::SlotState& CPeerDelivery::StateOf(int slot, const NetworkVarGroup& group, bool firstPass)
{
    if (static_cast<size_t>(slot) >= m_Slots.size())
        m_Slots.resize(static_cast<size_t>(slot) + 1);
    SlotState& state = m_Slots[static_cast<size_t>(slot)];
    const uint32_t owner = group.vars[0]->m_nOwnerId;
    size_t known = state.vars.size();
    if (state.ownerId == owner && known == static_cast<size_t>(group.count))
        return state;
    if (state.ownerId != owner)
    {
        // Another entity holds the slot now.
        state.ownerId = owner;
        state.vars.clear();
        known = 0;
    }
    state.vars.resize(static_cast<size_t>(group.count));
    for (size_t i = known; i < state.vars.size(); ++i)
    {
        // What a joining client must learn: every value (a peer that began
        // otherwise: only what the send rules mark). Of an entity made later:
        // the server's own values ('b' values start out equal on both sides
        // and travel when a client changes them).
        const bool due = firstPass ? m_bEverythingDue : m_bServer && group.vars[i]->m_cKind == 'c';
        state.vars[i] = Item{0, due ? State::Due : State::Idle};
    }
    return state;
}

int CPeerDelivery::WriteVariables(const CNetworkBase& registry, uint32_t sequence, char* out, int capacity)
{
    if (!out || capacity < 4)
        return 0;
    const bool firstPass = m_bFirstPass;
    m_bFirstPass = false;
    // What went unanswered for too long counts as lost.
    while (!m_InFlight.empty() && sequence - m_InFlight.front().sequence > LostAfterSequences)
        Settle(m_InFlight.front(), Fate::Lost);
    std::vector<uint32_t>* sent = &m_Keys;
    sent->clear();
    // Locals: the section's bytes are written through a char pointer, which
    // may alias anything, so members read inside the loop would be read
    // again after every byte written.
    const int groupCount = registry.getGroupCount();
    const int peer = static_cast<int>(m_nPeer);
    const bool anyUnannounced = !m_Unannounced.empty();
    SlotState* slots = m_Slots.data();
    size_t slotCount = m_Slots.size();
    int length = 4;
    bool full = false;
    for (int slot = 0; slot < groupCount; ++slot)
    {
        const NetworkVarGroup* group = registry.getGroup(slot);
        if (!group)
            continue;
        const int count = group->count;
        if (count <= 0)
            continue;
        // The states of an entity seen before are at hand; a new entity's
        // are made (which may move the slots).
        const size_t at = static_cast<size_t>(slot);
        const uint32_t owner = group->vars[0]->m_nOwnerId;
        SlotState* found = at < slotCount ? &slots[at] : nullptr;
        if (!found || found->ownerId != owner || found->vars.size() != static_cast<size_t>(count))
        {
            found = &StateOf(slot, *group, firstPass);
            slots = m_Slots.data();
            slotCount = m_Slots.size();
        }
        SlotState& state = *found;
        const bool known = !anyUnannounced || !m_Unannounced.count(owner);
        const int groupStart = length;
        int cursor = groupStart + 8;
        // Every variable is looked at, also once the section is full: the
        // marks of the send rules are cleared after this pass.
        for (int i = 0; i < count; ++i)
        {
            const CNetworkVarBase* var = group->vars[i];
            Item& item = state.vars[static_cast<size_t>(i)];
            State itemState = item.state;
            if (registry.Sends(var, m_nPeer))
                itemState = State::Due;
            // A server's value that was last set for another client only is
            // that client's alone, whatever made it due here.
            if (itemState == State::Due && var->m_cKind == 'c' && var->m_nTarget != -1 &&
                var->m_nTarget != peer)
                itemState = State::Idle;
            if (itemState != State::Due || !known || full)
            {
                item.state = itemState;
                continue;
            }
            const int size = var->m_nSize;
            if (cursor + 1 + size > capacity)
            {
                item.state = itemState;
                full = true;
                continue;
            }
            out[cursor] = static_cast<char>(i);
            // Most values are one 4-byte word: a copy of known size.
            if (size == 4)
                std::memcpy(out + cursor + 1, var->m_pData, 4);
            else
                std::memcpy(out + cursor + 1, var->m_pData, static_cast<size_t>(size));
            cursor += 1 + size;
            item = Item{sequence, State::Sent};
            sent->push_back(static_cast<uint32_t>(slot) << 7 | static_cast<uint32_t>(i));
        }
        if (cursor == groupStart + 8)
            continue;
        PutU32(out + groupStart, owner);
        PutU32(out + groupStart + 4, static_cast<uint32_t>(cursor - groupStart - 8));
        length = cursor;
    }
    PutU32(out, static_cast<uint32_t>(length));
    if (!sent->empty())
    {
        m_InFlight.push_back(InFlight{sequence, {}});
        std::swap(m_InFlight.back().vars, *sent);
    }
    return length;
}

void CPeerDelivery::Settle(InFlight& message, Fate fate)
{
    for (const uint32_t key : message.vars)
    {
        const size_t slot = key >> 7;
        const size_t index = key & 0x7F;
        if (slot >= m_Slots.size() || index >= m_Slots[slot].vars.size())
            continue;
        Item& item = m_Slots[slot].vars[index];
        // Only what this message carried last: a later send or change owns
        // the item now.
        if (item.state == State::Sent && item.sequence == message.sequence)
            item.state = fate == Fate::Delivered ? State::Idle : State::Due;
    }
    // The key storage is used again for the next message.
    m_Keys.swap(message.vars);
    m_InFlight.pop_front();
}

void CPeerDelivery::ValueFromPeer(int slot, const NetworkVarGroup& group, int index)
{
    if (slot < 0 || index < 0 || index >= group.count)
        return;
    StateOf(slot, group, m_bFirstPass).vars[static_cast<size_t>(index)] = Item{};
}

bool CPeerDelivery::HoldsChange(int slot, uint32_t ownerId, int index) const
{
    if (slot < 0 || static_cast<size_t>(slot) >= m_Slots.size())
        return false;
    const SlotState& state = m_Slots[static_cast<size_t>(slot)];
    if (state.ownerId != ownerId || index < 0 || static_cast<size_t>(index) >= state.vars.size())
        return false;
    const State s = state.vars[static_cast<size_t>(index)].state;
    return s == State::Due || s == State::Sent;
}

bool CPeerDelivery::QueueCommand(const char* record, int length)
{
    if (m_bOverflowed || !record || length < 5)
        return false;
    if (m_Commands.size() >= MaxQueuedCommands)
    {
        m_bOverflowed = true;
        return false;
    }
    m_Commands.push_back(
        Command{m_NextNumber++, Item{0, State::Due}, std::string(record, static_cast<size_t>(length))});
    if (record[0] == 'a')
        m_Unannounced.insert(GetU32(record + 1));
    return true;
}

int CPeerDelivery::WriteCommands(uint32_t sequence, char* out, int capacity)
{
    if (!out || capacity < 4)
        return 0;
    PutU32(out, 4);
    size_t first = 0;
    while (first < m_Commands.size())
    {
        const Item& item = m_Commands[first].item;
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
    while (!m_Commands.empty() && After(count, m_Commands.front().number))
    {
        const Command& done = m_Commands.front();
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
    for (Command& command : m_Commands)
        if (command.item.state == State::Sent)
        {
            const Fate fate = FateOf(command.item.sequence);
            if (fate != Fate::Unknown)
                command.item.state = fate == Fate::Delivered ? State::Received : State::Due;
        }
}
