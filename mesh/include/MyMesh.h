// CMyMesh: one model's geometry, skeleton, animations and materials on the
// device, shared by every instance of it; and the three records an
// instance keeps (MyMeshInstanceInfo: where it stands and how its bones
// are posed; MyMeshAnimateInfo: what it plays; MyMeshRenderInfo: how a pass
// wants it drawn).
//
// A mesh is made from a ".mdl" file (LoadModelFromFile) or from a model
// built in memory (Create, the construction interface). It holds one
// reference to each material of its skins until Release. Main thread only.
//
// Drawing. For each sub-part drawn, the mesh uploads its bone palette to
// vertex registers c4-c67: for palette entry j, the four registers from
// c(4 + 4j) hold rows 0-2 of (instance world x skinning matrix) and
// (0, 0, 0, 1), so that a vertex shader forms the world position as
// vec3(dot(p, vc[n]), dot(p, vc[n + 1]), dot(p, vc[n + 2])) with n =
// 4 + 4 x bone index. A sub-part without a palette is rigid: entry 0 holds
// the world matrix and every vertex weighs 1 on it. Streams: 0 the
// vertices (56 bytes), 1 the blend weights (20 bytes), 2 the instance's
// colour buffer of the sub-part (4 bytes) or none. The eye position, when
// the render info has one, goes to vertex c80 and pixel c110.
#pragma once

#include "Geometry.h"
#include "MdlFile.h"
#include "d3d9.h"
#include "xmath.h"

#include <memory>
#include <string>
#include <vector>

class CMaterialLoadList;
class IMaterialManager;

// LoadModelFromFile's answers: 0 and 1 are a usable mesh, above 1 none.
enum : int
{
    MESH_LOADED = 0,
    MESH_LOADED_NO_DEVICE = 1, // no device: the skeleton and bounds only, nothing to draw
    MESH_FILE_MISSING = 2,
    MESH_FILE_DAMAGED = 3,
    MESH_DEVICE_FAILED = 4,
};

struct MyMeshInstanceInfo
{
    xMat34 m_World = xMat34::Identity();
    // Skinning matrices, model space (bone pose x inverse bind pose), one
    // per bone; null for a mesh without bones.
    xMat34* m_pBones = nullptr;
    // The bones' model-space poses (for attachments), one per bone.
    xMat34* m_pPoses = nullptr;
    int m_nBones = 0;
    float m_fTime = 0.0f; // seconds into the current animation
    int m_nSkin = 0;
    // One entry per sub-part, body group by body group: a vertex-colour
    // buffer (4 bytes per vertex) of this instance, or null.
    IDirect3DVertexBuffer9** m_pColourBuffers = nullptr;
    int m_nColourBuffers = 0;
    int m_nLod = 0; // level of detail, set by ChangeLod
};

struct MyMeshController
{
    float value = 0.0f; // 0 to 1
    bool enabled = false;
};

struct MyMeshAnimateInfo
{
    float m_fTimeStep = 0.0f; // seconds the next ComputeAnimation advances
    int m_nAnim = 0;
    MyMeshController* m_pControllers = nullptr;
    int m_nControllers = 0;
};

struct MyMeshRenderInfo
{
    IDirect3DPixelShader9** Ps = nullptr;
    IDirect3DVertexShader9** Vs = nullptr;
    // Table slots; -1 (or a slot the table left empty) leaves the choice to
    // each range's material, and a material that names none keeps the
    // shaders the pass set.
    int m_nVertexShader = -1;
    int m_nPixelShader = -1;
    const xVec3* m_pEye = nullptr;         // null in depth passes
    IDirect3DSurface9* m_pFrame = nullptr; // for materials that copy the frame
};

class CMyMesh
{
  public:
    class CBodyGroup
    {
      public:
        class CSubPart : public CGeometry
        {
          public:
            ~CSubPart() override;
            IDirect3DVertexBuffer9* m_pBlendBuffer = nullptr; // BONEWEIGHTVERTEX
            std::vector<int> m_Palette;                       // bone indices
            int m_nMinLod = 0;
            int m_nMaxLod = 0;
        };
        std::string m_Name;
        std::vector<std::unique_ptr<CSubPart>> m_SubParts;
    };

    struct SBone
    {
        std::string name;
        int parent = -1;
        SMdlPose bind{};    // relative to the parent
        xMat34 bindModel;   // model space
        xMat34 inverseBind; // inverse of bindModel
    };

    CMyMesh() = default;
    ~CMyMesh();
    CMyMesh(const CMyMesh&) = delete;
    CMyMesh& operator=(const CMyMesh&) = delete;

    // Reads "<file>.mdl" under the game root (recorded in the resource
    // list) and builds the mesh named `file`. A damaged file is logged with
    // its fault. Without a device the mesh keeps its skeleton and bounds
    // and draws nothing. Loading again replaces what the mesh held.
    int LoadModelFromFile(IDirect3DDevice9* device, const char* file, CMaterialLoadList* list);
    // The same from a model in memory; the model is validated first.
    int Create(IDirect3DDevice9* device, const SMdlModel& model, CMaterialLoadList* list, const char* name);
    // Frees the buffers and drops the material references (requests still
    // queued in the list are withdrawn). The mesh is empty afterwards.
    void Release();

    // Sets an instance up: identity world matrix and poses, skin 0, level 0,
    // animation 0 at time 0, one disabled controller record per controller.
    // False when it cannot be allocated (the records are then empty).
    bool CreateInfo(MyMeshInstanceInfo* instance, MyMeshAnimateInfo* animate) const;
    void ReleaseInfo(MyMeshInstanceInfo* instance, MyMeshAnimateInfo* animate) const;
    // Advances the instance's time by the animate record's step, samples
    // the current animation (wrapping at its length), applies the enabled
    // controllers and recomputes the bone matrices. True when the time
    // wrapped (a zero-length animation wraps on every step forward).
    bool ComputeAnimation(MyMeshAnimateInfo* animate, MyMeshInstanceInfo* instance) const;
    // The level of detail for an eye distance.
    void ChangeLod(float distance, MyMeshInstanceInfo* instance) const;

    // Indices by exact name, -1 when none.
    int GetAnim(const char* name) const;
    int GetAnimController(const char* name) const;
    int GetAttachment(const char* name) const;
    // World matrix of an attachment of an instance: world x bone pose x
    // offset. False (out untouched) for an index outside the table.
    bool GetAttachmentGlobalMatrix(int attachment, const MyMeshInstanceInfo* instance, xMat34* out) const;

    // The sub-parts of the instance's level: the geometry alone (shaders and
    // states as the pass set them); the opaque ranges (their materials'
    // opaque apply); the transparent ranges (their materials' transparent
    // apply). Ranges whose material is missing or not valid are skipped.
    void RenderGeom(const MyMeshRenderInfo* info, const MyMeshInstanceInfo* instance) const;
    void RenderOpaque(const MyMeshRenderInfo* info, const MyMeshInstanceInfo* instance) const;
    void RenderTransparent(const MyMeshRenderInfo* info, const MyMeshInstanceInfo* instance) const;

    const char* GetName() const { return m_Name.c_str(); }
    int GetBoneCount() const { return int(m_Bones.size()); }
    const SBone& GetBone(int i) const { return m_Bones[size_t(i)]; }
    int GetAnimCount() const { return int(m_Animations.size()); }
    int GetControllerCount() const { return int(m_Controllers.size()); }
    int GetSkinCount() const { return int(m_SkinMaterials.size()); }
    int GetSlotCount() const { return m_nSlots; }
    // The material in a slot of a skin (null while not loaded).
    IMaterialManager* GetMaterial(int skin, int slot) const;
    int GetBodyGroupCount() const { return int(m_BodyGroups.size()); }
    CBodyGroup* GetBodyGroup(int i) const { return m_BodyGroups[size_t(i)].get(); }
    // Sub-parts over all body groups (the length of an instance's
    // colour-buffer table).
    int GetSubPartCount() const;
    // The mesh's bounds in model space (bind pose).
    xVec3 GetBoundsMin() const { return m_vBoundsMin; }
    xVec3 GetBoundsMax() const { return m_vBoundsMax; }
    xVec3 GetBoundsCentre() const { return (m_vBoundsMin + m_vBoundsMax) * 0.5f; }

  private:
    enum class EDraw
    {
        Geometry,
        Opaque,
        Transparent
    };
    void Render(EDraw what, const MyMeshRenderInfo* info, const MyMeshInstanceInfo* instance) const;
    bool BuildBuffers(IDirect3DDevice9* device);
    void QueueMaterials(CMaterialLoadList* list);
    // The bones' model-space poses for the instance's animation and
    // controllers at `time`.
    void Pose(const MyMeshAnimateInfo* animate, float time, MyMeshInstanceInfo* instance) const;

    std::string m_Name;
    IDirect3DDevice9* m_pDevice = nullptr; // not owned
    CMaterialLoadList* m_pList = nullptr;  // not owned
    std::vector<SBone> m_Bones;
    std::vector<SMdlAnimation> m_Animations;
    std::vector<SMdlController> m_Controllers;
    std::vector<SMdlAttachment> m_Attachments;
    std::vector<std::string> m_MaterialNames;
    std::vector<std::vector<uint32_t>> m_SkinMaterials; // indices into m_MaterialNames
    int m_nSlots = 0;
    // m_Skins[skin][slot]; sized once per load so that the list can fill
    // the slots in place.
    std::vector<std::vector<IMaterialManager*>> m_Skins;
    std::vector<float> m_LodDistances;
    std::vector<std::unique_ptr<CBodyGroup>> m_BodyGroups;
    // The sub-parts' vertex data until the buffers are made.
    std::vector<SMdlBodyGroup> m_Source;
    xVec3 m_vBoundsMin{};
    xVec3 m_vBoundsMax{};
};
