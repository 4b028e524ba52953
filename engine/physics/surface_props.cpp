// The surface table and the material files that tie map materials to it.
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "CPhysics.h"
#include "Reslist.h"
#include "ScriptXP.h"
#include "SurfaceProps.h"
#include "gamepath.h"

namespace
{
// Process lifetime: rebuilt at every map load, emptied by FreeSurfaceProps.
GrowArray<SURFACEPROP> g_Surfaces;

// Cuts the text to fit the field, NUL included; a null pointer gives an empty name.
void CopyName(char* out, const char* in)
{
    std::snprintf(out, SURFACEPROP::NameLength, "%s", in ? in : "");
}

const char kDefaultSkid[] = "\\dev\\tools\\skid";

// The record at index 0, which FindSurfacePropIndex answers for an unknown name. Its id 0 is a
// material that AddSurfaceProp does not create.
SURFACEPROP DefaultRecord()
{
    SURFACEPROP r(0, "__default", kDefaultSkid, "");
    r.density = 100.0f;
    return r;
}

// Closes the table: the id of -1 is what ends the search in FindSurfacePropIndex, and
// AddSurfaceProp inserts in front of it.
SURFACEPROP EndRecord()
{
    SURFACEPROP r = DefaultRecord();
    r.id = -1;
    r.name[0] = '\0';
    return r;
}

// One `surface { ... }` block as the parser fills it (records start zeroed).
struct SurfaceRecord
{
    char surfaceprop[SURFACEPROP::NameLength];
    char skid[SURFACEPROP::NameLength];
    char track[SURFACEPROP::NameLength];
    float restitution;
    float staticf;
    float dynamicf;
    float density;
};
} // namespace

SURFACEPROP::SURFACEPROP(int newId, const char* newName, const char* newSkid, const char* newTrack)
    : id(newId)
{
    CopyName(name, newName);
    CopyName(skid, newSkid);
    CopyName(track, newTrack);
}

void LoadSurfaceProps()
{
    // The records of an earlier load name materials of an earlier world's
    // scene; keeping them would grow the table at every map load.
    g_Surfaces.removeAll();
    // Both records must be in place before the parse results are added, as AddSurfaceProp refuses
    // an empty table and inserts before the last record.
    g_Surfaces.add(DefaultRecord());
    g_Surfaces.add(EndRecord());
    CScriptXP script;
    buffer records = {nullptr, 0};
    const int h = script.addArrayOfSpaces(-1, "surface", &records, sizeof(SurfaceRecord));
    const float defaultDensity = 1000.0f;
    // The records do not exist until the parser makes them, so each target is an offset within
    // SurfaceRecord, not an address.
    script.addGlobal(h, "surfaceprop", reinterpret_cast<void*>(offsetof(SurfaceRecord, surfaceprop)),
                     SURFACEPROP::NameLength, 1, "%s");
    script.addGlobal(h, "skid", reinterpret_cast<void*>(offsetof(SurfaceRecord, skid)),
                     SURFACEPROP::NameLength, 1, "%s");
    script.addGlobal(h, "track", reinterpret_cast<void*>(offsetof(SurfaceRecord, track)),
                     SURFACEPROP::NameLength, 1, "%s");
    script.addGlobal(h, "restitution", reinterpret_cast<void*>(offsetof(SurfaceRecord, restitution)), 4, 1,
                     "%f");
    script.addGlobal(h, "staticf", reinterpret_cast<void*>(offsetof(SurfaceRecord, staticf)), 4, 1, "%f");
    script.addGlobal(h, "dynamicf", reinterpret_cast<void*>(offsetof(SurfaceRecord, dynamicf)), 4, 1, "%f");
    script.addGlobal(h, "density", reinterpret_cast<void*>(offsetof(SurfaceRecord, density)), 4, 1, "%f",
                     &defaultDensity);
    script.Parse("engine/scripts/surfaceprops.txt");
    const auto* read = static_cast<const SurfaceRecord*>(records.data);
    for (int i = 0; i < records.count; ++i)
        AddSurfaceProp(read[i].surfaceprop, read[i].restitution, read[i].staticf, read[i].dynamicf,
                       read[i].density, read[i].skid, read[i].track);
    // The names have been copied into the table by now. With no blocks read the loop does not run,
    // and free accepts a null pointer.
    std::free(records.data);
}

bool AddSurfaceProp(const char* name, float restitution, float staticFriction, float dynamicFriction,
                    float density, const char* skid, const char* track)
{
    // A material needs a scene to live in, so without a current world the table stays as it is.
    CPhysics* world = CPhysics::GetCurrent();
    if (!world || !world->getScene() || g_Surfaces.getSize() == 0)
        return false;
    NxMaterialDesc desc;
    desc.dynamicFriction = dynamicFriction;
    desc.staticFriction = staticFriction;
    desc.restitution = restitution;
    // Frictions of 0.5 and 0.8 in contact give 0.4, restitutions of 0 and 0.5 give 0.25.
    desc.frictionCombineMode = NX_CM_MULTIPLY;
    desc.restitutionCombineMode = NX_CM_AVERAGE;
    NxMaterial* material = world->getScene()->createMaterial(desc);
    if (!material)
        return false;
    SURFACEPROP record(material->getMaterialIndex(), name, skid, track);
    record.density = density;
    // Inserting at size - 1 keeps the end record last: with the default and end records alone, the
    // first surface lands at index 1 and the second at 2.
    return SUCCEEDED(g_Surfaces.insertAt(g_Surfaces.getSize() - 1, record));
}

// Compares byte for byte from the start, so of two surfaces with one name the earlier answers.
int FindSurfacePropIndex(const char* name)
{
    for (int i = 0; i < g_Surfaces.getSize(); ++i)
    {
        if (std::strcmp(g_Surfaces[i].name, name) == 0)
            return i;
        if (g_Surfaces[i].id == -1)
            break;
    }
    return 0;
}

SURFACEPROP* FindSurfaceProp(const char* name)
{
    if (g_Surfaces.getSize() == 0)
        return nullptr;
    // The pointer leads into the table, so it is of use only until the table is rebuilt or
    // emptied. An unknown name gives the default record, not null.
    return &g_Surfaces[FindSurfacePropIndex(name)];
}

SURFACEPROP* FindSurfacePropById(int id)
{
    // Tries the id as an index first, which hits when surfaces and materials were added in step;
    // otherwise the whole table is searched.
    if (id >= 0 && id < g_Surfaces.getSize() && g_Surfaces[id].id == id)
        return &g_Surfaces[id];
    for (int i = 0; i < g_Surfaces.getSize(); ++i)
        if (g_Surfaces[i].id == id)
            return &g_Surfaces[i];
    return nullptr;
}

bool LoadMaterialSurface(MaterialSurface& record)
{
    // Set before the file is opened, so a missing file or one without a surfaceprop line leaves
    // the default surface.
    record.surfaceId = 0;
    char path[sizeof record.materialName + 4];
    char name[sizeof record.materialName];
    std::memcpy(name, record.materialName, sizeof name);
    name[sizeof name - 1] = '\0';
    std::snprintf(path, sizeof path, "%s.m", name);
    FILE* file = OpenGameFileA(path, "r");
    // Listed before the check, so missing files are noted too.
    gReslist.add(path, file == nullptr);
    if (!file)
        return false;
    char line[1024];
    while (std::fgets(line, sizeof line, file))
    {
        char key[SURFACEPROP::NameLength], value[SURFACEPROP::NameLength];
        const int n = std::sscanf(line, "%259s %259s", key, value);
        if (n == 2 && std::strcmp(key, "surfaceprop") == 0)
        {
            CopyName(record.surfaceName, value);
            record.surfaceId = FindSurfacePropIndex(value);
            break;
        }
        // A line longer than the buffer: skip the rest of it.
        while (!std::strchr(line, '\n') && std::fgets(line, sizeof line, file))
        {
        }
    }
    std::fclose(file);
    return true;
}

void FreeSurfaceProps()
{
    g_Surfaces.removeAll();
}

int GetSurfacePropCount()
{
    return g_Surfaces.getSize();
}
