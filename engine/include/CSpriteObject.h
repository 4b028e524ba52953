// The editor face of objects shown as an icon (point lights): a textured
// quad that always faces the camera at a constant world size, pickable,
// and a yellow selection box of half a unit that turns with the object,
// shown only while the object is selected.
//
// The owning class names the icon's material (m_szSprite) and supplies the
// transform pair. The geometry lives from OnEditorInitialize to
// OnEditorRelease (the destructor does not release it); main thread only,
// in the editor alone.
#pragma once

#include "EngineExport.h"
#include "IEditorObject.h"

class IStaticGeometry;

class ENGINE_API CSpriteObject : public IEditorObject
{
  public:
    static constexpr int SpriteNameLength = 260;
    static constexpr float IconHalfSize = 0.254f;
    static constexpr float BoxScale = 0.5f;

    ~CSpriteObject() override = default;
    CSpriteObject(const CSpriteObject&) = delete;
    CSpriteObject& operator=(const CSpriteObject&) = delete;

    // The icon (4-vertex strip, drawn and pickable) with the sprite's
    // material, and the hidden box (24-vertex line list); not selected.
    void OnEditorInitialize() override;
    // The box around the owner's transform while selected; the icon's
    // corners around the owner's position, facing the camera.
    void OnEditorThink(float dt) override;
    void OnEditorRelease() override;
    // Shows or hides the box at once (its vertices follow at the next
    // OnEditorThink).
    void SetSelected(bool selected) override;
    bool IsSelected() const override { return m_bSelected; }

    bool m_bSelected = false;
    char m_szSprite[SpriteNameLength] = {};
    IStaticGeometry* m_pQuad = nullptr; // the icon
    IStaticGeometry* m_pBox = nullptr;  // the selection box

  protected:
    // sprite: the icon's material name (cut to fit).
    explicit CSpriteObject(const char* sprite);
};

// The 12 edges of the cube of side 1 centred on the origin, as 24 line-list
// vertices (normal and texture coordinates zero).
struct StaticGeometryVertex;
ENGINE_API extern const StaticGeometryVertex UnitBoxEdges[24];
