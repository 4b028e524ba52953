// Positioned entities and their parent transforms.
#include "CBaseWorldEntity.h"

#include "entity_manager.h"

namespace
{
// Chains longer than this are taken as cycles.
constexpr int MaxParentDepth = 64;

// Yields null both for a null entity and for one that has no place in the world.
CBaseWorldEntity* AsWorldEntity(CBaseEntity* entity)
{
    return dynamic_cast<CBaseWorldEntity*>(entity);
}
} // namespace

CBaseWorldEntity::CBaseWorldEntity()
    : m_vOrigin{}, m_nParentId(-1), m_mLocal(xMat34::Identity()),
      m_mWorld(xMat34::Identity()), m_szParentName{}
{
}

BEGIN_DATAMAP(CBaseWorldEntity, CBaseEntity)
DATAMAP_KEYVALUE("origin", DataMapType::Vector, m_vOrigin)
DATAMAP_KEYVALUE("parentname", DataMapType::String, m_szParentName)
END_DATAMAP()

void CBaseWorldEntity::OnInitialize()
{
    m_mLocal = xMat34::Translation(m_vOrigin);
    m_mWorld = m_mLocal;
    m_nParentId = -1;
}

void CBaseWorldEntity::OnSpawn()
{
    if (!m_szParentName[0] || !m_pEntityManager)
        return;
    m_szParentName[sizeof(m_szParentName) - 1] = 0;
    if (m_pEntityManager->FindEntitiesByName(m_szParentName) < 1)
        return;
    // When several entities share the parent's name, only the first slot found is tried.
    CBaseEntity* parentEntity = m_pEntityManager->getEntityAt(m_pEntityManager->getFoundSlots()[0]);
    auto* parent = dynamic_cast<IParent*>(parentEntity);
    if (!parent)
        return;

    // Refuse a parent chain that leads back to this entity.
    CBaseEntity* link = parentEntity;
    // Walks up from the candidate. A null link afterwards means the chain ended without meeting
    // this entity; after 64 links that still lead on, link stays set and the parent is refused. A
    // chain of exactly 64 entities passes, because its root clears link at depth 63.
    for (int depth = 0; link && depth < MaxParentDepth; ++depth)
    {
        if (link == this)
            return;
        CBaseWorldEntity* world = AsWorldEntity(link);
        if (!world || world->m_nParentId < 0)
        {
            link = nullptr;
            break;
        }
        link = m_pEntityManager->getEntityById(static_cast<unsigned>(world->m_nParentId));
    }
    if (link)
        return;

    m_nParentId = static_cast<int>(parentEntity->getID());
    // Multiplying by the parent's inverse cancels the parent transform that OnThink applies after
    // the local one, so the entity keeps its place.
    const xMat34 inverse = parent->getTransform()->inverse();
    MultiplyTransform(&m_mLocal, &m_mLocal, &inverse);
    m_mWorld = m_mLocal;
}

void CBaseWorldEntity::OnThink(float dt)
{
    (void)dt;
    IParent* parent = nullptr;
    if (m_nParentId >= 0 && m_pEntityManager)
        parent = dynamic_cast<IParent*>(m_pEntityManager->getEntityById(static_cast<unsigned>(m_nParentId)));
    if (!parent)
    {
        m_mWorld = m_mLocal;
        return;
    }
    MultiplyTransform(&m_mWorld, &m_mLocal, parent->getTransform());
}

void CBaseWorldEntity::SetTransform(const xMat34* local)
{
    if (!local)
        return;
    m_mLocal = *local;
    // The call is virtual, so a derived class's OnThink runs here too, outside the frame loop.
    OnThink(0.0f);
}

CBasePointEntity::CBasePointEntity() : m_vAngles{} {}

BEGIN_DATAMAP(CBasePointEntity, CBaseWorldEntity)
DATAMAP_KEYVALUE("angles", DataMapType::Vector, m_vAngles)
END_DATAMAP()

void CBasePointEntity::OnInitialize()
{
    // Must come first: it overwrites the whole local matrix and clears the parent id.
    CBaseWorldEntity::OnInitialize();
    const xMat34 rotation = xMat34::FromAngles(m_vAngles);
    // Copies only the nine rotation floats, leaving the translation taken from the origin.
    for (int i = 0; i < 9; ++i)
        m_mLocal.m[i] = rotation.m[i];
    OnThink(0.0f);
}

unsigned PowerOfTwo(int n)
{
    if (n < 1)
        return 1;
    // Shifting a 32-bit value by 32 or more is undefined, so n = 40 yields 2147483648, as 31 does.
    if (n >= 31)
        return 1u << 31;
    return 1u << n;
}
