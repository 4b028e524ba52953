// The breakable script "tavmor/scripts/breakable.txt": one root block per
// object model, named after the model; in it one "chunk" block per chunk
// (model, role, health) and in each chunk one "joint" block per damage stage
// (type, health, pos, axis, normal, limits lines of three numbers, skin).
//
//   \models\props\fence
//   {
//       chunk
//       {
//           model   \models\props\fence_plank
//           role    Fence.plank
//           health  400
//           joint
//           {
//               type    fixed
//               health  3000
//               skin    0
//           }
//       }
//   }
//
// Text fields are cut to their record sizes by the parser (a chunk's model
// to 199 characters); the record arrays are the parser's allocations.
#include "deformable.h"

#include "NxPhysics.h"

#include <cstdlib>

namespace
{
constexpr char kBreakableScript[] = "tavmor/scripts/breakable.txt";

template <typename T> T* Records(const buffer& b)
{
    return static_cast<T*>(b.data);
}
} // namespace

void ReadBreakableScript(const char* model, buffer& chunks)
{
    chunks = buffer{nullptr, 0};
    CScriptXP script;
    const int root = script.addNameSpace(-1, model);
    const int chunk = script.addArrayOfSpaces(root, "chunk", &chunks, sizeof(ChunkRecord));
    script.addGlobal(chunk, "model", reinterpret_cast<void*>(offsetof(ChunkRecord, model)),
                     sizeof(ChunkRecord::model), 1, "%s");
    script.addGlobal(chunk, "role", reinterpret_cast<void*>(offsetof(ChunkRecord, role)),
                     sizeof(ChunkRecord::role), 1, "%s");
    script.addGlobal(chunk, "health", reinterpret_cast<void*>(offsetof(ChunkRecord, health)), sizeof(float),
                     1, "%f");
    const int joint = script.addArrayOfSpaces(
        chunk, "joint", reinterpret_cast<buffer*>(offsetof(ChunkRecord, joints)), sizeof(JointRecord));
    script.addGlobal(joint, "type", reinterpret_cast<void*>(offsetof(JointRecord, type)),
                     sizeof(JointRecord::type), 1, "%s");
    script.addGlobal(joint, "health", reinterpret_cast<void*>(offsetof(JointRecord, health)), sizeof(float),
                     1, "%f");
    script.addGlobal(joint, "pos", reinterpret_cast<void*>(offsetof(JointRecord, pos)), sizeof(float), 3,
                     "%f");
    script.addGlobal(joint, "axis", reinterpret_cast<void*>(offsetof(JointRecord, axis)), sizeof(float), 3,
                     "%f");
    script.addGlobal(joint, "normal", reinterpret_cast<void*>(offsetof(JointRecord, normal)), sizeof(float),
                     3, "%f");
    script.addArray(joint, "limits", reinterpret_cast<buffer*>(offsetof(JointRecord, limits)), sizeof(float),
                    3, "%f");
    script.addGlobal(joint, "skin", reinterpret_cast<void*>(offsetof(JointRecord, skin)), sizeof(int), 1,
                     "%d");
    script.Parse(kBreakableScript);

    ChunkRecord* records = Records<ChunkRecord>(chunks);
    for (int i = 0; i < chunks.count; ++i)
    {
        records[i].entityId = -1;
        records[i].link = ChunkLink{-1, i, 0, nullptr};
        JointRecord* joints = Records<JointRecord>(records[i].joints);
        for (int j = 0; j < records[i].joints.count; ++j)
            joints[j].descriptor = nullptr;
    }
}

void FreeBreakableChunks(buffer& chunks)
{
    ChunkRecord* records = Records<ChunkRecord>(chunks);
    for (int i = 0; i < chunks.count; ++i)
    {
        JointRecord* joints = Records<JointRecord>(records[i].joints);
        for (int j = 0; j < records[i].joints.count; ++j)
        {
            delete joints[j].descriptor;
            std::free(joints[j].limits.data);
        }
        std::free(records[i].joints.data);
    }
    std::free(chunks.data);
    chunks = buffer{nullptr, 0};
}
