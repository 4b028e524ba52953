// CSolid: one world brush of the map, drawn by the passes (opaque ranges)
// and through the transparent list (transparent ranges), culled as a whole
// by render preparation. The geometry part holds the vertex and index
// buffers and one draw range per material group; the solid adds the
// per-vertex colours (vertex stream 2), its lights and its water height.
//
// Made by the map load (brush_loading.cpp), kept in the engine's solid
// list, freed by the level unload. The editor's map loader makes every
// brush of its map (world or entity) a solid of the editor solid list;
// there the editor face shows its bounding box while it is selected.
// Main thread only.
#pragma once

#include "EngineExport.h"

#include "Geometry.h"
#include "IEditorObject.h"
#include "ITransparent.h"

#include <vector>

class CBaseLight;
class CMaterialLoadList;
struct IDirect3DDevice9;
struct MapBrushRecord;
class CEngine;
class IStaticGeometry;

class ENGINE_API CSolid final : public CGeometry, public ITransparent, public IEditorObject
{
  public:
    static constexpr int MaxLights = 3;

    explicit CSolid(CEngine* engine);
    // Releases the colour buffer (the geometry part its own buffers) and
    // drops the ranges' material references; requests still queued in
    // materials (the map's list, may be null) are withdrawn.
    void ReleaseMaterials(CMaterialLoadList* materials);
    ~CSolid() override;
    CSolid(const CSolid&) = delete;
    CSolid& operator=(const CSolid&) = delete;

    // ITransparent: the transparent ranges, with the solid's lights, when
    // the solid is visible.
    void Render(IDirect3DDevice9* device) override;
    xVec3* GetPosition(xVec3* out) override;
    float GetDistance() override { return m_fDistance; }
    void SetDistance(float eyeDistance) override { m_fDistance = eyeDistance - m_fRadius; }
    int IsVisible() override { return m_nVisible; }
    // The culling test of the geometry part, beside the visibility above.
    using CGeometry::IsVisible;

    // Whether a ready range draws in the transparent phase.
    bool HasTransparentRange() const;

    // IEditorObject (editor solids only): the hidden cyan bounding box
    // (24-vertex line list) with the identity editor transform. A new
    // transform changes m_mEditor alone: neither the box nor the geometry
    // follows it.
    void OnEditorInitialize() override;
    void OnEditorThink(float dt) override { (void)dt; }
    void OnEditorRelease() override;
    void SetSelected(bool selected) override;
    void SetTransform(const xMat34* transform) override;
    bool IsSelected() const override { return m_bSelected; }
    const xMat34* GetTransform() override { return &m_mEditor; }

    std::vector<int> m_WeldIds; // per vertex
    IDirect3DVertexBuffer9* m_pColourBuffer = nullptr;
    float m_fDistance = 0.0f;
    CBaseLight* m_pLights[MaxLights] = {};
    int m_nLights = 0;
    int m_nPrimaryLight = 0;
    CBaseLight* m_pStaticLights[MaxLights] = {};
    int m_nStaticLights = 0;
    int m_nStaticPrimaryLight = 0;
    int m_nVisible = 0;
    int m_nShadowVisible = 0;
    bool m_bWater = false;
    float m_fWaterHeight = 0.0f;
    bool m_bSelected = false;
    xMat34 m_mEditor;
    IStaticGeometry* m_pBoundsBox = nullptr;
    int m_nIndex = 0; // among the map's world brushes, in file order

  private:
    CEngine* m_pEngine;
};

// The render half of a brush build (shared with the world brushes of a live
// load): the brush's vertices, colours (rounded to the nearest integer),
// weld ids, draw ranges with their queued materials, water height, tangent
// frames, bounds and device buffers (none without a device), into solid. False, with solid untouched, when the brush has no
// vertices or no triangles (or names a vertex it does not have).
ENGINE_API bool BuildSolidGeometry(const MapBrushRecord& brush, CMaterialLoadList* materials,
                                   IDirect3DDevice9* device, CSolid& solid);
