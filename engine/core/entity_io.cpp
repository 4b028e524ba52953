// The entity base, connections and output objects: firing outputs and
// invoking inputs.
#include "CBaseEntity.h"
#include "IEntityGeometry.h"

#include "entity_manager.h"
#include "text_util.h"

#include <cstring>

// Carries signals between entities. An output_event owns its connections, and firing it hands each
// one to the owner's entity manager as an event, so the sender never calls the target itself.
// FireCustomOutput does the same with a connection built on the spot, while InvokeInput skips the
// queue and calls the input at once. All of these do nothing for an entity that has no manager.
// The rest is the entity's copying and freeing of what it owns.
Output::Output() : InputData{}, target{}, outputName{}, inputName{}, delay(0.0f), onlyOnce(0), fired(0) {}

output_event::output_event(const char* name, CBaseEntity* owner) : m_szName{}, m_pOwner(owner)
{
    CopyText(m_szName, name);
}

output_event::~output_event()
{
    for (Output* connection : m_Outputs)
        delete connection;
}

// Takes ownership: the connection is deleted by the destructor, or by Fire once a one-time
// connection has been queued.
void output_event::AddConnection(Output* connection)
{
    if (connection)
        m_Outputs.push_back(connection);
}

void output_event::Fire(CBaseEntity* activator, const char* parameter)
{
    CEntityManager* manager = m_pOwner ? m_pOwner->m_pEntityManager : nullptr;
    if (!manager)
        return;
    // The index moves on only when nothing was erased. With a one-time A followed by B, A is
    // queued and erased at 0, B slides into place 0, and the next pass handles it there.
    for (size_t i = 0; i < m_Outputs.size();)
    {
        Output* connection = m_Outputs[i];
        manager->AddEvent(activator ? activator : m_pOwner, m_pOwner, connection, parameter);
        if (connection->onlyOnce)
        {
            // The queue holds its own copy; the connection is done with.
            m_Outputs.erase(m_Outputs.begin() + static_cast<std::ptrdiff_t>(i));
            delete connection;
        }
        else
            ++i;
    }
}

CBaseEntity::CBaseEntity()
    : m_pOnCreate(nullptr), m_pOnKill(nullptr), m_szName{}, m_pEntityManager(nullptr), m_nId(0), m_szGroups{},
      m_nReserved(0), m_pGeometry(nullptr), m_nSpawnFlags(0), m_pCreateCommand(nullptr),
      m_nCreateCommandSize(0)
{
}

CBaseEntity::CBaseEntity(const CBaseEntity& other)
    : m_pGeometry(nullptr), m_pCreateCommand(nullptr), m_nCreateCommandSize(0)
{
    *this = other;
}

// A copy is an unregistered entity: it shares the outputs of the original,
// owns its own creation command and has no brush geometry (the original's
// destructor frees that).
CBaseEntity& CBaseEntity::operator=(const CBaseEntity& other)
{
    // Assigning an entity to itself would otherwise lose its creation command and geometry
    // pointer.
    if (this == &other)
        return *this;
    m_pOnCreate = other.m_pOnCreate;
    m_pOnKill = other.m_pOnKill;
    memcpy(m_szName, other.m_szName, sizeof(m_szName));
    m_pEntityManager = other.m_pEntityManager;
    m_nId = other.m_nId;
    memcpy(m_szGroups, other.m_szGroups, sizeof(m_szGroups));
    m_nReserved = other.m_nReserved;
    // If both hold the same pointer, the geometry belongs to the other entity and is only
    // forgotten here.
    if (m_pGeometry != other.m_pGeometry)
        delete m_pGeometry;
    m_pGeometry = nullptr;
    m_nSpawnFlags = other.m_nSpawnFlags;
    delete[] m_pCreateCommand;
    m_pCreateCommand = nullptr;
    m_nCreateCommandSize = 0;
    if (other.m_pCreateCommand && other.m_nCreateCommandSize > 0)
    {
        // Copied by its stored length, since the command is a run of bytes rather than a
        // terminated string.
        m_pCreateCommand = new char[static_cast<size_t>(other.m_nCreateCommandSize)];
        memcpy(m_pCreateCommand, other.m_pCreateCommand, static_cast<size_t>(other.m_nCreateCommandSize));
        m_nCreateCommandSize = other.m_nCreateCommandSize;
    }
    return *this;
}

const EntityDataMap* CBaseEntity::getDataMap(unsigned long long base)
{
    (void)base;
    return nullptr;
}

CBaseEntity::~CBaseEntity()
{
    delete[] m_pCreateCommand;
    m_pCreateCommand = nullptr;
    // The brush geometry from the map is the entity's own.
    delete m_pGeometry;
    m_pGeometry = nullptr;
}

// The entity must have been allocated with new, and the caller may not touch it afterwards.
void CBaseEntity::Release()
{
    delete this;
}

void CBaseEntity::FireCustomOutput(const char* target, const char* input, float delay, const char* parameter)
{
    if (!m_pEntityManager)
        return;
    // A temporary is enough because the queue copies the connection. The parameter text travels
    // inside it, so the separate parameter passed to AddEvent is null.
    Output connection;
    CopyText(connection.parameter, parameter);
    CopyText(connection.target, target);
    CopyText(connection.inputName, input);
    connection.delay = delay;
    connection.onlyOnce = 1;
    m_pEntityManager->AddEvent(this, this, &connection, nullptr);
}

void CBaseEntity::InvokeInput(CBaseEntity* caller, CBaseEntity* activator, const char* input, float ignored,
                              const char* parameter)
{
    (void)ignored;
    if (!m_pEntityManager)
        return;
    // Lives only for the length of the call, so an input handler must not keep the pointer.
    InputData data{};
    CopyText(data.parameter, parameter);
    data.activator = activator;
    data.caller = caller;
    m_pEntityManager->CallInput(this, input, &data);
}

void CBaseEntity::InputKillEntity(InputData* data)
{
    (void)data;
    // If the manager is inside a call to this entity, the removal waits until that call returns;
    // otherwise the entity is deleted before this line finishes. Nothing may use its members after
    // it.
    if (m_pEntityManager)
        m_pEntityManager->RemoveEntity(m_nId);
}
