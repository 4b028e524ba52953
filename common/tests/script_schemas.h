// Reader schemas shared by the parser's tests, fuzz target and benchmark:
// the map file's schema and the launcher's settings schema, registered as
// their readers do.
#pragma once

#include "ScriptXP.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

// Three schema objects, for maps, settings and styles, register keys with a CScriptXP that point
// at their own members, so an object must stay at the same address from registerWith until parsing
// is done. Arrays of blocks are delivered through a buffer as plain record structs, and a record
// that contains arrays holds further buffers, giving trees such as entity, brush, triangle,
// indices. Inside a record the destination handed to the parser is a field offset, while outside
// it is a real address. After a parse the caller walks the buffers, and release frees the map and
// style trees from the leaves up; settings own no heap memory.
struct MapTriangleRecord
{
    buffer indices; // 3 x u16 per record
    char material[260];
};

struct MapBrushRecord
{
    buffer vertices;  // 13 floats per record
    buffer triangles; // MapTriangleRecord
};

// The four strings and the float are filled by position, so the order of registration fixes the
// order of values in the script, not the order of fields here. With 260-byte strings delay lies at
// offset 780 and parameter at 784.
struct MapOutputRecord
{
    char target[260];
    char output[260];
    char input[260];
    float delay;
    char parameter[260];
};

struct MapEntityRecord
{
    char className[260];
    buffer brushes;      // MapBrushRecord
    buffer keyvalues;    // 2 x char[260] per record
    buffer outputs;      // MapOutputRecord
    buffer vertexColors; // u32 per record
};

// Unlike the record structs, this one is embedded in MapScript and filled through real addresses;
// only textures points to heap memory.
struct MapTerrain
{
    buffer textures; // char[260] per record
    char splatmap[260];
    char data[260];
    float origin[3];
    float angles[3];
};

struct MapScript
{
    buffer brushes{};
    buffer entities{};
    char heightmap[260] = {};
    float light[4] = {};
    float lightDir[4] = {};
    float ambient[4] = {};
    char sky[260] = {};
    MapTerrain terrain{};

    // Shared by top-level brushes and those inside an entity. ns is the parent block and dest is
    // whatever fits that parent: a real address for the root (-1), an offset within the record for
    // an entity.
    static void registerBrush(CScriptXP& s, int ns, const char* key, buffer* dest)
    {
        const int brush = s.addArrayOfSpaces(ns, key, dest, sizeof(MapBrushRecord));
        // The pointer is only an offset in disguise and must not be dereferenced. For vertices it
        // is 0, so a null destination is valid here and means the start of the record. One array
        // record is 13 items of 4 bytes, 52 bytes in all.
        s.addArray(brush, "vertices", reinterpret_cast<buffer*>(offsetof(MapBrushRecord, vertices)), 4, 13,
                   "%f");
        const int tri = s.addArrayOfSpaces(brush, "triangles",
                                           reinterpret_cast<buffer*>(offsetof(MapBrushRecord, triangles)),
                                           sizeof(MapTriangleRecord));
        // The item size must match the format: %hu with 2 bytes, three to a record, gives the 6
        // bytes that hold one triangle's indices.
        s.addArray(tri, "indices", reinterpret_cast<buffer*>(offsetof(MapTriangleRecord, indices)), 2, 3,
                   "%hu");
        s.addGlobal(tri, "material", reinterpret_cast<void*>(offsetof(MapTriangleRecord, material)), 260, 1,
                    "%s", "");
    }

    void registerWith(CScriptXP& s)
    {
        registerBrush(s, -1, "brush", &brushes);
        const int ent = s.addArrayOfSpaces(-1, "entity", &entities, sizeof(MapEntityRecord));
        s.addGlobal(ent, "", reinterpret_cast<void*>(offsetof(MapEntityRecord, className)), 260, 1, "%s", "");
        // Keys are looked up by parent and name together, so this "brush" does not clash with the
        // one registered at the root.
        registerBrush(s, ent, "brush", reinterpret_cast<buffer*>(offsetof(MapEntityRecord, brushes)));
        s.addArray(ent, "keyvalues", reinterpret_cast<buffer*>(offsetof(MapEntityRecord, keyvalues)), 260, 2,
                   "%s");
        const int out =
            s.addArrayOfSpaces(ent, "output", reinterpret_cast<buffer*>(offsetof(MapEntityRecord, outputs)),
                               sizeof(MapOutputRecord));
        // A default is given by address, and the schema node stores its bytes in a vector of its
        // own, so a local is enough here.
        const float zero = 0.0f;
        // Globals with the empty key are positional and take values in the order they are
        // registered; reordering these five calls would put values in the wrong fields.
        s.addGlobal(out, "", reinterpret_cast<void*>(offsetof(MapOutputRecord, target)), 260, 1, "%s", "");
        s.addGlobal(out, "", reinterpret_cast<void*>(offsetof(MapOutputRecord, output)), 260, 1, "%s", "");
        s.addGlobal(out, "", reinterpret_cast<void*>(offsetof(MapOutputRecord, input)), 260, 1, "%s", "");
        s.addGlobal(out, "", reinterpret_cast<void*>(offsetof(MapOutputRecord, delay)), 4, 1, "%f", &zero);
        s.addGlobal(out, "", reinterpret_cast<void*>(offsetof(MapOutputRecord, parameter)), 260, 1, "%s", "");
        s.addArray(ent, "vertex_colors", reinterpret_cast<buffer*>(offsetof(MapEntityRecord, vertexColors)),
                   4, 1, "%X");
        s.addGlobal(-1, "heightmap", heightmap, 260, 1, "%s", "");
        s.addGlobal(-1, "map_light", light, 4, 4, "%f");
        s.addGlobal(-1, "map_light_dir", lightDir, 4, 4, "%f");
        s.addGlobal(-1, "map_ambient", ambient, 4, 4, "%f");
        s.addGlobal(-1, "map_sky", sky, 260, 1, "%s", "");
        const int hm = s.addNameSpace(-1, "heightmap_noxy");
        s.addGlobal(hm, "data", terrain.data, 260, 1, "%s", "");
        s.addGlobal(hm, "splatmap", terrain.splatmap, 260, 1, "%s", "");
        s.addArray(hm, "textures", &terrain.textures, 260, 1, "%s");
        // The default is a single item even though origin holds three floats, so one zero is all
        // that has to be passed.
        s.addGlobal(hm, "origin", terrain.origin, 4, 3, "%f", &zero);
        s.addGlobal(hm, "angles", terrain.angles, 4, 3, "%f", &zero);
    }

    // Frees bottom up, because the index buffers can be reached only through the triangle array,
    // and that only through its brush. An empty buffer skips the loop, and freeing null does
    // nothing.
    static void freeBrushes(buffer& b)
    {
        auto* r = static_cast<MapBrushRecord*>(b.data);
        for (int i = 0; i < b.count; ++i)
        {
            std::free(r[i].vertices.data);
            auto* t = static_cast<MapTriangleRecord*>(r[i].triangles.data);
            for (int k = 0; k < r[i].triangles.count; ++k)
                std::free(t[k].indices.data);
            std::free(t);
        }
        std::free(b.data);
        // Resetting pointer and count together makes a second call harmless.
        b = {nullptr, 0};
    }

    // The parser's record instances keep addresses inside the delivered arrays, so release only
    // when its handles and expressions are no longer needed. Each entity's own buffers go before
    // the entity array that holds them.
    void release()
    {
        freeBrushes(brushes);
        auto* e = static_cast<MapEntityRecord*>(entities.data);
        for (int i = 0; i < entities.count; ++i)
        {
            freeBrushes(e[i].brushes);
            std::free(e[i].keyvalues.data);
            std::free(e[i].outputs.data);
            std::free(e[i].vertexColors.data);
        }
        std::free(entities.data);
        entities = {nullptr, 0};
        std::free(terrain.textures.data);
        terrain.textures = {nullptr, 0};
    }
};

// The launcher's settings, with the values it holds before reading.
struct SettingsScript
{
    int nBufferWidth = 1100;
    int nBufferHeight = 652;
    bool bWindowed = true;
    bool bAntiAliasing = true;
    unsigned nAdapter = 0;
    int nCubeMap = 3;
    bool bHdr = false;
    bool bLight = true;
    bool bBlur = false;
    float fMusicVolume = 0.15f;
    float fFXVolume = 0.15f;

    // No defaults are passed, so registration gives the parser nothing to preset over the member
    // initialisers: nBufferWidth stays 1100 unless the script sets it.
    void registerWith(CScriptXP& s)
    {
        const int dx = s.addNameSpace(-1, "DirectX");
        s.addGlobal(dx, "nBufferWidth", &nBufferWidth, 4, 1, "%d");
        s.addGlobal(dx, "nBufferHeight", &nBufferHeight, 4, 1, "%d");
        // The item size of 1 relies on bool taking one byte; a 4-byte item would overwrite the
        // neighbouring members.
        s.addGlobal(dx, "bWindowed", &bWindowed, 1, 1, "%b");
        s.addGlobal(dx, "bAntiAliasing", &bAntiAliasing, 1, 1, "%b");
        s.addGlobal(dx, "nAdapter", &nAdapter, 4, 1, "%d");
        const int r = s.addNameSpace(-1, "Renderer");
        s.addGlobal(r, "nCubeMap", &nCubeMap, 4, 1, "%d");
        s.addGlobal(r, "bHdr", &bHdr, 1, 1, "%b");
        s.addGlobal(r, "bLight", &bLight, 1, 1, "%b");
        s.addGlobal(r, "bBlur", &bBlur, 1, 1, "%b");
        const int a = s.addNameSpace(-1, "Audio");
        s.addGlobal(a, "fMusicVolume", &fMusicVolume, 4, 1, "%f");
        s.addGlobal(a, "fFXVolume", &fFXVolume, 4, 1, "%f");
    }
};

// A GUI-style schema: classes holding modes holding draw objects, with
// values that may be expressions.
struct StyleDrawObject
{
    char shape[260];
    float rect[4];
    int center[2];
};

struct StyleMode
{
    char name[260];
    buffer drawObjects; // StyleDrawObject
};

struct StyleItemDef
{
    char name[260];
    float rect[4];
    buffer modes; // StyleMode
};

struct StyleScript
{
    buffer classes{}; // StyleItemDef

    // Each block is registered under the handle of the one around it, so the parent must come
    // first. No defaults are given here; record staging starts out zeroed, which leaves unset
    // fields at zero.
    void registerWith(CScriptXP& s)
    {
        const int cls = s.addArrayOfSpaces(-1, "control_class", &classes, sizeof(StyleItemDef));
        s.addGlobal(cls, "", reinterpret_cast<void*>(offsetof(StyleItemDef, name)), 260, 1, "%s");
        s.addGlobal(cls, "rect", reinterpret_cast<void*>(offsetof(StyleItemDef, rect)), 4, 4, "%f");
        const int mode = s.addArrayOfSpaces(
            cls, "control_mode", reinterpret_cast<buffer*>(offsetof(StyleItemDef, modes)), sizeof(StyleMode));
        s.addGlobal(mode, "", reinterpret_cast<void*>(offsetof(StyleMode, name)), 260, 1, "%s");
        const int draw = s.addArrayOfSpaces(mode, "draw_object",
                                            reinterpret_cast<buffer*>(offsetof(StyleMode, drawObjects)),
                                            sizeof(StyleDrawObject));
        s.addGlobal(draw, "", reinterpret_cast<void*>(offsetof(StyleDrawObject, shape)), 260, 1, "%s");
        s.addGlobal(draw, "rect", reinterpret_cast<void*>(offsetof(StyleDrawObject, rect)), 4, 4, "%f");
        // Two 4-byte integers, matching int center[2]; the size, count and format passed here have
        // to follow any change to the field.
        s.addGlobal(draw, "center", reinterpret_cast<void*>(offsetof(StyleDrawObject, center)), 4, 2, "%d");
    }

    // Does no bounds check: i must be below classes.count, and the pointer is valid only until
    // release.
    StyleItemDef* at(int i) { return static_cast<StyleItemDef*>(classes.data) + i; }

    // Draw objects are freed before the modes that point to them, and modes before the class
    // array. Names and shapes are stored inline and need no freeing.
    void release()
    {
        for (int i = 0; i < classes.count; ++i)
        {
            auto* m = static_cast<StyleMode*>(at(i)->modes.data);
            for (int k = 0; k < at(i)->modes.count; ++k)
                std::free(m[k].drawObjects.data);
            std::free(m);
        }
        std::free(classes.data);
        classes = {nullptr, 0};
    }
};
