// env_beam, entity_maker, info_target, info_player_start and func_detail.
#include "world_entities.h"

#include "CBasePhysicsModel.h"
#include "IEngine.h"
#include "IModel.h"
#include "IPhysics.h"
#include "IStaticGeometry.h"
#include "NetworkVar.h"
#include "logging.h"

#include <cstdio>
#include <cstring>
#include <tuple>

namespace
{

// The id under which CBeam keeps an end. An empty name is never searched for; it gives -1, as does
// a name that finds no entity, and PlaceOf turns -1 into the origin.
int IdByName(const char* name)
{
    CBaseEntity* entity = name[0] ? g_pEngine->FindEntityByName(name, nullptr) : nullptr;
    return entity ? static_cast<int>(entity->getID()) : -1;
}

// The world translation of the entity with that id; the origin when it does
// not exist or has no place.
xVec3 PlaceOf(int id)
{
    // The test comes before the cast because -1 as unsigned would ask for id 4294967295. The
    // dynamic_cast gives null for an entity that is no IParent.
    auto* placed =
        id >= 0 ? dynamic_cast<IParent*>(g_pEngine->GetEntity(static_cast<unsigned>(id))) : nullptr;
    return placed ? placed->getTransform()->translation() : xVec3{};
}
} // namespace

// Both ids start at -1, so a first OnSpawn that finds neither entity sees no change and does not
// call Mod.
CBeam::CBeam()
    : m_nStartId(-1), m_pStartVar(nullptr), m_nEndId(-1), m_pEndVar(nullptr),
      m_pStrip(nullptr), m_szLightningStart{}, m_szLightningEnd{}, m_szTexture{}, m_Vertices{}
{
}

BEGIN_DATAMAP(CBeam, CBaseWorldEntity)
DATAMAP_KEYVALUE("LightningStart", DataMapType::String, m_szLightningStart)
DATAMAP_KEYVALUE("LightningEnd", DataMapType::String, m_szLightningEnd)
DATAMAP_NETWORKVAR('c', m_pStartVar, m_nStartId)
DATAMAP_NETWORKVAR('c', m_pEndVar, m_nEndId)
DATAMAP_KEYVALUE("texture", DataMapType::String, m_szTexture)
END_DATAMAP()

void CBeam::OnInitialize()
{
    CBaseWorldEntity::OnInitialize();
    m_pStrip = g_pEngine->CreateStaticGeometryStrip(4, nullptr);
    if (!m_pStrip)
        return;
    m_pStrip->SetMaterial(m_szTexture);
    const xVec3 zero{};
    // All four corners lie on one point, so the strip covers no area until OnThink lays it out.
    const StaticGeometryVertex vertices[4] = {
        StaticGeometryVertex::Make(zero, zero, 0, 0), StaticGeometryVertex::Make(zero, zero, 1, 0),
        StaticGeometryVertex::Make(zero, zero, 0, 0), StaticGeometryVertex::Make(zero, zero, 1, 0)};
    m_pStrip->SetVertices(vertices, 0, 4);
}

void CBeam::OnSpawn()
{
    CBaseWorldEntity::OnSpawn();
    // The tuple carries the address of each id, so the assignment at the end of the loop reaches
    // the member and not a copy.
    for (auto [id, var, name] : {std::tuple{&m_nStartId, m_pStartVar, m_szLightningStart},
                                 std::tuple{&m_nEndId, m_pEndVar, m_szLightningEnd}})
    {
        const int found = IdByName(name);
        // Mod is called only when the id differs from the stored one, so a spawn that finds the
        // same entity again does not call it.
        if (found != *id && var)
            var->Mod(0xFFFFFFFFu);
        *id = found;
    }
}

// The corners are worked out anew at each think, so the strip follows moving ends and a moving
// camera. An end that was not found lies at the origin: with one end missing the beam runs there,
// with both missing its length is 0.
void CBeam::OnThink(float dt)
{
    CBaseWorldEntity::OnThink(dt);
    if (m_pStartVar)
        m_pStartVar->Get();
    if (m_pEndVar)
        m_pEndVar->Get();
    const xVec3 s = PlaceOf(m_nStartId), e = PlaceOf(m_nEndId);
    xVec3 camera{};
    g_pEngine->GetCamera(&camera, nullptr, nullptr);
    const xVec3 d = e - s;
    const float length = d.length();
    // w is at right angles to the beam and to the line towards the camera, and 0.1 long, so the
    // strip is 0.2 wide. With s at the origin, e at (0, 0, 10) and the camera at (0, 5, 0), w is
    // (-0.1, 0, 0) and the normal (0, 1, 0), towards the camera.
    const xVec3 w = d.cross(camera - s).normalized() * 0.1f;
    // A beam without length or seen along itself has no side: its normal is then up.
    xVec3 normal = w.cross(d).normalized();
    if (normal.lengthSq() == 0)
        normal = xVec3(0, 1, 0);
    m_Vertices[0] = StaticGeometryVertex::Make(s - w, normal, 0, 0);
    m_Vertices[1] = StaticGeometryVertex::Make(s + w, normal, 1, 0);
    // The last coordinate is the beam's length and not 1, so the texture keeps its scale however
    // long the beam is.
    m_Vertices[2] = StaticGeometryVertex::Make(e - w, normal, 0, length);
    m_Vertices[3] = StaticGeometryVertex::Make(e + w, normal, 1, length);
    if (m_pStrip)
        m_pStrip->SetVertices(m_Vertices, 0, 4);
}

void CBeam::OnRelease()
{
    ReleaseAndForget(m_pStrip);
}

CEntityMaker::CEntityMaker()
    : m_szText{}, m_szEntityType{}, m_szEntityOrigin{}, m_szEntityName{}, m_szEntityModel{},
      m_szEntityOutput{}, m_szEntityAngles{}
{
}

BEGIN_DATAMAP(CEntityMaker, CBaseEntity)
DATAMAP_INPUT("Spawn", CEntityMaker::InputSpawn)
DATAMAP_KEYVALUE("entity_type", DataMapType::String, m_szEntityType)
DATAMAP_KEYVALUE("entity_origin", DataMapType::String, m_szEntityOrigin)
DATAMAP_KEYVALUE("entity_name", DataMapType::String, m_szEntityName)
DATAMAP_KEYVALUE("entity_model", DataMapType::String, m_szEntityModel)
DATAMAP_KEYVALUE("entity_output", DataMapType::String, m_szEntityOutput)
DATAMAP_KEYVALUE("entity_angles", DataMapType::String, m_szEntityAngles)
END_DATAMAP()

void CEntityMaker::OnInitialize()
{
    // entity_output is a whole line: any further key line of the block.
    FormatEntityText(m_szText, sizeof(m_szText), "entity_maker",
                     "%s\norigin %s\nname %s\nmodel %s\n%s\nangles %s\nend", m_szEntityType, m_szEntityOrigin,
                     m_szEntityName, m_szEntityModel, m_szEntityOutput, m_szEntityAngles);
}

// Each call creates one more entity from the same text. The text was put together in OnInitialize,
// so a key field changed after that has no effect here.
void CEntityMaker::InputSpawn(InputData*)
{
    if (m_szText[0])
        g_pEngine->CreateEntity(m_szText);
}

BEGIN_DATAMAP(CInfoTarget, CBasePointEntity)
END_DATAMAP()

BEGIN_DATAMAP(CPlayerStart, CBasePointEntity)
END_DATAMAP()

void CPlayerStart::OnInitialize()
{
    // The base class goes first and the name is written last, so the fixed name replaces whatever
    // m_szName held by then.
    CBasePointEntity::OnInitialize();
    CopyString(m_szName, sizeof(m_szName), "player_start");
}

CFuncDetail::CFuncDetail() : m_pModel(nullptr), m_pPhysicsModel(nullptr) {}

BEGIN_DATAMAP(CFuncDetail, CBaseEntity)
END_DATAMAP()

void CFuncDetail::OnInitialize()
{
    m_pModel = g_pEngine->CreateModelFromGeometry(m_pGeometry, 0, nullptr);
    IPhysics* physics = Physics();
    // Without physics or geometry there is no body, and the mask and collision group below are
    // then skipped.
    m_pPhysicsModel = physics && m_pGeometry ? physics->CreateModel(this, m_pGeometry, false) : nullptr;
    if (!m_pPhysicsModel)
        return;
    const int mask[4] = {2, 0, 0, 0};
    m_pPhysicsModel->SetGroupsMask(mask);
    m_pPhysicsModel->SetCollisionGroup(0);
}

void CFuncDetail::OnRelease()
{
    ReleaseAndForget(m_pModel);
    ReleaseAndForget(m_pPhysicsModel);
}
