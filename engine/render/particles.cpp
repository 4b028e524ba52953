// The particle system: emitter scripts, the worker that steps the
// particles beside the physics, and the particles' billboard draw (see
// particles.h for the threads).
#include "particles.h"

#include "GamePaths.h"
#include "Material.h"
#include "MaterialLoadList.h"
#include "ScriptXP.h"
#include "VertexFormats.h"
#include "engine.h"
#include "logging.h"
#include "shader_constants.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace
{
// A bound on the particles one emitter makes in one step: a zero, negative
// or tiny interval would otherwise emit without end.
constexpr int kMaxSpawnsPerStep = 256;

// (rand() + rand()) mod 1000, summed wide: two draws near RAND_MAX do not
// fit an int.
float RandomThousandth()
{
    const int64_t a = std::rand();
    const int64_t b = std::rand();
    // The result is a whole number from 0 to 999, not a fraction; callers divide it down to the
    // range they need. Draws of 700 and 650 give 350.
    return float((a + b) % 1000);
}

xVec3 NormalisedOrSame(const xVec3& v)
{
    // A zero vector comes back unchanged, so no division by zero can put NaNs into the shader
    // registers.
    const float length = v.length();
    return length > 0.0f ? v * (1.0f / length) : v;
}

// One worker's loop: wait for m_hStart, step the emitters of its slice, report through its own
// m_hDone, then park on m_hGo. The second wait is needed because m_hStart is a manual-reset event
// and still signalled at that point; going straight back to the top would step the same slice
// twice. The quit flag is tested after each wait, since StopParticleWorkers may find the thread
// parked at either one.
DWORD WINAPI ParticleWorkerThread(LPVOID argument)
{
    ParticleWorker& worker = *static_cast<ParticleWorker*>(argument);
    ParticleManager& manager = *worker.manager;
    for (;;)
    {
        WaitForSingleObject(manager.m_hStart, INFINITE);
        if (manager.m_bQuit)
            return 0;
        for (int i = worker.first; i < worker.end; ++i)
            manager.m_Emitters[size_t(i)]->Step(worker.step);
        SetEvent(worker.m_hDone);
        WaitForSingleObject(manager.m_hGo, INFINITE);
        if (manager.m_bQuit)
            return 0;
        ResetEvent(manager.m_hGo);
    }
}

void FillQuad(IDirect3DVertexBuffer9* vb)
{
    // Corner (x, y) in the billboard's plane, its normal and uv.
    struct SCorner
    {
        float x, y, u, v;
    };
    // The order is that of a triangle strip: corners 0, 1, 2 make one triangle and 1, 2, 3 the
    // other. u runs from 0 at x = 0.5 to 1 at x = -0.5.
    constexpr SCorner kCorners[4] = {
        {0.5f, -0.5f, 0, 0}, {-0.5f, -0.5f, 1, 0}, {0.5f, 0.5f, 0, 1}, {-0.5f, 0.5f, 1, 1}};
    BASEVERTEX* out = nullptr;
    if (FAILED(vb->Lock(0, 0, reinterpret_cast<void**>(&out), 0)) || !out)
        return;
    for (int i = 0; i < 4; ++i)
    {
        const SCorner& c = kCorners[i];
        // The normal is four times the corner, so the first corner (0.5, -0.5) gets (2, -2, 0): it
        // points outwards in the quad's plane and is not of unit length.
        out[i] = BASEVERTEX{c.x, c.y, 0, 4 * c.x, 4 * c.y, 0, 0, 0, 0, 0, 0, 0, c.u, c.v};
    }
    vb->Unlock();
}
} // namespace

// Draws one particle as the shared unit quad: the vertex registers carry its centre, axes and size
// in view space, so the buffer itself never changes. It relies on PrepareParticleDrawing having
// stored this frame's view transform in the manager.
void CParticle::Render(IDirect3DDevice9* device)
{
    if (m_nVisible == 0)
        return;
    ParticleManager& manager = *m_pEmitter->m_pManager;
    CEngine& engine = *manager.m_pEngine;
    IMaterialManager* material = m_pEmitter->m_pMaterial;
    CMaterialLoadList* list = engine.GetMaterialLoadList();
    // A material whose file is missing sets nothing: the pass's shaders
    // would draw the quad as whatever they draw.
    if (!manager.m_pQuadVB || !material || !material->IsValid() || !list)
        return;
    CRenderState& r = engine.GetRenderState();
    material->Apply(device, list, 0, 0, r.m_Device.m_pBackBuffer);
    device->SetVertexDeclaration(r.m_pVertDecl);
    device->SetStreamSource(0, manager.m_pQuadVB, 0, sizeof(BASEVERTEX));

    D3DXVECTOR3 at(m_vPosition.x, m_vPosition.y, m_vPosition.z), eyeSpace;
    D3DXVec3TransformCoord(&eyeSpace, &at, &manager.m_ViewTransform);
    const xVec3 q(eyeSpace.x, eyeSpace.y, eyeSpace.z);
    // In view space the eye is the origin, so q is also the direction to the particle. Crossing it
    // with the y axis gives a right vector perpendicular to the line of sight, and q cross right
    // gives the up vector. For q = (0, 0, 10) these are (1, 0, 0) and (0, 1, 0). A particle
    // exactly above or below the eye gives two zero vectors.
    const xVec3 right = NormalisedOrSame(xVec3(0, 1, 0).cross(q));
    const xVec3 up = NormalisedOrSame(q.cross(right));
    // Size follows from age alone: 0.6 at age 0, 1.95 at age 5, 3.3 at age 10.
    m_fSize = 0.6f + 2.7f * m_fAge / 10.0f;
    SetVertexRegister(device, 200, D3DXVECTOR4(q.x, q.y, q.z, 1.0f));
    SetVertexRegister(device, 201, D3DXVECTOR4(right.x, right.y, right.z, 0.0f));
    SetVertexRegister(device, 202, D3DXVECTOR4(up.x, up.y, up.z, 0.0f));
    SetVertexRegister(device, 203, D3DXVECTOR4(m_fSize, 0.0f, 0.0f, 0.0f));
    // Falls linearly from 1 at birth to 0 at the end of life: age 2.5 of a life of 5 gives 0.5. A
    // life of zero gives 0 instead of a division by zero.
    const float fade = m_fLife > 0.0f ? 1.0f - m_fAge / m_fLife : 0.0f;
    SetPixelRegister(device, 200, D3DXVECTOR4(fade, 0.0f, 0.0f, 0.0f));
    CountDraw(2, 4);
    device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2);
    material->EndDraw(device);
}

void CParticlesEmitter::Step(float dt)
{
    CEngine& engine = *m_pManager->m_pEngine;
    // The index moves on only past a living particle; an erase shifts the next one into place i. A
    // particle whose age passes its life in this step stays until the next step removes it.
    for (size_t i = 0; i < m_Particles.size();)
    {
        CParticle* p = m_Particles[i];
        if (p->m_fAge <= p->m_fLife)
        {
            p->m_fAge += dt;
            p->m_vPosition += p->m_vVelocity * dt;
            const float speed = p->m_vVelocity.length();
            // Drag grows with the square of the speed, because the fraction lost is speed times
            // dt: at speed 0.5 and dt 0.1 the velocity loses 5% and drops to 0.475. The position
            // has already moved with the velocity from before the drag.
            p->m_vVelocity -= p->m_vVelocity * (speed * dt);
            p->m_vVelocity += p->m_vAcceleration * dt;
            ++i;
            continue;
        }
        // The transparent list holds a bare pointer to the particle, so the entry has to go before
        // the delete.
        engine.RemoveTransparent(p);
        m_Particles.erase(m_Particles.begin() + std::ptrdiff_t(i));
        delete p;
    }
    if (m_pMaterial)
        m_pMaterial->Advance(dt);
    // An inactive emitter stops emitting, but its existing particles have already been aged and
    // moved above, and its accumulator keeps its value.
    if (!m_bActive)
        return;
    // Emission uses the time gathered by earlier steps; this step's dt is added only at the end.
    // With an interval of 0.1 and an accumulator of 0.25, two particles are made (0.25, 0.15,
    // 0.05), the remaining 0.05 is dropped and the count restarts from 0 plus dt.
    if (m_fSpawnInterval < m_fSpawnAccumulator)
    {
        int spawned = 0;
        do
        {
            SpawnParticle();
            m_fSpawnAccumulator -= m_fSpawnInterval;
        } while (m_fSpawnInterval < m_fSpawnAccumulator && ++spawned < kMaxSpawnsPerStep);
        m_fSpawnAccumulator = 0.0f;
    }
    m_fSpawnAccumulator += dt;
}

void CParticlesEmitter::SpawnParticle()
{
    auto* p = new CParticle;
    p->m_pEmitter = this;
    // Lives run from 3 to about 10.1 seconds.
    p->m_fLife = 3.0f + RandomThousandth() / 140.0f;
    p->m_fAge = 0.0f;
    p->m_fSize = 1.0f;
    p->m_vPosition = m_vPosition;
    // Drawn in the order y, x, z.
    p->m_vAcceleration.y = RandomThousandth() / 10000.0f + 0.1f - 0.05f;
    // Sideways acceleration lies between -0.05 and 0.05, while the upward one above lies between
    // 0.05 and 0.15, so particles tend to rise. The emitter's direction is then added to the
    // acceleration, not to the starting velocity.
    p->m_vAcceleration.x = RandomThousandth() / 10000.0f - 0.05f;
    p->m_vAcceleration.z = RandomThousandth() / 10000.0f - 0.05f;
    p->m_vAcceleration += m_vDirection;
    // Starting velocity is 0 to 0.8 upwards and -0.4 to 0.4 along x and z.
    p->m_vVelocity.y = 8.0f * (RandomThousandth() / 10000.0f);
    p->m_vVelocity.x = 8.0f * (RandomThousandth() / 10000.0f - 0.05f);
    p->m_vVelocity.z = 8.0f * (RandomThousandth() / 10000.0f - 0.05f);
    // The emitter owns the particle; the transparent list only refers to it. Its m_nVisible is
    // still 0, so Render skips it until that is set.
    m_pManager->m_pEngine->AddTransparent(p);
    m_Particles.push_back(p);
}

void CParticlesEmitter::DropParticles()
{
    // Without an engine there is no list to clean, as when the manager's destructor runs.
    if (!m_pManager->m_pEngine)
    {
        for (CParticle* p : m_Particles)
            delete p;
        m_Particles.clear();
        return;
    }
    CRenderState& r = m_pManager->m_pEngine->GetRenderState();
    EnterCriticalSection(&r.m_TransparentLock);
    auto& list = r.m_Transparent;
    // The list also holds other kinds of transparent object, hence the cast. This pass reads each
    // entry's emitter, so it must finish before the particles are deleted.
    list.erase(std::remove_if(list.begin(), list.end(),
                              [this](ITransparent* t)
                              {
                                  auto* p = dynamic_cast<CParticle*>(t);
                                  return p && p->m_pEmitter == this;
                              }),
               list.end());
    LeaveCriticalSection(&r.m_TransparentLock);
    for (CParticle* p : m_Particles)
        delete p;
    m_Particles.clear();
}

void CParticlesEmitter::SetActive(bool active)
{
    m_pManager->HoldWorkers();
    m_bActive = active;
}

void CParticlesEmitter::SetTransform(const xMat34* transform)
{
    m_pManager->HoldWorkers();
    // Only the translation is used. Particles already emitted keep their own positions and do not
    // follow the emitter.
    m_vPosition = transform->translation();
}

void CParticlesEmitter::SetDirection(const xVec3* direction)
{
    m_pManager->HoldWorkers();
    m_vDirection = *direction;
}

void CParticlesEmitter::SetSpawnInterval(float seconds)
{
    m_pManager->HoldWorkers();
    m_fSpawnInterval = seconds;
}

void CParticlesEmitter::Release()
{
    ParticleManager& manager = *m_pManager;
    manager.HoldWorkers();
    DropParticles();
    auto& emitters = manager.m_Emitters;
    const auto found = std::find(emitters.begin(), emitters.end(), this);
    if (found != emitters.end())
    {
        const int index = int(found - emitters.begin());
        emitters.erase(found);
        // The slice that held it ends one earlier; later slices move down.
        for (ParticleWorker* w : manager.m_Workers)
        {
            if (w->first > index)
                --w->first;
            if (w->end > index)
                --w->end;
        }
    }
    // With no material yet, the load list may still hold the address of m_pMaterial, which is a
    // field of this object; the request is cancelled before the delete so that nothing is written
    // there later.
    if (m_pMaterial)
        m_pMaterial->Release();
    else if (CMaterialLoadList* list = manager.m_pEngine->GetMaterialLoadList())
        list->CancelRequest(&m_pMaterial);
    delete this;
}

// The engine's render state (with the transparent list's lock) is already
// going: what a level unload did not end is deleted without the list.
ParticleManager::~ParticleManager()
{
    // A null engine makes StopParticleWorkers skip the material releases and the SetFrameWorkers
    // call, and sends DropParticles down its branch without the list.
    m_pEngine = nullptr;
    StopParticleWorkers(*this);
}

IParticleEmitter* CEngine::CreateParticleEmitter(const char* file, int ignored)
{
    (void)ignored;
    return LoadParticleEmitter(*this, m_Render.m_Particles, file);
}

void ParticleManager::Start(float step)
{
    if (m_Workers.empty())
        return;
    // The step is stored before the event is set, since a worker may read it as soon as it wakes.
    for (ParticleWorker* w : m_Workers)
        w->step = step;
    m_bRunning = true;
    SetEvent(m_hStart);
}

void ParticleManager::Wait()
{
    RunParticleWorkers(*this);
}

void ParticleManager::HoldWorkers()
{
    if (!m_bRunning)
        return;
    // m_hDone is waited for but not reset, so this can be called many times in one step and the
    // later Wait still finds the event set.
    for (ParticleWorker* w : m_Workers)
        WaitForSingleObject(w->m_hDone, INFINITE);
}

CParticlesEmitter* LoadParticleEmitter(CEngine& engine, ParticleManager& manager, const char* file)
{
    CMaterialLoadList* list = engine.GetMaterialLoadList();
    if (!list || !file)
    {
        LogPrintf(LogLevel::Warning, "CreateParticleEmitter: no map is loaded for the emitter %s",
                  file ? file : "(none)");
        return nullptr;
    }
    manager.m_pEngine = &engine;
    // The worker indexes m_Emitters while it steps, and the push_back below may reallocate that
    // vector.
    manager.HoldWorkers();
    auto* emitter = new CParticlesEmitter;
    {
        CScriptXP script;
        script.addGlobal(-1, "material", emitter->m_szMaterial, kParticleMaterialChars, 1, "%s", "");
        char path[MakeGlobalDirChars] = {};
        MakeGlobalDirA(path, file);
        if (!path[0] || script.Parse(path) != 0)
            LogPrintf(LogLevel::Warning, "CreateParticleEmitter: the emitter script %s could not be read",
                      file);
    }
    emitter->m_szMaterial[kParticleMaterialChars - 1] = '\0';
    // The manager must be set first: SetActive calls HoldWorkers through it.
    emitter->m_pManager = &manager;
    emitter->SetActive(true);
    list->AddToLoadList(emitter->m_szMaterial, &emitter->m_pMaterial);
    // While the map loader gathers its materials, they load together.
    if (!list->IsDeferred())
        list->LoadMaterials(engine.GetDevice());

    manager.m_Emitters.push_back(emitter);
    // Worker k mod count takes it at its end; later slices move up.
    const size_t count = manager.m_Workers.size();
    if (count > 0)
    {
        // The size already counts the new emitter. With slices [0, 2) and [2, 3) a fourth emitter
        // gives 4 % 2 = 0, so they become [0, 3) and [3, 4): still consecutive and covering every
        // emitter, though an emitter may change workers.
        const size_t owner = manager.m_Emitters.size() % count;
        manager.m_Workers[owner]->end += 1;
        for (size_t w = owner + 1; w < count; ++w)
        {
            manager.m_Workers[w]->first += 1;
            manager.m_Workers[w]->end += 1;
        }
    }
    return emitter;
}

void CreateParticleWorker(CEngine& engine, ParticleManager& manager)
{
    manager.m_pEngine = &engine;
    IDirect3DDevice9* device = engine.GetDevice();
    if (device && !manager.m_pQuadVB &&
        SUCCEEDED(device->CreateVertexBuffer(4 * sizeof(BASEVERTEX), 0, 0, D3DPOOL_MANAGED,
                                             &manager.m_pQuadVB, nullptr)))
        FillQuad(manager.m_pQuadVB);
    // The events are made with the first worker and shared by later ones. StopParticleWorkers
    // leaves the quit flag set and the handles null, so the flag is cleared here before a new
    // thread can see it.
    if (!manager.m_hStart)
    {
        manager.m_bQuit = false;
        manager.m_hStart = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        manager.m_hGo = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    }
    auto* worker = new ParticleWorker;
    worker->manager = &manager;
    // Emitters made before the first worker (during the map's spawn) are
    // in no slice yet: the new worker takes them.
    worker->first = manager.m_Workers.empty() ? 0 : manager.m_Workers.back()->end;
    // After three early emitters the first worker gets [0, 3); a second one would start with the
    // empty slice [3, 3) and fill as emitters are added.
    worker->end = int(manager.m_Emitters.size());
    worker->m_hDone = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    worker->thread = CreateThread(nullptr, 0, ParticleWorkerThread, worker, 0, nullptr);
    manager.m_Workers.push_back(worker);
    engine.SetFrameWorkers(&manager);
}

// Collects the step begun by Start and must be paired with it: m_hDone is reset here, so a second
// call without a Start between would wait for ever.
void RunParticleWorkers(ParticleManager& manager)
{
    if (manager.m_Workers.empty())
        return;
    for (ParticleWorker* w : manager.m_Workers)
    {
        WaitForSingleObject(w->m_hDone, INFINITE);
        ResetEvent(w->m_hDone);
    }
    // m_hStart has to be reset before m_hGo is set; otherwise a released worker would find it
    // still signalled and run an extra step.
    ResetEvent(manager.m_hStart);
    manager.m_bRunning = false;
    SetEvent(manager.m_hGo);
}

void PrepareParticleDrawing(CEngine& engine, ParticleManager& manager)
{
    const CRenderState& r = engine.GetRenderState();
    manager.m_ViewTransform = r.m_View;
    D3DXMATRIX inverse;
    // A view matrix that cannot be inverted gives the identity, so the registers never receive an
    // unset matrix.
    if (!D3DXMatrixInverse(&inverse, nullptr, &r.m_View))
        D3DXMatrixIdentity(&inverse);
    if (IDirect3DDevice9* device = engine.GetDevice())
        SetVertexMatrix(device, 224, inverse);
}

// Teardown runs in a fixed order: finish the running step, end the threads, then delete the
// emitters they were stepping, and close the shared events last.
void StopParticleWorkers(ParticleManager& manager)
{
    manager.HoldWorkers();
    if (manager.m_pQuadVB)
        manager.m_pQuadVB->Release();
    manager.m_pQuadVB = nullptr;
    // The workers are parked on m_hStart or m_hGo: both wake them to quit.
    manager.m_bQuit = true;
    if (manager.m_hStart)
        SetEvent(manager.m_hStart);
    if (manager.m_hGo)
        SetEvent(manager.m_hGo);
    for (ParticleWorker* w : manager.m_Workers)
    {
        // The thread uses its ParticleWorker and the events until it returns, so it is joined
        // before any of them is closed or deleted.
        WaitForSingleObject(w->thread, INFINITE);
        CloseHandle(w->thread);
        CloseHandle(w->m_hDone);
        delete w;
    }
    manager.m_Workers.clear();
    manager.m_bRunning = false;
    for (CParticlesEmitter* e : manager.m_Emitters)
    {
        e->DropParticles();
        if (e->m_pMaterial && manager.m_pEngine)
            e->m_pMaterial->Release();
        delete e;
    }
    manager.m_Emitters.clear();
    for (HANDLE* h : {&manager.m_hStart, &manager.m_hGo})
        if (*h)
        {
            CloseHandle(*h);
            *h = nullptr;
        }
    if (manager.m_pEngine)
        manager.m_pEngine->SetFrameWorkers(nullptr);
}
