// The game module's binding: the module is loaded at every map load and
// freed at level unload; factories and notifications are looked up by name
// at the moment of use. The engine's own classes come before the module's
// and cannot be replaced by it.
#include "engine.h"

#include "CBaseLight.h"
#include "CPropStatic.h"
#include "GameModule.h"
#include "logging.h"

#include <cstring>
#include <new>

namespace
{
CBaseEntity* MakePointLight()
{
    return new (std::nothrow) CPointLight();
}

CBaseEntity* MakeDynamicLight()
{
    CPointLight* light = new (std::nothrow) CPointLight();
    if (light)
        light->m_bMoving = true;
    return light;
}

CBaseEntity* MakeSpotLight()
{
    return new (std::nothrow) CSpotLight();
}

CBaseEntity* MakeStaticProp()
{
    return new (std::nothrow) CPropStatic();
}

struct BuiltInFactory
{
    const char* name;
    CBaseEntity* (*make)();
};

constexpr BuiltInFactory kBuiltInFactories[] = {
    {"light_factory", MakePointLight},
    {"light_dynamic_factory", MakeDynamicLight},
    {"light_spot_factory", MakeSpotLight},
    {"prop_static_factory", MakeStaticProp},
};

// The module's name for LoadLibraryW and for log lines.
void NarrowName(const wchar_t* wide, char* out, size_t capacity)
{
    size_t i = 0;
    for (; wide[i] && i + 1 < capacity; ++i)
        out[i] = wide[i] < 0x80 ? static_cast<char>(wide[i]) : '?';
    out[i] = 0;
}
} // namespace

CBaseEntity* CEngine::InvokeEntityFactory(const char* factoryName)
{
    if (!factoryName)
        return nullptr;
    for (const BuiltInFactory& factory : kBuiltInFactories)
        if (strcmp(factory.name, factoryName) == 0)
            return factory.make();
    if (!m_hGameModule)
        return nullptr;
    const auto factory = reinterpret_cast<EntityFactoryFunction>(GetProcAddress(m_hGameModule, factoryName));
    return factory ? factory() : nullptr;
}

bool CEngine::BindGameModule()
{
    FreeGameModule();
    char name[ModuleNameLength];
    NarrowName(m_szGameModule, name, sizeof(name));
    if (!m_szGameModule[0])
    {
        LogPrintf(LogLevel::Warning, "LoadMap: no game module named; the map has the engine's classes only");
        return false;
    }
    m_hGameModule = LoadLibraryW(m_szGameModule);
    if (!m_hGameModule)
    {
        LogPrintf(LogLevel::Error, "LoadMap: game module %s could not be loaded (%u)", name,
                  static_cast<unsigned>(GetLastError()));
        return false;
    }
    const auto init =
        reinterpret_cast<InitGameDllFunction>(GetProcAddress(m_hGameModule, kInitGameDllExport));
    if (!init)
    {
        // Such a module is no game module: none of its exports is trusted.
        LogPrintf(LogLevel::Error, "LoadMap: game module %s has no %s; not used", name, kInitGameDllExport);
        FreeGameModule();
        return false;
    }
    init(static_cast<IEngine2*>(this));
    return true;
}

void CEngine::FreeGameModule()
{
    if (!m_hGameModule)
        return;
    FreeLibrary(m_hGameModule);
    m_hGameModule = nullptr;
}

void CEngine::NotifyClientConnected(int id)
{
    if (!m_hGameModule)
        return;
    if (const auto connected =
            reinterpret_cast<ClientConnectedFunction>(GetProcAddress(m_hGameModule, kClientConnectedExport)))
        connected(id);
}

void CEngine::NotifyClientDisconnected(int id)
{
    if (!m_hGameModule)
        return;
    if (const auto disconnected = reinterpret_cast<ClientDisconnectedFunction>(
            GetProcAddress(m_hGameModule, kClientDisconnectedExport)))
        disconnected(id);
}
