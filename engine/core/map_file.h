// The map file ("maps/<name>.mapa"), as the script parser delivers it.
//
//   brush { vertices <13 floats> ... triangles { material <name> indices <3 u16> ... } ... }
//   entity
//   {
//       <class name>
//       brush { ... }                      the entity's own brushes
//       keyvalues <key> <value>            any number
//       output { <target> <output> <input> <delay> <parameter> }
//       vertex_colors <0xAARRGGBB> ...
//   }
//   heightmap <file>   map_light <4 f>   map_light_dir <4 f>   map_ambient <4 f>   map_sky <file>
//   heightmap_noxy { data <file> splatmap <file> textures <file> ... origin <3 f> angles <3 f> }
//
// Vertices are x y z, nx ny nz, u v, id, a r g b. Every array is one
// allocation made with malloc; MapFile::Release frees them all. No parsed
// record outlives a load: what the world keeps is copied out of them.
#pragma once

#include "EngineExport.h"
#include "ScriptXP.h"

#include <cstddef>
#include <cstdint>

constexpr int kMapStringChars = 260;
constexpr int kMapVertexFloats = 13;

struct MapTriangleRecord
{
    buffer indices; // 3 x u16 per record
    char material[kMapStringChars];
};

struct MapBrushRecord
{
    buffer vertices;  // kMapVertexFloats floats per record
    buffer triangles; // MapTriangleRecord
};

struct MapOutputRecord
{
    char target[kMapStringChars];
    char output[kMapStringChars];
    char input[kMapStringChars];
    float delay; // seconds
    char parameter[kMapStringChars];
};

struct MapKeyValueRecord
{
    char key[kMapStringChars];
    char value[kMapStringChars];
};
static_assert(sizeof(MapKeyValueRecord) == 2 * kMapStringChars);

struct MapEntityRecord
{
    char className[kMapStringChars];
    buffer brushes;      // MapBrushRecord
    buffer keyvalues;    // MapKeyValueRecord
    buffer outputs;      // MapOutputRecord
    buffer vertexColors; // u32 0xAARRGGBB per record
};

struct MapTerrainRecord
{
    buffer textures; // char[kMapStringChars] per record
    char splatmap[kMapStringChars];
    char data[kMapStringChars];
    float origin[3];
    float angles[3];
};

// Everything one parse of a map file yields; lives for one load.
struct ENGINE_API MapFile
{
    buffer brushes{};
    buffer entities{};
    char heightmap[kMapStringChars] = {};
    float light[4] = {};
    float lightDir[4] = {};
    float ambient[4] = {};
    char sky[kMapStringChars] = {};
    MapTerrainRecord terrain{};

    MapFile() = default;
    MapFile(const MapFile&) = delete;
    MapFile& operator=(const MapFile&) = delete;
    ~MapFile() { Release(); }

    // Registers the map's keys, in the file's order, with script.
    void Register(CScriptXP& script);
    // Frees every parsed record; the file may then be parsed again.
    void Release();

    int getEntityCount() const { return entities.count; }
    const MapEntityRecord& getEntity(int i) const
    {
        return static_cast<const MapEntityRecord*>(entities.data)[i];
    }
};

// Free a brush array and everything in it, then an entity array and
// everything in it. Each leaves the buffer empty.
ENGINE_API void FreeParsedBrushes(buffer* brushes);
ENGINE_API void FreeParsedEntities(buffer* entities);
