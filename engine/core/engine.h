// The engine object. Its methods are divided by subsystem between the files
// of engine/core (life cycle, games, entities, console) and engine/render;
// this header is their shared private declaration.
//
// Exactly one engine exists per process; its constructor records it as the
// current engine, which code that is handed no engine (entity factories,
// the "spawn" command) reaches through CurrentEngine().
#pragma once

#include "IEngine.h"
#include "entity_manager.h"
#include "net_session_host.h"
#include "render_state.h"
#include "video_list.h"
#include "windows.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CAudio;
class CNetSession;
class CPhysics;
class CDXUTTimer;
class CRenderModel;
class CStaticGeometry;
class FrameScopes;
class ITransparent;
class CBaseLight;
class CFrameWorkers;
class CGUI2Control;
class CEntityGeometry;
class ModelCache;
struct MapFile;
struct MapBrushRecord;
struct MapEntityRecord;

// Times each map load; process lifetime.
extern CDXUTTimer g_MapLoadTimer;

enum class EngineState : uint32_t
{
    Idle = 0, // after construction and after every game end
    Running = 1,
    Loading = 3, // while a start or a connect loads its map
};

enum class NetworkMode : uint32_t
{
    DedicatedServer = 0,
    Client = 1,
    LocalGame = 2,
    None = 3,
};

class ENGINE_API CEngine : public IEngine, public IEngine2, public INetSessionHost
{
  public:
    static constexpr int ModuleNameLength = 260;

    CEngine();
    ~CEngine() override;
    CEngine(const CEngine&) = delete;
    CEngine& operator=(const CEngine&) = delete;

    static CEngine* CurrentEngine();

    // IEngine
    void RunEditor() override;
    void StartRenderer() override;
    void Release() override;
    LRESULT HandleMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) override;
    void Think(float elapsed, CPerformanceMonitor* monitor) override;
    void RenderFrame(float elapsed, CPerformanceMonitor* monitor) override;
    void Reserved(uint32_t unused) override;
    void Init(IDirect3DDevice9* device, HWND window, int width, int height, bool antialiasing,
              D3DFORMAT backBufferFormat, D3DFORMAT depthStencilFormat, int cubeMapMode, bool hdr, bool blur,
              int ignored, ProgressCallback progress, PrintCallback print,
              const wchar_t* gameModule) override;
    void OnResetDevice() override;
    void OnLostDevice() override;
    void SetInputEnabled(bool enabled) override;
    int PlayVideo(const wchar_t* file) override;
    bool IsVideoFinished(int handle) override;
    bool IsVideoPlaying(int handle) override;
    void StopVideo(int* handle) override;
    void UpdateVideo(int handle) override;
    bool Connect(const char* host) override;
    void Disconnect() override;
    void StartServer(const ServerParams* params) override;
    void StopServer() override;
    void StartLocalGame(const char* mapPath) override;
    void EndLocalGame() override;
    IAudio* GetAudio() override;

    // IEngine2
    CGUI2Manager* GetGUI() override;
    CMaterialLoadList* GetMaterialLoadList() override;
    IDirect3DDevice9* GetDevice() override;
    IDirect3DVertexShader9* GetVertexShader(int slot) override;
    void SetCubeMapAttachment(IModel* model, int attachment) override;
    void SetViewMatrix(const xMat34* m) override;
    void SetCameraLookAt(const xVec3* eye, const xVec3* at, const xVec3* up) override;
    float GetCameraPitch() override;
    float GetCameraYaw() override;
    void GetCamera(xVec3* eye, xVec3* at, xVec3* up) override;
    bool WorldToScreen(const xVec3* point, int* x, int* y) override;
    IModel* CreateModelFromGeometry(IEntityGeometry* geometry, int renderList, CBaseEntity* owner) override;
    IModel* CreateModel(const char* name, int renderList, CBaseEntity* owner,
                        IEntityGeometry* vertexColours) override;
    IStaticGeometry* CreateStaticGeometryStrip(int vertexCount, IEditorObject* pickOwner) override;
    IStaticGeometry* CreateStaticLineList(int vertexCount, IEditorObject* pickOwner) override;
    IParticleEmitter* CreateParticleEmitter(const char* file, int ignored) override;
    bool IsKeyDown(int virtualKey) override;
    bool IsMouseButtonDown(int button) override;
    int GetMouseDelta(int axis) override;
    char* GetSurfaceTextures(char* out, int surfaceIndex) override;
    int GetSurfacePropIndex(const char* name) override;
    CBaseEntity* FindEntityByName(const char* name, CBaseEntity* after) override;
    CBaseEntity* NextEntity(CBaseEntity* after) override;
    CBaseEntity* GetEntity(unsigned id) override;
    CBaseEntity* CreateEntity(const char* text) override;
    void DeleteEntity(unsigned id) override;
    void Print(const char* text) override;
    IPhysics* GetPhysics() override;
    bool IsServer() override;
    bool IsClient() override;

    // Network sessions (engine_network.cpp). The frame's three network
    // steps: NetworkFrameBegin(dt) where the server's tick falls due (before
    // the input latch), NetworkFrameEnd(dt) after the GUI update: it adds
    // the step to the network clock and, on a dedicated server, runs the
    // receive step. Both only while a game runs.
    void NetworkFrameBegin(float dt);
    void NetworkFrameEnd(float dt);
    CNetSession& GetNetwork() { return *m_pNetwork; }

  private:
    // INetSessionHost: the session's calls into the game module, the
    // physics world and the host (the entity manager serves the entity
    // state itself).
    void OnClientConnected(int id) override;
    void OnClientDisconnected(int id) override;
    void WakeAllActors() override;
    void ReportProgress(float fraction, const char* text) override;
    void ShowMessage(const char* text, const char* caption) override;
    bool BeginClientGame(const char* mapPath) override;
    void OnServerLost(const char* text) override;
    void EnterNetworkLock() override;
    void LeaveNetworkLock() override;
    // The server run's sessions; the map path is bounded by the record.
    void BeginNetworkServer(const ServerParams& params);

  public:
    // Engine-only accessors.
    CEntityManager& GetEntityManager() { return m_EntityManager; }
    EngineState GetState() const { return m_nState; }
    NetworkMode GetNetworkMode() const { return m_nNetworkMode; }
    bool IsInputEnabled() const { return m_bInputEnabled != 0; }
    bool IsEditor() const { return m_bEditor != 0; }
    const wchar_t* GetGameModuleName() const { return m_szGameModule; }
    const float* GetProjection() const { return static_cast<const float*>(m_Render.m_Projection); }
    const float* GetView() const { return static_cast<const float*>(m_Render.m_View); }
    int GetWidth() const { return m_nWidth; }
    int GetHeight() const { return m_nHeight; }
    ProgressCallback GetProgressCallback() const { return m_pProgress; }
    // The lock that the client's receive thread and the frame's entity work
    // share; and the lock of the transparent render list.
    CRITICAL_SECTION& GetNetworkLock() { return m_NetworkLock; }
    CRITICAL_SECTION& GetTransparentLock() { return m_Render.m_TransparentLock; }
    // The videos started with PlayVideo (their allocator-presenters give the
    // latest frame of each).
    CVideoList& GetVideos() { return m_Videos; }
    // CreateAudio's work: makes, keeps and prepares the engine's audio
    // object, in place of the one it had; null when it cannot be allocated.
    IAudio* MakeAudio();
    // Makes a new unregistered entity for a factory name: the engine's own
    // classes first, then the game module's export of that name.
    CBaseEntity* InvokeEntityFactory(const char* factoryName);

  private:
    void SetNetworkMode(NetworkMode mode);
    // The camera vectors, position, yaw and pitch of the current view matrix.
    void CameraFromView();

    // The running game's physics world: made (and initialised) at every game
    // start, exited and deleted at its end. False, with no world, when it
    // could not be initialised.
    bool CreatePhysicsWorld();
    void DestroyPhysicsWorld();
    // Steps of a game's start and end that belong to the map loader, the
    // transport and the renderer. LoadMap is false when the map could not
    // be parsed (the game must not run).
    bool LoadMap(const char* path);

  public:
    // The editor run's map load: the live load's stages on the fixed map
    // "maps/pointery.mapa", prepared for editing (every brush an editor
    // solid, nothing cooked or spawned, no lights chosen, no terrain, GUI
    // manager or particle worker). Needs the editor flag, network mode 2 and
    // the loading state. False when the map could not be parsed.
    static constexpr const char* EditorMapPath = "maps/pointery.mapa";
    bool LoadEditorMap();
    // The editor run's local game (engine/render/editor_run.cpp): the
    // editor flag, network mode 2, the device's reset, the renderer's start,
    // a physics world (none when it cannot be made), the editor map's load
    // and the running state; and its end: the physics world first, then
    // the idle state and the level unload.
    void StartEditorGame();
    void EndEditorGame();
    // The editor run's pieces (RunEditor runs them in order): the device
    // with its Direct3D object, the editor window and the editor game (false
    // when no device was made; the teardown follows all the same); one
    // turn of the loop (update, the pick a viewport click asked for, the
    // editor frame); and the teardown, which ends with the engine's
    // Release: the engine must not be used afterwards.
    struct SEditorRun
    {
        IDirect3D9* d3d = nullptr;
        IDirect3DSurface9* backBuffer = nullptr;
        IDirect3DSurface9* depthBuffer = nullptr;
        bool comInitialised = false;
    };
    bool BeginEditorRun(SEditorRun& run);
    void EditorTurn(CPerformanceMonitor& monitor, CDXUTTimer& timer);
    void EndEditorRun(SEditorRun& run);
    // The pick's selection: every selected object deselected, then the
    // picked one (when there is one) selected as the only member.
    void SelectPicked(IEditorObject* picked);
    const std::vector<IEditorObject*>& GetSelection() const { return m_Render.m_Selection; }

  private:
    void UnloadMap();
    void OpenServerSocket();
    void CloseServerSocket();
    void CloseAllClients();
    // Cleans up and deletes the engine's own audio object.
    void ReleaseAudio();
    void ReleaseRenderResources();
    // The game module's connect and disconnect exports, when it has them.
    void NotifyClientConnected(int id);
    void NotifyClientDisconnected(int id);

    // Renderer (engine/render): the render state, the model and
    // transparent lists with their draw batches, and the passes of a frame.
  public:
    CRenderState& GetRenderState() { return m_Render; }
    CullingPlanes* GetCullingPlanes() { return &m_Render.m_CullingPlanes; }
    RenderResources* GetRenderResources() { return &m_Render.m_Resources; }
    // A model enters one list when it is loaded: render list 0 the static
    // list, 2 the HUD list, any other the dynamic list. It leaves through
    // RemoveModelFromLists (a model in no list changes nothing).
    void AddModelToList(CRenderModel* model, int renderList);
    void RemoveModelFromLists(CRenderModel* model);
    // The model's world matrix for this frame, its parent chain first.
    void UpdateModelTransform(CRenderModel* model);
    // The transparent list, under its lock: objects add themselves when
    // they start drawing in the transparent phase and remove themselves
    // before they go. SortTransparents (once a frame, by the render
    // preparation) gives each visible one its eye distance and fills
    // m_VisibleTransparent far to near.
    void AddTransparent(ITransparent* object);
    void RemoveTransparent(ITransparent* object);
    void SortTransparents();
    // Draw batches over the model lists, with the device, targets, culling
    // planes and shaders that the calling pass has set.
    enum class ECasterSet
    {
        StaticInView,  // static casters visible to the small sun map
        DynamicInView, // dynamic casters visible to the small sun map
        AllStatic,     // every static caster, never culled (the large map)
    };
    // The map's model cache (null between maps).
    ModelCache* GetModelCache();
    // A model that goes: models that follow it, and the cube map, let go.
    void ForgetModel(CRenderModel* model);
    // The map load's brush steps (brush_loading.cpp). A world brush becomes
    // a solid with its collision actor in the solid and actor lists; the
    // result is its triangle count when it has vertices and triangles
    // (counted also when its collision cannot be made and it is left out),
    // 0 otherwise. Lines for the map log are appended to log. An entity
    // record's brushes (or, without brushes, its vertex colours) become
    // the entity's geometry, null when they give nothing.
    int LoadWorldBrush(const MapBrushRecord& brush, int index, std::string& log);
    CEntityGeometry* BuildEntityGeometry(const MapEntityRecord& record, int recordIndex);
    // The editor's load: an entity's geometry holds only the record's vertex
    // colours (null without any); a brush becomes an editor solid with its
    // editor face initialised, no collision (its triangle count; 0 and no
    // solid when it has no vertices or triangles).
    CEntityGeometry* BuildEntityColours(const MapEntityRecord& record, int recordIndex);
    int BuildEditorSolid(const MapBrushRecord& brush);
    // Releases the brush actors (through the current physics world), then
    // the solids with their material references, then the editor solids
    // (their editor geometry first).
    void ReleaseSolids();
    // The load-time lights of the solids and static models, the camera
    // reset and the transparency scan (light_assignment.cpp), with their
    // lines for the map log.
    void AssignLoadTimeLights(std::string& log);
    void ResetCameraForMap();
    void ScanTransparency(std::string& log);
    // The map's terrain (terrain_loading.cpp, heightmap.cpp): built from
    // the parsed map's heightmap or height file (none in the editor),
    // released by the unload and the next load. Render preparation tests
    // the patches and picks their levels; DrawTerrain sets the terrain's
    // textures (stages 0-3) and constants (vertex c4-c8) and draws the
    // chosen patches at their levels, with the shaders the calling pass
    // set: those in the view, those the small sun map sees, every one, or
    // those that meet planes (a cube face's).
    enum class ETerrainPatches
    {
        InView,
        InSunView,
        All,
        InPlanes,
    };
    void LoadTerrain(const MapFile& map);
    void ReleaseTerrain();
    void TestHeightmaps();
    void ChooseHeightmapLods();
    void DrawTerrain(ETerrainPatches which = ETerrainPatches::InView, const CullingPlanes* planes = nullptr);
    // The last step of the frame on a machine with a view: visibility,
    // animation, transparent order, levels of detail and lights, for a
    // step of dt seconds, with its timing scopes.
    void PrepareRender(FrameScopes& scopes, float dt);
    // The view's five culling planes from the camera and the small sun
    // shadow map's four from the sun direction.
    void ComputeCullingPlanes();
    // A light that goes leaves every solid's and model's choice of lights.
    void ForgetLight(CBaseLight* light);
    // Static geometry (engine_static_geometry.cpp). A strip or line list
    // leaves its list at its Release (order kept). The scene pass draws
    // the strips whose materials are opaque and the line lists flagged
    // drawn (with the view and projection of the frame); render
    // preparation advances the strips' materials; the map load lists the
    // strips whose materials turned out transparent; the level unload
    // frees the lists, leftovers letting go of the map's materials.
    void ForgetStaticGeometry(const CStaticGeometry* geometry);
    void DrawOpaqueStrips();
    void DrawLineLists();
    void AdvanceStripMaterials(float dt);
    void ListTransparentStrips();
    void EndStaticGeometry();
    void DrawModelsIntoCubeMap();
    void DrawCasterGeometry(ECasterSet set);
    void DrawCasterAlphaTested(bool dynamicList);
    void DrawHudModels();
    // The passes of a frame. Each sets every device state it relies on and
    // restores nothing. Those whose subsystems are not in the build yet
    // draw nothing and say so once (engine_pending.cpp).
    void RenderSimple(CPerformanceMonitor* monitor);
    void BakePointLightShadows();
    void RenderEnvironmentCubeMap();
    // The five planes of cube face `face` (0-5) through the cube's centre
    // into the culling-plane storage (count unchanged); environment_cube.cpp.
    void ComputeCubeFaceFrustum(int face, const xVec3& centre);
    void RenderSunShadowMaps();
    void RenderScene();
    void PostProcess(float elapsed, CPerformanceMonitor* monitor);
    // The text render mode's drawing: the read-back frame matched and drawn
    // as glyph cells (text_mode.cpp; post-processing calls it in mode 4).
    void PrintFrameAsText();
    void RenderOverlay(CPerformanceMonitor* monitor);
    // The editor loop's passes (pick_pass.cpp, editor_frame.cpp), inside
    // the device's scene. The pick pass draws the pickable objects into
    // the pick target, each with its pick value; ReadPickedObject then
    // names the object under (x, y) of the editor viewport (truncated),
    // null for none, for a point outside the target or when the read
    // fails. The editor frame draws the scene and hands it to the viewport.
    void RenderPickBuffer(CPerformanceMonitor* monitor);
    IEditorObject* ReadPickedObject(float x, float y);
    void RenderEditorFrame(CPerformanceMonitor* monitor);

    // The in-engine editor's side of the engine (engine/render/editor_*.cpp).
    // The viewport's handlers run on the editor GUI's thread and only hand
    // their values over; the main thread applies them.
    bool OnEditorViewportResize(CGUI2Control* viewport, float width, float height);
    // Button 0 (left) asks for a pick at (x, y) inside the viewport.
    bool OnEditorViewportClick(CGUI2Control* viewport, float x, float y, int button);
    // Main thread: the editor viewport size and projection handed over
    // since the last call become the render state's.
    void ApplyEditorViewportSize();
    // Main thread, every frame while the editor flag is set: the above,
    // then the camera from the view of g_pEditorWindow's viewport (when
    // there is one), as SetViewMatrix and the camera vectors of the view.
    void UpdateEditorCamera();
    // The editor run's flag (set before its map loads), the entity
    // manager's with it.
    void SetEditorFlag(bool editor)
    {
        m_bEditor = editor ? 1 : 0;
        m_EntityManager.SetEditor(editor);
    }

  private:
    // The pick pass's numbering (pick_pass.cpp): the next value for an
    // object, that value into pixel c0, and the object of a value read.
    float AddPickObject(IEditorObject* object);
    void SetPickValue(IEditorObject* object);
    IEditorObject* PickObjectOf(float value) const;
    // The map's share of OnResetDevice and OnLostDevice: the renderer's
    // default-pool objects and the forwarding to the GUI manager, the
    // material list and the entities (a map's spawn and unload call these).
    void MakeDeviceResources();
    void ReleaseDeviceResources();
    void RunConfigurationCommands();
    // The shader table, the declarations and the draw counters' target.
    void ReleaseShaderTable();
    // Post-processing's steps (post_process.cpp, motion_blur.cpp) and the
    // text render mode's share of a map (text_mode.cpp): the glyph image
    // and table, loaded by the map load and released by the unload.
    void RenderMotionBlur(float elapsed);
    void RenderLdrBloom();
    void RenderHdrBloom(int renderMode, FrameScopes& scopes);
    void ReadBackFrameAsText();
    void LoadTextModeGlyphs();
    void ReleaseTextModeGlyphs();
    void AdaptExposure(float elapsed, FrameScopes& scopes);
    void UpdateLightCubes();
    void KeepMotionBlurHistory();
    // A map's load resets the frame state and makes the material list;
    // its materials load once the brushes and entities queued theirs; the
    // unload frees the list and the lists' storage.
    void BeginMapRendering();
    void LoadMapMaterials();
    void EndMapMaterials();
    void EndMapRendering();
    // The map's sky cube and light values (map_sky.cpp): built from the
    // parsed map at its load (no sky on a dedicated server or without a
    // device), the cube released by the unload and by the next load.
    void LoadMapSky(const MapFile& map);
    IDirect3DCubeTexture9* MakeSkyCube(const char* mapSky);
    void ReleaseMapSky();

    // Maps: map loading, the frame's physics steps, level unload and the
    // game module's binding (engine_maps.cpp, engine_think.cpp,
    // engine_unload.cpp, game_module.cpp).
  public:
    // Creates and registers the entities of a parsed map with worldLive 0,
    // through the class factories. Returns the number registered.
    int RegisterMapEntities(const MapFile& map);
    // The spawn phase of a load: OnReset of every entity, worldLive 1, the
    // deletions queued during the load, then OnSpawn of every entity.
    void SpawnMapEntities();
    const char* GetMapPath() const { return m_szMapPath; }
    HMODULE GetGameModule() const { return m_hGameModule; }
    // Spawned lights, in spawn order; a light adds itself at spawn and
    // removes itself at release. The lists do not own the lights.
    std::vector<CBaseLight*>& GetLights() { return m_Lights; }
    std::vector<CBaseLight*>& GetMovingLights() { return m_MovingLights; }
    std::vector<CBaseLight*>& GetStaticLights() { return m_StaticLights; }
    // The workers that step beside the physics (the particle update); null
    // while none were started. Set by the particle system at map load.
    void SetFrameWorkers(CFrameWorkers* workers) { m_pFrameWorkers = workers; }
    // One raw input record as HandleMessage reads it from a WM_INPUT.
    void ApplyRawInput(const RAWINPUT& record);

  private:
    // The map's GUI manager (engine_gui.cpp): made at each map load on the
    // engine's device (none without one), released at unload.
    void CreateMapGUI();
    void ReleaseMapGUI();
    void UpdateMapGUI(float dt);
    // Every window message goes to the map's manager first.
    void RouteMessageToGUI(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

    // Loads the module named at Init and calls its "InitGameDll"; false when
    // there is no usable module (the map then lacks its classes).
    bool BindGameModule();
    void FreeGameModule();
    // Ends a start whose map did not load: nothing of the game stays.
    void AbandonGame(const char* mapPath);

    char m_szMapPath[260] = {};
    std::vector<CBaseLight*> m_Lights;
    std::vector<CBaseLight*> m_MovingLights;
    std::vector<CBaseLight*> m_StaticLights;
    CFrameWorkers* m_pFrameWorkers = nullptr;

    // Process lifetime of the engine object. The manager also holds the
    // removals that DeleteEntity queues (run after each physics step).
    CEntityManager m_EntityManager;
    // Sockets, client table, reassembly state and the network clock; lent
    // the engine's services and the manager's entity state.
    std::unique_ptr<CNetSession> m_pNetwork;
    // Simulated seconds not yet stepped: the frame's remainder below one
    // physics step, carried to the next frame and the next map.
    double m_fPhysicsAccumulator = 0.0;

    // Game module: loaded at each map load, freed at its unload.
    HMODULE m_hGameModule;
    wchar_t m_szGameModule[ModuleNameLength];

    // Written by the client's receive thread when the server is lost.
    std::atomic<EngineState> m_nState;
    NetworkMode m_nNetworkMode;
    uint8_t m_bEditor;

    CAudio* m_pAudio;     // owned; set by CreateAudio
    CPhysics* m_pPhysics; // the running game's physics world; null otherwise
    IDirect3DDevice9* m_pDevice;

    // Input state (survives between frames).
    uint8_t m_Keys[256];
    uint8_t m_MouseButtons[5];
    int m_MouseDelta[3];
    int m_MouseSum[3];
    int m_LastAbsolute[2];
    uint8_t m_bInputEnabled;

    CRITICAL_SECTION m_NetworkLock;

    // What the renderer keeps: view, camera, shader tables, render lists.
    CRenderState m_Render;

    // Init parameters.
    HWND m_hWnd;
    int m_nWidth;
    int m_nHeight;
    bool m_bAntialiasing;
    D3DFORMAT m_nBackBufferFormat;
    D3DFORMAT m_nDepthStencilFormat;
    int m_nCubeMapMode;
    bool m_bHdr;
    bool m_bBlur;
    ProgressCallback m_pProgress;
    PrintCallback m_pPrint;

    // Per map.
    CGUI2Manager* m_pGUI;
    CMaterialLoadList* m_pMaterialLoadList;

    // Engine lifetime: the videos' records. Destroyed before the rest of
    // the engine object, it stops every film still playing.
    CVideoList m_Videos;
};

// The transparent sort's order: true when a is drawn before b (farther
// from the eye). A strict weak ordering on the objects' distances; a NaN
// distance sorts as the nearest.
ENGINE_API bool CompareTransparentDistance(ITransparent* a, ITransparent* b);
