// The process-wide surface table: each surface's material (its id is the
// material's index in the scene), skid and track textures and density.
// Rebuilt at every map load from "engine/scripts/surfaceprops.txt", after
// the world's Init. Main thread only.
#pragma once

#include "EngineExport.h"

struct ENGINE_API SURFACEPROP
{
    static constexpr int NameLength = 260;

    int id; // -1 marks the end of a load's records
    char name[NameLength];
    char skid[NameLength];
    char track[NameLength];
    float density; // water is 1000

    SURFACEPROP() {}
    // Bounded copies; density is left as it was.
    SURFACEPROP(int id, const char* name, const char* skid, const char* track);
    bool operator==(const SURFACEPROP& other) const { return id == other.id; }
};
static_assert(sizeof(SURFACEPROP) == 4 + 3 * 260 + 4);

// The record a map loader hands to LoadMaterialSurface.
struct ENGINE_API MaterialSurface
{
    char materialName[260];
    char surfaceName[260];
    int surfaceId;
};

// Rebuilds the table: the default record, an end record and the script's
// surfaces, each with a new material in the current world's scene. Call it
// once per world, after Init and before any other material is made, so
// that each surface's position in the table is its material's index.
// Records of an earlier load are dropped (their materials went with their
// world). Keys a block leaves out read 0 (names "") except density (1000).
ENGINE_API void LoadSurfaceProps();
// Creates the material and inserts the record before the last end record.
// False when there is no scene or the material is refused.
ENGINE_API bool AddSurfaceProp(const char* name, float restitution, float staticFriction,
                               float dynamicFriction, float density, const char* skid, const char* track);
// Name lookups stop after the first end record.
ENGINE_API int FindSurfacePropIndex(const char* name);     // 0 when none
ENGINE_API SURFACEPROP* FindSurfaceProp(const char* name); // the default record when none
// The record at position id when its id matches, else the first with that
// id; null when none.
ENGINE_API SURFACEPROP* FindSurfacePropById(int id);
// Reads "<material>.m" for its "surfaceprop <name>" line. False when the
// file does not open (surface id 0, name untouched).
ENGINE_API bool LoadMaterialSurface(MaterialSurface& record);
// Empties the table (the engine's unload-time terminator).
ENGINE_API void FreeSurfaceProps();
ENGINE_API int GetSurfacePropCount();
