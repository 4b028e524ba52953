// The entity manager: slots and ids, registration and removal, name groups,
// lookups and the per-frame think.
#include "entity_manager.h"

#include "IEditorObject.h"
#include "entity_text_block.h"
#include "logging.h"
#include "net_log_limit.h"
#include "text_util.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

// Keeps each entity in a numbered slot, with its binding at the same index, and maps ids to slots
// for lookup. CreateEntity turns text into an object through the factory resolver and registers it
// with AddEntity; RemoveEntity undoes that registration step by step. Walks over the entities stop
// at the high-water mark, which shrinks when the top slots empty. Handlers called during a walk or
// an add are bracketed by BeginCall and EndCall, and a removal of that entity asked for inside the
// bracket waits, so no entity is deleted under its own running handler.
CEntityManager::CEntityManager()
    : m_Bindings{}, m_Entities{}, m_nHighWater(0), m_FoundSlots{}, m_nNextId(0), m_bWorldLive(false),
      m_bEditor(false), m_nNextCommand(0), m_nMapIdEnd(0), m_bFromText(false), m_pResolver(nullptr),
      m_pResolverContext(nullptr), m_bWarnedEventLimit(false)
{
    // Reserved up to the cap that AddEntity enforces, so adding a group does not move the others
    // and pointers from getGroupAt stay valid.
    m_NameGroups.reserve(MaxNameGroups);
    // Holds, for each slot, the name it is currently indexed under, which can lag behind the
    // entity's own name.
    m_SlotNames.resize(MaxEntities);
}

CEntityManager::~CEntityManager()
{
    // Entities are normally removed by the level unload; whatever is left is
    // freed here.
    RemoveAllEntities();
}

// The context is stored as a bare pointer and handed to each resolver call, so it must outlive its
// use here. With no resolver set, CreateEntity treats each class as unknown.
void CEntityManager::SetFactoryResolver(EntityFactoryResolver resolver, void* context)
{
    m_pResolver = resolver;
    m_pResolverContext = context;
}

CBaseEntity* CEntityManager::getEntityAt(int slot) const
{
    if (slot < 0 || slot >= m_nHighWater)
        return nullptr;
    return m_Entities[slot];
}

EntityBinding* CEntityManager::getBindingAt(int slot) const
{
    if (slot < 0 || slot >= m_nHighWater)
        return nullptr;
    return m_Bindings[slot];
}

CBaseEntity* CEntityManager::getEntityById(unsigned id) const
{
    const int slot = getSlot(id);
    if (slot < 0 || slot >= m_nHighWater)
        return nullptr;
    CBaseEntity* entity = m_Entities[slot];
    // The id map alone does not prove a match: the slot may hold another entity by now, so the
    // occupant's own id decides.
    return entity && entity->m_nId == id ? entity : nullptr;
}

// Hands out the slot that has been free the longest, and raises the mark for a new one only when
// the free list is empty. Returns -1 when the table is full.
int CEntityManager::TakeSlot()
{
    if (!m_FreeSlots.empty())
    {
        const int slot = m_FreeSlots.front();
        m_FreeSlots.pop_front();
        // A freed slot may lie above the high-water mark after the slots
        // below it were freed too; the mark always covers every used slot.
        if (m_nHighWater < slot + 1)
            m_nHighWater = slot + 1;
        return slot;
    }
    if (m_nHighWater >= MaxEntities)
        return -1;
    return m_nHighWater++;
}

// Parses the text, builds the object, registers it, spawns it if the world is live and, on a
// server, records the command. The caller gets a pointer it does not own, or null if any step
// failed or a handler removed the entity.
CBaseEntity* CEntityManager::CreateEntity(const char* text, unsigned id)
{
    EntityTextBlock block;
    if (!ParseEntityTextBlock(text, block))
        return nullptr;
    char factoryName[EntityTextBlock::ClassLength + 16];
    // A class "door" is looked up as "door_factory". The 16 spare bytes cover the suffix and its
    // terminator.
    snprintf(factoryName, sizeof(factoryName), "%s_factory", block.className);
    CBaseEntity* entity = m_pResolver ? m_pResolver(factoryName, m_pResolverContext) : nullptr;
    if (!entity)
    {
        NetLogInput(LogLevel::Warning, "CreateEntity: unknown class \"%s\"", block.className);
        return nullptr;
    }
    // Checked before registration, so a bad block uses up no slot or id and the object can simply
    // be deleted.
    if (const char* key = FindBadNumber(entity, block.pairs.data(), static_cast<int>(block.pairs.size())))
    {
        NetLogInput(LogLevel::Warning, "CreateEntity: \"%s\": the value of \"%s\" is not a number",
                    block.className, key);
        delete entity;
        return nullptr;
    }
    entity->m_pGeometry = nullptr;
    CopyText(entity->m_szName, block.name);

    const bool fresh = id == NewId;
    unsigned assigned = 0;
    // Tells AddEntity that the id does not belong to the map's own range, so m_nMapIdEnd stays
    // put.
    m_bFromText = true;
    const bool added = AddEntity(entity, id, block.pairs.data(), static_cast<int>(block.pairs.size()),
                                 block.connections, &assigned);
    m_bFromText = false;
    if (!added)
    {
        NetLogInput(LogLevel::Warning, "CreateEntity: \"%s\" could not be registered", block.className);
        // AddEntity fails only before it stores the entity anywhere, so there is no registration
        // to undo.
        delete entity;
        return nullptr;
    }
    // The initialise handler may have asked for its own removal, which would leave the pointer
    // dangling. Looking up the id and comparing addresses settles this without touching the
    // object.
    if (getEntityById(assigned) != entity)
        return nullptr;
    // Before the world is live the spawn call is left out; SpawnAll makes it for the registered
    // entities.
    if (m_bWorldLive)
    {
        BeginCall(assigned);
        entity->OnSpawn();
        EndCall();
    }
    // A handler may have removed it already.
    if (getEntityById(assigned) != entity)
        return nullptr;
    // An entity created under a given id is not recorded; only ids handed out here by the server
    // are.
    if (fresh && m_nRole == RoleServer)
    {
        if (Record('a', assigned, text))
        {
            // Relies on Record appending to the end of m_Outgoing. The entity keeps its own copy
            // of the bytes, which its destructor frees.
            const EntityCommand& command = m_Outgoing.back();
            entity->m_pCreateCommand = new char[command.length];
            memcpy(entity->m_pCreateCommand, command.data, command.length);
            entity->m_nCreateCommandSize = static_cast<int>(command.length);
        }
    }
    return entity;
}

// On success the manager owns the entity and its connections, and the vector comes back empty. On
// failure both still belong to the caller. The assigned id is written before any handler runs, so
// the caller can check afterwards whether the entity survived.
bool CEntityManager::AddEntity(CBaseEntity* entity, unsigned id, const KeyValuePair* pairs, int pairCount,
                               std::vector<Output*>& connections, unsigned* assignedId)
{
    if (!entity)
        return false;
    const bool fresh = id == NewId;
    // With m_nNextId at 7, a new entity gets 7 and the counter moves to 8. An explicit id is used
    // as given and does not move the counter.
    const unsigned chosenId = fresh ? m_nNextId : id;
    if (chosenId >= static_cast<unsigned>(MaxIds))
    {
        NetLogInput(LogLevel::Warning, "CEntityManager::AddEntity: id %u outside the id map", chosenId);
        return false;
    }
    if (getEntityById(chosenId))
    {
        NetLogInput(LogLevel::Warning, "CEntityManager::AddEntity: id %u is in use", chosenId);
        return false;
    }
    // Taken after the id checks, so that no failure path has to give a slot back.
    const int slot = TakeSlot();
    if (slot < 0)
    {
        NetLogInput(LogLevel::Warning, "CEntityManager::AddEntity: all %d entity slots in use", MaxEntities);
        return false;
    }
    if (fresh)
        ++m_nNextId;
    // One past the highest id handed out to entities added directly: after ids 0 to 4 it is 5, and
    // a later entity from text leaves it there.
    if (fresh && !m_bFromText && chosenId >= m_nMapIdEnd)
        m_nMapIdEnd = chosenId + 1;

    // Id, manager and lookup entries are set before the handlers run, because those may search for
    // the entity or fire its outputs, and an output without a manager does nothing.
    entity->m_nId = chosenId;
    entity->m_pEntityManager = this;
    if (assignedId)
        *assignedId = chosenId;
    m_IdToSlot[chosenId] = slot;
    m_Entities[slot] = entity;
    IndexName(slot);

    auto* binding = new EntityBinding();
    m_Bindings[slot] = binding;
    BindKeyValues(entity, binding, pairs, pairCount);

    // Each connection goes to the first bound output of that name, which then owns it. One that
    // matches no output is deleted here, as nobody else would free it.
    for (Output* connection : connections)
    {
        output_event* target = nullptr;
        for (output_event* output : binding->outputs)
            if (strcmp(output->getName(), connection->outputName) == 0)
            {
                target = output;
                break;
            }
        if (target)
            target->AddConnection(connection);
        else
            delete connection;
    }
    connections.clear();

    // The list of groups ends at the first empty name. Once the group table is full, a new name is
    // skipped and the entity is simply not listed under it.
    for (int g = 0; g < CBaseEntity::GroupCount && entity->m_szGroups[g][0]; ++g)
    {
        // A name that does not fit the field is cut by the terminator below.
        entity->m_szGroups[g][CBaseEntity::GroupNameLength - 1] = 0;
        int group = FindGroup(entity->m_szGroups[g]);
        if (group < 0 && static_cast<int>(m_NameGroups.size()) < MaxNameGroups)
        {
            NameGroup created{};
            CopyText(created.name, entity->m_szGroups[g]);
            m_NameGroups.push_back(created);
            group = static_cast<int>(m_NameGroups.size()) - 1;
        }
        if (group >= 0)
            m_NameGroups[static_cast<size_t>(group)].slots.push_back(static_cast<uint32_t>(slot));
    }

    // Covers the whole start-up sequence, so an entity that asks for its own removal while
    // initialising still completes it, create output included.
    BeginCall(chosenId);
    if (!m_bEditor)
    {
        entity->OnInitialize();
        if (m_bWorldLive)
            entity->OnReset();
    }
    else if (IEditorObject* face = dynamic_cast<IEditorObject*>(entity))
        face->OnEditorInitialize();
    // An entity registered under a given id does not fire its create output.
    if (fresh && entity->m_pOnCreate)
        entity->m_pOnCreate->Fire(nullptr, nullptr);
    EndCall();
    return true;
}

// Removes at once, or when the running call returns if the entity is inside one. An id that is not
// in use is ignored, so asking twice does no harm.
void CEntityManager::RemoveEntity(unsigned id)
{
    const int slot = getSlot(id);
    if (slot < 0 || slot >= m_nHighWater || !m_Entities[slot] || m_Entities[slot]->m_nId != id)
        return;
    if (IsExecuting(id))
    {
        // One waiting entry per id is enough, however often the handler asks.
        for (const PendingRemoval& pending : m_PendingRemovals)
            if (pending.id == id && pending.whenCallReturns)
                return;
        m_PendingRemovals.push_back(PendingRemoval{id, true});
        return;
    }
    CBaseEntity* entity = m_Entities[slot];
    Remove(id);
    // Fired while the entity is still whole, since Fire passes it on as both activator and caller.
    if (entity->m_pOnKill)
        entity->m_pOnKill->Fire(nullptr, nullptr);
    // Cleared before OnRelease runs, so a removal of the same id requested from there finds no
    // slot and cannot delete the entity twice.
    m_IdToSlot[id] = -1;

    for (int g = 0; g < CBaseEntity::GroupCount && entity->m_szGroups[g][0]; ++g)
    {
        const int group = FindGroup(entity->m_szGroups[g]);
        if (group < 0)
            continue;
        std::vector<uint32_t>& members = m_NameGroups[static_cast<size_t>(group)].slots;
        for (size_t i = 0; i < members.size(); ++i)
            if (members[i] == static_cast<uint32_t>(slot))
            {
                members.erase(members.begin() + static_cast<std::ptrdiff_t>(i));
                break;
            }
    }

    Release(*entity);
    delete entity;
    m_Entities[slot] = nullptr;
    // Works after the delete because it goes by the name saved for the slot, not by the entity.
    UnindexName(slot);
    // The output objects go last: OnRelease may still fire them.
    delete m_Bindings[slot];
    m_Bindings[slot] = nullptr;
    m_FreeSlots.push_back(slot);
    if (m_nRole == RoleServer)
        Record('r', id, nullptr);
    // If slot 3 is already empty and slot 4 is removed, the mark drops from 5 to 3. Later walks
    // then skip the empty tail.
    while (m_nHighWater > 0 && !m_Entities[m_nHighWater - 1])
        --m_nHighWater;
}

// Unlike RemoveEntity, this fires no kill outputs and records no removals. The queues are cleared
// after the loop, so whatever the release handlers put into them goes too.
void CEntityManager::RemoveAllEntities()
{
    for (int slot = 0; slot < m_nHighWater; ++slot)
    {
        CBaseEntity* entity = m_Entities[slot];
        if (!entity)
            continue;
        Release(*entity);
        delete entity;
        m_Entities[slot] = nullptr;
        m_SlotNames[static_cast<size_t>(slot)].clear();
        delete m_Bindings[slot];
        m_Bindings[slot] = nullptr;
    }
    m_nHighWater = 0;
    m_NameGroups.clear();
    m_NameIndex.clear();
    m_nNextId = 0;
    // The mark is back at 0 and will pass over these slots again; keeping them listed would hand
    // the same slot out twice.
    m_FreeSlots.clear();
    RemoveAll();
    // Events, recorded and received commands all refer to the entities just
    // removed; none of them may reach the next map.
    for (QueuedEvent& queued : m_EventQueue)
        delete queued.event;
    m_EventQueue.clear();
    m_Outgoing.clear();
    m_Received.clear();
    m_Peers.clear();
    m_nNextCommand = 0;
    m_nMapIdEnd = 0;
    m_Executing.clear();
    m_PendingRemovals.clear();
    m_PendingRemovals.shrink_to_fit();
}

// Nothing is checked here: an unknown or repeated id is ignored by RemoveEntity when its turn
// comes.
void CEntityManager::QueueRemoval(unsigned id)
{
    m_PendingRemovals.push_back(PendingRemoval{id, false});
}

void CEntityManager::RunQueuedRemovals()
{
    for (;;)
    {
        // The search starts afresh each time, since a release handler may queue more removals and
        // invalidate any iterator. If the entity is inside a call, RemoveEntity files a waiting
        // entry that this search passes over, so the loop still ends.
        const auto due = std::find_if(m_PendingRemovals.begin(), m_PendingRemovals.end(),
                                      [](const PendingRemoval& pending) { return !pending.whenCallReturns; });
        if (due == m_PendingRemovals.end())
            break;
        const unsigned id = due->id;
        // Erased before the removal, which may itself change the list; the id was copied out
        // first.
        m_PendingRemovals.erase(due);
        RemoveEntity(id);
    }
    if (m_PendingRemovals.empty())
        m_PendingRemovals.shrink_to_fit();
}

void CEntityManager::ForgetQueuedRemovals()
{
    // Removals waiting for a running call to return are kept.
    std::erase_if(m_PendingRemovals, [](const PendingRemoval& pending) { return !pending.whenCallReturns; });
}

std::vector<unsigned> CEntityManager::getQueuedRemovals() const
{
    std::vector<unsigned> ids;
    for (const PendingRemoval& pending : m_PendingRemovals)
        if (!pending.whenCallReturns)
            ids.push_back(pending.id);
    return ids;
}

void CEntityManager::NotifyDeviceLost()
{
    ForEachEntity([](CBaseEntity& entity) { entity.OnLost(); });
}

void CEntityManager::NotifyDeviceReset()
{
    ForEachEntity([](CBaseEntity& entity) { entity.OnReset(); });
}

int CEntityManager::FindGroup(const char* name) const
{
    if (!name)
        return -1;
    for (size_t i = 0; i < m_NameGroups.size(); ++i)
        if (strcmp(m_NameGroups[i].name, name) == 0)
            return static_cast<int>(i);
    return -1;
}

const NameGroup* CEntityManager::getGroupAt(int index) const
{
    if (index < 0 || index >= static_cast<int>(m_NameGroups.size()))
        return nullptr;
    return &m_NameGroups[static_cast<size_t>(index)];
}

void CEntityManager::IndexName(int slot)
{
    const CBaseEntity* entity = m_Entities[slot];
    std::string& key = m_SlotNames[static_cast<size_t>(slot)];
    key.assign(entity->m_szName, strnlen(entity->m_szName, CBaseEntity::NameLength - 1));
    std::vector<int>& slots = m_NameIndex[key];
    // Slots under a name stay in ascending order, so searches return entities in slot order:
    // adding 4 to {2, 7} gives {2, 4, 7}.
    slots.insert(std::lower_bound(slots.begin(), slots.end(), slot), slot);
}

// Uses the saved name, as the entity may have been renamed or deleted since. A name left without
// slots is dropped from the index.
void CEntityManager::UnindexName(int slot)
{
    std::string& key = m_SlotNames[static_cast<size_t>(slot)];
    const auto found = m_NameIndex.find(key);
    if (found != m_NameIndex.end())
    {
        std::vector<int>& slots = found->second;
        const auto at = std::lower_bound(slots.begin(), slots.end(), slot);
        if (at != slots.end() && *at == slot)
            slots.erase(at);
        if (slots.empty())
            m_NameIndex.erase(found);
    }
    key.clear();
}

void CEntityManager::ReindexName(unsigned id)
{
    // Runs after every call into an entity: no more than a walk over the
    // name while it is unchanged.
    if (id >= static_cast<unsigned>(MaxIds))
        return;
    const int slot = m_IdToSlot[id];
    if (slot < 0 || slot >= m_nHighWater || !m_Entities[slot] || m_Entities[slot]->m_nId != id)
        return;
    const char* current = m_Entities[slot]->m_szName;
    const char* indexed = m_SlotNames[static_cast<size_t>(slot)].c_str();
    constexpr int kIndexedChars = CBaseEntity::NameLength - 1; // IndexName keeps no more
    int i = 0;
    while (i < kIndexedChars && indexed[i] && indexed[i] == current[i])
        ++i;
    // Equal characters here can only be the two terminators. "door1" against "door2" stops at
    // index 4 and differs; "door" against "door1" stops there too, a terminator against '1', so
    // both are indexed again.
    if (i == kIndexedChars || indexed[i] == current[i])
        return;
    UnindexName(slot);
    IndexName(slot);
}

// Leaves the slots in m_FoundSlots and returns how many there are, at most MaxFound. The next
// search overwrites them, so the caller must read them before searching again.
int CEntityManager::FindEntitiesByName(const char* name)
{
    if (!name)
        return 0;
    // The entities inside a call may have renamed themselves in it.
    for (const unsigned id : m_Executing)
        ReindexName(id);
    const auto found = m_NameIndex.find(std::string_view(name));
    if (found == m_NameIndex.end())
        return 0;
    int count = 0;
    for (const int slot : found->second)
    {
        if (count >= MaxFound)
            break;
        // The index can still list an entity under its old name if it was renamed outside a
        // tracked call, so the current name is compared as well.
        if (slot < m_nHighWater && m_Entities[slot] && strcmp(m_Entities[slot]->m_szName, name) == 0)
            m_FoundSlots[count++] = slot;
    }
    return count;
}

void CEntityManager::Think(float dt)
{
    // Due events and received commands run first, so entities they remove no longer think this
    // frame.
    RunEventQueue(dt);
    RunReceivedCommands();
    CNetworkBase::Think(dt);
    if (!m_bEditor)
    {
        ForEachEntity([dt](CBaseEntity& entity) { entity.OnThink(dt); });
        return;
    }
    // In the editor the editor face's update takes the place of the game's
    // per-frame work; an entity without the face was never initialised and
    // stays inert.
    ForEachEntity(
        [dt](CBaseEntity& entity)
        {
            if (IEditorObject* face = dynamic_cast<IEditorObject*>(&entity))
                face->OnEditorThink(dt);
        });
}

// Only notifies the entity; deleting it is left to the callers, which do so straight afterwards.
void CEntityManager::Release(CBaseEntity& entity)
{
    if (!m_bEditor)
        entity.OnRelease();
    else if (IEditorObject* face = dynamic_cast<IEditorObject*>(&entity))
        face->OnEditorRelease();
}

// Runs once per physics sub-step, so several times in a long frame and not at all in a very short
// one.
void CEntityManager::UpdatePhysics(float step)
{
    ForEachEntity([step](CBaseEntity& entity) { entity.OnUpdatePhysics(step); });
}

void CEntityManager::SpawnAll()
{
    ForEachEntity([](CBaseEntity& entity) { entity.OnSpawn(); });
}

template <typename Notify> void CEntityManager::ForEachEntity(Notify notify)
{
    // The mark is read again on each pass, so an entity that a handler adds in a higher slot is
    // visited in the same walk, while one placed in a lower slot waits for the next.
    for (int slot = 0; slot < m_nHighWater; ++slot)
    {
        CBaseEntity* entity = m_Entities[slot];
        if (!entity)
            continue;
        BeginCall(entity->m_nId);
        notify(*entity);
        // May carry out a removal the handler asked for, so the entity must not be used past this
        // point.
        EndCall();
    }
}
