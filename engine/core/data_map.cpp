// Data-map entries and the binding of a registered entity's data map: key
// values parsed into fields, inputs, outputs and networked variables.
#include "entity_manager.h"

#include "logging.h"
#include "text_util.h"

#include <cstdio>
#include <cstring>

namespace
{
// The type field has two uses: a DataMapType for key values, and the direction character for
// networked variables.
DataMapEntry MakeEntry(DataMapKind kind, const char* name, int64_t offset, uint32_t size, uint8_t type)
{
    DataMapEntry entry{};
    entry.kind = kind;
    entry.offset = offset;
    entry.size = size;
    entry.type = type;
    CopyText(entry.name, name);
    entry.handler = nullptr;
    entry.dataOffset = 0;
    return entry;
}

// The offset counts bytes from the start of the CBaseEntity object, and T must be the field's real
// type, since nothing checks it.
template <typename T> T* MemberAt(CBaseEntity* entity, int64_t offset)
{
    return reinterpret_cast<T*>(reinterpret_cast<char*>(entity) + offset);
}

// Exact, case-sensitive match. The first of several pairs with the same key wins, and a missing
// key gives null.
const KeyValuePair* FindPair(const KeyValuePair* pairs, int count, const char* key)
{
    for (int i = 0; i < count; ++i)
        if (strcmp(pairs[i].key, key) == 0)
            return &pairs[i];
    return nullptr;
}

// Clears the field, then parses value into it by its type. A number that does
// not parse leaves the field cleared.
void ParseField(CBaseEntity* entity, const KeyValueEntry& entry, const char* value)
{
    // The type alone decides how many bytes are written, so an entry with the wrong type would
    // overwrite neighbouring members.
    switch (static_cast<DataMapType>(entry.type))
    {
    case DataMapType::Float:
    {
        float* field = MemberAt<float>(entity, entry.offset);
        *field = 0.0f;
        if (value && sscanf(value, "%f", field) != 1)
            *field = 0.0f;
        break;
    }
    case DataMapType::Int:
    {
        int* field = MemberAt<int>(entity, entry.offset);
        *field = 0;
        if (value && sscanf(value, "%d", field) != 1)
            *field = 0;
        break;
    }
    case DataMapType::String:
    {
        char* field = MemberAt<char>(entity, entry.offset);
        // Clears the full NameLength bytes, so a string field has to be at least that large.
        memset(field, 0, DataMapEntry::NameLength);
        if (value)
            CopyText(field, DataMapEntry::NameLength, value);
        break;
    }
    case DataMapType::Vector:
    {
        float* field = MemberAt<float>(entity, entry.offset);
        field[0] = field[1] = field[2] = 0.0f;
        // All three components or none: "1 2" scans two numbers, and the field goes back to 0 0 0
        // instead of keeping 1 2 0.
        if (value && sscanf(value, "%f %f %f", &field[0], &field[1], &field[2]) != 3)
            field[0] = field[1] = field[2] = 0.0f;
        break;
    }
    case DataMapType::Bool:
    {
        bool* field = MemberAt<bool>(entity, entry.offset);
        // Read as an int first, because sscanf has no conversion for bool. "2" gives true; "true"
        // does not scan and gives false.
        int number = 0;
        *field = value && sscanf(value, "%d", &number) == 1 && number != 0;
        break;
    }
    default:
        // The field is left untouched here, unlike in the other cases, which clear it first.
        LogPrintf(LogLevel::Warning, "BindKeyValues: key value \"%s\" of unknown type %u", entry.name,
                  entry.type);
        break;
    }
}
} // namespace

DataMapEntry DataMapKeyValue(const char* name, DataMapType type, int64_t offset)
{
    return MakeEntry(DataMapKind::KeyValue, name, offset, 1, static_cast<uint8_t>(type));
}

DataMapEntry DataMapInput(const char* name, EntityInputHandler handler)
{
    // An input has no field in the entity, so offset and size are 0 and the handler carries the
    // meaning.
    DataMapEntry entry = MakeEntry(DataMapKind::Input, name, 0, 0, static_cast<uint8_t>(DataMapType::None));
    entry.handler = handler;
    return entry;
}

// The offset must be that of an output_event pointer; binding stores a new object there.
DataMapEntry DataMapOutput(const char* name, int64_t offset)
{
    return MakeEntry(DataMapKind::Output, name, offset, 0, static_cast<uint8_t>(DataMapType::None));
}

// Two offsets are kept: offset is where the CNetworkVarBase pointer is stored, dataOffset is where
// the mirrored bytes begin, and size counts those bytes.
DataMapEntry DataMapNetworkVar(char direction, int64_t offset, uint32_t size, int64_t dataOffset)
{
    DataMapEntry entry =
        MakeEntry(DataMapKind::NetworkVar, "", offset, size, static_cast<uint8_t>(direction));
    entry.dataOffset = dataOffset;
    return entry;
}

// Each entry array must end with this, as the loops over a map stop at the End kind and know no
// length.
DataMapEntry DataMapEnd()
{
    return MakeEntry(DataMapKind::End, "", 0, 0, 0);
}

// The binding owns these objects, including OnCreate and OnKill. The entity's members are plain
// pointers to them and dangle once the binding is gone.
EntityBinding::~EntityBinding()
{
    for (output_event* output : outputs)
        delete output;
    for (CNetworkVarBase* var : networkVars)
        delete var;
}

EntityInputHandler findInput(const EntityBinding* binding, const char* name)
{
    if (!binding || !name)
        return nullptr;
    // The first match wins. BindKeyValues puts "Kill" first and then derived classes before their
    // bases, so a derived handler hides a base handler of the same name.
    for (const InputEntry& input : binding->inputs)
        if (strcmp(input.name, name) == 0)
            return input.handler;
    return nullptr;
}

// Appends to the binding's lists without clearing them, so it expects a binding that has not been
// filled yet. The entity's m_nId must already be set, because the networked variables are
// initialised with it.
void CEntityManager::BindKeyValues(CBaseEntity* entity, EntityBinding* binding, const KeyValuePair* pairs,
                                   int pairCount)
{
    // Entries of the most derived class first, then its bases'.
    std::vector<const DataMapEntry*> entries;
    const unsigned long long base = static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(entity));
    for (const EntityDataMap* map = entity->getDataMap(base); map; map = map->baseMap)
        for (const DataMapEntry* entry = map->entries; entry && entry->kind != DataMapKind::End; ++entry)
            entries.push_back(entry);

    // The built-in "Kill" comes first and so shadows a class input of that name.
    InputEntry kill{};
    CopyText(kill.name, "Kill");
    kill.handler = &CBaseEntity::InputKillEntity;
    binding->inputs.push_back(kill);

    // Networked variables zero-fill the bytes they mirror; they are made
    // before the key values are parsed so that a mirrored key-value field
    // keeps its parsed value.
    int networkOffset = 0;
    for (const DataMapEntry* entry : entries)
    {
        if (entry->kind != DataMapKind::NetworkVar)
            continue;
        CNetworkVarBase* var = nullptr;
        // In the editor no variable is made and the entity's pointer is set to null, so code that
        // uses it must allow for that.
        if (!m_bEditor)
        {
            var = new CNetworkVarBase();
            var->Init(entity->m_nId, networkOffset, static_cast<int>(entry->size),
                      MemberAt<char>(entity, entry->dataOffset), this, static_cast<char>(entry->type));
            binding->networkVars.push_back(var);
        }
        *MemberAt<CNetworkVarBase*>(entity, entry->offset) = var;
    }

    for (const DataMapEntry* entry : entries)
    {
        switch (entry->kind)
        {
        case DataMapKind::KeyValue:
        {
            KeyValueEntry field{};
            field.type = entry->type;
            field.offset = entry->offset;
            CopyText(field.name, entry->name);
            binding->keyValues.push_back(field);
            // A key absent from the pairs passes null, which still clears the field: a default set
            // by the entity's constructor does not survive binding. If a class and its base both
            // list the key, both fields get the same value.
            const KeyValuePair* pair = FindPair(pairs, pairCount, entry->name);
            ParseField(entity, field, pair ? pair->value : nullptr);
            break;
        }
        case DataMapKind::Reserved:
            binding->reserved.push_back(ReservedEntry{entry->offset, entry->size, 0});
            break;
        case DataMapKind::Input:
        {
            InputEntry input{};
            CopyText(input.name, entry->name);
            input.handler = entry->handler;
            binding->inputs.push_back(input);
            break;
        }
        case DataMapKind::Output:
        {
            // The same object goes to the entity for use and to the binding for deletion.
            auto* output = new output_event(entry->name, entity);
            *MemberAt<output_event*>(entity, entry->offset) = output;
            binding->outputs.push_back(output);
            break;
        }
        // Networked variables were handled by the loop above, and End entries were never
        // collected.
        default:
            break;
        }
    }

    // Made for every entity, whatever its data map lists, and placed after the map's own outputs.
    entity->m_pOnCreate = new output_event("OnCreate", entity);
    entity->m_pOnKill = new output_event("OnKill", entity);
    binding->outputs.push_back(entity->m_pOnCreate);
    binding->outputs.push_back(entity->m_pOnKill);

    // These two keys are read directly and need no data-map entry. Absent or unreadable spawnflags
    // give 0; an absent id leaves binding->id as it was.
    entity->m_nSpawnFlags = 0;
    if (const KeyValuePair* flags = FindPair(pairs, pairCount, "spawnflags"))
        if (sscanf(flags->value, "%d", &entity->m_nSpawnFlags) != 1)
            entity->m_nSpawnFlags = 0;
    if (const KeyValuePair* id = FindPair(pairs, pairCount, "id"))
        if (sscanf(id->value, "%d", &binding->id) != 1)
            binding->id = 0;
}

namespace
{
// Uses the same scan formats as ParseField and must change along with it, or a value could pass
// here and still be zeroed there. Strings and unknown types accept any text.
bool ParsesAs(DataMapType type, const char* value)
{
    float f[3];
    int i = 0;
    switch (type)
    {
    case DataMapType::Float:
        return sscanf(value, "%f", &f[0]) == 1;
    case DataMapType::Int:
    case DataMapType::Bool:
        return sscanf(value, "%d", &i) == 1;
    case DataMapType::Vector:
        return sscanf(value, "%f %f %f", &f[0], &f[1], &f[2]) == 3;
    default:
        return true;
    }
}
} // namespace

// Reports what BindKeyValues would silently turn into zero. Returns the key of the first value
// that does not parse, or null if there is none or no entity. The key is the pair's own text, not
// a copy.
const char* FindBadNumber(CBaseEntity* entity, const KeyValuePair* pairs, int pairCount)
{
    if (!entity)
        return nullptr;
    // Checked apart from the map because BindKeyValues reads them as integers whether or not a map
    // lists them.
    for (const char* key : {"spawnflags", "id"})
        if (const KeyValuePair* pair = FindPair(pairs, pairCount, key))
            if (!ParsesAs(DataMapType::Int, pair->value))
                return pair->key;
    const unsigned long long base = static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(entity));
    for (const EntityDataMap* map = entity->getDataMap(base); map; map = map->baseMap)
        for (const DataMapEntry* entry = map->entries; entry && entry->kind != DataMapKind::End; ++entry)
        {
            if (entry->kind != DataMapKind::KeyValue)
                continue;
            const KeyValuePair* pair = FindPair(pairs, pairCount, entry->name);
            // A missing key is not an error, since the field is simply cleared. A Vector given as
            // "1 2" is one: two of three numbers scan, so its key is returned.
            if (pair && !ParsesAs(static_cast<DataMapType>(entry->type), pair->value))
                return pair->key;
        }
    return nullptr;
}
