// The editor faces of icons (CSpriteObject) and of brush solids: their
// editor geometry made through the engine's static geometry services, the
// selection boxes built from the unit box, and the icon kept facing the
// camera.
#include "CSpriteObject.h"

#include "IStaticGeometry.h"
#include "engine.h"
#include "solid.h"
#include "static_geometry.h"
#include "text_util.h"

namespace
{
// Twelve edges with two end points each; the line list shares no vertices between edges.
constexpr int kBoxVertices = 24;
constexpr char kSpriteBoxColour[] = "1.0f 1.0f 0.0f"; // yellow
constexpr char kSolidBoxColour[] = "0 1 1";           // cyan

StaticGeometryVertex Corner(float x, float y, float z)
{
    return StaticGeometryVertex::Make(xVec3(x, y, z), xVec3(0, 0, 0), 0.0f, 0.0f);
}

// The unit box's edges under B (B.R v + B.t) into a box's line list.
void WriteBox(IStaticGeometry* box, const xMat34& B)
{
    if (!box)
        return;
    StaticGeometryVertex vertices[kBoxVertices];
    for (int i = 0; i < kBoxVertices; ++i)
    {
        // The whole vertex is copied first so that normal and texture coordinates are filled too;
        // then only the position is replaced by the transformed one.
        vertices[i] = UnitBoxEdges[i];
        vertices[i].position = B.transformPoint(UnitBoxEdges[i].position);
    }
    box->SetVertices(vertices, 0, kBoxVertices);
}

IStaticGeometry* MakeBox(CEngine* engine, IEditorObject* owner, const char* colour)
{
    IStaticGeometry* box = engine ? engine->CreateStaticLineList(kBoxVertices, owner) : nullptr;
    if (!box)
        return nullptr;
    // Without the drawn flag the box starts hidden, and SetSelected turns it on. It never gets the
    // pickable flag, unlike the icon's quad.
    box->SetFlags(0);
    box->SetMaterial(colour);
    return box;
}

// Takes the pointer by reference and nulls it, so a second release does nothing.
void ReleaseGeometry(IStaticGeometry*& geometry)
{
    if (geometry)
        geometry->Release();
    geometry = nullptr;
}

// A zero vector comes back unchanged instead of being divided by zero; (0, 3, 4) has length 5 and
// becomes (0, 0.6, 0.8).
xVec3 NormalisedIfNonZero(const xVec3& v)
{
    const float length = v.length();
    return length != 0.0f ? v * (1.0f / length) : v;
}
} // namespace

// Each pair of corners is one edge: four around the face at x = -0.5, four around the face at x =
// 0.5, then the four along x that join them.
const StaticGeometryVertex UnitBoxEdges[kBoxVertices] = {
    Corner(-0.5f, 0.5f, -0.5f),  Corner(-0.5f, -0.5f, -0.5f), Corner(-0.5f, -0.5f, -0.5f),
    Corner(-0.5f, -0.5f, 0.5f),  Corner(-0.5f, -0.5f, 0.5f),  Corner(-0.5f, 0.5f, 0.5f),
    Corner(-0.5f, 0.5f, 0.5f),   Corner(-0.5f, 0.5f, -0.5f),  Corner(0.5f, 0.5f, -0.5f),
    Corner(0.5f, -0.5f, -0.5f),  Corner(0.5f, -0.5f, -0.5f),  Corner(0.5f, -0.5f, 0.5f),
    Corner(0.5f, -0.5f, 0.5f),   Corner(0.5f, 0.5f, 0.5f),    Corner(0.5f, 0.5f, 0.5f),
    Corner(0.5f, 0.5f, -0.5f),   Corner(-0.5f, 0.5f, -0.5f),  Corner(0.5f, 0.5f, -0.5f),
    Corner(-0.5f, -0.5f, -0.5f), Corner(0.5f, -0.5f, -0.5f),  Corner(-0.5f, -0.5f, 0.5f),
    Corner(0.5f, -0.5f, 0.5f),   Corner(-0.5f, 0.5f, 0.5f),   Corner(0.5f, 0.5f, 0.5f),
};

CSpriteObject::CSpriteObject(const char* sprite)
{
    CopyText(m_szSprite, sprite ? sprite : "");
}

void CSpriteObject::OnEditorInitialize()
{
    CEngine* engine = CEngine::CurrentEngine();
    m_pQuad = engine ? engine->CreateStaticGeometryStrip(4, this) : nullptr;
    if (m_pQuad)
    {
        m_pQuad->SetMaterial(m_szSprite);
        m_pQuad->SetFlags(STATIC_GEOMETRY_DRAWN | STATIC_GEOMETRY_PICKABLE);
    }
    m_pBox = MakeBox(engine, this, kSpriteBoxColour);
    m_bSelected = false;
}

void CSpriteObject::OnEditorThink(float dt)
{
    (void)dt;
    const xMat34* owner = GetTransform();
    const xMat34 M = owner ? *owner : xMat34::Identity();
    // The box is hidden while unselected, so its corners are rewritten only during selection.
    if (m_bSelected)
    {
        xMat34 B = M;
        // Scales the copy B, not M, because the quad below still takes its position from M.
        for (int i = 0; i < 9; ++i)
            B.m[i] *= BoxScale;
        WriteBox(m_pBox, B);
    }
    CEngine* engine = CEngine::CurrentEngine();
    if (!engine || !m_pQuad)
        return;
    xVec3 eye, target, up;
    engine->GetCamera(&eye, &target, &up);
    const xVec3 f = target - eye;
    // With f = (0, 0, 1) and up = (0, 1, 0) the cross product is (-1, 0, 0), the left of the
    // screen in a left-handed view. That is why P + c + u carries texture coordinate (0, 0), the
    // top left corner. If f is parallel to up, c is zero and the quad collapses to a line.
    const xVec3 c = NormalisedIfNonZero(f.cross(up)) * IconHalfSize;
    const xVec3 u = NormalisedIfNonZero(up) * IconHalfSize;
    // Points from the target back to the eye, so the icon's normal faces the viewer.
    const xVec3 n = NormalisedIfNonZero(-f);
    const xVec3 P = M.translation();
    const StaticGeometryVertex quad[4] = {
        StaticGeometryVertex::Make(P + c + u, n, 0.0f, 0.0f),
        StaticGeometryVertex::Make(P - c + u, n, 1.0f, 0.0f),
        StaticGeometryVertex::Make(P + c - u, n, 0.0f, 1.0f),
        StaticGeometryVertex::Make(P - c - u, n, 1.0f, 1.0f),
    };
    m_pQuad->SetVertices(quad, 0, 4);
}

void CSpriteObject::OnEditorRelease()
{
    ReleaseGeometry(m_pQuad);
    ReleaseGeometry(m_pBox);
}

void CSpriteObject::SetSelected(bool selected)
{
    if (m_pBox)
        m_pBox->SetFlags(selected ? STATIC_GEOMETRY_DRAWN : 0);
    m_bSelected = selected;
}

void CSolid::OnEditorInitialize()
{
    m_pBoundsBox = MakeBox(m_pEngine, this, kSolidBoxColour);
    m_mEditor = xMat34::Identity();
    m_bSelected = false;
    xVec3 min, max;
    getBB(&min, &max);
    // The unit box scaled to the bounds and centred on them, then the
    // editor transform.
    xMat34 S = xMat34::Translation((min + max) * 0.5f);
    // The diagonal holds the box's side lengths. Bounds from (0, 0, 0) to (4, 2, 6) give centre
    // (2, 1, 3) and sides 4, 2, 6, so the unit corner (-0.5, 0.5, -0.5) lands on (0, 2, 0).
    S.R(0, 0) = max.x - min.x;
    S.R(1, 1) = max.y - min.y;
    S.R(2, 2) = max.z - min.z;
    // S applies first, then m_mEditor, which is still the identity set above.
    WriteBox(m_pBoundsBox, m_mEditor * S);
}

void CSolid::OnEditorRelease()
{
    ReleaseGeometry(m_pBoundsBox);
}

void CSolid::SetSelected(bool selected)
{
    m_bSelected = selected;
    if (m_pBoundsBox)
        m_pBoundsBox->SetFlags(selected ? STATIC_GEOMETRY_DRAWN : 0);
}

// Null keeps the current transform. OnEditorInitialize resets it to the identity, so a transform
// set before that call does not last.
void CSolid::SetTransform(const xMat34* transform)
{
    if (transform)
        m_mEditor = *transform;
}
