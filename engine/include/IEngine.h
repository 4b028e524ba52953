// The engine's two interfaces: IEngine, which the host program drives, and
// IEngine2, which the game module receives in its InitGameDll and uses for
// every engine service; and the library's C exports.
//
// The host's order of calls: CreateEngine, Init, CreateAudio,
// StartRenderer, then any number of games (each preceded by Init):
// StartLocalGame ... EndLocalGame, Connect ... Disconnect, or StartServer
// ... StopServer; each frame Think then RenderFrame; at the end Release.
// All slots run on the host's main thread.
#pragma once

#include "EngineExport.h"
#include "d3d9.h"
#include "xmath.h"

#include <cstdint>

class IAudio;
class IPhysics;
class CGUI2Manager;
class CMaterialLoadList;
class CPerformanceMonitor;
class CBaseEntity;
class IModel;
class IEntityGeometry;
class IStaticGeometry;
class IEditorObject;
class IParticleEmitter;

// Host callbacks; either may be null. The progress callback reports load
// stages and, on a dedicated server, the statistics text once per tick; the
// print callback appends to the host's console window.
typedef void (*ProgressCallback)(float fraction, const char* text);
typedef void (*PrintCallback)(const char* text);

// Argument of StartServer.
struct ServerParams
{
    char map[100]; // path of the map file, handed to the map loader unchanged
    int maxClients;
    double tickInterval; // seconds between server snapshots
};

class ENGINE_API IEngine
{
  public:
    IEngine() = default;
    IEngine(const IEngine&) = default;
    IEngine& operator=(const IEngine&) = default;
    virtual ~IEngine() = default;

    // The self-hosted editor run: makes its own device and window, runs the
    // editor until its Exit button is pressed, and releases the engine at
    // its end (also when no device could be made): the caller must not use
    // the engine afterwards.
    virtual void RunEditor() = 0;
    // Configuration commands, raw input, vertex declarations, shaders.
    virtual void StartRenderer() = 0;
    // Frees the audio object and the shaders, then the engine itself.
    virtual void Release() = 0;
    // Every window message of the game's window; always 0.
    virtual LRESULT HandleMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) = 0;
    // The per-frame update.
    virtual void Think(float elapsed, CPerformanceMonitor* monitor) = 0;
    virtual void RenderFrame(float elapsed, CPerformanceMonitor* monitor) = 0;
    // Takes one 32-bit argument and does nothing.
    virtual void Reserved(uint32_t unused) = 0;
    // Stores the device, window, sizes, formats, render flags and callbacks and the game module's file name
    // (cut to 259 characters); builds the projection. Every call overwrites all of it. The eleventh argument
    // is not read.
    virtual void Init(IDirect3DDevice9* device, HWND window, int width, int height, bool antialiasing,
                      D3DFORMAT backBufferFormat, D3DFORMAT depthStencilFormat, int cubeMapMode, bool hdr,
                      bool blur, int ignored, ProgressCallback progress, PrintCallback print,
                      const wchar_t* gameModule) = 0;
    virtual void OnResetDevice() = 0;
    virtual void OnLostDevice() = 0;
    virtual void SetInputEnabled(bool enabled) = 0;
    virtual int PlayVideo(const wchar_t* file) = 0;
    virtual bool IsVideoFinished(int handle) = 0;
    virtual bool IsVideoPlaying(int handle) = 0;
    virtual void StopVideo(int* handle) = 0;
    virtual void UpdateVideo(int handle) = 0;
    virtual bool Connect(const char* host) = 0;
    virtual void Disconnect() = 0;
    // Nothing for null params.
    virtual void StartServer(const ServerParams* params) = 0;
    virtual void StopServer() = 0;
    virtual void StartLocalGame(const char* mapPath) = 0;
    virtual void EndLocalGame() = 0;
    virtual IAudio* GetAudio() = 0;
};

class ENGINE_API IEngine2
{
  public:
    IEngine2() = default;
    IEngine2(const IEngine2&) = default;
    IEngine2& operator=(const IEngine2&) = default;
    virtual ~IEngine2() = default;

    virtual IAudio* GetAudio() = 0;
    // The map's GUI manager; null between maps.
    virtual CGUI2Manager* GetGUI() = 0;
    virtual CMaterialLoadList* GetMaterialLoadList() = 0;
    virtual IDirect3DDevice9* GetDevice() = 0;
    // Null for a slot outside 0..85.
    virtual IDirect3DVertexShader9* GetVertexShader(int slot) = 0;
    // attachment -1 stores a null model.
    virtual void SetCubeMapAttachment(IModel* model, int attachment) = 0;
    virtual void SetViewMatrix(const xMat34* m) = 0;
    virtual void SetCameraLookAt(const xVec3* eye, const xVec3* at, const xVec3* up) = 0;
    virtual float GetCameraPitch() = 0;
    virtual float GetCameraYaw() = 0;
    // eye = position, at = position + forward; each output may be null.
    virtual void GetCamera(xVec3* eye, xVec3* at, xVec3* up) = 0;
    virtual bool WorldToScreen(const xVec3* point, int* x, int* y) = 0;
    virtual IModel* CreateModelFromGeometry(IEntityGeometry* geometry, int renderList,
                                            CBaseEntity* owner) = 0;
    virtual IModel* CreateModel(const char* name, int renderList, CBaseEntity* owner,
                                IEntityGeometry* vertexColours) = 0;
    virtual IStaticGeometry* CreateStaticGeometryStrip(int vertexCount, IEditorObject* pickOwner) = 0;
    virtual IStaticGeometry* CreateStaticLineList(int vertexCount, IEditorObject* pickOwner) = 0;
    virtual IParticleEmitter* CreateParticleEmitter(const char* file, int ignored) = 0;
    // False on a dedicated server and outside the tables.
    virtual bool IsKeyDown(int virtualKey) = 0;
    virtual bool IsMouseButtonDown(int button) = 0;
    // Axis 0 x, 1 y, 2 wheel; 0 for any other axis.
    virtual int GetMouseDelta(int axis) = 0;
    // Copies the skid texture name into out[0..259] and the track texture
    // name into out[260..519] (out holds 520 bytes); returns out.
    virtual char* GetSurfaceTextures(char* out, int surfaceIndex) = 0;
    virtual int GetSurfacePropIndex(const char* name) = 0;
    // The first entity named name in a slot after after's (from slot 0 for null).
    virtual CBaseEntity* FindEntityByName(const char* name, CBaseEntity* after) = 0;
    virtual CBaseEntity* NextEntity(CBaseEntity* after) = 0;
    virtual CBaseEntity* GetEntity(unsigned id) = 0;
    // Creates an entity from a text block; null on a client.
    virtual CBaseEntity* CreateEntity(const char* text) = 0;
    // Removes the entity after the next physics step; ignored on a client.
    virtual void DeleteEntity(unsigned id) = 0;
    virtual void Print(const char* text) = 0;
    // The physics world of the running game; null while none runs.
    virtual IPhysics* GetPhysics() = 0;
    // This process runs the authoritative simulation (mode not client).
    virtual bool IsServer() = 0;
    // This process has a local player and view (mode not dedicated server).
    virtual bool IsClient() = 0;
};

// Allocates and constructs the engine; null when the allocation fails.
ENGINE_C_API IEngine* CreateEngine();
// Constructs the audio object, stores it as the engine's (the engine owns it
// from then on), prepares it and returns it.
ENGINE_C_API IAudio* CreateAudio(IEngine* engine);
