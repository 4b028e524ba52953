// The base of every entity, the connection record of outputs, and the
// output object.
//
// Entities talk through outputs and inputs: an output is a named event of an
// entity with a list of connections; firing it queues, for each connection,
// a call of the named input on every entity with the target name, after the
// connection's delay. The entity manager owns every registered entity and
// destroys it through its virtual destructor.
#pragma once

#include "DataMap.h"
#include "EngineExport.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class CEntityManager;
class IEntityGeometry;
class CBaseEntity;

// The argument of every input handler.
struct ENGINE_API InputData
{
    static constexpr int ParameterLength = 260;

    char parameter[ParameterLength];
    // The entities the call came from. Null when the entity is gone by the
    // time the call runs; never keep them beyond the handler.
    CBaseEntity* activator;
    CBaseEntity* caller;
};

static_assert(sizeof(InputData) == 280 && offsetof(InputData, activator) == 264 &&
              offsetof(InputData, caller) == 272);

// One connection of an output. A queued copy is handed to the input handler
// as its InputData.
struct ENGINE_API Output : InputData
{
    static constexpr int NameLength = 260;

    Output();
    Output(const Output& other) = default;
    Output& operator=(const Output& other) = default;

    char target[NameLength];     // name of the target entities
    char outputName[NameLength]; // the output the connection belongs to
    char inputName[NameLength];  // the input called on each target
    float delay;                 // seconds
    uint8_t onlyOnce;
    uint8_t fired;
};

class ENGINE_API IOutputEvent
{
  public:
    virtual ~IOutputEvent() = default;
    // Queues every connection; activator null means the owner.
    virtual void Fire(CBaseEntity* activator, const char* parameter) = 0;
};

// One output of an entity, created by the entity manager at registration and
// deleted at removal. It owns its connections.
class ENGINE_API output_event : public IOutputEvent
{
  public:
    static constexpr int NameLength = 260;

    output_event(const char* name, CBaseEntity* owner);
    ~output_event() override;
    output_event(const output_event&) = delete;
    output_event& operator=(const output_event&) = delete;

    void Fire(CBaseEntity* activator, const char* parameter) override;

    // Takes ownership of the connection.
    void AddConnection(Output* connection);
    const char* getName() const { return m_szName; }
    int getConnectionCount() const { return static_cast<int>(m_Outputs.size()); }

  private:
    char m_szName[NameLength];
    CBaseEntity* m_pOwner;
    std::vector<Output*> m_Outputs;
};

class ENGINE_API CBaseEntity
{
  public:
    static constexpr int NameLength = 100;
    static constexpr int GroupCount = 5;
    static constexpr int GroupNameLength = 260;

    CBaseEntity();
    CBaseEntity(const CBaseEntity& other);
    CBaseEntity& operator=(const CBaseEntity& other);

    // The class's data map; base is the object's own address. The base class
    // has none.
    virtual const EntityDataMap* getDataMap(unsigned long long base);
    virtual ~CBaseEntity();
    // Before the Direct3D device is reset.
    virtual void OnLost() {}
    // After the device resources were (re)created, and at registration while
    // the world is live.
    virtual void OnReset() {}
    // At registration, after the key values are bound.
    virtual void OnInitialize() {}
    // At removal, before the destructor.
    virtual void OnRelease() {}
    // When the world goes live, and after creation from text while it is live.
    virtual void OnSpawn() {}
    // Once per frame, in the order of the manager's slots.
    virtual void OnThink(float dt) { (void)dt; }
    // Once per fixed physics step.
    virtual void OnUpdatePhysics(float step) { (void)step; }

    unsigned getID() const { return m_nId; }
    const char* getName() const { return m_szName; }
    int getSpawnFlags() const { return m_nSpawnFlags; }
    CEntityManager* getEntityManager() const { return m_pEntityManager; }

    // Deletes the entity through its virtual destructor. Only for entities
    // that no manager owns; a registered entity is removed through its
    // manager (the input "Kill" or IEngine2::DeleteEntity).
    void Release();

    // Queues one call of input on the entities named target after delay
    // seconds, with this entity as activator and caller. parameter may be null.
    void FireCustomOutput(const char* target, const char* input, float delay, const char* parameter);
    // Calls the named input of this entity at once. The fourth argument is
    // not used.
    void InvokeInput(CBaseEntity* caller, CBaseEntity* activator, const char* input, float ignored,
                     const char* parameter);
    // Handler of the input "Kill": removes this entity. While the entity is
    // inside one of its own notifications or handlers, the removal happens
    // when that call returns.
    void InputKillEntity(InputData* data);

    output_event* m_pOnCreate;
    output_event* m_pOnKill;
    char m_szName[NameLength];
    CEntityManager* m_pEntityManager;
    uint32_t m_nId;
    char m_szGroups[GroupCount][GroupNameLength]; // an empty name ends the list
    uint32_t m_nReserved;
    IEntityGeometry* m_pGeometry;
    int m_nSpawnFlags;
    // The 'a' network command that created the entity at run time on a
    // server (kind, id, text, zero byte); null otherwise. Owned.
    char* m_pCreateCommand;
    int m_nCreateCommandSize;
};
