// The map file's schema and the freeing of its parsed records.
#include "map_file.h"

#include <cstdlib>

namespace
{
// Carries a byte offset in a pointer type, because the parser calls take one destination argument
// for both real addresses and offsets into a record. The result is only a number in disguise and
// must not be dereferenced.
template <typename T> T* Offset(size_t offset)
{
    return reinterpret_cast<T*>(offset);
}

const float kDefaultLight[4] = {248.0f, 248.0f, 217.0f, 256.0f};
const float kDefaultLightDir[4] = {0.0f, 165.0f, 0.0f, 35.0f};
const float kDefaultAmbient[4] = {100.0f, 100.0f, 100.0f, 256.0f};
const float kZero = 0.0f;

// A brush block under parent; dest is an address under the root and a
// record offset under an entity.
void RegisterBrush(CScriptXP& s, int parent, buffer* dest)
{
    const int brush = s.addArrayOfSpaces(parent, "brush", dest, sizeof(MapBrushRecord));
    // One vertex is 13 elements of 4 bytes, 52 bytes in all. Element size, count and format have
    // to agree with the record layout, since the parser sees only an untyped destination.
    s.addArray(brush, "vertices", Offset<buffer>(offsetof(MapBrushRecord, vertices)), 4, kMapVertexFloats,
               "%f");
    const int triangles = s.addArrayOfSpaces(
        brush, "triangles", Offset<buffer>(offsetof(MapBrushRecord, triangles)), sizeof(MapTriangleRecord));
    // "%hu" goes with the element size of 2: three indices make a 6-byte record.
    s.addArray(triangles, "indices", Offset<buffer>(offsetof(MapTriangleRecord, indices)), 2, 3, "%hu");
    s.addGlobal(triangles, "material", Offset<void>(offsetof(MapTriangleRecord, material)), kMapStringChars,
                1, "%s", "");
}
} // namespace

void MapFile::Register(CScriptXP& s)
{
    RegisterBrush(s, -1, &brushes);

    const int entity = s.addArrayOfSpaces(-1, "entity", &entities, sizeof(MapEntityRecord));
    // The empty key marks a value that stands in the block without a key, here the class name.
    s.addGlobal(entity, "", Offset<void>(offsetof(MapEntityRecord, className)), kMapStringChars, 1, "%s", "");
    RegisterBrush(s, entity, Offset<buffer>(offsetof(MapEntityRecord, brushes)));
    // Two strings of 260 characters give 520 bytes per record, the size that the static_assert on
    // MapKeyValueRecord holds fixed.
    s.addArray(entity, "keyvalues", Offset<buffer>(offsetof(MapEntityRecord, keyvalues)), kMapStringChars, 2,
               "%s");
    const int output = s.addArrayOfSpaces(
        entity, "output", Offset<buffer>(offsetof(MapEntityRecord, outputs)), sizeof(MapOutputRecord));
    // The five values of an output have no keys to tell them apart, so these calls must stay in
    // the order in which the file lists them.
    s.addGlobal(output, "", Offset<void>(offsetof(MapOutputRecord, target)), kMapStringChars, 1, "%s", "");
    s.addGlobal(output, "", Offset<void>(offsetof(MapOutputRecord, output)), kMapStringChars, 1, "%s", "");
    s.addGlobal(output, "", Offset<void>(offsetof(MapOutputRecord, input)), kMapStringChars, 1, "%s", "");
    s.addGlobal(output, "", Offset<void>(offsetof(MapOutputRecord, delay)), 4, 1, "%f", &kZero);
    s.addGlobal(output, "", Offset<void>(offsetof(MapOutputRecord, parameter)), kMapStringChars, 1, "%s", "");
    s.addArray(entity, "vertex_colors", Offset<buffer>(offsetof(MapEntityRecord, vertexColors)), 4, 1, "%X");

    s.addGlobal(-1, "heightmap", heightmap, kMapStringChars, 1, "%s", "");
    // The three light calls below pass no default, unlike their neighbours, so the values are put
    // in place here. This also replaces what an earlier parse left in the arrays.
    for (int i = 0; i < 4; ++i)
    {
        light[i] = kDefaultLight[i];
        lightDir[i] = kDefaultLightDir[i];
        ambient[i] = kDefaultAmbient[i];
    }
    s.addGlobal(-1, "map_light", light, 4, 4, "%f");
    s.addGlobal(-1, "map_light_dir", lightDir, 4, 4, "%f");
    s.addGlobal(-1, "map_ambient", ambient, 4, 4, "%f");
    s.addGlobal(-1, "map_sky", sky, kMapStringChars, 1, "%s", "");

    // The terrain block exists once inside MapFile, so its members are given by real address
    // although they sit in a nested block.
    const int terrainBlock = s.addNameSpace(-1, "heightmap_noxy");
    s.addGlobal(terrainBlock, "data", terrain.data, kMapStringChars, 1, "%s", "");
    s.addGlobal(terrainBlock, "splatmap", terrain.splatmap, kMapStringChars, 1, "%s", "");
    s.addArray(terrainBlock, "textures", &terrain.textures, kMapStringChars, 1, "%s");
    s.addGlobal(terrainBlock, "origin", terrain.origin, 4, 3, "%f", &kZero);
    s.addGlobal(terrainBlock, "angles", terrain.angles, 4, 3, "%f", &kZero);
}

// Works from the inside out, because the pointers to the inner arrays are stored in the records
// freed after them. An empty buffer passes through: the loops are skipped and free accepts null.
void FreeParsedBrushes(buffer* brushes)
{
    auto* records = static_cast<MapBrushRecord*>(brushes->data);
    for (int i = 0; records && i < brushes->count; ++i)
    {
        std::free(records[i].vertices.data);
        auto* triangles = static_cast<MapTriangleRecord*>(records[i].triangles.data);
        for (int k = 0; triangles && k < records[i].triangles.count; ++k)
            std::free(triangles[k].indices.data);
        std::free(triangles);
    }
    std::free(records);
    *brushes = {nullptr, 0};
}

void FreeParsedEntities(buffer* entities)
{
    auto* records = static_cast<MapEntityRecord*>(entities->data);
    for (int i = 0; records && i < entities->count; ++i)
    {
        std::free(records[i].keyvalues.data);
        std::free(records[i].outputs.data);
        std::free(records[i].vertexColors.data);
        // An entity's brushes have the same layout as world brushes, so the same function frees
        // them; this must precede freeing the entity records that hold the buffer.
        FreeParsedBrushes(&records[i].brushes);
    }
    std::free(records);
    *entities = {nullptr, 0};
}

// May run more than once, as it does when the destructor follows an explicit call: each buffer is
// null by then. File names and light values are kept.
void MapFile::Release()
{
    FreeParsedEntities(&entities);
    FreeParsedBrushes(&brushes);
    std::free(terrain.textures.data);
    terrain.textures = {nullptr, 0};
}
