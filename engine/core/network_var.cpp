// Networked variables and their registry: section A of network messages.
#include "NetworkVar.h"

#include "logging.h"
#include "net_delivery.h"
#include "net_log_limit.h"
#include "wire.h"

#include <atomic>
#include <cstring>

namespace
{
// Mods of every variable of the process: a Mod does not know its registry.
std::atomic<uint32_t> g_Mods{0};
} // namespace

// A new variable has no data and size 0 until Init binds it. The value -1 in the sender and target
// fields means nobody, so it must not be used as a peer number.
CNetworkVarBase::CNetworkVarBase()
    : m_pData(nullptr), m_nSize(0), m_bChanged(0), m_nReceivedFrom(-1), m_nChangedBy(-1), m_nTarget(-1),
      m_cKind('c'), m_nOwnerId(0), m_nOffset(0)
{
}

// The object deletes itself, so it must have been made with new and must not be touched after this
// call.
void CNetworkVarBase::Release()
{
    delete this;
}

// Marks a local change. Both sender fields go back to -1 because the value no longer comes from a
// peer, and the process-wide counter moves so that getMarkVersion gives a new number.
void CNetworkVarBase::Mod(unsigned target)
{
    m_bChanged = 1;
    g_Mods.fetch_add(1, std::memory_order_relaxed);
    m_nTarget = static_cast<int>(target);
    m_nReceivedFrom = -1;
    m_nChangedBy = -1;
}

// Clears only the "changed by" mark. m_nReceivedFrom stays until Mod or ResetData clears it.
void CNetworkVarBase::Get()
{
    m_nChangedBy = -1;
}

// Binds the variable to its storage and zeroes that storage, so a value placed there earlier is
// lost. The offset is a running total: with offset 4 and size 12 this variable gets 4 and the
// caller's offset becomes 16.
void CNetworkVarBase::Init(unsigned ownerId, int& offset, int size, void* data, CNetworkBase* registry,
                           char kind)
{
    m_nOffset = offset;
    offset += size;
    m_nSize = size > 0 ? size : 0;
    m_cKind = kind;
    m_nOwnerId = ownerId;
    m_bChanged = 0;
    m_pData = data;
    if (m_pData && m_nSize > 0)
        memset(m_pData, 0, static_cast<size_t>(m_nSize));
    // This must come after the fields are set, because Add finds the slot through m_nOwnerId. A
    // refused variable stays usable locally but is in no group; a null registry skips the step
    // without a warning.
    if (registry && !registry->Add(this))
        LogPrintf(LogLevel::Warning, "CNetworkVarBase::Init: entity %u: variable not networked", ownerId);
}

CNetworkVarAligned::CNetworkVarAligned() : m_fTime(0.0f) {}

// No id has a slot at first, so Add refuses every variable until its owner's id is mapped to one.
CNetworkBase::CNetworkBase()
    : m_nRole(RoleNone), m_Groups{}, m_nGroupCount(0), m_GroupStamps{}, m_nStampCounter(0), m_nVersion(0)
{
    for (int& slot : m_IdToSlot)
        slot = -1;
}

CNetworkBase::CNetworkBase(const CNetworkBase& other)
    : m_Groups{}, m_GroupStamps{}, m_nStampCounter(0), m_nVersion(0)
{
    *this = other;
}

// Each group is copied into a new object, but its entries are pointers, so both registries then
// refer to the same variables.
CNetworkBase& CNetworkBase::operator=(const CNetworkBase& other)
{
    // Without this test, self-assignment would delete each group and then copy from the deleted
    // one.
    if (this == &other)
        return *this;
    memcpy(m_IdToSlot, other.m_IdToSlot, sizeof(m_IdToSlot));
    m_nRole = other.m_nRole;
    for (int i = 0; i < MaxSlots; ++i)
    {
        delete m_Groups[i];
        m_Groups[i] = other.m_Groups[i] ? new NetworkVarGroup(*other.m_Groups[i]) : nullptr;
    }
    m_nGroupCount = other.m_nGroupCount;
    // Every group is new here.
    for (int i = 0; i < MaxSlots; ++i)
        if (m_Groups[i])
            Restamp(i);
    // Slots that became empty get no new stamp above; the version still tells that the contents
    // changed.
    ++m_nVersion;
    return *this;
}

CNetworkBase::~CNetworkBase()
{
    for (NetworkVarGroup*& group : m_Groups)
    {
        delete group;
        group = nullptr;
    }
}

// Gives -1 for an id out of range as well as for one without a slot, so callers need only the one
// check.
int CNetworkBase::getSlot(unsigned id) const
{
    if (id >= static_cast<unsigned>(MaxIds))
        return -1;
    return m_IdToSlot[id];
}

// Appends the variable to its owner's group. Its position there is the index that WriteSectionA
// sends and ApplySectionA looks up, so both ends must add an entity's variables in the same order.
bool CNetworkBase::Add(CNetworkVarBase* var)
{
    if (!var)
        return false;
    const int slot = getSlot(var->m_nOwnerId);
    if (slot < 0 || slot >= MaxSlots)
        return false;
    NetworkVarGroup*& group = m_Groups[slot];
    if (!group)
        group = new NetworkVarGroup{};
    if (group->count >= NetworkVarGroup::MaxVars)
        return false;
    group->vars[group->count++] = var;
    Restamp(slot);
    // m_nGroupCount is the highest used slot plus one, not the number of groups: a first group in
    // slot 5 makes it 6, and loops up to it must skip null slots.
    if (m_nGroupCount < slot + 1)
        m_nGroupCount = slot + 1;
    return true;
}

// Drops the group but leaves the id mapped to its slot, so variables can be added for that id
// again.
void CNetworkBase::Remove(unsigned id)
{
    const int slot = getSlot(id);
    if (slot < 0 || slot >= MaxSlots || !m_Groups[slot])
        return;
    delete m_Groups[slot];
    m_Groups[slot] = nullptr;
    Restamp(slot);
    // Trailing empty slots are trimmed: with groups in slots 1 and 5, removing slot 5 takes the
    // count from 6 to 2.
    while (m_nGroupCount > 0 && !m_Groups[m_nGroupCount - 1])
        --m_nGroupCount;
}

void CNetworkBase::RemoveAll()
{
    for (int& slot : m_IdToSlot)
        slot = -1;
    for (int i = 0; i < MaxSlots; ++i)
        if (m_Groups[i])
        {
            delete m_Groups[i];
            m_Groups[i] = nullptr;
            Restamp(i);
        }
    m_nGroupCount = 0;
    ++m_nVersion;
}

// A cheap "has anything changed" number: the registry's version in the high half and the
// process-wide Mod count in the low half. A Mod on another registry's variable changes it too, so
// a difference means "look again", not that this registry changed.
uint64_t CNetworkBase::getMarkVersion() const
{
    return uint64_t{m_nVersion} << 32 | g_Mods.load(std::memory_order_relaxed);
}

void CNetworkBase::Think(float dt)
{
    for (int slot = 0; slot < m_nGroupCount; ++slot)
    {
        const NetworkVarGroup* group = m_Groups[slot];
        if (!group)
            continue;
        for (int i = 0; i < group->count; ++i)
            if (auto* aligned = dynamic_cast<CNetworkVarAligned*>(group->vars[i]))
                aligned->Think(dt);
    }
}

// Layout: a 32-bit section length that counts itself, then per group the owner id, the length of
// its records and the records, each an index byte and the raw value. One group with values of 4
// and 12 bytes has 5 + 13 = 18 bytes of records, 26 with its header, and makes a section of 30.
int CNetworkBase::WriteSectionA(unsigned client, char* out, int capacity)
{
    if (!out || capacity < 4)
        return 0;
    int length = 4;
    bool dropped = false;
    for (int slot = 0; slot < m_nGroupCount; ++slot)
    {
        const NetworkVarGroup* group = m_Groups[slot];
        if (!group)
            continue;
        const int groupStart = length;
        // Leaves room for the 8-byte group header, which is filled in last, when the length of the
        // records is known.
        int cursor = groupStart + 8;
        bool any = false;
        bool fits = true;
        for (int i = 0; i < group->count && fits; ++i)
        {
            const CNetworkVarBase* var = group->vars[i];
            if (!Sends(var, client))
                continue;
            if (cursor + 1 + var->m_nSize > capacity)
            {
                fits = false;
                break;
            }
            out[cursor] = static_cast<char>(i);
            memcpy(out + cursor + 1, var->m_pData, static_cast<size_t>(var->m_nSize));
            cursor += 1 + var->m_nSize;
            any = true;
        }
        // A group goes out whole or not at all. length has not moved, so the next group overwrites
        // the partial one, and a smaller later group may still fit.
        if (!fits)
        {
            dropped = true;
            continue;
        }
        if (!any)
            continue;
        // The header needs no capacity check of its own: any is set only after a record behind it
        // has fitted.
        PutU32(out + groupStart, group->vars[0]->m_nOwnerId);
        PutU32(out + groupStart + 4, static_cast<uint32_t>(cursor - groupStart - 8));
        length = cursor;
    }
    PutU32(out, static_cast<uint32_t>(length));
    if (dropped)
        LogPrintf(LogLevel::Warning, "CNetworkBase::WriteSectionA: variables beyond %d bytes not sent",
                  capacity);
    return length;
}

// The caller owns the zero-filled buffer and must give it back to FreeData, which matches the
// array new. The used length is in its first four bytes.
char* CNetworkBase::Send(unsigned client)
{
    char* packet = new char[PacketSize]();
    WriteSectionA(client, packet, PacketSize);
    return packet;
}

void CNetworkBase::FreeData(char* packet)
{
    delete[] packet;
}

// Clears the change and received marks of every variable; the values, targets and m_nChangedBy
// stay.
void CNetworkBase::ResetData()
{
    ++m_nVersion;
    for (int slot = 0; slot < m_nGroupCount; ++slot)
    {
        NetworkVarGroup* group = m_Groups[slot];
        if (!group)
            continue;
        for (int i = 0; i < group->count; ++i)
        {
            group->vars[i]->m_bChanged = 0;
            group->vars[i]->m_nReceivedFrom = -1;
        }
    }
}

// Without a delivery record, a client's own pending change is not protected: the received value
// replaces it.
bool CNetworkBase::ReceiveData(const char* data, int length, int sender)
{
    return ApplySectionA(data, length, sender, nullptr);
}

// False means the section as a whole was refused. Groups that are skipped for an unknown entity or
// mismatched records still give true.
bool CNetworkBase::ApplySectionA(const char* data, int length, int sender, CPeerDelivery* from)
{
    if (!data || length < 4)
        return false;
    const uint64_t peer = NetLogPeer(sender);
    const uint32_t sectionLength = GetU32(data);
    if (sectionLength < 5)
        return true; // nothing to apply
    if (sectionLength > static_cast<uint32_t>(length))
    {
        NetLogLimited(peer, LogLevel::Warning, "CNetworkBase::ReceiveData: section of %u bytes in %d received",
                      sectionLength, length);
        return false;
    }
    if (m_nRole != RoleServer && m_nRole != RoleClient)
        return false;

    // First pass: the lengths; nothing is applied unless they hold.
    uint32_t cursor = 4;
    while (cursor < sectionLength)
    {
        if (sectionLength - cursor < 8)
        {
            NetLogLimited(peer, LogLevel::Warning, "CNetworkBase::ReceiveData: truncated group header");
            return false;
        }
        const uint32_t groupLength = GetU32(data + cursor + 4);
        // Compared by subtraction, since cursor + 8 + groupLength could wrap around for a huge
        // length. The check above guarantees that the right side is not negative.
        if (groupLength > sectionLength - cursor - 8)
        {
            NetLogLimited(peer, LogLevel::Warning,
                          "CNetworkBase::ReceiveData: group of %u bytes beyond the section", groupLength);
            return false;
        }
        cursor += 8 + groupLength;
    }

    // Second pass: apply group by group. A group whose records do not match
    // the receiver's variables is skipped whole; the others still apply.
    cursor = 4;
    while (cursor < sectionLength)
    {
        const uint32_t ownerId = GetU32(data + cursor);
        const uint32_t groupLength = GetU32(data + cursor + 4);
        const char* records = data + cursor + 8;
        cursor += 8 + groupLength;

        const int slot = getSlot(ownerId);
        NetworkVarGroup* group = slot >= 0 && slot < MaxSlots ? m_Groups[slot] : nullptr;
        // The slot must still hold variables of this very id; otherwise the records would land in
        // another entity's data.
        if (!group || group->count <= 0 || group->vars[0]->m_nOwnerId != ownerId)
            continue;
        bool valid = true;
        // Walks the records without writing, so a mismatch in the last one cannot leave the group
        // half applied. As at is below groupLength, groupLength - at - 1 cannot underflow.
        for (uint32_t at = 0; at < groupLength && valid;)
        {
            const unsigned index = static_cast<unsigned char>(records[at]);
            if (index >= static_cast<unsigned>(group->count) ||
                static_cast<uint32_t>(group->vars[index]->m_nSize) > groupLength - at - 1)
                valid = false;
            else
                at += 1 + static_cast<uint32_t>(group->vars[index]->m_nSize);
        }
        if (!valid)
        {
            NetLogLimited(peer, LogLevel::Warning,
                          "CNetworkBase::ReceiveData: the variables of entity %u from peer %d do not match its "
                          "own; skipped",
                          ownerId, sender);
            continue;
        }
        for (uint32_t at = 0; at < groupLength;)
        {
            const int index = static_cast<unsigned char>(records[at]);
            CNetworkVarBase* var = group->vars[index];
            const uint32_t size = static_cast<uint32_t>(var->m_nSize);
            // A server takes only client-to-server variables from its clients;
            // a client keeps its own change that is on its way to the server
            // (a value of the server's that crossed it would undo it).
            const bool own = m_nRole == RoleClient && from &&
                             (var->m_bChanged || from->HoldsChange(slot, ownerId, index));
            if ((m_nRole != RoleServer || var->m_cKind == 'b') && !own)
            {
                memcpy(var->m_pData, records + at + 1, size);
                // Receiving does not go through Mod, so the version has to move here for
                // getMarkVersion to show the new value.
                ++m_nVersion;
                var->m_nReceivedFrom = sender;
                var->m_nChangedBy = sender;
                if (from)
                    from->ValueFromPeer(slot, *group, index);
            }
            // Refused values are stepped over too, or the next index byte would be read from
            // inside a value.
            at += 1 + size;
        }
    }
    return true;
}
