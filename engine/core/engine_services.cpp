// The engine-core services of IEngine2 that the game module calls: entity
// lookup, creation and deletion, input state, camera and view, printing.
#include "engine.h"

#include "logging.h"
#include "windows.h"

#include <cmath>
#include <cstring>

// Answers the game module from state the engine already holds, largely by checking a range and
// then reading or writing a field. The view matrix is the source of the camera: CameraFromView
// derives the axes, position, yaw and pitch from it, and SetCameraLookAt runs that step itself,
// while SetViewMatrix writes the matrix alone. The input reads return what the frame step latched
// or cleared. Entity calls pass to the entity manager, and a network client may look entities up
// but not create or delete them.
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
    if (slot < 0 || slot >= CRenderState::ShaderCount)
        return nullptr;
    return m_Render.m_pVertexShaders[slot];
}

// An attachment of -1 switches the cube map source off by dropping the model, whatever model was
// passed.
void CEngine::SetCubeMapAttachment(IModel* model, int attachment)
{
    m_Render.m_pCubeMapModel = attachment == -1 ? nullptr : model;
    m_Render.m_nCubeMapAttachment = attachment;
}

void CEngine::SetViewMatrix(const xMat34* m)
{
    if (!m)
        return;
    // D3DX multiplies row vectors, so the rotation is stored transposed and the translation goes
    // into the fourth row. R(0, 2), for example, lands in m_View(2, 0).
    for (int i = 0; i < 3; ++i)
    {
        m_Render.m_View(i, 0) = m->R(0, i);
        m_Render.m_View(i, 1) = m->R(1, i);
        m_Render.m_View(i, 2) = m->R(2, i);
        m_Render.m_View(i, 3) = 0.0f;
    }
    m_Render.m_View(3, 0) = m->m[9];
    m_Render.m_View(3, 1) = m->m[10];
    m_Render.m_View(3, 2) = m->m[11];
    m_Render.m_View(3, 3) = 1.0f;
}

void CEngine::SetCameraLookAt(const xVec3* eye, const xVec3* at, const xVec3* up)
{
    if (!eye || !at || !up)
        return;
    const D3DXVECTOR3 eyeD(eye->x, eye->y, eye->z), atD(at->x, at->y, at->z), upD(up->x, up->y, up->z);
    D3DXMatrixLookAtLH(&m_Render.m_View, &eyeD, &atD, &upD);
    CameraFromView();
}

void CEngine::CameraFromView()
{
    // The inverse view holds the camera's right, up, forward and position as rows.
    D3DXMATRIX camera;
    // A view that cannot be inverted leaves the previous camera values in place.
    if (!D3DXMatrixInverse(&camera, nullptr, &m_Render.m_View))
        return;
    const auto row = [&camera](unsigned r) { return xVec3(camera(r, 0), camera(r, 1), camera(r, 2)); };
    m_Render.m_vCameraRight = row(0);
    m_Render.m_vCameraUp = row(1);
    m_Render.m_vCameraForward = row(2);
    m_Render.m_vCameraPosition = row(3);
    const xVec3& f = m_Render.m_vCameraForward;
    // Yaw is 0 along +z and grows towards +x, so a forward of (1, 0, 0) gives pi/2. Pitch is
    // negated: looking straight up gives -pi/2, looking down is positive.
    m_Render.m_fCameraYaw = std::atan2(f.x, f.z);
    m_Render.m_fCameraPitch = -std::atan2(f.y, std::sqrt(f.x * f.x + f.z * f.z));
}

float CEngine::GetCameraPitch()
{
    return m_Render.m_fCameraPitch;
}

float CEngine::GetCameraYaw()
{
    return m_Render.m_fCameraYaw;
}

void CEngine::GetCamera(xVec3* eye, xVec3* at, xVec3* up)
{
    if (eye)
        *eye = m_Render.m_vCameraPosition;
    // The target is a point one forward vector ahead of the eye, not the one once given to
    // SetCameraLookAt.
    if (at)
        *at = m_Render.m_vCameraPosition + m_Render.m_vCameraForward;
    if (up)
        *up = m_Render.m_vCameraUp;
}

// Projects a world point to pixels. False with x and y untouched means there is no position at
// all; false with them written means the point lies in front of the near plane or behind the eye.
// A point past the screen's edges still returns true, so callers that need it visible must compare
// with the width and height.
bool CEngine::WorldToScreen(const xVec3* point, int* x, int* y)
{
    if (!point)
        return false;
    D3DXMATRIX viewProjection;
    D3DXMatrixMultiply(&viewProjection, &m_Render.m_View, &m_Render.m_Projection);
    const D3DXVECTOR3 p(point->x, point->y, point->z);
    D3DXVECTOR4 clip;
    D3DXVec3Transform(&clip, &p, &viewProjection);
    // A point in the eye's plane has no screen position.
    if (clip.w == 0.0f || !std::isfinite(clip.x / clip.w) || !std::isfinite(clip.y / clip.w))
        return false;
    // Clip space runs from -1 to 1 with y upwards, pixels run downwards. At 1920 by 1080, a point
    // at (0.5, 0.5) becomes x = 0.75 * 1920 = 1440 and y = 0.25 * 1080 = 270.
    const double sx = (clip.x / clip.w * 0.5 + 0.5) * m_nWidth;
    const double sy = (1.0 - (clip.y / clip.w * 0.5 + 0.5)) * m_nHeight;
    // Points close to the eye's plane can project beyond the range of int, where the cast would be
    // undefined, so both values are clamped first.
    constexpr double limit = 2147483647.0;
    if (x)
        *x = static_cast<int>(std::fmax(-limit, std::fmin(limit, sx)));
    if (y)
        *y = static_cast<int>(std::fmax(-limit, std::fmin(limit, sy)));
    return clip.z >= 0.0f;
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
    // Movement summed and keys held while input was off must not reach the first enabled frame.
    // Switching off needs no clearing here, because the frame step zeroes the latched state while
    // the flag is 0.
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
    // An entity without a slot gives -1 + 1 = 0. Returning null then keeps a caller's search loop
    // from starting over at the first slot.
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

// The entity stays registered until RunQueuedRemovals runs, which the frame does after each
// physics sub-step, so the caller may go on using it for the moment.
void CEngine::DeleteEntity(unsigned id)
{
    if (m_nNetworkMode == NetworkMode::Client)
        return;
    m_EntityManager.QueueRemoval(id);
}

void CEngine::Print(const char* text)
{
    if (m_pPrint)
        m_pPrint(text ? text : "");
}

// A local game is neither a client nor a dedicated server, so it answers true both here and in
// IsClient.
bool CEngine::IsServer()
{
    return m_nNetworkMode != NetworkMode::Client;
}

bool CEngine::IsClient()
{
    return m_nNetworkMode != NetworkMode::DedicatedServer;
}
