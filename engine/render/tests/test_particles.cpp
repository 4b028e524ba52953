// Particle emitters on the headless device: emission at the emitter's
// interval, ageing and expiry, movement, the worker stepping beside the
// physics sub-steps of a frame, the billboards drawn where the particle is
// and faded with its age in both render paths, the far-to-near order,
// emitters of bad or missing scripts, and release at the map's unload (the
// shipped car's wheel smoke included).
#include "lit_test_maps.h"
#include "Material.h"
#include "particles.h"

#include <cmath>
#include <cstring>

using namespace lit_test;

namespace
{
int Sum(uint32_t c)
{
    return Red(c) + Green(c) + Blue(c);
}

size_t CountParticlesInList(CRenderState& r)
{
    size_t n = 0;
    for (ITransparent* t : r.m_Transparent)
        n += dynamic_cast<CParticle*>(t) ? 1 : 0;
    return n;
}

class Particles : public LitFixture
{
  protected:
    void SetUp() override
    {
        LitFixture::SetUp();
        WriteFileText("particles/smoke.txt", "material\t\"particles/smoke\"\n");
        WriteFileText("particles/smoke.m", "transparent\ttrue\nblend\talpha\nshaderfile\tparticles\n");
        Start(Floor(0, 0, 60, -20, "test/grey"));
        SetConsoleLine(L"render_mode 0");
    }
    CParticlesEmitter* Make(const char* file = "particles/smoke.txt")
    {
        return static_cast<CParticlesEmitter*>(engine->CreateParticleEmitter(file, 0));
    }
    ParticleManager& Manager() { return State().m_Particles; }
    // A still particle of emitter e at p, born now.
    CParticle* StillParticle(CParticlesEmitter* e, const xVec3& p)
    {
        e->m_vPosition = p;
        e->SpawnParticle();
        CParticle* particle = e->m_Particles.back();
        particle->m_vVelocity = particle->m_vAcceleration = xVec3{};
        return particle;
    }
};

TEST_F(Particles, AnActiveEmitterEmitsOncePerStepLongerThanItsInterval)
{
    CParticlesEmitter* e = Make();
    ASSERT_NE(e, nullptr);
    EXPECT_TRUE(e->m_bActive);
    EXPECT_STREQ(e->m_szMaterial, "particles/smoke");
    ASSERT_NE(e->m_pMaterial, nullptr);
    EXPECT_TRUE(e->m_pMaterial->IsValid());
    EXPECT_FLOAT_EQ(e->m_fSpawnInterval, 1.0f / 30.0f);
    e->Step(0.05f);
    EXPECT_EQ(e->m_Particles.size(), 0u);
    for (int i = 1; i <= 4; ++i)
    {
        e->Step(0.05f);
        EXPECT_EQ(e->m_Particles.size(), size_t(i));
    }
    EXPECT_EQ(CountParticlesInList(State()), 4u);
    for (CParticle* p : e->m_Particles)
    {
        EXPECT_GE(p->m_fLife, 3.0f);
        EXPECT_LE(p->m_fLife, 3.0f + 999.0f / 140.0f);
        EXPECT_GE(p->m_vVelocity.y, 0.0f);
    }
    e->SetActive(false);
    e->Step(0.05f);
    EXPECT_EQ(e->m_Particles.size(), 4u);
    e->Release();
    EXPECT_EQ(CountParticlesInList(State()), 0u);
    EXPECT_TRUE(Manager().m_Emitters.empty());
}

// An interval of 0 never leaves the accumulator behind: the emissions of
// one step used to go on for ever.
TEST_F(Particles, RegressionZeroIntervalEmitsABoundedNumberPerStep)
{
    CParticlesEmitter* e = Make();
    e->SetSpawnInterval(0.0f);
    e->Step(0.05f);
    e->Step(0.05f);
    EXPECT_GT(e->m_Particles.size(), 0u);
    EXPECT_LE(e->m_Particles.size(), 256u);
    e->Release();
}

TEST_F(Particles, AParticleExpiresInTheStepAfterItsAgePassesItsLife)
{
    CParticlesEmitter* e = Make();
    e->SetActive(false);
    CParticle* p = StillParticle(e, xVec3(0, 0, 0));
    p->m_fLife = 0.1f;
    p->m_vVelocity = xVec3(1, 0, 0);
    e->Step(0.05f);
    // One step: moved by v dt, then the drag v -= v |v| dt.
    EXPECT_FLOAT_EQ(p->m_vPosition.x, 0.05f);
    EXPECT_FLOAT_EQ(p->m_vVelocity.x, 0.95f);
    e->Step(0.05f);
    EXPECT_FLOAT_EQ(p->m_fAge, p->m_fLife);
    e->Step(0.05f); // age equal to life: still updated
    ASSERT_EQ(e->m_Particles.size(), 1u);
    EXPECT_GT(p->m_fAge, p->m_fLife);
    EXPECT_EQ(CountParticlesInList(State()), 1u);
    e->Step(0.05f);
    EXPECT_EQ(e->m_Particles.size(), 0u);
    EXPECT_EQ(CountParticlesInList(State()), 0u);
    e->Release();
}

// The worker steps once per physics sub-step of frames at least one
// sub-step long; a shorter frame advances nothing.
TEST_F(Particles, TheWorkerStepsWithThePhysicsSubSteps)
{
    ASSERT_EQ(Manager().m_Workers.size(), 1u);
    CParticlesEmitter* e = Make();
    EXPECT_EQ(Manager().m_Workers[0]->end, 1);
    e->SetActive(false);
    CParticle* p = StillParticle(e, xVec3(0, 0, 0));
    m_frameStep = 0.005f;
    Frames(3);
    EXPECT_EQ(p->m_fAge, 0.0f);
    m_frameStep = 0.1f;
    Frames(1);
    const float step = 1.0f / 90.0f;
    const float age = p->m_fAge;
    EXPECT_NEAR(age / step, std::round(age / step), 1e-3f);
    EXPECT_GE(std::lround(age / step), 9);
    EXPECT_LE(std::lround(age / step), 10);
    e->Release();
}

// An entity's physics update and deferred removal run while the worker
// steps: placing, creating or releasing an emitter then waits for the step
// instead of changing what the worker reads under it.
TEST_F(Particles, EmittersChangedDuringAStepWaitForTheWorker)
{
    std::vector<CParticlesEmitter*> emitters;
    for (int i = 0; i < 3; ++i)
        emitters.push_back(Make());
    for (int round = 0; round < 20; ++round)
    {
        Manager().Start(0.05f);
        const xMat34 at = xMat34::Translation(xVec3(float(round), 0, 0));
        emitters.back()->SetTransform(&at);
        emitters.back()->SetSpawnInterval(0.01f);
        CParticlesEmitter* fresh = Make();
        emitters.front()->Release();
        emitters.erase(emitters.begin());
        emitters.push_back(fresh);
        Manager().Wait();
        ASSERT_EQ(Manager().m_Emitters.size(), 3u);
        EXPECT_EQ(Manager().m_Workers[0]->first, 0);
        EXPECT_EQ(Manager().m_Workers[0]->end, 3);
    }
    size_t particles = 0;
    for (CParticlesEmitter* e : emitters)
        particles += e->m_Particles.size();
    EXPECT_EQ(CountParticlesInList(State()), particles);
    for (CParticlesEmitter* e : emitters)
        e->Release();
}

TEST_F(Particles, BillboardsAreDrawnWhereTheParticleIsAndFadeWithAge)
{
    const xVec3 eye(0, 5, -10), at(0, 5, 0);
    // The simple path draws into the back buffer; the scene pass into the
    // frame that the post-processing reads.
    struct SCase
    {
        const wchar_t* mode;
        bool simple;
    };
    for (const SCase& c : {SCase{L"render_mode 0", true}, SCase{L"render_mode 2", false}})
    {
        SCOPED_TRACE(testing::Message() << (c.simple ? "simple path" : "scene pass"));
        SetConsoleLine(c.mode);
        const auto Frame = [&]
        {
            Frames(1);
            return c.simple ? ReadBackBuffer(device->device) : SceneOutput();
        };
        Look(eye, at);
        const std::vector<uint32_t> empty = Frame();
        CParticlesEmitter* e = Make();
        e->SetActive(false);
        CParticle* p = StillParticle(e, at);
        const std::vector<uint32_t> fresh = Frame();
        EXPECT_EQ(p->m_nVisible, 2);
        const xVec3 aside = at + xVec3(4, 0, 0);
        EXPECT_GT(Sum(PixelOf(fresh, at)), Sum(PixelOf(empty, at)) + 60);
        EXPECT_EQ(PixelOf(fresh, aside), PixelOf(empty, aside));
        p->m_fAge = p->m_fLife * 0.75f;
        const std::vector<uint32_t> old = Frame();
        EXPECT_LT(Sum(PixelOf(old, at)), Sum(PixelOf(fresh, at)));
        EXPECT_GT(Sum(PixelOf(old, at)), Sum(PixelOf(empty, at)));
        // Behind the eye: not visible, not drawn.
        p->m_vPosition = eye - xVec3(0, 0, 5);
        Frames(1);
        EXPECT_EQ(p->m_nVisible, 0);
        e->Release();
    }
}

TEST_F(Particles, VisibleParticlesAreSortedFarToNear)
{
    Look(xVec3(0, 5, -10), xVec3(0, 5, 0));
    CParticlesEmitter* e = Make();
    e->SetActive(false);
    CParticle* nearer = StillParticle(e, xVec3(0, 5, -2));
    CParticle* farther = StillParticle(e, xVec3(0.5f, 5, 8));
    Frames(1);
    CRenderState& r = State();
    ASSERT_EQ(r.m_nVisibleTransparent, 2);
    EXPECT_EQ(r.m_VisibleTransparent[0], farther);
    EXPECT_EQ(r.m_VisibleTransparent[1], nearer);
    EXPECT_NEAR(nearer->GetDistance(), 8.0f, 1e-4f);
    e->Release();
}

TEST_F(Particles, BadOrMissingScriptsGiveEmittersWithoutAMaterialName)
{
    const std::string longName(400, 'a');
    WriteFileText("particles/long.txt", "material\t\"" + longName + "\"\n");
    WriteFileText("particles/broken.txt", "material\t\"unterminated\n{\n");
    CCapturedLog log;
    for (const char* file :
         {"particles/none.txt", "particles/long.txt", "particles/broken.txt", "../../x.txt"})
    {
        SCOPED_TRACE(file);
        CParticlesEmitter* e = Make(file);
        ASSERT_NE(e, nullptr);
        EXPECT_LT(std::strlen(e->m_szMaterial), size_t(kParticleMaterialChars));
        e->Step(0.05f);
        e->Step(0.05f);
        Frames(1);
        e->Release();
    }
    EXPECT_NE(log.Text().find("particles/none.txt could not be read"), std::string::npos);
    EXPECT_EQ(engine->CreateParticleEmitter(nullptr, 0), nullptr);
}

TEST_F(Particles, TheUnloadReleasesEveryEmitterAndParticle)
{
    CParticlesEmitter* e = Make();
    Make();
    for (int i = 0; i < 5; ++i)
        e->Step(0.05f);
    EXPECT_GT(CountParticlesInList(State()), 0u);
    engine->EndLocalGame();
    EXPECT_TRUE(Manager().m_Emitters.empty());
    EXPECT_TRUE(Manager().m_Workers.empty());
    EXPECT_EQ(Manager().m_pQuadVB, nullptr);
    EXPECT_EQ(CountParticlesInList(State()), 0u);
    EXPECT_EQ(engine->CreateParticleEmitter("particles/smoke.txt", 0), nullptr);
}

// The shipped car makes its wheels' smoke while the map spawns, before the
// map's worker exists: the worker takes those emitters (dealing them to a
// slice used to divide by the worker count, zero then).
TEST(ParticlesOfTheShippedMap, RegressionEmittersMadeBeforeTheWorkerAreStepped)
{
    struct SShipped : RenderFixture
    {
        void TestBody() override {}
        void Run()
        {
            UseShippedRoot();
            MakeEngine();
            engine->StartRenderer();
            engine->StartLocalGame("maps/test.mapa");
            ASSERT_EQ(engine->GetState(), EngineState::Running);
            ParticleManager& m = State().m_Particles;
            ASSERT_GE(m.m_Emitters.size(), 4u);
            ASSERT_EQ(m.m_Workers.size(), 1u);
            EXPECT_EQ(m.m_Workers[0]->first, 0);
            EXPECT_EQ(m.m_Workers[0]->end, int(m.m_Emitters.size()));
            for (const CParticlesEmitter* e : m.m_Emitters)
            {
                EXPECT_STREQ(e->m_szMaterial, "particles/tire_smoke");
                ASSERT_NE(e->m_pMaterial, nullptr);
                EXPECT_TRUE(e->m_pMaterial->IsValid());
            }
            m_frameStep = 1.0f / 30.0f;
            Frames(5);
            TearDown();
        }
    } shipped;
    shipped.Run();
}
} // namespace
