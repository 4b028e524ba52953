// Entity data maps: the static table in which an entity class describes its
// map-settable fields (key values), its inputs, its outputs and its
// networked variables. The entity manager reads it when it registers an
// entity and builds the entity's binding from it.
//
// A class declares its map with DECLARE_DATAMAP() in the class body and
// writes it down in a source file:
//
//   BEGIN_DATAMAP(CMyEntity, CBaseWorldEntity)
//       DATAMAP_KEYVALUE("speed", DataMapType::Float, m_fSpeed)
//       DATAMAP_INPUT("SetSpeed", CMyEntity::InputSetSpeed)
//       DATAMAP_OUTPUT("OnArrive", m_pOnArrive)
//       DATAMAP_NETWORKVAR('c', m_pNetPosition, m_vPosition)
//   END_DATAMAP()
//
// Output objects and networked variables are made and owned by the entity
// manager and deleted after the entity; an entity never deletes them.
//
// The second argument names the class whose map is the base map (use
// CBaseEntity for a class whose base has no map). Offsets are member offsets
// (the member's address minus the object's address, which the caller passes
// as base); the table is filled on the first call and never changes.
#pragma once

#include "EngineExport.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

class CBaseEntity;
struct InputData;

enum class DataMapKind : uint32_t
{
    End = 0,
    KeyValue = 1,
    Reserved = 2,
    Input = 3,
    Output = 4,
    NetworkVar = 5,
};

// Types of key-value fields and how their text is read.
enum class DataMapType : uint8_t
{
    Float = 0,  // "%f"
    Int = 1,    // "%d"
    String = 4, // a char[260] field, copied (cut to 259 characters)
    Vector = 5, // three floats, "%f %f %f"
    Bool = 6,   // one byte, "%d", true when not 0
    None = 0xFF // inputs and outputs
};

// An input handler; a derived class's handler is converted to this type.
typedef void (CBaseEntity::*EntityInputHandler)(InputData*);

struct ENGINE_API DataMapEntry
{
    static constexpr int NameLength = 260;

    DataMapKind kind;
    int64_t offset; // key value: the field; output: the output_event* member;
                    // networked variable: the CNetworkVarBase* member
    uint32_t size;  // 1 for key values, 0 for inputs and outputs, the
                    // mirrored byte count for networked variables
    uint8_t type;   // DataMapType for key values, 0xFF for inputs and
                    // outputs, the direction 'c' or 'b' for networked variables
    char name[NameLength];
    EntityInputHandler handler; // inputs only; null otherwise
    int64_t dataOffset;         // networked variables: the mirrored member

    DataMapEntry() = default;
    DataMapEntry(const DataMapEntry& other) = default;
    DataMapEntry& operator=(const DataMapEntry& other) = default;
};

// The handler is this compiler's own pointer to member function (two
// words: the function or vtable offset, and the this adjustment); only
// this system's engine and game module read it.
static_assert(sizeof(EntityInputHandler) == 2 * sizeof(void*));
static_assert(sizeof(DataMapEntry) == 312 && offsetof(DataMapEntry, offset) == 8 &&
              offsetof(DataMapEntry, size) == 16 && offsetof(DataMapEntry, type) == 20 &&
              offsetof(DataMapEntry, name) == 21 && offsetof(DataMapEntry, handler) == 288 &&
              offsetof(DataMapEntry, dataOffset) == 304);

struct ENGINE_API EntityDataMap
{
    const EntityDataMap* baseMap; // null for a class whose base has no map
    const DataMapEntry* entries;  // ended by an entry of kind End

    EntityDataMap() = default;
    EntityDataMap(const EntityDataMap& other) = default;
    EntityDataMap& operator=(const EntityDataMap& other) = default;
};

// Entry builders used by the DATAMAP_ macros. Names are cut to 259 characters.
ENGINE_API DataMapEntry DataMapKeyValue(const char* name, DataMapType type, int64_t offset);
ENGINE_API DataMapEntry DataMapInput(const char* name, EntityInputHandler handler);
ENGINE_API DataMapEntry DataMapOutput(const char* name, int64_t offset);
ENGINE_API DataMapEntry DataMapNetworkVar(char direction, int64_t offset, uint32_t size, int64_t dataOffset);
ENGINE_API DataMapEntry DataMapEnd();

#define DECLARE_DATAMAP() const EntityDataMap* getDataMap(unsigned long long base) override

#define DATAMAP_MEMBER_OFFSET(member)                                                                        \
    (static_cast<int64_t>(reinterpret_cast<const char*>(&(member)) -                                         \
                          reinterpret_cast<const char*>(static_cast<uintptr_t>(base))))

#define BEGIN_DATAMAP(Class, BaseClass)                                                                      \
    const EntityDataMap* Class::getDataMap(unsigned long long base)                                          \
    {                                                                                                        \
        static EntityDataMap s_map;                                                                          \
        static bool s_bFilled = false;                                                                       \
        if (!s_bFilled)                                                                                      \
        {                                                                                                    \
            s_map.baseMap = BaseClass::getDataMap(base);                                                     \
            static const DataMapEntry s_entries[] = {

#define DATAMAP_KEYVALUE(name, type, member) DataMapKeyValue(name, type, DATAMAP_MEMBER_OFFSET(member)),
#define DATAMAP_INPUT(name, handler) DataMapInput(name, static_cast<EntityInputHandler>(&handler)),
#define DATAMAP_OUTPUT(name, member) DataMapOutput(name, DATAMAP_MEMBER_OFFSET(member)),
#define DATAMAP_NETWORKVAR(direction, member, dataMember)                                                    \
    DataMapNetworkVar(direction, DATAMAP_MEMBER_OFFSET(member), sizeof(dataMember),                          \
                      DATAMAP_MEMBER_OFFSET(dataMember)),

#define END_DATAMAP()                                                                                        \
    DataMapEnd()                                                                                             \
    }                                                                                                        \
    ;                                                                                                        \
    s_map.entries = s_entries;                                                                               \
    s_bFilled = true;                                                                                        \
    }                                                                                                        \
    return &s_map;                                                                                           \
    }
