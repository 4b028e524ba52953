// Writing shape files "<name>.phys" (the layout is documented with their
// reader in engine/physics/shape_file_reader.h): each part is cooked into
// a convex hull of its points. For tools and tests.
#pragma once

#include "EngineExport.h"
#include "xmath.h"

struct ShapeFilePart
{
    const xVec3* points;
    int pointCount;
    const char* surface; // null or "": the surface "default"; under 100 bytes
};

// path is relative to the game root and names the whole file (".phys"
// included). False when a part cannot be cooked or the file not written.
ENGINE_API bool WriteShapeFile(const char* path, float mass, const xVec3& comOffset,
                               const ShapeFilePart* parts, int count);
