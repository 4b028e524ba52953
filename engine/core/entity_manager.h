// The engine's registry of live entities. One manager is embedded in the
// engine object; its network role (the engine's NetworkMode) decides whether
// creations and removals are recorded as network commands.
//
// Slots index the manager's tables and are reused, oldest freed first; ids
// come from a counter and name entities in network commands and variables.
// Entities loaded from a map get id = slot because a fresh manager hands out
// both from 0 upwards together.
//
// Section B of a network message (all numbers little-endian):
//   u32 length of the section, this word included
//   from the server, when it holds records: u32 number of its first record
//   in the client's stream of records (net_delivery.h), then the records
//   back to back:
//     'a' (0x61): u8 kind, u32 entity id, the entity text block, one zero byte
//     'r' (0x72): u8 kind, u32 entity id
//   from a client: u32 how many records of its stream it has carried out
// A client queues each record once, in order (a repeat or a record behind a
// gap is passed over), and carries them out in its next Think. A server
// takes no records from its clients: creation and removal are its own
// decisions.
//
// The state message for a joining client removes the map entities that are
// gone here (map entities have ids below the highest map id handed out, so
// the top one counts too) and creates the entities made at run time.
#pragma once

#include "CBaseEntity.h"
#include "EngineExport.h"
#include "NetworkVar.h"
#include "net_delivery.h"
#include "net_replication.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// One key-value line of a text block or one key-value record of a map entity.
struct KeyValuePair
{
    static constexpr int KeyLength = 100;
    static constexpr int ValueLength = 260;
    char key[KeyLength];
    char value[ValueLength];
};
static_assert(sizeof(KeyValuePair) == 360);

struct InputEntry
{
    char name[264];
    EntityInputHandler handler;
};

struct KeyValueEntry
{
    uint8_t type;
    int64_t offset;
    char name[264];
};

struct ReservedEntry
{
    int64_t offset;
    uint32_t size;
    uint32_t unused;
};

// What the manager builds from an entity's data map at registration; lives as
// long as the entity's slot is occupied. It owns the output objects and the
// networked variables, which are deleted after the entity itself.
struct EntityBinding
{
    std::vector<InputEntry> inputs;
    std::vector<KeyValueEntry> keyValues;
    std::vector<output_event*> outputs;
    std::vector<ReservedEntry> reserved;
    std::vector<CNetworkVarBase*> networkVars;
    int id = 0; // the key "id"; does not change the entity's id

    ~EntityBinding();
};

struct NameGroup
{
    std::vector<uint32_t> slots;
    char name[260];
};

// A command recorded on a server, as it goes on the wire.
struct EntityCommand
{
    static constexpr int DataLength = 500;
    uint32_t target; // client id; -1 every client
    uint32_t length; // bytes of data in use
    char data[DataLength];
};
static_assert(sizeof(EntityCommand) == 508 && offsetof(EntityCommand, data) == 8);

struct ReceivedCommand
{
    static constexpr int TextLength = 500;
    uint8_t kind; // 'a' or 'r'
    uint32_t id;
    char text[TextLength];
};

// Makes an unregistered entity for a factory name ("<class>_factory"); null
// when there is no such factory.
typedef CBaseEntity* (*EntityFactoryResolver)(const char* factoryName, void* context);

// The key of the first pair that one of entity's numeric key-value fields
// (or "spawnflags" or "id") reads and whose value does not parse as that
// number; null when all of them parse. Map records bind such values as 0;
// text blocks with them are refused.
ENGINE_API const char* FindBadNumber(CBaseEntity* entity, const KeyValuePair* pairs, int pairCount);

// The first input of that name in the binding; null when there is none.
ENGINE_API EntityInputHandler findInput(const EntityBinding* binding, const char* name);

// The manager is its side's entity state in a network session
// (INetReplication): the session calls it directly.
class ENGINE_API CEntityManager : public CNetworkBase, public INetReplication
{
  public:
    static constexpr int MaxEntities = 10000;
    static constexpr int MaxNameGroups = 19;
    static constexpr int MaxFound = 20;
    // Events executed by one queue pass at most; the rest wait for the next.
    static constexpr int MaxEventsPerPass = 10000;
    static constexpr unsigned NewId = 0xFFFFFFFFu;

    CEntityManager();
    ~CEntityManager() override;
    CEntityManager(const CEntityManager&) = delete;
    CEntityManager& operator=(const CEntityManager&) = delete;

    // The manager's share of the frame: the event queue pass, the received
    // commands, the variables' Think, then every entity's OnThink (in the
    // editor: the OnEditorThink of every entity with an editor face).
    void Think(float dt) override;
    // One fixed physics step: every entity's OnUpdatePhysics in slot order.
    // As in Think, an entity removed during its own call (or another's) is
    // deleted only after that call returns.
    void UpdatePhysics(float step);
    // Calls every entity's OnSpawn in slot order. An entity removed during
    // its own OnSpawn (or another's) is deleted only after that call returns,
    // as during Think.
    void SpawnAll();
    // INetReplication. A received message is u32 total length, section A,
    // section B; its commands run in the next Think. ResetData clears the
    // variables' marks and the recorded commands. A peer's delivery state
    // begins with WriteState (a joining client) or with the first packet
    // built for it, and ends with ForgetPeer or RemoveAllEntities.
    bool ReceiveData(const char* message, int length, int sender) override;
    void ResetData() override;
    char* BuildSyncPacket(unsigned peer, uint32_t sequence, int capacity) override;
    void FreeData(char* packet) override { CNetworkBase::FreeData(packet); }
    int WriteState(unsigned peer, uint32_t sequence, char* buffer, int capacity) override;
    void Acknowledge(unsigned peer, uint32_t ack, uint32_t bits) override;
    void ForgetPeer(unsigned peer) override;
    // The delivery state of a peer; null when it has none.
    const CPeerDelivery* getPeer(unsigned peer) const;
    // On a client: the server's records queued so far (carried out or not).
    uint32_t getReceivedCommandCount() const { return m_nNextCommand; }

    void SetFactoryResolver(EntityFactoryResolver resolver, void* context);
    // In the editor no networked variables are made, and an entity's editor
    // face (when it has one) is initialised, updated and released instead
    // of the entity.
    void SetEditor(bool editor) { m_bEditor = editor; }
    bool IsEditor() const { return m_bEditor; }
    void SetWorldLive(bool live) { m_bWorldLive = live; }
    bool IsWorldLive() const { return m_bWorldLive; }

    // Creates, registers and announces an entity from a text block; id NewId
    // asks for a new id. Null, after a log line saying why, when the block is
    // malformed, names an unknown class, holds a value that is not the number
    // its field reads, or the entity could not be registered.
    CBaseEntity* CreateEntity(const char* text, unsigned id);
    // Registers an entity that a factory made; takes ownership of it and of
    // the connections (which are emptied). On false the entity was not
    // registered and still belongs to the caller. On true *assignedId gets
    // its id; the entity may already be gone again when its OnInitialize
    // removed it.
    bool AddEntity(CBaseEntity* entity, unsigned id, const KeyValuePair* pairs, int pairCount,
                   std::vector<Output*>& connections, unsigned* assignedId = nullptr);
    // Removes one entity. An entity inside one of its own notifications or
    // handlers is removed when that call returns.
    void RemoveEntity(unsigned id);
    // Queues the removal of an entity for the next RunQueuedRemovals (the
    // game module's IEngine2::DeleteEntity: after the physics step).
    void QueueRemoval(unsigned id);
    // Removes the entities queued by QueueRemoval, in queue order; removals
    // queued meanwhile (an OnRelease that deletes another) run too.
    void RunQueuedRemovals();
    // The ids that QueueRemoval queued and RunQueuedRemovals has not run.
    std::vector<unsigned> getQueuedRemovals() const;
    // Drops the removals that QueueRemoval queued, unrun.
    void ForgetQueuedRemovals();
    // Removes every entity and resets the registry, the event queue, the
    // command lists and the pending removals.
    void RemoveAllEntities();
    // OnLost / OnReset of every entity in slot order, each call bracketed
    // as Think's are.
    void NotifyDeviceLost();
    void NotifyDeviceReset();

    int FindGroup(const char* name) const;
    const NameGroup* getGroupAt(int index) const;
    int getNameGroupCount() const { return static_cast<int>(m_NameGroups.size()); }
    // Occupied slots whose entity is named name, in slot order, at most
    // MaxFound; the slots are in getFoundSlots(). The lookup goes through an
    // index of the names, not over every slot. An entity is found under its
    // current name: the index takes up a name that an entity changes in its
    // own calls (notifications and handlers that the manager runs) while
    // the call runs and when it returns; a name that other code changes is
    // taken up at the entity's next call, at the latest its next OnThink.
    int FindEntitiesByName(const char* name);
    const int* getFoundSlots() const { return m_FoundSlots; }

    // Queues one connection (a copy) with its activator and caller.
    void AddEvent(CBaseEntity* activator, CBaseEntity* caller, Output* connection, const char* parameter);
    int getQueuedEventCount() const { return static_cast<int>(m_EventQueue.size()); }

    CBaseEntity* getEntityAt(int slot) const;
    EntityBinding* getBindingAt(int slot) const;
    // The live entity with that id; null otherwise.
    CBaseEntity* getEntityById(unsigned id) const;
    int getHighWater() const { return m_nHighWater; }
    int getOutgoingCount() const { return static_cast<int>(m_Outgoing.size()); }
    const EntityCommand* getOutgoing() const { return m_Outgoing.data(); }
    int getReceivedCount() const { return static_cast<int>(m_Received.size()); }

    // Calls the input handler named input on entity with data; false when the
    // entity has no such input.
    bool CallInput(CBaseEntity* entity, const char* input, InputData* data);

  private:
    struct QueuedEvent
    {
        Output* event;
        unsigned activatorId;
        unsigned callerId;
        bool hasActivator;
        bool hasCaller;
    };

    struct NameHash
    {
        using is_transparent = void;
        size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
    };

    int TakeSlot();
    void IndexName(int slot);
    void UnindexName(int slot);
    // Moves the entity of the live id to its current name in the index.
    void ReindexName(unsigned id);
    void BindKeyValues(CBaseEntity* entity, EntityBinding* binding, const KeyValuePair* pairs, int pairCount);
    void RunEventQueue(float dt);
    void RunReceivedCommands();
    void RemoveNow(int slot);
    bool Record(uint8_t kind, unsigned id, const char* text);
    CPeerDelivery& PeerFor(unsigned peer);
    // Section B of a received message, from peer sender.
    bool ReceiveCommands(const char* section, uint32_t length, int sender);
    bool IsExecuting(unsigned id) const;
    // Brackets every call into an entity's code (notifications, handlers).
    void BeginCall(unsigned id);
    void EndCall();
    // Calls notify(entity) for every entity in slot order, each call
    // bracketed.
    template <typename Notify> void ForEachEntity(Notify notify);
    // An entity's release before its deletion: OnRelease, or in the editor
    // its editor face's OnEditorRelease.
    void Release(CBaseEntity& entity);

    std::vector<NameGroup> m_NameGroups;
    // Name -> the occupied slots of that name, ascending; and the name each
    // occupied slot is indexed under.
    std::unordered_map<std::string, std::vector<int>, NameHash, std::equal_to<>> m_NameIndex;
    std::vector<std::string> m_SlotNames;
    EntityBinding* m_Bindings[MaxEntities];
    CBaseEntity* m_Entities[MaxEntities];
    int m_nHighWater;
    std::deque<int> m_FreeSlots;
    std::deque<QueuedEvent> m_EventQueue;
    int m_FoundSlots[MaxFound];
    uint32_t m_nNextId;
    bool m_bWorldLive;
    bool m_bEditor;
    std::vector<EntityCommand> m_Outgoing;
    std::deque<ReceivedCommand> m_Received;
    // On a server, each client's delivery; on a client, the server's (0).
    std::unordered_map<unsigned, std::unique_ptr<CPeerDelivery>> m_Peers;
    // The send rules' marks of the current send pass, shared by the peers.
    CSendMarks m_Marks;
    // On a client: the number of the next record of the server's stream.
    uint32_t m_nNextCommand;
    // One past the highest id handed to an entity that was registered
    // without a text block (the map's entities).
    uint32_t m_nMapIdEnd;
    // CreateEntity is registering an entity from its text block.
    bool m_bFromText;
    std::vector<char> m_SectionB; // BuildSyncPacket's section B before it is placed
    EntityFactoryResolver m_pResolver;
    void* m_pResolverContext;

    // Ids of the entities inside a notification or handler, innermost last.
    std::vector<unsigned> m_Executing;
    // Removals that wait, in the order they were asked for: those of an
    // entity that was inside a call when it was removed fall due when its
    // outermost call returns (EndCall), the others at RunQueuedRemovals.
    struct PendingRemoval
    {
        unsigned id;
        bool whenCallReturns;
    };
    std::vector<PendingRemoval> m_PendingRemovals;
    bool m_bWarnedEventLimit;
};
