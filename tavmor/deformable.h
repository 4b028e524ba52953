// phys_deformable: a physics object that can lose parts. Its block in
// "tavmor/scripts/breakable.txt" lists chunks; each chunk is a
// phys_deformable entity of its own, made at initialisation and held to the
// object by a chain of joints, one per damage stage. When the current joint
// breaks (by force, or because the chunk's health runs out) the chunk takes
// the next stage's skin and health and the next joint is made; after the
// last joint the chunk is free.
//
// Ownership: the object owns its chunk records (the script's allocation,
// freed at release with the joint records, their limit records and unused
// joint descriptors) and the joints it made (released before its body). The
// chunk entities belong to the engine; a chunk knows its owner by id only,
// and every path that reaches an owner from a chunk or a joint looks the id
// up and checks the class and the chunk's place in it first.
#pragma once

#include "ScriptXP.h"
#include "physic_box.h"

#include <cstdint>

class NxJoint;
class NxJointDesc;

// The state of one chunk's joint chain.
struct ChunkLink
{
    int ownerId;    // the owning object's entity id
    int chunkIndex; // the chunk's record in the owner
    int nextJoint;  // the next joint record to make
    NxJoint* joint; // the joint made last; null when none holds
};

// One joint block of a chunk: one damage stage.
struct JointRecord
{
    buffer limits;  // records of three floats: degrees, restitution, hardness
    char type[260]; // "fixed" or "revolute"
    float health;   // breaking force and torque; the chunk's health while it holds
    xVec3 pos;      // anchor
    xVec3 axis;
    xVec3 normal;
    int skin;                // the chunk's skin while it holds
    NxJointDesc* descriptor; // made at initialisation, consumed when the joint is made
};

// One chunk block.
struct ChunkRecord
{
    buffer joints; // JointRecord
    char model[200];
    float health; // the chunk entity's initial health
    int entityId; // -1 when the chunk entity could not be made
    ChunkLink link;
    char role[260];
};

// Reads the object's block of the breakable script into chunks (count 0
// when there is none). The records are the parser's; free them with
// FreeBreakableChunks.
void ReadBreakableScript(const char* model, buffer& chunks);
void FreeBreakableChunks(buffer& chunks);

class TAVMOR_API CDeformable : public CPhysicBox
{
  public:
    CDeformable();
    ~CDeformable() override;
    CDeformable(const CDeformable&) = delete;
    CDeformable& operator=(const CDeformable&) = delete;
    DECLARE_DATAMAP();

    // Body, model, collision bit, script, chunks and their first joints.
    void OnInitialize() override;
    // Releases the joints, frees the chunk records, releases the models.
    void OnRelease() override;
    // Places the body, then every chunk (and their chunks) at this pose.
    void OnSpawn() override;
    void OnThink(float dt) override;
    // Pose copy, then damage from the contacts of the step.
    void OnUpdatePhysics(float step) override;
    // A chunk became free. Nothing here.
    virtual void OnChunkDetached(int chunk);

    // The chunk's current joint ended (it broke, or its health ran out):
    // the chunk takes its next stage, or is free after the last one.
    void AdvanceChunk(int chunk);
    // Releases the chunk's current joint, then advances it.
    void BreakChunk(int chunk);
    int GetChunkCount() const { return m_Chunks.count; }
    ChunkRecord* GetChunk(int chunk) const;
    // The live chunk entity of that record; null when it is gone.
    CDeformable* GetChunkEntity(int chunk) const;
    // The object this entity is a chunk of, when it still exists and still
    // holds this entity at its recorded place; null otherwise.
    CDeformable* FindOwner() const;
    // The live deformable with that id; null otherwise.
    static CDeformable* FindDeformable(int id);

    buffer m_Chunks; // ChunkRecord
    IModel* m_pModel;
    char m_szModel[260];
    int m_nGroup;
    float m_fHealth;
    uint8_t m_nGroupBit;
    int m_nOwnerId;    // for a chunk: its owner's id; -1 for an object that is nobody's chunk
    int m_nOwnerChunk; // its record in the owner
    xVec3 m_vAngles;

  private:
    void MakeChunks();
    void BuildJointDescriptors(ChunkRecord& chunk, CDeformable* chunkEntity);
    void ReleaseJoints();
    static void PlaceChunks(CDeformable* object, const xMat34& pose, int depth);
};
