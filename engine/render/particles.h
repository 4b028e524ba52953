// Particle emitters and their particles: emitters are loaded from a small
// emitter script for the game module; their particles are simulated on a
// worker thread that steps beside each physics sub-step of a frame, and are
// drawn as camera-facing quads in the transparent phase (each particle is
// one entry of the engine's transparent list).
//
// Threads: the main thread and one worker per map. The worker runs between
// the frame's Start and Wait; it adds and removes particles of the
// transparent list under the list's lock. Emitters are created and
// released, and particles drawn and sorted, only while the worker is
// parked; a creation, release or setter call that comes while it runs (an
// entity's physics update or deferred removal within the physics steps)
// first waits for the step.
#pragma once

#include "EngineExport.h"
#include "IParticleEmitter.h"
#include "ITransparent.h"
#include "d3d9.h"
#include "d3dx9math.h"
#include "frame_workers.h"
#include "windows.h"
#include "xmath.h"

#include <atomic>
#include <vector>

class CEngine;
class IMaterialManager;
class CParticlesEmitter;
class ParticleManager;

// Emitter scripts hold one key, "material": the material's name.
constexpr int kParticleMaterialChars = 260;

// One worker thread and the consecutive slice [first, end) of the
// manager's emitters that it steps.
struct ParticleWorker
{
    int first = 0;
    int end = 0;
    float step = 0.0f;
    HANDLE thread = nullptr;
    HANDLE m_hDone = nullptr; // manual reset: set when the step is finished
    ParticleManager* manager = nullptr;
};

class ENGINE_API CParticle final : public ITransparent
{
  public:
    void Render(IDirect3DDevice9* device) override;
    xVec3* GetPosition(xVec3* out) override
    {
        *out = m_vPosition;
        return out;
    }
    float GetDistance() override { return m_fDistance; }
    void SetDistance(float eyeDistance) override { m_fDistance = eyeDistance; }
    int IsVisible() override { return m_nVisible; }

    CParticlesEmitter* m_pEmitter = nullptr;
    // 0 hidden, 1 partly, 2 wholly inside the view (render preparation).
    int m_nVisible = 0;
    xVec3 m_vPosition{}, m_vVelocity{}, m_vAcceleration{};
    float m_fAge = 0.0f, m_fLife = 0.0f;
    // 1 at birth; from the first draw on it grows with the age.
    float m_fSize = 1.0f;
    float m_fDistance = 0.0f;
};

class ENGINE_API CParticlesEmitter final : public IParticleEmitter
{
  public:
    ~CParticlesEmitter() override = default;
    // Drops the particles, leaves the manager and deletes the emitter.
    void Release() override;
    // The setters run in the entities' physics updates, the first of which
    // overlaps the worker's step: each waits for a running step first.
    void SetActive(bool active) override;
    void SetTransform(const xMat34* transform) override;
    void SetDirection(const xVec3* direction) override;
    void SetSpawnInterval(float seconds) override;

    // One step of dt seconds: ages, moves and expires the particles,
    // advances the material and emits (worker thread, or a parked worker's
    // caller).
    void Step(float dt);
    void SpawnParticle();
    // Takes every particle out of the transparent list and deletes it.
    void DropParticles();

    ParticleManager* m_pManager = nullptr;
    bool m_bActive = false;
    char m_szMaterial[kParticleMaterialChars] = {};
    xVec3 m_vPosition{};
    xVec3 m_vDirection{};
    float m_fSpawnInterval = 1.0f / 30.0f;
    std::vector<CParticle*> m_Particles;
    float m_fSpawnAccumulator = 0.0f;
    IMaterialManager* m_pMaterial = nullptr;
};

// The engine's particle system (one per engine, in its render state). As
// the frame's workers it starts and collects one step of every worker.
class ENGINE_API ParticleManager final : public CFrameWorkers
{
  public:
    ParticleManager() = default;
    ~ParticleManager() override;
    ParticleManager(const ParticleManager&) = delete;
    ParticleManager& operator=(const ParticleManager&) = delete;

    // Hands every worker the step and signals m_hStart.
    void Start(float step) override;
    // RunParticleWorkers.
    void Wait() override;
    // Blocks until a running step is finished (the workers then wait for
    // m_hGo and touch nothing), so that emitters can be added or removed.
    void HoldWorkers();

    std::vector<ParticleWorker*> m_Workers;
    std::vector<CParticlesEmitter*> m_Emitters;
    IDirect3DVertexBuffer9* m_pQuadVB = nullptr;
    // The camera's view transform as the frame's draw sees it.
    D3DXMATRIX m_ViewTransform{};
    HANDLE m_hStart = nullptr;
    HANDLE m_hGo = nullptr;
    // The engine whose transparent list, material list and device the
    // particles use; set when the first emitter or worker is made.
    CEngine* m_pEngine = nullptr;
    // Between Start and Wait.
    bool m_bRunning = false;
    // Set by StopParticleWorkers: the parked workers return.
    std::atomic<bool> m_bQuit{false};
};

// Behind IEngine2::CreateParticleEmitter: the emitter of the script `file`
// (a path under the game root), active, at the origin. Null (logged) when
// the engine has no map's material list. A script that cannot be read
// gives an emitter with no material name.
CParticlesEmitter* LoadParticleEmitter(CEngine& engine, ParticleManager& manager, const char* file);
// The map loader's worker: the quad buffer (with a device), the events and
// one worker whose slice takes the emitters that do not belong to one yet.
void CreateParticleWorker(CEngine& engine, ParticleManager& manager);
void RunParticleWorkers(ParticleManager& manager);
// Before the transparent objects are drawn: the camera's view for the
// billboards, and vertex c224-c227 the camera's world transform.
void PrepareParticleDrawing(CEngine& engine, ParticleManager& manager);
// Level unload: ends the workers and deletes every particle and emitter
// (the particles leave the transparent list).
void StopParticleWorkers(ParticleManager& manager);
