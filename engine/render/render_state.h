// The engine object's render state: everything the renderer keeps in the
// engine (view and camera, the shader tables, the render lists' lock). The
// engine object holds one as m_Render; the renderer's methods of CEngine
// (engine/render/*.cpp) and the engine's view services read and write it.
//
// A plain record: members are public, grouped by lifetime, and the
// renderer adds its own groups here rather than in the engine object.
// Construction gives identity matrices, a camera at the origin, no cube-map
// attachment, empty shader tables and an initialised lock.
#pragma once

#include "d3d9.h"
#include "d3dx9math.h"
#include "device_resources.h"
#include "editor_handover.h"
#include "heightmap.h"
#include "particles.h"
#include "post_process.h"
#include "text_mode.h"
#include "windows.h"
#include "xmath.h"

#include <cstdint>
#include <vector>

class IEditorObject;
class IModel;
class IMaterialManager;
class ITransparent;
class CRenderModel;
class CSolid;
class C_StaticGeometryStrip;
class C_StaticLineList;
class ModelCache;
class NxActor;

// The engine's shader and declaration bundle (CEngine::GetRenderResources):
// models copy the two tables when they are made. The reserved entries are
// null.
struct RenderResources
{
    IDirect3DPixelShader9** Ps = nullptr;
    IDirect3DVertexShader9** Vs = nullptr;
    void* reserved = nullptr;
    IDirect3DVertexDeclaration9* vertDecl = nullptr;
    IDirect3DVertexDeclaration9* ppVertDecl = nullptr;
    IDirect3DVertexDeclaration9* reservedDecl = nullptr;
};

// Culling planes: a point p is inside a plane when a p.x + b p.y + c p.z + d
// >= 0. The view record (CEngine::GetCullingPlanes) has five planes.
struct CullingPlanes
{
    const xPlane* planes = nullptr;
    int count = 0;
};

// What a frame did, in order: the frame renderer's own record of its steps
// and the passes it called (a record to check a frame by; nothing draws
// from it). Cleared at the start of each frame; no allocation.
enum class ERenderStep : uint8_t
{
    Simple,
    EyeAdaptation,
    LightCubes,
    BakeLightShadows,
    EnvironmentCube,
    SunShadows,
    Scene,
    CopyFrame,
    PostProcess,
    Overlay,
    MotionBlurHistory,
};
struct SFrameSteps
{
    static constexpr int Capacity = 16;
    ERenderStep steps[Capacity] = {};
    int count = 0;
    void Clear() { count = 0; }
    void Add(ERenderStep step)
    {
        if (count < Capacity)
            steps[count++] = step;
    }
};

struct CRenderState
{
    static constexpr int ShaderCount = 86;

    CRenderState()
    {
        D3DXMatrixIdentity(&m_View);
        D3DXMatrixIdentity(&m_Projection);
        D3DXMatrixIdentity(&m_PrevView);
        FillCubeFaceNormals();
        InitializeCriticalSection(&m_TransparentLock);
    }
    ~CRenderState() { DeleteCriticalSection(&m_TransparentLock); }
    CRenderState(const CRenderState&) = delete;
    CRenderState& operator=(const CRenderState&) = delete;
    // Fills m_CubeFaceNormals (render_lists.cpp).
    void FillCubeFaceNormals();

    // View and camera: survive between maps. The view matrix follows
    // Direct3D's row-vector convention; the projection is set by Init; the
    // camera vectors and angles are those of the last SetCameraLookAt.
    D3DXMATRIX m_View;
    D3DXMATRIX m_Projection;
    xVec3 m_vCameraForward{};
    xVec3 m_vCameraRight{};
    xVec3 m_vCameraUp{};
    xVec3 m_vCameraPosition{};
    float m_fCameraPitch = 0.0f;
    float m_fCameraYaw = 0.0f;
    // The model whose attachment the environment cube map follows; the
    // attachment -1 means none. A map load forgets the model.
    IModel* m_pCubeMapModel = nullptr;
    int m_nCubeMapAttachment = -1;
    // The first face of the environment cube's next partial update (0-5);
    // a map load starts it at 0.
    int m_nCubeFace = 0;

    // Made by StartRenderer, released by Release.
    IDirect3DVertexShader9* m_pVertexShaders[ShaderCount] = {};
    // The pixel shaders of the same table (Ps; m_pVertexShaders is Vs), the
    // shader-model-2 flag they were loaded with, the three declarations
    // (the 56-byte mesh vertex, the screen quad, the bare position of the
    // debug lines) and the bundle that hands them out.
    IDirect3DPixelShader9* m_pPixelShaders[ShaderCount] = {};
    bool m_bShaderModel2 = false;
    IDirect3DVertexDeclaration9* m_pVertDecl = nullptr;
    IDirect3DVertexDeclaration9* m_pPPVertDecl = nullptr;
    IDirect3DVertexDeclaration9* m_pBonesVertDecl = nullptr;
    RenderResources m_Resources;
    // The frame's draw statistics: the mesh library's counters point here
    // from StartRenderer to Release; zeroed at the start of every frame.
    int m_nTriangles = 0;
    int m_nVertices = 0;

    // Default-pool objects: from a reset to the next loss (device_resources.h).
    SDeviceResources m_Device;

    // Per map: set by the map load, advanced by the frames.
    uint32_t m_nFrame = 1;    // frame being drawn since the load, from 1
    float m_fExposure = 1.0f; // HDR exposure, within 0.1 to 10
    D3DXMATRIX m_PrevView;    // the view of the last frame of modes 1-4
    IMaterialManager* m_pNoiseMaterial = nullptr;
    // Model lists (render list 0, 1 and other, 2) and the transparent list;
    // none owns its objects. m_Transparent is changed under
    // m_TransparentLock; m_VisibleTransparent holds the frame's visible
    // transparent objects, far to near, in its first m_nVisibleTransparent
    // entries.
    std::vector<CRenderModel*> m_StaticModels;
    std::vector<CRenderModel*> m_DynamicModels;
    std::vector<CRenderModel*> m_HudModels;
    std::vector<ITransparent*> m_Transparent;
    std::vector<ITransparent*> m_VisibleTransparent;
    int m_nVisibleTransparent = 0;

    // Per map, the scene: the model cache (made by the map load with the
    // material list), the world brushes in file order with the collision
    // actor of each (null for a brush without one), and the triangle count
    // of the world brushes. Freed by the level unload.
    ModelCache* m_pModelCache = nullptr;
    std::vector<CSolid*> m_Solids;
    // The editor's map load: every brush of its map (entity brushes first,
    // in entity order, then the world's) with its editor face; empty
    // outside the editor. Drawn and picked after the solid list; owned,
    // freed with the solid list.
    std::vector<CSolid*> m_EditorSolids;
    std::vector<NxActor*> m_BrushActors;
    long long m_nPolygonCount = 0;
    // Static geometry made through IEngine2, in creation order: the strips
    // (drawn by the scene pass when opaque, through the transparent list
    // otherwise) and the line lists. Neither list owns its objects, which
    // leave it at their Release; the level unload frees the storage.
    std::vector<C_StaticGeometryStrip*> m_Strips;
    std::vector<C_StaticLineList*> m_LineLists;
    // Cleared by the first render preparation after a map load.
    bool m_bFirstFrame = true;
    // The direction the sun shines in (unit), set with the map's lighting;
    // until then the default of a map without "map_light_dir".
    xVec3 m_vSunDirection{0.21201214f, -0.57357644f, -0.79124105f};
    // The sun-shadow culling planes (four), written by render preparation.
    xPlane m_SunPlaneStorage[4] = {};
    CullingPlanes m_SunPlanes{m_SunPlaneStorage, 4};

    // The heightmap terrain (heightmap.h): its patches, actors, index
    // buffers and textures per map; its spacing and placement kept from
    // map to map.
    STerrainState m_Terrain;

    // Per map: the sky cube and the map's light (map_sky.cpp), built by
    // the map load from the map's keys and constant while the map runs.
    // The sky is a managed cube (it survives device resets) released by
    // the level unload; null when the map has no sky. The two colours are
    // colour times intensity with alpha 1 (the scene pass's pixel c17 and
    // c16); m_vSunDirection above (vertex c81, pixel c30) is built with
    // them. A dedicated server builds no sky, keeps the colours in the map
    // file's units (1/256) and leaves the sun direction as it was.
    IDirect3DCubeTexture9* m_pSkyboxTex = nullptr;
    D3DXVECTOR4 m_vMapLight;
    D3DXVECTOR4 m_vMapAmbient;

    // Post-processing and the text render mode (post_process.cpp,
    // text_mode.cpp). Per map: the bloom blur kernel (pixel c0-c14), made
    // by the map load for the back-buffer width; the glyph texture (managed:
    // it survives device resets) loaded at the start of the map load and
    // released by the unload, and the glyph table built from it (invalid,
    // and the text mode draws nothing, when the image could not be read).
    // Engine lifetime: the text cursor, and whether the text mode has
    // logged that it cannot read the frame's format.
    D3DXVECTOR4 m_BlurKernel[kBlurTaps] = {};
    IDirect3DTexture9* m_pGlyphTexture = nullptr;
    SGlyphTable m_GlyphTable;
    STextCursor m_TextCursor;
    bool m_bTextFormatLogged = false;

    // Per frame: whether the frame reports timing scopes (set by the
    // per-frame update from "performance_monitor"), and what it did.
    bool m_bPerformanceScopes = false;
    SFrameSteps m_FrameSteps;

    // The sun shadow maps (sun_shadows.cpp), per map: the number of the
    // pass's calls since the load (the large map is drawn when it is a
    // multiple of 100), and the two maps' matrices as last drawn (the
    // sun's view x orthographic projection, row vectors), which the scene
    // pass and the editor frame read.
    int m_nSunShadowCounter = 0;
    D3DXMATRIX m_LargeSunShadowMatrix{};
    D3DXMATRIX m_SmallSunShadowMatrix{};

    // Engine lifetime: the view's culling planes (storage for five, which
    // the passes also fill with a cube face's), and the inward plane
    // normals of a 90-degree frustum along each axis (four sides, then the
    // near plane) in the cube-face order of the environment cube.
    xPlane m_PlaneStorage[5] = {};
    CullingPlanes m_CullingPlanes{m_PlaneStorage, 5};
    xVec3 m_CubeFaceNormals[6][5] = {};

    // Guards the transparent render list, shared by the frame and the
    // particle workers. Engine lifetime.
    CRITICAL_SECTION m_TransparentLock;

    // The particle emitters and their worker: emitters live from the game
    // module's creation to their release or the level unload; the worker
    // from the map load to its unload.
    ParticleManager m_Particles;

    // The in-engine editor (engine lifetime): what its window's handlers
    // hand over from the GUI thread, and the editor viewport's size in
    // pixels as the main thread last applied it (the pick pass's viewport).
    CEditorHandover m_EditorHandover;
    int m_nEditorViewportWidth = 0;
    int m_nEditorViewportHeight = 0;
    // The objects the last pick pass drew: pick value k names entry k - 1
    // (pick_pass.cpp). Not owned; rebuilt by every pick pass.
    std::vector<IEditorObject*> m_PickObjects;
    // The editor's selection: at most one object after a pick. Not owned.
    std::vector<IEditorObject*> m_Selection;
};
