// Networked variables: a few bytes of an entity member mirrored between the
// server and the clients, and their registry.
//
// An entity class declares its variables in its data map; at registration
// each becomes a CNetworkVarBase that points at the member's bytes and joins
// its entity's group in the registry (the entity manager). The owner writes
// the member and calls Mod; the registry writes changed variables into
// section A of the next message and copies received values into the members.
// Direction 'c' travels from the server to the clients, 'b' from a client to
// the server (and is forwarded by the server to the other clients).
//
// Section A, all numbers little-endian, written field by field:
//   u32 length of the section in bytes, this word included (4 when empty)
//   groups, back to back:
//     u32 owner entity id
//     u32 length in bytes of the group's records (the bytes after this word)
//     records: u8 index of the variable within its owner's group (data-map
//              order), then the variable's size bytes of value
// A received section's lengths are validated whole before any value is
// applied: every length must lie inside the received bytes and inside its
// enclosing length; a section that fails is dropped with a log line and
// changes nothing. Then group by group: a group whose owner has no
// variables here is skipped (the entity is gone); a group whose records do
// not match its owner's variables (an index beyond them, a record that does
// not carry exactly its variable's size) is skipped whole with a log line,
// and the following groups still apply. A client does not take a value of
// a variable whose own change is still on its way to the server.
#pragma once

#include "EngineExport.h"

#include <cstdint>

class CNetworkBase;
class CPeerDelivery;

class ENGINE_API INetworkVar
{
  public:
    INetworkVar() = default;
    INetworkVar(const INetworkVar&) = default;
    INetworkVar& operator=(const INetworkVar&) = default;
    virtual ~INetworkVar() = default;
    // Deletes the variable; nothing for a null variable.
    virtual void Release() = 0;
    // Marks the variable changed for target (-1 = every peer). Call after
    // writing new bytes into the member.
    virtual void Mod(unsigned target) = 0;
    // The owner has taken the received value.
    virtual void Get() = 0;
    // The peer whose received value the owner has not yet taken; -1 none.
    virtual int getChanged() const = 0;
};

class ENGINE_API CNetworkVarBase : public INetworkVar
{
  public:
    CNetworkVarBase();
    CNetworkVarBase(const CNetworkVarBase&) = default;
    CNetworkVarBase& operator=(const CNetworkVarBase&) = default;

    void Release() override;
    void Mod(unsigned target) override;
    void Get() override;
    int getChanged() const override { return m_nChangedBy; }

    // Records offset and advances it by size, zero-fills the size bytes at
    // data and joins the registry. The variable does not own data.
    virtual void Init(unsigned ownerId, int& offset, int size, void* data, CNetworkBase* registry, char kind);

    void* m_pData;
    int m_nSize;
    uint8_t m_bChanged;
    int m_nReceivedFrom; // peer whose value arrived since the last send; -1 none
    int m_nChangedBy;    // peer whose value the owner has not taken; -1 none
    int m_nTarget;       // client the change is for; -1 every peer
    char m_cKind;        // 'c' server to clients, 'b' client to server
    uint32_t m_nOwnerId;
    int m_nOffset;
};

class ENGINE_API CNetworkVarAligned : public CNetworkVarBase
{
  public:
    CNetworkVarAligned();
    CNetworkVarAligned(const CNetworkVarAligned&) = default;
    CNetworkVarAligned& operator=(const CNetworkVarAligned&) = default;

    virtual void Interpolate() = 0;
    // Adds dt to the accumulated time.
    virtual void Think(float dt) { m_fTime += dt; }

    float m_fTime;
};

struct NetworkVarGroup
{
    static constexpr int MaxVars = 100;
    CNetworkVarBase* vars[MaxVars];
    int count;
};

class ENGINE_API CNetworkBase
{
  public:
    static constexpr int MaxIds = 100000;
    static constexpr int MaxSlots = 10000;
    // Every message built for one peer is a buffer of this many bytes.
    static constexpr int PacketSize = 19024;

    // Network roles: the engine's NetworkMode.
    static constexpr uint32_t RoleServer = 0;
    static constexpr uint32_t RoleClient = 1;
    static constexpr uint32_t RoleLocal = 2;
    static constexpr uint32_t RoleNone = 3;

    CNetworkBase();
    // Copies get groups of their own (the variables are shared).
    CNetworkBase(const CNetworkBase& other);
    CNetworkBase& operator=(const CNetworkBase& other);
    virtual ~CNetworkBase();

    // Think of every registered CNetworkVarAligned.
    virtual void Think(float dt);
    // Copies the received values of one section A (length bytes available at
    // data) into the members; sender is the sending client's id on a server,
    // 0 on a client. Returns false, applying nothing, for a malformed section.
    virtual bool ReceiveData(const char* data, int length, int sender);
    // Frees a packet made by Send or the entity manager's BuildSyncPacket.
    virtual void FreeData(char* packet);

    // Joins the variable to the group of its owner's slot. Returns false when
    // the owner has no slot or its group is full.
    bool Add(CNetworkVarBase* var);
    // Forgets the group of the id's slot (the variables belong to the entity).
    void Remove(unsigned id);
    // Forgets every group and every id.
    void RemoveAll();
    // A new packet of PacketSize bytes that begins with section A for client.
    char* Send(unsigned client);
    // After a send to every peer: every variable unchanged, nothing received.
    void ResetData();
    // Writes section A for client into out (capacity bytes, at least 4);
    // returns its length. Groups that do not fit are dropped with a log line.
    int WriteSectionA(unsigned client, char* out, int capacity);

    // Whether var goes to client in this send cycle under the send rules:
    // the server sends its own 'c' variables changed for this client, and
    // forwards every value that another client sent (a 'b' variable); it
    // never sends a value back to the client it came from. A client sends
    // its changed 'b' variables.
    bool Sends(const CNetworkVarBase* var, unsigned client) const
    {
        if (m_nRole == RoleServer)
        {
            const bool forward =
                var->m_nReceivedFrom != -1 && var->m_nReceivedFrom != static_cast<int>(client);
            const bool own = var->m_cKind == 'c' && var->m_bChanged &&
                             (var->m_nTarget == -1 || var->m_nTarget == static_cast<int>(client));
            return forward || own;
        }
        return m_nRole == RoleClient && var->m_cKind == 'b' && var->m_bChanged;
    }

    uint32_t getRole() const { return m_nRole; }
    void setRole(uint32_t role)
    {
        m_nRole = role;
        ++m_nVersion;
    }
    // Slot of an id; -1 for none or an id outside the map.
    int getSlot(unsigned id) const;
    int getGroupCount() const { return m_nGroupCount; }
    const NetworkVarGroup* getGroup(int slot) const
    {
        return slot < 0 || slot >= MaxSlots ? nullptr : m_Groups[slot];
    }
    // Per slot (getGroupCount() of them), a stamp that changes whenever the
    // slot's group is made, grows or goes: a delivery state that saw a
    // slot's stamp knows the entity and the variables that hold it now.
    const uint32_t* getGroupStamps() const { return m_GroupStamps; }
    // Changes whenever what the send rules read may have changed: a Mod of
    // any variable (of any registry), a value taken, a group made or gone,
    // a new role, the end of a send pass. Marks listed under one version
    // hold while it stays.
    uint64_t getMarkVersion() const;

  protected:
    // ReceiveData's work; every value taken is also reported to from (the
    // sender's delivery state, when there is one): the sender holds it.
    bool ApplySectionA(const char* data, int length, int sender, CPeerDelivery* from);

    // A group of slot was made, grew or went.
    void Restamp(int slot)
    {
        m_nStampCounter = m_nStampCounter + 1 == 0 ? 1 : m_nStampCounter + 1; // 0: never seen
        m_GroupStamps[slot] = m_nStampCounter;
        ++m_nVersion;
    }

    int m_IdToSlot[MaxIds];
    uint32_t m_nRole;
    NetworkVarGroup* m_Groups[MaxSlots];
    int m_nGroupCount;
    uint32_t m_GroupStamps[MaxSlots];
    uint32_t m_nStampCounter;
    uint32_t m_nVersion; // this registry's part of the mark version
};
