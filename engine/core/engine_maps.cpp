// Map loading: a .mapa file becomes the running world's entities.
//
// The load resets the per-map state, binds the game module, parses the
// file, creates and registers every entity through the class factories
// (worldLive 0: OnInitialize only), then spawns them (OnReset, the
// deletions queued meanwhile, OnSpawn). Progress goes to the host's
// callback and a record of the work to "log.txt" under the game root.
//
// The editor's load (the editor flag set) runs the same stages with the
// same progress and log lines on its fixed map, and prepares the map for
// editing instead: every brush becomes an editor solid, nothing gets
// collision, entities get their editor faces and no spawn, no lights are
// chosen, and no text-mode glyphs, GUI manager, terrain or particle worker
// are made.
#include "engine.h"

#include "CPhysics.h"
#include "DXUTTimer.h"
#include "EntityGeometry.h"
#include "Reslist.h"
#include "SurfaceProps.h"
#include "gamepath.h"
#include "logging.h"
#include "map_file.h"
#include "text_util.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

namespace
{
constexpr int kProgressEvery = 7; // records between two progress reports
constexpr char kFactorySuffix[] = "_factory";
// The class name field also holds the suffix and its terminator.
constexpr size_t kMaxClassChars = kMapStringChars - sizeof(kFactorySuffix);

// "log.txt" under the game root: truncated at each load, every fragment
// flushed, recorded in the resource list whether it opened or not. A log
// that cannot be opened or written is reported on standard error once per
// load, and the load goes on without it.
class MapLoadLog
{
  public:
    MapLoadLog()
    {
        if (ResolveGamePathA(kName, m_szPath, sizeof m_szPath))
            m_File.open(m_szPath, std::ios::out | std::ios::trunc);
        gReslist.add(kName, !m_File.is_open());
        if (!m_File.is_open())
            ReportFault("cannot be opened");
    }
    void Write(const char* text)
    {
        if (!m_File.is_open())
            return;
        m_File << text;
        m_File.flush();
        if (!m_File)
        {
            ReportFault("cannot be written");
            m_File.close();
        }
    }
    template <typename... Args> void Format(const char* format, Args... args)
    {
        char line[512];
        std::snprintf(line, sizeof(line), format, args...);
        Write(line);
    }

  private:
    static constexpr const char* kName = "log.txt";

    void ReportFault(const char* fault) const
    {
        LogPrintf(LogLevel::Warning, "LoadMap: the map log %s %s (%s); the map loads without it",
                  m_szPath[0] ? m_szPath : kName, fault, std::strerror(errno));
    }

    char m_szPath[1024] = {};
    std::ofstream m_File;
};

// Empties "reslist_.txt": the list then collects the new map's resources.
void EmptyResourceList()
{
    std::ofstream list("reslist_.txt", std::ios::out | std::ios::trunc);
}

// Connections of one entity record, new Output objects the caller owns.
void MakeConnections(const MapEntityRecord& record, std::vector<Output*>& connections)
{
    const auto* outputs = static_cast<const MapOutputRecord*>(record.outputs.data);
    for (int i = 0; outputs && i < record.outputs.count; ++i)
    {
        auto* connection = new Output();
        CopyText(connection->target, outputs[i].target);
        CopyText(connection->outputName, outputs[i].output);
        CopyText(connection->inputName, outputs[i].input);
        CopyText(connection->parameter, outputs[i].parameter);
        connection->delay = outputs[i].delay;
        connection->onlyOnce = 0;
        connection->fired = 0;
        connections.push_back(connection);
    }
}
} // namespace

int CEngine::RegisterMapEntities(const MapFile& map)
{
    const int count = map.getEntityCount();
    int registered = 0;
    std::vector<KeyValuePair> pairs;
    std::vector<Output*> connections;
    for (int i = 0; i < count; ++i)
    {
        if (i % kProgressEvery == 0)
            ReportProgress(0.13f + 0.27f * static_cast<float>(i) / static_cast<float>(count),
                           "Loading entities");
        const MapEntityRecord& record = map.getEntity(i);
        const size_t classLength = strnlen(record.className, kMapStringChars);
        if (classLength > kMaxClassChars)
        {
            LogPrintf(LogLevel::Warning, "LoadMap: entity %d: class name of %zu characters refused", i,
                      classLength);
            continue;
        }
        char factoryName[kMapStringChars];
        std::snprintf(factoryName, sizeof(factoryName), "%.*s%s", static_cast<int>(classLength),
                      record.className, kFactorySuffix);
        CBaseEntity* entity = InvokeEntityFactory(factoryName);
        if (!entity)
        {
            LogPrintf(LogLevel::Warning, "LoadMap: entity %d: no class \"%.*s\"", i,
                      static_cast<int>(classLength), record.className);
            continue;
        }
        // The entity owns its geometry from here (its destructor frees it).
        // In the editor its brushes become editor solids instead.
        entity->m_pGeometry = m_bEditor ? BuildEntityColours(record, i) : BuildEntityGeometry(record, i);
        const auto* brushes = static_cast<const MapBrushRecord*>(record.brushes.data);
        for (int b = 0; m_bEditor && brushes && b < record.brushes.count; ++b)
            BuildEditorSolid(brushes[b]);

        pairs.clear();
        const auto* keyValues = static_cast<const MapKeyValueRecord*>(record.keyvalues.data);
        for (int k = 0; keyValues && k < record.keyvalues.count; ++k)
        {
            KeyValuePair pair;
            if (!CopyText(pair.key, keyValues[k].key))
                LogPrintf(LogLevel::Warning, "LoadMap: entity %d: key \"%.40s...\" cut to %d characters", i,
                          keyValues[k].key, KeyValuePair::KeyLength - 1);
            CopyText(pair.value, keyValues[k].value);
            if (strcmp(keyValues[k].key, "name") == 0 && !CopyText(entity->m_szName, keyValues[k].value))
                LogPrintf(LogLevel::Warning, "LoadMap: entity %d: name cut to %d characters", i,
                          CBaseEntity::NameLength - 1);
            pairs.push_back(pair);
        }
        MakeConnections(record, connections);
        if (m_EntityManager.AddEntity(entity, CEntityManager::NewId, pairs.data(),
                                      static_cast<int>(pairs.size()), connections))
        {
            ++registered;
            continue;
        }
        for (Output* connection : connections)
            delete connection;
        connections.clear();
        delete entity;
    }
    return registered;
}

void CEngine::SpawnMapEntities()
{
    // The renderer's device resources, then every entity's OnReset.
    MakeDeviceResources();
    m_EntityManager.SetWorldLive(true);
    m_EntityManager.RunQueuedRemovals();
    if (m_bEditor)
        return;
    m_EntityManager.SpawnAll();
}

bool CEngine::LoadEditorMap()
{
    return LoadMap(EditorMapPath);
}

bool CEngine::LoadMap(const char* path)
{
    g_MapLoadTimer.Start();
    if (!m_bEditor)
        LoadTextModeGlyphs();
    ReportProgress(0.03f, "Loading game DLL");
    // The world's printed lines go where IEngine2::Print sends the module's.
    CPhysics::SetPrintCallback(m_pPrint);

    memset(m_Keys, 0, sizeof(m_Keys));
    memset(m_MouseButtons, 0, sizeof(m_MouseButtons));
    memset(m_MouseDelta, 0, sizeof(m_MouseDelta));
    memset(m_MouseSum, 0, sizeof(m_MouseSum));
    m_Render.m_pCubeMapModel = nullptr;
    // Nothing queued for the previous map may touch this one.
    m_EntityManager.ForgetQueuedRemovals();
    EmptyResourceList();
    // Rebuilds the table from the start (default and end records first).
    LoadSurfaceProps();
    m_EntityManager.SetWorldLive(false);
    if (!m_bEditor)
        CreateMapGUI();
    // The frame counter, the exposure, the lists and a new material list.
    BeginMapRendering();
    BindGameModule();

    MapLoadLog log;
    if (!path || !CopyText(m_szMapPath, path))
    {
        LogPrintf(LogLevel::Error, "LoadMap: map path %s", path ? "longer than 259 characters" : "missing");
        log.Format("Loading map: %s\n", m_szMapPath);
        log.Write("parsing map filed!!\n");
        return false;
    }
    log.Format("Loading map: %s\n", m_szMapPath);
    ReportProgress(0.13f, "Parsing map file");

    MapFile map;
    {
        CScriptXP script;
        map.Register(script);
        if (script.Parse(m_szMapPath) != 0)
        {
            LogPrintf(LogLevel::Error, "LoadMap: %s could not be parsed", m_szMapPath);
            log.Write("parsing map filed!!\n");
            return false;
        }
    }
    // The sky cube and the map's light values.
    LoadMapSky(map);

    RegisterMapEntities(map);
    FreeParsedEntities(&map.entities);

    // World brushes: solids with their collision actors (in the editor:
    // editor solids, the solid list keeping room for them but no entry).
    long long triangles = 0;
    const auto* brushes = static_cast<const MapBrushRecord*>(map.brushes.data);
    if (brushes)
        m_Render.m_Solids.reserve(size_t(map.brushes.count));
    for (int i = 0; brushes && i < map.brushes.count; ++i)
    {
        if (i % kProgressEvery == 0)
            ReportProgress(0.40f + 0.17f * static_cast<float>(i) / static_cast<float>(map.brushes.count),
                           "Loading geometry");
        if (m_bEditor)
        {
            triangles += BuildEditorSolid(brushes[i]);
            continue;
        }
        std::string lines;
        triangles += LoadWorldBrush(brushes[i], i, lines);
        log.Write(lines.c_str());
    }
    FreeParsedBrushes(&map.brushes);
    m_Render.m_nPolygonCount = triangles;

    log.Write("\n\n\n\n");
    log.Write("Loading materials...");
    ReportProgress(0.57f, "Loading textures");
    LoadMapMaterials();
    ReportProgress(0.67f, "Generating shaders");
    log.Write("   Done.\n");

    ReportProgress(0.85f, "Spawning entities");
    log.Write("Linking...");
    SpawnMapEntities();
    log.Write("    Done.\n");

    // The load-time lights, camera and transparency.
    log.Write("Converting memory...");
    std::string lines;
    AssignLoadTimeLights(lines);
    ListTransparentStrips();
    log.Write(lines.c_str());
    log.Write("   Done.\n");
    log.Format("Lights = %d\n", static_cast<int>(m_Lights.size()));
    ResetCameraForMap();
    log.Write("Checking transparency...");
    lines.clear();
    ScanTransparency(lines);
    log.Write(lines.c_str());
    // The heightmap terrain, when the map has one.
    LoadTerrain(map);

    ReportProgress(1.0f, "Postload processing.");
    log.Format("Overall polycon count = %lld\n", triangles);
    log.Write("Closed map file\n\n\n\n");
    log.Write("Loading particles...");
    if (!m_bEditor)
        CreateParticleWorker(*this, m_Render.m_Particles);
    return true;
}
