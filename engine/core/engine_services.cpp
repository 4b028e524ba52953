// The engine-core services of IEngine2 that the game module calls: entity
// lookup, creation and deletion, input state, camera and view, printing.
#include "engine.h"

#include "GameModule.h"
#include "logging.h"
#include "windows.h"

#include <cmath>
#include <cstring>

CGUI2Manager* CEngine::GetGUI()
{
    return m_pGUI;
}

CMaterialLoadList* CEngine::GetMaterialLoadList()
{
    return m_pMaterialLoadList;
}

IDirect3DDevice9* CEngine::GetDevice()
{
    return m_pDevice;
}

IDirect3DVertexShader9* CEngine::GetVertexShader(int slot)
{
    if (slot < 0 || slot >= ShaderCount)
        return nullptr;
    return m_pVertexShaders[slot];
}

void CEngine::SetCubeMapAttachment(IModel* model, int attachment)
{
    m_pCubeMapModel = attachment == -1 ? nullptr : model;
    m_nCubeMapAttachment = attachment;
}

void CEngine::SetViewMatrix(const xMat34* m)
{
    if (!m)
        return;
    for (int i = 0; i < 3; ++i)
    {
        m_View[4 * i + 0] = m->R(0, i);
        m_View[4 * i + 1] = m->R(1, i);
        m_View[4 * i + 2] = m->R(2, i);
        m_View[4 * i + 3] = 0.0f;
    }
    m_View[12] = m->m[9];
    m_View[13] = m->m[10];
    m_View[14] = m->m[11];
    m_View[15] = 1.0f;
}

void CEngine::SetCamera(const xVec3& right, const xVec3& up, const xVec3& forward, const xVec3& position)
{
    m_vCameraRight = right;
    m_vCameraUp = up;
    m_vCameraForward = forward;
    m_vCameraPosition = position;
    m_fCameraYaw = std::atan2(forward.x, forward.z);
    m_fCameraPitch = -std::atan2(forward.y, std::sqrt(forward.x * forward.x + forward.z * forward.z));
}

// Left-handed look-at view (row-vector convention); its inverse has the
// camera's right, up, forward and position as rows.
void CEngine::SetCameraLookAt(const xVec3* eye, const xVec3* at, const xVec3* up)
{
    if (!eye || !at || !up)
        return;
    const xVec3 forward = (*at - *eye).normalized();
    const xVec3 right = up->cross(forward).normalized();
    const xVec3 trueUp = forward.cross(right);
    const xVec3 axes[3] = {right, trueUp, forward};
    for (int row = 0; row < 3; ++row)
    {
        for (int col = 0; col < 3; ++col)
            m_View[4 * row + col] = axes[col][row];
        m_View[4 * row + 3] = 0.0f;
    }
    m_View[12] = -right.dot(*eye);
    m_View[13] = -trueUp.dot(*eye);
    m_View[14] = -forward.dot(*eye);
    m_View[15] = 1.0f;
    SetCamera(right, trueUp, forward, *eye);
}

float CEngine::GetCameraPitch()
{
    return m_fCameraPitch;
}

float CEngine::GetCameraYaw()
{
    return m_fCameraYaw;
}

void CEngine::GetCamera(xVec3* eye, xVec3* at, xVec3* up)
{
    if (eye)
        *eye = m_vCameraPosition;
    if (at)
        *at = m_vCameraPosition + m_vCameraForward;
    if (up)
        *up = m_vCameraUp;
}

bool CEngine::WorldToScreen(const xVec3* point, int* x, int* y)
{
    if (!point)
        return false;
    // (point, 1) · view · projection.
    float viewSpace[4];
    for (int c = 0; c < 4; ++c)
        viewSpace[c] =
            point->x * m_View[c] + point->y * m_View[4 + c] + point->z * m_View[8 + c] + m_View[12 + c];
    float clip[4];
    for (int c = 0; c < 4; ++c)
        clip[c] = viewSpace[0] * m_Projection[c] + viewSpace[1] * m_Projection[4 + c] +
                  viewSpace[2] * m_Projection[8 + c] + viewSpace[3] * m_Projection[12 + c];
    // A point in the eye's plane has no screen position.
    if (clip[3] == 0.0f || !std::isfinite(clip[0] / clip[3]) || !std::isfinite(clip[1] / clip[3]))
        return false;
    const double sx = (clip[0] / clip[3] * 0.5 + 0.5) * m_nWidth;
    const double sy = (1.0 - (clip[1] / clip[3] * 0.5 + 0.5)) * m_nHeight;
    constexpr double limit = 2147483647.0;
    if (x)
        *x = static_cast<int>(std::fmax(-limit, std::fmin(limit, sx)));
    if (y)
        *y = static_cast<int>(std::fmax(-limit, std::fmin(limit, sy)));
    return clip[2] >= 0.0f;
}

bool CEngine::IsKeyDown(int virtualKey)
{
    if (m_nNetworkMode == NetworkMode::DedicatedServer || virtualKey < 0 || virtualKey >= 256)
        return false;
    return m_Keys[virtualKey] != 0;
}

bool CEngine::IsMouseButtonDown(int button)
{
    if (m_nNetworkMode == NetworkMode::DedicatedServer || button < 0 || button >= 5)
        return false;
    return m_MouseButtons[button] != 0;
}

int CEngine::GetMouseDelta(int axis)
{
    if (axis < 0 || axis >= 3)
        return 0;
    return m_MouseDelta[axis];
}

void CEngine::SetInputEnabled(bool enabled)
{
    if (enabled)
    {
        memset(m_MouseSum, 0, sizeof(m_MouseSum));
        memset(m_Keys, 0, sizeof(m_Keys));
    }
    m_bInputEnabled = enabled ? 1 : 0;
}

CBaseEntity* CEngine::FindEntityByName(const char* name, CBaseEntity* after)
{
    if (!name)
        return nullptr;
    const int start = after ? m_EntityManager.getSlot(after->getID()) + 1 : 0;
    if (after && start <= 0)
        return nullptr;
    for (int slot = start; slot < m_EntityManager.getHighWater(); ++slot)
    {
        CBaseEntity* entity = m_EntityManager.getEntityAt(slot);
        if (entity && strcmp(entity->getName(), name) == 0)
            return entity;
    }
    return nullptr;
}

CBaseEntity* CEngine::NextEntity(CBaseEntity* after)
{
    const int start = after ? m_EntityManager.getSlot(after->getID()) + 1 : 0;
    if (after && start <= 0)
        return nullptr;
    for (int slot = start; slot < m_EntityManager.getHighWater(); ++slot)
        if (CBaseEntity* entity = m_EntityManager.getEntityAt(slot))
            return entity;
    return nullptr;
}

CBaseEntity* CEngine::GetEntity(unsigned id)
{
    return m_EntityManager.getEntityById(id);
}

CBaseEntity* CEngine::CreateEntity(const char* text)
{
    if (m_nNetworkMode == NetworkMode::Client)
        return nullptr;
    return m_EntityManager.CreateEntity(text, CEntityManager::NewId);
}

void CEngine::DeleteEntity(unsigned id)
{
    if (m_nNetworkMode == NetworkMode::Client)
        return;
    m_DeferredDeletions.push_back(id);
}

void CEngine::Print(const char* text)
{
    if (m_pPrint)
        m_pPrint(text ? text : "");
}

bool CEngine::IsServer()
{
    return m_nNetworkMode != NetworkMode::Client;
}

bool CEngine::IsClient()
{
    return m_nNetworkMode != NetworkMode::DedicatedServer;
}

CBaseEntity* CEngine::InvokeEntityFactory(const char* factoryName)
{
    if (!factoryName || !m_hGameModule)
        return nullptr;
    const auto factory = reinterpret_cast<EntityFactoryFunction>(GetProcAddress(m_hGameModule, factoryName));
    return factory ? factory() : nullptr;
}

void CEngine::NotifyClientConnected(int id)
{
    if (!m_hGameModule)
        return;
    if (const auto connected =
            reinterpret_cast<ClientConnectedFunction>(GetProcAddress(m_hGameModule, kClientConnectedExport)))
        connected(id);
}
