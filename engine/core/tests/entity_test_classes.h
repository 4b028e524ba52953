// Entity classes that the core tests register, written as a game module
// writes its own, and a factory resolver that makes them.
#pragma once

#include "CBaseEntity.h"
#include "NetworkVar.h"
#include "entity_manager.h"
#include "logging.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <memory>
#include <string>
#include <vector>

// Copies the log lines written while it lives into a file of the test's
// scratch folder; Text() gives them.
class LogCapture
{
  public:
    // The old file is removed first so that lines of an earlier capture cannot satisfy a test. The
    // path and the log's target are shared, so only one capture may live at a time.
    LogCapture()
    {
        remove(kPath);
        LogSetFile(kPath);
    }
    ~LogCapture() { LogSetFile(nullptr); }
    // A copy's destructor would end the logging of the capture that is still in use.
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;
    // Reads the file anew on each call, so it includes what has been written since the last one; a
    // file that cannot be opened gives an empty string.
    std::string Text() const
    {
        std::ifstream in(kPath);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    bool Contains(const std::string& part) const { return Text().find(part) != std::string::npos; }

  private:
    static constexpr const char* kPath = "captured_log.txt";
};

// The strings are copies, but the entity pointers are not owned: once an entity may have been
// deleted, compare them and do not follow them.
struct InputCall
{
    unsigned id;
    std::string input;
    std::string parameter;
    CBaseEntity* activator;
    CBaseEntity* caller;
};

// One list for the whole test program, in order of arrival. MakeManager empties it.
inline std::vector<InputCall>& Calls()
{
    static std::vector<InputCall> calls;
    return calls;
}

class CTestEntity : public CBaseEntity
{
  public:
    DECLARE_DATAMAP();

    // The key-value fields start with values other than zero, so a test can tell a field that was
    // cleared or parsed from one left alone. The label is filled to its last byte and has no
    // terminator until something writes it.
    CTestEntity()
    {
        m_fSpeed = 7.0f;
        m_nCount = 7;
        m_vDir[0] = m_vDir[1] = m_vDir[2] = 7.0f;
        m_bOn = true;
        memset(m_szLabel, 'x', sizeof(m_szLabel));
    }

    // The call is stored before the hook runs, so the hook finds its own call at the end of the
    // list.
    void Record(const char* input, InputData* data)
    {
        Calls().push_back(InputCall{m_nId, input, data->parameter, data->activator, data->caller});
        if (onInput)
            onInput(this);
    }
    // Recorded before the output fires, so inputs that the output causes stand after this one in
    // Calls().
    void InputTrigger(InputData* data)
    {
        Record("Trigger", data);
        if (m_pOnTrigger)
            m_pOnTrigger->Fire(data->activator, nullptr);
    }
    // Recorded under a name that differs from the input's "Kill", which shows that this class's
    // handler was the one that ran.
    void InputKill(InputData* data) { Record("ClassKill", data); }
    void InputSay(InputData* data) { Record("Say", data); }

    void OnThink(float dt) override
    {
        thinks++;
        if (onThink)
            onThink(this, dt);
    }
    // The count goes up before the hook, so the hook already sees the current spawn counted.
    void OnSpawn() override
    {
        spawned++;
        if (onSpawn)
            onSpawn(this);
    }
    void OnInitialize() override { initialized++; }
    // The counter lives outside the entity so that a test can read it after the entity is gone; it
    // must outlive the entity.
    void OnRelease() override
    {
        if (releasedCounter)
            ++*releasedCounter;
    }

    float m_fSpeed;
    int m_nCount;
    char m_szLabel[260];
    float m_vDir[3];
    bool m_bOn;
    output_event* m_pOnTrigger = nullptr;
    CNetworkVarBase* m_pNetA = nullptr;
    CNetworkVarBase* m_pNetB = nullptr;
    // Storage behind the two networked variables, 4 and 12 bytes, declared below as kinds 'c' and
    // 'b'. A server accepts only the 'b' one from its clients.
    uint32_t m_nA = 0;
    float m_vB[3] = {};

    int thinks = 0;
    int spawned = 0;
    int initialized = 0;
    int* releasedCounter = nullptr;
    std::function<void(CTestEntity*, float)> onThink;
    std::function<void(CTestEntity*)> onSpawn;
    std::function<void(CTestEntity*)> onInput;
};

BEGIN_DATAMAP(CTestEntity, CBaseEntity)
DATAMAP_KEYVALUE("speed", DataMapType::Float, m_fSpeed)
DATAMAP_KEYVALUE("count", DataMapType::Int, m_nCount)
DATAMAP_KEYVALUE("label", DataMapType::String, m_szLabel)
DATAMAP_KEYVALUE("dir", DataMapType::Vector, m_vDir)
DATAMAP_KEYVALUE("on", DataMapType::Bool, m_bOn)
DATAMAP_INPUT("Trigger", CTestEntity::InputTrigger)
DATAMAP_INPUT("Kill", CTestEntity::InputKill)
DATAMAP_INPUT("Say", CTestEntity::InputSay)
DATAMAP_OUTPUT("OnTrigger", m_pOnTrigger)
DATAMAP_NETWORKVAR('c', m_pNetA, m_nA)
DATAMAP_NETWORKVAR('b', m_pNetB, m_vB)
END_DATAMAP()

// A derived class that declares "Say" again: its handler must be found first.
class CTestDerived : public CTestEntity
{
  public:
    DECLARE_DATAMAP();
    void InputSayDerived(InputData* data) { Record("DerivedSay", data); }
    int m_nExtra = 5;
};

BEGIN_DATAMAP(CTestDerived, CTestEntity)
DATAMAP_KEYVALUE("extra", DataMapType::Int, m_nExtra)
DATAMAP_INPUT("Say", CTestDerived::InputSayDerived)
END_DATAMAP()

// A networked member that is also a key value: the parsed value must stay.
class CTestMirrored : public CBaseEntity
{
  public:
    DECLARE_DATAMAP();
    int m_nHealth = 0;
    CNetworkVarBase* m_pNetHealth = nullptr;
};

// Both entries name the same member. CNetworkVarBase::Init zeroes the storage it is given, so a
// health parsed before that would be lost unless it is kept or written again.
BEGIN_DATAMAP(CTestMirrored, CBaseEntity)
DATAMAP_KEYVALUE("health", DataMapType::Int, m_nHealth)
DATAMAP_NETWORKVAR('c', m_pNetHealth, m_nHealth)
END_DATAMAP()

inline CBaseEntity* TestFactory(const char* factoryName, void*)
{
    if (strcmp(factoryName, "test_entity_factory") == 0)
        return new CTestEntity();
    if (strcmp(factoryName, "test_derived_factory") == 0)
        return new CTestDerived();
    if (strcmp(factoryName, "test_mirrored_factory") == 0)
        return new CTestMirrored();
    if (strcmp(factoryName, "plain_factory") == 0)
        return new CBaseEntity();
    // An unknown name gives null, which lets tests try a class that cannot be made.
    return nullptr;
}

// A manager on the heap (its tables are large) with the test classes.
inline std::unique_ptr<CEntityManager> MakeManager(uint32_t role = CNetworkBase::RoleLocal)
{
    // The resolver and role are set before the manager is handed out, so the first entity is
    // already made by TestFactory. Making a second manager also drops the calls recorded under the
    // first.
    auto manager = std::make_unique<CEntityManager>();
    manager->SetFactoryResolver(TestFactory, nullptr);
    manager->setRole(role);
    Calls().clear();
    return manager;
}

// The cast is unchecked: T must be the class that the text names, or a base of it. The default
// suits CTestEntity and CTestDerived, but CTestMirrored must be named. A null result stays null.
template <typename T = CTestEntity> T* Create(CEntityManager& manager, const std::string& text)
{
    return static_cast<T*>(manager.CreateEntity(text.c_str(), CEntityManager::NewId));
}
