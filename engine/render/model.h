// C_Model: one placed, animated instance of a mesh (IModel), drawn by the
// passes through the render lists (CRenderModel) and, when a material of
// its mesh is transparent, through the transparent list (ITransparent).
//
// Made by IEngine2::CreateModel (a mesh from the map's model cache, shared)
// or CreateModelFromGeometry (a mesh built from an entity's brushes, owned
// by the model); in exactly one model list from its load to IModel::Release,
// which is the only way it ends. Main thread only, except the transparent
// list, which it changes under the engine's lock.
#pragma once

#include "EngineExport.h"

#include "IModel.h"
#include "ITransparent.h"
#include "MyMesh.h"
#include "render_model.h"

class CEngine;
class CBaseEntity;
class IEntityGeometry;

class ENGINE_API C_Model final : public IModel, public ITransparent, public CRenderModel
{
  public:
    static constexpr int NameLength = 260;
    // The names of a mesh built from brushes and of its model.
    static constexpr const char* BrushMeshName = "__solid";
    static constexpr const char* BrushModelName = "solid_geometry";

    C_Model(CEngine* engine, CBaseEntity* owner);
    ~C_Model() override;
    C_Model(const C_Model&) = delete;
    C_Model& operator=(const C_Model&) = delete;

    // IModel
    void Release() override;
    void SetFlags(int flags) override { m_nFlags = flags; }
    void SetTransform(const xMat34* transform) override;
    void AttachTo(IModel* parent, int attachment) override;
    void PlayAnimation(int animation, int playCount) override;
    void SetNextAnimation(int animation) override { m_nNextAnim = animation < 0 ? 0 : animation; }
    void SetController(int index, float value) override;
    void SetControllerEnabled(int index, bool enabled) override;
    void SetSkin(int skin) override;
    int GetAnim(const char* name) override;
    int GetAnimController(const char* name) override;
    int GetAttachment(const char* name) override;
    bool GetScreenPosition(int attachment, int* x, int* y) override;
    bool GetScreenPositionInView(int attachment, int* x, int* y) override;

    // ITransparent: drawn with its lights by the transparent phase when
    // flag 0x1 is set; sorted by the instance's translation.
    void Render(IDirect3DDevice9* device) override;
    xVec3* GetPosition(xVec3* out) override;
    float GetDistance() override { return m_fDistance; }
    void SetDistance(float eyeDistance) override;
    int IsVisible() override { return m_nVisible; }

    // CRenderModel
    void DrawOpaque(int vertexSlot, int pixelSlot) override;
    void DrawTransparent(int vertexSlot, int pixelSlot, bool withoutEye) override;
    void DrawGeometry() override;
    bool TestCulling() override;
    void UpdateWorldMatrix() override;
    void KeepPreviousTransform() override;

    // A mesh from the model cache (the error model when the file is
    // missing or damaged); false when that happened or the cache is full.
    // The model is in its list afterwards whenever it has a mesh.
    bool Load(const char* name, int renderList);
    // A mesh of one sub-part built from the geometry's vertices, groups and
    // colours; false when the geometry is not the engine's or has nothing
    // to draw.
    bool BuildFromGeometry(IEntityGeometry* geometry, int renderList);
    // A colour buffer per sub-part, filled from the start of the
    // geometry's colours (as far as it has vertices; white after that).
    void CreateInstanceBuffers(IEntityGeometry* colours);
    // One animation step of dt seconds, with the play count and the
    // animation that follows.
    void UpdateAnimation(float dt);
    // Where the model stands this frame: its parent's attachment, or its
    // own transform.
    void GetWorldTransform(xMat34* out);

    CMyMesh* GetMesh() const { return m_pMesh; }
    const MyMeshInstanceInfo& GetInstance() const { return m_Instance; }
    const MyMeshAnimateInfo& GetAnimate() const { return m_Animate; }
    const char* GetName() const { return m_szName; }
    CBaseEntity* GetOwner() const { return m_pOwner; }

    xMat34 m_Transform;
    CMyMesh* m_pMesh = nullptr;
    bool m_bOwnsMesh = false; // built from brushes
    MyMeshRenderInfo m_RenderInfo;
    MyMeshInstanceInfo m_Instance;
    MyMeshAnimateInfo m_Animate;
    char m_szName[NameLength] = {};
    int m_nPlayCount = -1;
    int m_nNextAnim = 0;
    int m_nWrapCount = 0;
    xMat34* m_pPrevBones = nullptr;
    xMat34 m_PrevWorld;
    CBaseLight* m_pStaticLights[MaxLights] = {};
    int m_nStaticLights = 0;
    int m_nStaticPrimaryLight = 0;
    bool m_bNoCull = false;
    int m_nParentAttachment = -1;
    float m_fDistance = 999.0f;

  private:
    // The list placement and first step shared by both loads.
    void Place(int renderList, bool otherListsAreHud);
    // Joins the transparent list when a valid material of a skin is
    // transparent (each skin's scan ends at its first invalid slot).
    void JoinTransparentIfNeeded(int skins);
    bool ScreenPoint(int attachment, bool throughView, int* x, int* y);

    CEngine* m_pEngine;
    CBaseEntity* m_pOwner;
};
