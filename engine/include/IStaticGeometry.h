// Simple engine-owned geometry that entities draw: a textured triangle strip
// (IEngine2::CreateStaticGeometryStrip) or a coloured line list
// (CreateStaticLineList). The vertex room is fixed at creation; the owner
// ends it with Release.
#pragma once

#include "EngineExport.h"
#include "xmath.h"

#include <cstddef>

// The vertex SetVertices takes.
struct StaticGeometryVertex
{
    xVec3 position;
    xVec3 normal;
    float u, v;

    static StaticGeometryVertex Make(const xVec3& position, const xVec3& normal, float u, float v)
    {
        return StaticGeometryVertex{position, normal, u, v};
    }
};
static_assert(sizeof(StaticGeometryVertex) == 32 && offsetof(StaticGeometryVertex, normal) == 12 &&
              offsetof(StaticGeometryVertex, u) == 24);

class ENGINE_API IStaticGeometry
{
  public:
    IStaticGeometry() = default;
    IStaticGeometry(const IStaticGeometry&) = default;
    IStaticGeometry& operator=(const IStaticGeometry&) = default;
    virtual ~IStaticGeometry() = default;

    virtual void Release() = 0;
    // A strip takes a material name; a line list a colour "r g b".
    virtual void SetMaterial(const char* text) = 0;
    // How many of the vertices are drawn (within the creation count).
    virtual void SetVertexCount(int count) = 0;
    // Writes count vertices from first on (first + count within the
    // creation count).
    virtual void SetVertices(const StaticGeometryVertex* vertices, int first, int count) = 0;
    // 0x1 drawn by the transparent (strip) or scene (line list) pass; 0x40
    // pickable in the editor.
    virtual void SetFlags(int flags) = 0;
};
