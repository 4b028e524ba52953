// The engine object's render state: everything the renderer keeps in the
// engine (view and camera, the shader tables, the render lists' lock). The
// engine object holds one as m_Render; the renderer's methods of CEngine
// (engine/render/*.cpp) and the engine's view services read and write it.
//
// A plain record: members are public, grouped by lifetime, and the
// renderer adds its own groups here rather than in the engine object.
// Construction gives identity matrices, a camera at the origin, no cube-map
// attachment, empty shader tables and an initialised lock.
#pragma once

#include "d3d9.h"
#include "d3dx9math.h"
#include "windows.h"
#include "xmath.h"

class IModel;

struct CRenderState
{
    static constexpr int ShaderCount = 86;

    CRenderState()
    {
        D3DXMatrixIdentity(&m_View);
        D3DXMatrixIdentity(&m_Projection);
        InitializeCriticalSection(&m_TransparentLock);
    }
    ~CRenderState() { DeleteCriticalSection(&m_TransparentLock); }
    CRenderState(const CRenderState&) = delete;
    CRenderState& operator=(const CRenderState&) = delete;

    // View and camera: survive between maps. The view matrix follows
    // Direct3D's row-vector convention; the projection is set by Init; the
    // camera vectors and angles are those of the last SetCameraLookAt.
    D3DXMATRIX m_View;
    D3DXMATRIX m_Projection;
    xVec3 m_vCameraForward{};
    xVec3 m_vCameraRight{};
    xVec3 m_vCameraUp{};
    xVec3 m_vCameraPosition{};
    float m_fCameraPitch = 0.0f;
    float m_fCameraYaw = 0.0f;
    // The model whose attachment the environment cube map follows; the
    // attachment -1 means none. A map load forgets the model.
    IModel* m_pCubeMapModel = nullptr;
    int m_nCubeMapAttachment = -1;

    // Made by StartRenderer, released by Release.
    IDirect3DVertexShader9* m_pVertexShaders[ShaderCount] = {};

    // Guards the transparent render list, shared by the frame and the
    // particle workers. Engine lifetime.
    CRITICAL_SECTION m_TransparentLock;
};
