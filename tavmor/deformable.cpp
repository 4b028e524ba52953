// phys_deformable: chunks on chains of breakable joints, damage from
// contacts, and the placing of chunks with their object.
#include "deformable.h"

#include "IEngine.h"
#include "IModel.h"
#include "IPhysics.h"
#include "NxPhysics.h"
#include "logging.h"
#include "user_notify.h"

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

namespace
{
// Chunks of chunks are made inside their owner's initialisation; this deep
// at most.
constexpr int kMaxChunkDepth = 8;
// A contact counts only when its force is strictly above this, and then its whole force is taken
// from the health, not just the excess. At health 30, a force of 10 changes nothing and a force of
// 12 leaves 18.
constexpr float kDamageThreshold = 10.0f;

// Module-wide: 0 when the module is loaded, one more for every
// initialisation; an object's collision bit is the counter modulo 32.
uint8_t g_nGroupBitCounter = 0;

// The models of the objects whose initialisation is running, outermost
// first: a chunk whose model is among them would build itself again.
std::vector<std::string>& BuildChain()
{
    static std::vector<std::string> chain;
    return chain;
}

// Ties the chain to a scope, so the entry goes on any way out of OnInitialize. The destructor pops
// whatever is last: entries must end in reverse order of their making, and a copy would pop twice.
struct ChainEntry
{
    explicit ChainEntry(const char* model) { BuildChain().emplace_back(model); }
    ~ChainEntry() { BuildChain().pop_back(); }
    ChainEntry(const ChainEntry&) = delete;
    ChainEntry& operator=(const ChainEntry&) = delete;
};

// Model names as files resolve them: case and the kind of slash do not count.
bool SameModel(const char* a, const char* b)
{
    for (;; ++a, ++b)
    {
        const char ca = *a == '\\' ? '/' : static_cast<char>(std::tolower(static_cast<unsigned char>(*a)));
        const char cb = *b == '\\' ? '/' : static_cast<char>(std::tolower(static_cast<unsigned char>(*b)));
        // Names of unequal length differ at the shorter one's terminator, so neither is read past
        // its end.
        if (ca != cb)
            return false;
        if (!ca)
            return true;
    }
}

// Why a chunk of that model may not be made now; null when it may.
const char* RefuseChunk(const char* model)
{
    // The object being initialised is in the chain too: the outermost is entry 1, and the object
    // at entry 8 gets no chunks.
    if (static_cast<int>(BuildChain().size()) >= kMaxChunkDepth)
        return "chunks nest too deep";
    for (const std::string& building : BuildChain())
        if (SameModel(building.c_str(), model))
            return "it contains itself";
    return nullptr;
}

NxScene* Scene()
{
    IPhysics* physics = Physics();
    return physics ? static_cast<NxScene*>(physics->getSceneV()) : nullptr;
}

template <typename T> T* Records(const buffer& b)
{
    return static_cast<T*>(b.data);
}

void SetMask(CBasePhysicsModel* model, int word3)
{
    if (!model)
        return;
    const int mask[4] = {66, 0, 0, word3};
    model->SetGroupsMask(mask);
}

int Bit(uint8_t bit)
{
    return static_cast<int>(1u << (bit % 32));
}
} // namespace

CDeformable::CDeformable()
    : m_Chunks{nullptr, 0}, m_pModel(nullptr), m_szModel{}, m_nGroup(0), m_fHealth(0.0f), m_nGroupBit(0),
      m_nOwnerId(-1), m_nOwnerChunk(-1), m_vAngles{}
{
}

CDeformable::~CDeformable()
{
    FreeBreakableChunks(m_Chunks);
}

BEGIN_DATAMAP(CDeformable, CPhysicBox)
DATAMAP_KEYVALUE("model", DataMapType::String, m_szModel)
DATAMAP_KEYVALUE("angles", DataMapType::Vector, m_vAngles)
DATAMAP_KEYVALUE("group", DataMapType::Int, m_nGroup)
DATAMAP_KEYVALUE("health", DataMapType::Float, m_fHealth)
END_DATAMAP()

void CDeformable::OnInitialize()
{
    const ChainEntry building(m_szModel);
    m_mWorld = xMat34::Translation(m_vOrigin);
    // Nobody's chunk until an owner says otherwise: MakeChunks writes both fields after the
    // creation call has returned.
    m_nOwnerId = -1;
    m_nOwnerChunk = -1;
    PublishInitialState(QuatFromAngles(m_vAngles));
    if (IPhysics* physics = Physics())
        m_pPhysicsModel = physics->CreateModel(this, m_szModel, false, false, nullptr);
    if (!m_pPhysicsModel)
        LogPrintf(LogLevel::Warning, "phys_deformable: no shape file for \"%s\"", m_szModel);
    m_pModel = g_pEngine->CreateModel(m_szModel, 1, nullptr, nullptr);
    if (m_pModel)
        m_pModel->SetFlags(13);

    // The first object gets bit 1, the 32nd bit 0, and the 33rd shares bit 1 with the first. The
    // 8-bit counter wraps at 256, a multiple of 32, so the sequence runs on unbroken.
    m_nGroupBit = static_cast<uint8_t>(++g_nGroupBitCounter % 32);
    if (m_pPhysicsModel)
    {
        // A chunk's m_nGroup holds its owner's bits. An object with bit 1 and group 0 gets 2; its
        // chunk with bit 2 gets 4 | 2 = 6.
        SetMask(m_pPhysicsModel, Bit(m_nGroupBit) | m_nGroup);
        m_pPhysicsModel->SetCollisionGroup(3);
        m_pPhysicsModel->EnableContactReports(true);
    }
    ReadBreakableScript(m_szModel, m_Chunks);
    // Set before MakeChunks, so that the scene can report a break of the very first joint.
    if (NxScene* scene = Scene())
        scene->setUserNotify(&GameUserNotify());
    MakeChunks();
}

void CDeformable::MakeChunks()
{
    ChunkRecord* records = Records<ChunkRecord>(m_Chunks);
    for (int i = 0; i < m_Chunks.count; ++i)
    {
        ChunkRecord& record = records[i];
        if (const char* why = RefuseChunk(record.model))
        {
            LogPrintf(LogLevel::Warning, "phys_deformable \"%s\": chunk %d (\"%s\") left out: %s", m_szModel,
                      i, record.model, why);
            // The record keeps its place, since links and joint user data address chunks by index.
            continue;
        }
        // The zero pose is provisional; OnSpawn moves the chunk to its object's pose. A text that
        // does not fit gives null here as well.
        auto* chunk = dynamic_cast<CDeformable*>(CreateEntityFromText(
            "phys_deformable",
            "phys_deformable\nmodel %s\norigin 0 0 0\nangles 0 0 0\ngroup %d\nhealth %f\nend", record.model,
            Bit(m_nGroupBit) | m_nGroup, static_cast<double>(record.health)));
        if (!chunk)
            continue;
        // Both directions must be set before AdvanceChunk: it finds the chunk through entityId,
        // and FindOwner accepts an owner only if the two sides agree.
        chunk->m_nOwnerId = static_cast<int>(getID());
        chunk->m_nOwnerChunk = i;
        record.entityId = static_cast<int>(chunk->getID());
        record.link = ChunkLink{static_cast<int>(getID()), i, 0, nullptr};
        BuildJointDescriptors(record, chunk);
        AdvanceChunk(i);
    }
}

void CDeformable::BuildJointDescriptors(ChunkRecord& chunk, CDeformable* chunkEntity)
{
    NxActor* own = m_pPhysicsModel ? m_pPhysicsModel->GetActor() : nullptr;
    NxActor* other = chunkEntity->m_pPhysicsModel ? chunkEntity->m_pPhysicsModel->GetActor() : nullptr;
    JointRecord* joints = Records<JointRecord>(chunk.joints);
    for (int j = 0; j < chunk.joints.count; ++j)
    {
        JointRecord& record = joints[j];
        const bool fixed = strcmp(record.type, "fixed") == 0, revolute = strcmp(record.type, "revolute") == 0;
        if (!fixed && !revolute)
        {
            LogPrintf(LogLevel::Warning,
                      "phys_deformable \"%s\": joint %d of \"%s\" has the unknown type \"%s\"; skipped",
                      m_szModel, j, chunk.model, record.type);
            continue;
        }
        // Tested inside the loop, so a chunk without joint blocks gives no message.
        if (!own || !other)
        {
            LogPrintf(LogLevel::Warning, "phys_deformable \"%s\": \"%s\" or its chunk has no body; no joints",
                      m_szModel, chunk.model);
            return;
        }
        NxJointDesc* desc = nullptr;
        if (fixed)
            desc = new NxFixedJointDesc();
        else
        {
            auto* hinge = new NxRevoluteJointDesc();
            const NxVec3 pos(record.pos.x, record.pos.y, record.pos.z);
            const NxVec3 axis(record.axis.x, record.axis.y, record.axis.z);
            const NxVec3 normal(record.normal.x, record.normal.y, record.normal.z);
            // One frame serves both bodies because PlaceChunks puts chunk and object at the same
            // pose, which makes their local coordinates coincide.
            for (int k = 0; k < 2; ++k)
            {
                hinge->localAnchor[k] = pos;
                hinge->localAxis[k] = axis;
                hinge->localNormal[k] = normal;
            }
            hinge->jointFlags = 0;
            // A count of 2 means two triples, six floats: the first is the low limit, the second
            // the high. With fewer, the hinge turns without limits.
            if (record.limits.count >= 2)
            {
                const float* limits = Records<float>(record.limits);
                hinge->flags |= NX_RJF_LIMIT_ENABLED;
                // Only the angle is converted: 90 degrees gives 90 / 180 * 3.1415927, about 1.571
                // radians.
                hinge->limit.low = NxJointLimitDesc{limits[0] / 180.0f * 3.1415927f, limits[1], limits[2]};
                hinge->limit.high = NxJointLimitDesc{limits[3] / 180.0f * 3.1415927f, limits[4], limits[5]};
            }
            desc = hinge;
        }
        desc->actor[0] = own;
        desc->actor[1] = other;
        // An id and an index rather than pointers, so whoever handles a break can look the owner
        // up and notice that it is gone.
        desc->userData = PackJointUserData(static_cast<int>(getID()), chunk.link.chunkIndex);
        desc->maxForce = record.health;
        desc->maxTorque = record.health;
        record.descriptor = desc;
    }
}

ChunkRecord* CDeformable::GetChunk(int chunk) const
{
    return chunk >= 0 && chunk < m_Chunks.count ? &Records<ChunkRecord>(m_Chunks)[chunk] : nullptr;
}

CDeformable* CDeformable::FindDeformable(int id)
{
    if (id < 0 || !g_pEngine)
        return nullptr;
    return dynamic_cast<CDeformable*>(g_pEngine->GetEntity(static_cast<unsigned>(id)));
}

CDeformable* CDeformable::GetChunkEntity(int chunk) const
{
    const ChunkRecord* record = GetChunk(chunk);
    return record ? FindDeformable(record->entityId) : nullptr;
}

CDeformable* CDeformable::FindOwner() const
{
    CDeformable* owner = FindDeformable(m_nOwnerId);
    const ChunkRecord* record = owner ? owner->GetChunk(m_nOwnerChunk) : nullptr;
    // The owner's record must name this entity in return, so an id that has come to mean another
    // deformable is not taken for the owner.
    return record && record->entityId == static_cast<int>(getID()) ? owner : nullptr;
}

// With two usable joints, the first call makes joint 0 and leaves nextJoint at 1, the second makes
// joint 1 and leaves 2, the third frees the chunk and sets 3, and a fourth returns at once.
void CDeformable::AdvanceChunk(int chunk)
{
    ChunkRecord* record = GetChunk(chunk);
    if (!record || record->entityId < 0)
        return;
    ChunkLink& link = record->link;
    const int count = record->joints.count;
    if (link.nextJoint > count)
        return; // already free
    CDeformable* entity = GetChunkEntity(chunk);
    JointRecord* joints = Records<JointRecord>(record->joints);
    // Only forgets the old joint; it must have been released or broken before the call.
    link.joint = nullptr;
    NxScene* scene = Scene();
    while (link.nextJoint < count)
    {
        // The index moves on before the checks, so a stage that yields no joint is not tried again
        // and the loop goes to the next.
        JointRecord& stage = joints[link.nextJoint++];
        if (!stage.descriptor)
            continue;
        if (entity)
        {
            if (entity->m_pModel)
                entity->m_pModel->SetSkin(stage.skin);
            entity->m_fHealth = stage.health;
            if (scene)
                link.joint = scene->createJoint(*stage.descriptor);
        }
        // createJoint takes what it needs from the descriptor, so it can go even when the joint
        // was made.
        delete stage.descriptor;
        stage.descriptor = nullptr;
        if (link.joint)
            return;
    }
    // Past the last stage: free. nextJoint beyond the count marks a chunk
    // whose detachment has been told.
    link.nextJoint = count + 1;
    if (entity)
    {
        // Drops the owner's bits and keeps the chunk's own: a mask word of 6 becomes 4 for a chunk
        // with bit 2.
        SetMask(entity->m_pPhysicsModel, Bit(entity->m_nGroupBit));
        // Without health, OnUpdatePhysics passes over further contacts, so a free chunk asks for
        // no more breaks.
        entity->m_fHealth = 0.0f;
    }
    OnChunkDetached(chunk);
}

void CDeformable::BreakChunk(int chunk)
{
    ChunkRecord* record = GetChunk(chunk);
    if (!record)
        return;
    if (record->link.joint)
        if (NxScene* scene = Scene())
            scene->releaseJoint(*record->link.joint);
    record->link.joint = nullptr;
    AdvanceChunk(chunk);
}

void CDeformable::OnChunkDetached(int chunk)
{
    (void)chunk;
}

void CDeformable::OnUpdatePhysics(float step)
{
    CPhysicBox::OnUpdatePhysics(step);
    if (!m_pPhysicsModel)
        return;
    PhysicsContact contact;
    while (m_pPhysicsModel->PopContact(&contact))
    {
        // Negated comparisons also skip a NaN force or health. The loop goes on, so the contact
        // queue is emptied even when no health is left.
        if (!(contact.force > kDamageThreshold) || !(m_fHealth > 0.0f))
            continue;
        m_fHealth -= contact.force;
        if (m_fHealth > 0.0f)
            continue;
        // BreakChunk gives this chunk the next stage's full health: surplus damage is not carried
        // over, and later contacts in the queue count against the new stage. An object without an
        // owner stays at zero or below and takes no more damage.
        if (CDeformable* owner = FindOwner())
            owner->BreakChunk(m_nOwnerChunk);
    }
}

void CDeformable::PlaceChunks(CDeformable* object, const xMat34& pose, int depth)
{
    if (depth >= kMaxChunkDepth)
        return;
    for (int i = 0; i < object->m_Chunks.count; ++i)
        if (CDeformable* chunk = object->GetChunkEntity(i))
        {
            // The pose is handed down unchanged, with no offset per chunk, so each part has to be
            // modelled in its object's space.
            chunk->m_mWorld = pose;
            chunk->PlaceBody();
            PlaceChunks(chunk, pose, depth + 1);
        }
}

void CDeformable::OnSpawn()
{
    CPhysicBox::OnSpawn();
    PlaceChunks(this, m_mWorld, 0);
}

void CDeformable::OnThink(float dt)
{
    ThinkWithModel(dt, m_pModel);
}

// Releases without advancing: the chunks change neither skin nor health, and no detachment is
// told.
void CDeformable::ReleaseJoints()
{
    NxScene* scene = Scene();
    for (int i = 0; i < m_Chunks.count; ++i)
    {
        ChunkLink& link = Records<ChunkRecord>(m_Chunks)[i].link;
        if (link.joint && scene)
            scene->releaseJoint(*link.joint);
        link.joint = nullptr;
    }
}

void CDeformable::OnRelease()
{
    // The links lie in the chunk records and the joints refer to this object's actor, so joints go
    // first, then records, then the body.
    ReleaseJoints();
    FreeBreakableChunks(m_Chunks);
    ReleasePhysicsModel();
    ReleaseAndForget(m_pModel);
}
