// The engine's simple geometry behind IStaticGeometry: a textured triangle
// strip (billboards, decals, skid marks, beams) and a coloured line list
// (editor boxes, debug lines), each in one managed vertex buffer whose room
// is fixed at creation, so that it survives device loss and reset.
//
// Made by IEngine2::CreateStaticGeometryStrip / CreateStaticLineList, which
// list each kind in the render state (m_Strips, m_LineLists); owned by the
// caller and ended only through Release, which takes the object out of its
// lists. The level unload frees the lists' storage: every owner releases
// its geometry before (an entity in its OnRelease). Main thread only; the
// transparent list is changed under its lock.
#pragma once

#include "EngineExport.h"

#include "IStaticGeometry.h"
#include "ITransparent.h"
#include "d3d9.h"

#include <algorithm>
#include <cstdint>
#include <vector>

class CEngine;
class CMaterialLoadList;
class IEditorObject;
class IMaterialManager;

// Flags of both kinds (IStaticGeometry::SetFlags).
enum : int
{
    STATIC_GEOMETRY_DRAWN = 0x1,     // strips: the transparent pass; line lists: the scene pass
    STATIC_GEOMETRY_PICKABLE = 0x40, // drawn by the editor's pick pass when an owner was given
};

// What strips and line lists share: the vertex room, the drawn count, the
// buffer, the centre of the drawn vertices, the flags and the pick owner.
class ENGINE_API CStaticGeometry : public IStaticGeometry
{
  public:
    CStaticGeometry(const CStaticGeometry&) = delete;
    CStaticGeometry& operator=(const CStaticGeometry&) = delete;

    // Clamped to the room given at creation (and to 0).
    void SetVertexCount(int count) override;
    void SetFlags(int flags) override { m_nFlags = flags; }

    int GetVertexCount() const { return m_nVertices; }
    int GetCapacity() const { return m_nCapacity; }
    int GetFlags() const { return m_nFlags; }
    IDirect3DVertexBuffer9* GetBuffer() const { return m_pVB; }
    IEditorObject* GetPickOwner() const { return m_pPickOwner; }
    // The mean of the drawn vertices' positions (kept when none is drawn).
    const xVec3& GetCentre() const { return m_vCentre; }
    // The pick pass draws it: flag 0x40 and an owner.
    bool IsPickable() const { return (m_nFlags & STATIC_GEOMETRY_PICKABLE) && m_pPickOwner; }

  protected:
    // Drawn (flag 0x1) and not pickable until the creator says otherwise.
    CStaticGeometry(CEngine* engine, int capacity, IEditorObject* owner);
    ~CStaticGeometry() override;

    // The managed buffer of capacity x stride bytes; false when the device
    // cannot make it.
    bool CreateBuffer(IDirect3DDevice9* device, UINT stride);
    void ReleaseBuffer();
    // SetVertices of both kinds: the part of [first, first + count) that
    // lies within the room gets convert(source vertex). Only the written
    // vertices and the lookBehind before them are locked (and sent to the
    // device): finish(window, windowFirst, first, count) then sees buffer
    // vertex i at window[i - windowFirst]. The centre of the drawn
    // vertices comes from the copy of their positions.
    template <typename Vertex, typename Convert, typename Finish>
    void WriteVertices(const StaticGeometryVertex* source, int first, int count, int lookBehind,
                       Convert convert, Finish finish)
    {
        int skip = 0;
        if (!source || !ClampWrite(first, count, skip))
            return;
        const int windowFirst = std::max(first - lookBehind, 0);
        uint8_t* data = Lock(windowFirst, first + count, sizeof(Vertex));
        if (!data)
            return;
        auto* window = reinterpret_cast<Vertex*>(data);
        for (int i = 0; i < count; ++i)
        {
            window[first - windowFirst + i] = convert(source[skip + i]);
            SetPosition(first + i, source[skip + i].position);
        }
        finish(window, windowFirst, first, count);
        Unlock();
        UpdateCentre();
    }

    CEngine* m_pEngine;
    int m_nVertices;
    IDirect3DVertexBuffer9* m_pVB = nullptr;
    xVec3 m_vCentre{0, 0, 0};
    int m_nFlags = STATIC_GEOMETRY_DRAWN;
    IEditorObject* m_pPickOwner;
    int m_nCapacity;

  private:
    // The part of a write of count vertices at first that lies within the
    // room: the vertices [first, first + count) of the buffer, taken from
    // source index skip on. False when nothing of it does.
    bool ClampWrite(int& first, int& count, int& skip) const;
    // Locks the vertices [begin, end) of stride bytes each. Null on
    // failure; Unlock afterwards.
    uint8_t* Lock(int begin, int end, UINT stride);
    void Unlock();
    // m_Positions[index] := position, kept in the running sum when summed.
    void SetPosition(int index, const xVec3& position);
    // m_vCentre: the mean of the first m_nVertices positions.
    void UpdateCentre();

    // The positions of the whole room as last written (zero before), so
    // that the centre needs no read of the buffer, and the running sum of
    // the first m_nSummed of them: a write or a changed count costs the
    // vertices it touches, not the drawn ones. Doubles keep a long life of
    // adding and taking away exact to well below a float's precision.
    std::vector<xVec3> m_Positions;
    double m_Sum[3] = {0, 0, 0};
    int m_nSummed = 0;
};

class ENGINE_API C_StaticGeometryStrip final : public CStaticGeometry, public ITransparent
{
  public:
    // Null when the buffer cannot be made; listed in the engine's strips
    // otherwise.
    static C_StaticGeometryStrip* Create(CEngine* engine, int capacity, IEditorObject* owner);

    // IStaticGeometry
    void Release() override;
    // A material by name from the map's list. During the map load (the
    // list defers) it is only queued, and the load's transparency scan
    // lists the strip; otherwise it loads at once and the strip joins or
    // leaves the transparent list with its material's transparency. The
    // material it had before is let go.
    void SetMaterial(const char* name) override;
    // Position, normal and texture coordinates; tangent frames of the
    // triangles that hold a written vertex when the material reads them.
    void SetVertices(const StaticGeometryVertex* vertices, int first, int count) override;

    // ITransparent: the strip with its material (flag 0x1 set); sorted as
    // if 10 units farther than its centre; always visible.
    void Render(IDirect3DDevice9* device) override;
    xVec3* GetPosition(xVec3* out) override;
    float GetDistance() override { return m_fDistance + 10.0f; }
    void SetDistance(float eyeDistance) override { m_fDistance = eyeDistance; }
    int IsVisible() override { return 2; }

    // The scene pass's opaque step: stream 0, and the strip drawn when its
    // material is valid and not transparent (whatever the flags).
    void DrawOpaque(IDirect3DDevice9* device, CMaterialLoadList* materials);
    // Joins or leaves the transparent list to match the material's
    // transparency (it is in the list at most once).
    void UpdateTransparency();
    // The level unload: lets go of the material (and of a request still
    // queued) before the map's material list goes, and of the transparent
    // list, for a strip whose owner did not release it.
    void ForgetMapMaterial(CMaterialLoadList* materials);

    IMaterialManager* GetMaterial() const { return m_pMaterial; }
    bool IsInTransparentList() const { return m_bInTransparentList; }

  private:
    using CStaticGeometry::CStaticGeometry;
    ~C_StaticGeometryStrip() override = default;
    void DrawStrip(IDirect3DDevice9* device) const;

    IMaterialManager* m_pMaterial = nullptr;
    float m_fDistance = 0.0f;
    bool m_bInTransparentList = false;
};

class ENGINE_API C_StaticLineList final : public CStaticGeometry
{
  public:
    static C_StaticLineList* Create(CEngine* engine, int capacity, IEditorObject* owner);

    // IStaticGeometry
    void Release() override;
    // The colour as "r g b" (0 to 1); a number may carry a trailing 'f'
    // ("1.0f 1.0f 0.0f"). Components the text does not give keep their
    // value (white after creation).
    void SetMaterial(const char* colour) override;
    // Positions only.
    void SetVertices(const StaticGeometryVertex* vertices, int first, int count) override;
    // Always drawn when its flag says so (as a strip's ITransparent::IsVisible).
    virtual int IsVisible() { return 2; }

    // The scene pass's line step for this list, with the marker shaders and
    // the view x projection set: its buffer, its colour, n / 2 lines.
    void Draw(IDirect3DDevice9* device) const;

    const float* GetColour() const { return m_fColour; }

  private:
    using CStaticGeometry::CStaticGeometry;
    ~C_StaticLineList() override = default;

    float m_fColour[3] = {1.0f, 1.0f, 1.0f};
};
