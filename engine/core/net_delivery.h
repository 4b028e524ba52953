// What one peer of a network session still has to receive from this side,
// and what it has acknowledged: the delivery state that lets the entity
// state converge over a link that loses, repeats and reorders datagrams.
//
// Variables. For each variable of each entity the peer may have to learn,
// one state: idle (the peer holds the value), due (the latest value must
// go), or sent under a sequence. A change marked by the send rules makes the
// variable due again; a message that the peer acknowledges makes what it
// carried idle, unless the value changed since; a message the peer did not
// complete while it completed a later one, or that stays unacknowledged for
// 64 sequences, makes it due again. Values of an entity whose creation the
// peer has not carried out yet wait (they would find no entity there).
//
// Commands. Every 'a' and 'r' record for the peer gets the next number of
// the peer's stream (the state message of a join takes the first ones).
// Section B carries, behind its length, the number of its first record;
// records follow in order without a gap. A record goes again when the
// message that carried it was lost, or 8 sequences after it was received
// without the peer reporting it carried out; the peer reports in section B
// of its own messages how many records it has carried out, and those are
// forgotten. At most 65536 records wait for one peer; beyond that the peer
// cannot be served.
//
// Cost. A send pass lists the send rules' marks once for every peer
// (CSendMarks); each peer's pass visits only the slots that hold a mark or
// a value due for that peer, and copies the records that go alike to every
// peer from the list's bytes.
#pragma once

#include "NetworkVar.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

// The variables that a registry's send rules mark in one send pass, in
// slot and index order, and, for each marked group, its records serialised
// once (owner, length, then index and value of each marked variable). Lists
// again when the registry's mark version moved: a Mod, a value taken, a
// group made or gone, the end of a pass.
class ENGINE_API CSendMarks
{
  public:
    struct Entry
    {
        const CNetworkVarBase* var;
        uint32_t index; // within its group
    };
    struct Group
    {
        int slot;
        uint32_t owner;
        int varCount;        // of the slot's group
        uint32_t firstEntry; // into Entries()
        uint32_t entryCount;
        uint32_t blockOffset; // into Bytes()
        uint32_t blockLength;
        bool everyPeer; // every entry goes to every peer as it is
    };

    // Up to date with registry: lists its marks again unless nothing they
    // depend on changed since the last listing for it.
    void Update(const CNetworkBase& registry);
    // The next Update lists again.
    void Clear() { m_pRegistry = nullptr; }
    const std::vector<Group>& Groups() const { return m_Groups; }
    const Entry* Entries() const { return m_Entries.data(); }
    // Per entry, its delivery key: slot << 7 | index.
    const uint32_t* Keys() const { return m_Keys.data(); }
    const char* Bytes() const { return m_Bytes.data(); }

  private:
    const CNetworkBase* m_pRegistry = nullptr; // listed for; null: not listed
    uint64_t m_nVersion = 0;
    std::vector<Group> m_Groups;
    std::vector<Entry> m_Entries;
    std::vector<uint32_t> m_Keys;
    std::vector<char> m_Bytes;
};

class ENGINE_API CPeerDelivery
{
  public:
    static constexpr size_t MaxQueuedCommands = 65536;
    static constexpr uint32_t LostAfterSequences = 64;
    static constexpr uint32_t CommandRetrySequences = 8;

    // For peer. server: this side is the server (a new entity's 'c' values
    // are due for the peer). everythingDue: every value this side holds is
    // due (a client that joins); otherwise only what the send rules mark.
    // Either way, a 'c' value last changed for one client only (Mod with a
    // target) goes to that client only.
    CPeerDelivery(unsigned peer, bool server, bool everythingDue);

    // Section A for the peer into out (capacity >= 4): the variables due,
    // counting first those that registry's send rules mark now, of entities
    // that the peer knows. What it holds counts as sent under sequence.
    // Returns its length.
    int WriteVariables(const CNetworkBase& registry, uint32_t sequence, char* out, int capacity);
    // The same, with registry's marks listed in marks (brought up to date
    // here), which every peer's pass of one send pass shares.
    int WriteVariables(const CNetworkBase& registry, CSendMarks& marks, uint32_t sequence, char* out,
                       int capacity);
    // The peer sent the value of variable index of slot's group itself: it
    // is not due for the peer.
    void ValueFromPeer(int slot, const NetworkVarGroup& group, int index);
    // Whether a change of that variable is on its way to the peer (due or
    // sent, not yet acknowledged).
    bool HoldsChange(int slot, uint32_t ownerId, int index) const;

    // Appends one record ('a' or 'r', as on the wire); false when the
    // backlog is full (the peer cannot be served from then on).
    bool QueueCommand(const char* record, int length);
    // Section B into out: u32 length, then (when a record is due) u32 number
    // of the first record and the records from the first due one on, as
    // many as fit in capacity bytes. They count as sent under sequence.
    // Returns its length (4 when nothing is due).
    int WriteCommands(uint32_t sequence, char* out, int capacity);
    // The peer carried out its first count records; false (nothing changes)
    // for a count beyond those sent.
    bool CommandsApplied(uint32_t count);
    uint32_t NextCommandNumber() const { return m_NextNumber; }
    size_t QueuedCommands() const { return m_Commands.size(); }
    bool Overflowed() const { return m_bOverflowed; }

    // The peer completed our message of sequence ack (0: none yet) and, for
    // each bit k, the one of ack - 1 - k. Older acknowledgements than the
    // latest are passed over.
    void Acknowledge(uint32_t ack, uint32_t bits);

  private:
    enum class State : uint8_t
    {
        Idle,
        Due,
        Sent,
        Received, // a command the peer completed the message of
    };
    struct Item
    {
        uint32_t sequence = 0; // of the message that last carried it
        State state = State::Idle;
    };
    // A slot's entity and the states of its variables: the first in place
    // (most entities have one or two variables), the rest apart. 24 bytes,
    // so that the passes of many peers over many slots stay in the caches.
    class SlotState
    {
      public:
        uint32_t ownerId = 0xFFFFFFFFu; // the entity these states belong to

        size_t size() const { return m_Count; }
        Item& operator[](size_t i) { return i == 0 ? m_First : m_More[i - 1]; }
        const Item& operator[](size_t i) const { return i == 0 ? m_First : m_More[i - 1]; }
        void clear() { resize(0); }
        // Keeps the states below count; new ones are idle.
        void resize(size_t count)
        {
            if (count > 1 && count != m_Count)
            {
                std::unique_ptr<Item[]> more(new Item[count - 1]);
                for (size_t i = 1; i < m_Count && i < count; ++i)
                    more[i - 1] = m_More[i - 1];
                m_More = std::move(more);
            }
            else if (count <= 1)
            {
                m_More.reset();
            }
            if (m_Count == 0)
                m_First = Item{};
            m_Count = static_cast<uint32_t>(count);
        }

      private:
        uint32_t m_Count = 0;
        Item m_First;
        std::unique_ptr<Item[]> m_More;
    };
    static_assert(sizeof(SlotState) <= 24, "a slot's delivery state stays small");
    struct Command
    {
        uint32_t number;
        Item item;
        std::string record;
    };
    enum class Fate
    {
        Unknown,
        Delivered,
        Lost,
    };

    // A message of ours that carried values, until its fate is known:
    // what it carried, as slot << 7 | index.
    struct InFlight
    {
        uint32_t sequence;
        std::vector<uint32_t> vars;
    };

    Fate FateOf(uint32_t sequence) const;
    SlotState& StateOf(int slot, const NetworkVarGroup& group, bool firstPass);
    // Brings the states of every slot whose group stamp moved since this
    // peer's last pass in line with the group.
    void FollowGroups(const CNetworkBase& registry, bool firstPass);
    // Writes, at out + length, the group of slot with what is due of it
    // (marked: the slot's listed marks, or null); returns the new length.
    int WriteGroup(const CNetworkBase& registry, int slot, const NetworkVarGroup& group,
                   const CSendMarks::Entry* marked, const CSendMarks::Entry* markedEnd, uint32_t sequence,
                   bool known, char* out, int length, int capacity, bool& full);
    void SetDue(size_t slot)
    {
        if (slot / 64 >= m_DueSlots.size())
            m_DueSlots.resize(slot / 64 + 1);
        m_DueSlots[slot / 64] |= uint64_t{1} << (slot % 64);
    }
    // The first slot at or after from that may hold a due value; SIZE_MAX none.
    size_t NextDueSlot(size_t from) const;
    // Applies the fate of the oldest message in flight and forgets it.
    void Settle(InFlight& message, Fate fate);

    unsigned m_nPeer;
    bool m_bServer;
    bool m_bEverythingDue;
    bool m_bFirstPass = true; // no section A was written yet
    std::vector<SlotState> m_Slots;
    std::vector<uint32_t> m_Seen;     // per slot: the group stamp the state follows
    std::vector<uint64_t> m_DueSlots; // bit per slot: it may hold a due value
    std::deque<InFlight> m_InFlight;  // oldest first
    std::vector<uint32_t> m_Keys;     // storage for the next message's keys
    std::deque<Command> m_Commands;   // from the first not carried out
    uint32_t m_NextNumber = 0;
    // Entities whose 'a' record the peer has not carried out yet.
    std::unordered_set<uint32_t> m_Unannounced;
    bool m_bOverflowed = false;
    uint32_t m_Ack = 0;
    uint32_t m_AckBits = 0;
};
