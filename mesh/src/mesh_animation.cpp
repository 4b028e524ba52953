// CMyMesh: sampling animations, controllers, bone matrices, attachments
// and the level of detail.
//
// A channel's pose at time t is its first key before the first key's time,
// its last key after the last key's time, and between two keys the linear
// blend of their positions with the spherical blend of their rotations. A
// bone without a channel in the animation keeps its bind pose. Bone
// matrices are model space: pose(bone) = pose(parent) x local, and the
// skinning matrix is pose x inverse(bind pose).
#include "MyMesh.h"

#include "mesh_math.h"

#include <algorithm>

namespace
{
SMdlPose Sample(const SMdlChannel& channel, float time)
{
    const std::vector<SMdlKey>& keys = channel.keys;
    if (time <= keys.front().time)
        return keys.front().pose;
    if (time >= keys.back().time)
        return keys.back().pose;
    const auto next = std::upper_bound(keys.begin(), keys.end(), time,
                                       [](float t, const SMdlKey& key) { return t < key.time; });
    const SMdlKey& b = *next;
    const SMdlKey& a = *(next - 1);
    const float f = (time - a.time) / (b.time - a.time);
    SMdlPose pose;
    pose.position = a.pose.position + (b.pose.position - a.pose.position) * f;
    const SQuat q = Slerp(ToQuat(a.pose.rotation), ToQuat(b.pose.rotation), f);
    pose.rotation[0] = q.x;
    pose.rotation[1] = q.y;
    pose.rotation[2] = q.z;
    pose.rotation[3] = q.w;
    return pose;
}

template <typename T> int FindByName(const std::vector<T>& table, const char* name)
{
    for (size_t i = 0; name && i < table.size(); ++i)
        if (table[i].name == name)
            return int(i);
    return -1;
}
} // namespace

void CMyMesh::Pose(const MyMeshAnimateInfo* animate, float time, MyMeshInstanceInfo* instance) const
{
    const size_t count = m_Bones.size();
    if (count == 0 || !instance->m_pBones || !instance->m_pPoses || size_t(instance->m_nBones) != count)
        return;
    // The local poses: the bind pose, then the animation's channels. A
    // model has at most kMdlMaxBones bones: the scratch fits on the stack,
    // no allocation per frame.
    SMdlPose local[kMdlMaxBones];
    xMat34 matrices[kMdlMaxBones];
    for (size_t i = 0; i < count; ++i)
        local[i] = m_Bones[i].bind;
    const int anim = animate ? animate->m_nAnim : -1;
    if (anim >= 0 && size_t(anim) < m_Animations.size())
        for (const SMdlChannel& channel : m_Animations[size_t(anim)].channels)
            local[size_t(channel.bone)] = Sample(channel, time);
    for (size_t i = 0; i < count; ++i)
        matrices[i] = PoseMatrix(local[i]);
    // Controllers move their bone in its own frame, after the animation.
    for (int c = 0; animate && c < animate->m_nControllers && size_t(c) < m_Controllers.size(); ++c)
    {
        const MyMeshController& state = animate->m_pControllers[c];
        if (!state.enabled)
            continue;
        const SMdlController& controller = m_Controllers[size_t(c)];
        const float amount = controller.minimum + state.value * (controller.maximum - controller.minimum);
        xMat34 move = xMat34::Identity();
        if (controller.kind == EMdlControllerKind::Rotate)
            move = QuatMatrix(AxisAngle(controller.axis, amount), xVec3{0, 0, 0});
        else
            move.setTranslation(controller.axis * amount);
        xMat34& m = matrices[size_t(controller.bone)];
        m = m * move;
    }
    for (size_t i = 0; i < count; ++i)
    {
        const int parent = m_Bones[i].parent;
        instance->m_pPoses[i] = parent >= 0 ? instance->m_pPoses[size_t(parent)] * matrices[i] : matrices[i];
        instance->m_pBones[i] = instance->m_pPoses[i] * m_Bones[i].inverseBind;
    }
}

bool CMyMesh::ComputeAnimation(MyMeshAnimateInfo* animate, MyMeshInstanceInfo* instance) const
{
    if (!animate || !instance)
        return false;
    const float step = animate->m_fTimeStep > 0.0f ? animate->m_fTimeStep : 0.0f;
    bool wrapped = false;
    const int anim = animate->m_nAnim;
    float time = instance->m_fTime + step;
    if (anim >= 0 && size_t(anim) < m_Animations.size())
    {
        const float length = m_Animations[size_t(anim)].length;
        if (length > 0.0f)
        {
            if (time >= length)
            {
                time = std::fmod(time, length);
                wrapped = true;
            }
        }
        else
        {
            time = 0.0f;
            wrapped = step > 0.0f;
        }
    }
    if (!std::isfinite(time) || time < 0.0f)
        time = 0.0f;
    instance->m_fTime = time;
    Pose(animate, time, instance);
    return wrapped;
}

void CMyMesh::ChangeLod(float distance, MyMeshInstanceInfo* instance) const
{
    if (!instance)
        return;
    int lod = 0;
    for (float start : m_LodDistances)
        if (distance >= start)
            ++lod;
    instance->m_nLod = lod;
}

int CMyMesh::GetAnim(const char* name) const
{
    return FindByName(m_Animations, name);
}

int CMyMesh::GetAnimController(const char* name) const
{
    return FindByName(m_Controllers, name);
}

int CMyMesh::GetAttachment(const char* name) const
{
    return FindByName(m_Attachments, name);
}

bool CMyMesh::GetAttachmentGlobalMatrix(int attachment, const MyMeshInstanceInfo* instance, xMat34* out) const
{
    if (!instance || !out || attachment < 0 || size_t(attachment) >= m_Attachments.size())
        return false;
    const SMdlAttachment& a = m_Attachments[size_t(attachment)];
    const xMat34 pose = instance->m_pPoses && a.bone < instance->m_nBones ? instance->m_pPoses[size_t(a.bone)]
                                                                          : m_Bones[size_t(a.bone)].bindModel;
    *out = instance->m_World * pose * a.offset;
    return true;
}
