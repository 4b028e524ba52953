// The engine's lights: range from colour, the on state and its network
// variable, the spot light's cone and direction, and the inputs with and
// without a network variable.
#include "CBaseLight.h"
#include "NetworkVar.h"
#include "entity_test_classes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace
{
CBaseEntity* LightFactory(const char* factoryName, void*)
{
    if (std::strcmp(factoryName, "light_factory") == 0)
        return new CPointLight();
    if (std::strcmp(factoryName, "light_spot_factory") == 0)
        return new CSpotLight();
    return TestFactory(factoryName, nullptr);
}

template <typename T = CBaseLight> T* MakeLight(CEntityManager& manager, const std::string& lines)
{
    return dynamic_cast<T*>(manager.CreateEntity(lines.c_str(), CEntityManager::NewId));
}

std::unique_ptr<CEntityManager> Manager()
{
    auto manager = MakeManager();
    manager->SetFactoryResolver(LightFactory, nullptr);
    return manager;
}
} // namespace

TEST(EngineLights, RangeFromTheLargestColourComponent)
{
    auto manager = Manager();
    const struct
    {
        const char* colour;
        float radius;
    } cases[] = {{"0 0 0", 0.0f}, {"0 0 3", 16.0f}, {"3 12 0", 32.0f}, {"255 255 230", 147.51271f}};
    for (const auto& c : cases)
    {
        CBaseLight* light = MakeLight(*manager, std::string("light\nlight_color ") + c.colour + "\nend\n");
        ASSERT_NE(light, nullptr) << c.colour;
        EXPECT_NEAR(light->m_fRadius, c.radius, 1e-3f) << c.colour;
        EXPECT_FALSE(light->m_bOff);
        EXPECT_EQ(light->m_bOn, 1);
    }
}

TEST(EngineLights, InputsSwitchAndMarkTheVariableOnlyOnChange)
{
    auto manager = Manager();
    CBaseLight* light = MakeLight(*manager, "light\nspawnflags 1\nlight_color 1 1 1\nend\n");
    ASSERT_NE(light, nullptr);
    ASSERT_NE(light->m_pOnVar, nullptr);
    EXPECT_TRUE(light->m_bOff);
    EXPECT_EQ(light->m_bOn, 0);
    auto* var = static_cast<CNetworkVarBase*>(light->m_pOnVar);
    var->m_bChanged = 0;
    light->InvokeInput(light, light, "Toggle", 0.0f, "");
    EXPECT_FALSE(light->m_bOff);
    EXPECT_EQ(light->m_bOn, 1);
    EXPECT_EQ(var->m_bChanged, 1);
    var->m_bChanged = 0;
    light->InvokeInput(light, light, "TurnOn", 0.0f, "");
    EXPECT_EQ(var->m_bChanged, 0) << "an input that changes nothing marks nothing";
    light->InvokeInput(light, light, "TurnOff", 0.0f, "");
    EXPECT_TRUE(light->m_bOff);
    EXPECT_EQ(light->m_bOn, 0);
    EXPECT_EQ(var->m_bChanged, 1);
}

// Regression: the inputs switch a light that has no network variable (the
// editor makes none) without touching one.
TEST(EngineLights, RegressionInputsWorkWithoutANetworkVariable)
{
    CPointLight light;
    light.m_vColor = xVec3(0, 0, 3);
    light.OnInitialize();
    ASSERT_EQ(light.m_pOnVar, nullptr);
    InputData none{};
    const struct
    {
        void (CBaseLight::*input)(InputData*);
        bool off;
    } steps[] = {{&CBaseLight::InputTurnOff, true},
                 {&CBaseLight::InputToggle, false},
                 {&CBaseLight::InputToggle, true},
                 {&CBaseLight::InputTurnOn, false}};
    for (const auto& step : steps)
    {
        (light.*step.input)(&none);
        EXPECT_EQ(light.m_bOff, step.off);
        EXPECT_EQ(light.m_bOn, step.off ? 0 : 1);
    }
}

// On a client the light takes the on state that arrives from the server.
TEST(EngineLights, AReceivedOnStateSwitchesTheLight)
{
    auto manager = Manager();
    CBaseLight* light = MakeLight(*manager, "light\nlight_color 1 1 1\nend\n");
    ASSERT_NE(light, nullptr);
    auto* var = static_cast<CNetworkVarBase*>(light->m_pOnVar);
    ASSERT_NE(var, nullptr);
    light->m_bOn = 0;
    var->m_nChangedBy = 0; // as a received section A leaves it
    light->OnThink(0.01f);
    EXPECT_TRUE(light->m_bOff);
    EXPECT_EQ(var->getChanged(), -1);
    // Without a new value the local state stays.
    light->m_bOff = false;
    light->OnThink(0.01f);
    EXPECT_FALSE(light->m_bOff);
}

TEST(EngineLights, SpotConeAndDirection)
{
    auto manager = Manager();
    auto* spot = MakeLight<CSpotLight>(
        *manager,
        "light_spot\nlight_color 0 0 3\n_cone 60\n_inner_cone 30\npitch 90\nangles 0.5 0 0.7\nend\n");
    ASSERT_NE(spot, nullptr);
    EXPECT_NEAR(spot->m_fSpotScale, 2.7320508f, 1e-4f);
    EXPECT_NEAR(spot->m_fSpotBias, -1.3660254f, 1e-4f);
    // Pitched a quarter turn about x: the axis (third column) points down;
    // the angles' x and z change nothing.
    EXPECT_NEAR(spot->m_mLocal.column(2).y, -1.0f, 1e-5f);
    EXPECT_NEAR(spot->m_mLocal.column(2).z, 0.0f, 1e-5f);
    // Equal cones give no soft edge: no light rather than a division by 0.
    auto* flat = MakeLight<CSpotLight>(*manager, "light_spot\nlight_color 1 1 1\nend\n");
    ASSERT_NE(flat, nullptr);
    EXPECT_EQ(flat->m_fSpotScale, 0.0f);
}
