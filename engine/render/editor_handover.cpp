// The editor's hand-over between its GUI thread and the editor loop, and
// the engine's side of it: the viewport handlers (GUI thread) and the
// editor camera step of the per-frame update (main thread).
#include "editor_handover.h"

#include "editor_viewport.h"
#include "editor_window.h"
#include "engine.h"

// D3DXMATRIX leaves its elements unset by default, so the identity gives m_Projection defined
// values before the first usable size.
CEditorHandover::CEditorHandover()
{
    D3DXMatrixIdentity(&m_Projection);
}

void CEditorHandover::SetViewportSize(int width, int height)
{
    D3DXMATRIX projection;
    const bool usable = width > 0 && height > 0;
    // Built before the lock is taken, so the lock covers only copies. A 1280 x 720 viewport gives
    // an aspect of about 1.78.
    if (usable)
        D3DXMatrixPerspectiveFovLH(&projection, kFieldOfView, float(width) / float(height), kNear, kFar);
    std::lock_guard<std::mutex> hold(m_Lock);
    m_bSizeChanged = true;
    m_nWidth = width > 0 ? width : 0;
    m_nHeight = height > 0 ? height : 0;
    // A size of 0 x 600 after 800 x 600 is reported as 0 x 600 with the 800 x 600 projection;
    // m_bHasProjection never goes back to false.
    if (usable)
    {
        m_Projection = projection;
        m_bHasProjection = true;
    }
}

// One request is kept: a second click before the loop's take replaces the first position.
void CEditorHandover::RequestPick(float x, float y)
{
    std::lock_guard<std::mutex> hold(m_Lock);
    m_bPickRequested = true;
    m_fPickX = x;
    m_fPickY = y;
}

bool CEditorHandover::TakeViewportSize(int* width, int* height, D3DXMATRIX* projection, bool* hasProjection)
{
    std::lock_guard<std::mutex> hold(m_Lock);
    if (!m_bSizeChanged)
        return false;
    // Several resizes between two takes collapse into one, and the last size wins.
    m_bSizeChanged = false;
    if (width)
        *width = m_nWidth;
    if (height)
        *height = m_nHeight;
    if (projection)
        *projection = m_Projection;
    if (hasProjection)
        *hasProjection = m_bHasProjection;
    return true;
}

bool CEditorHandover::TakePick(float* x, float* y)
{
    std::lock_guard<std::mutex> hold(m_Lock);
    if (!m_bPickRequested)
        return false;
    m_bPickRequested = false;
    if (x)
        *x = m_fPickX;
    if (y)
        *y = m_fPickY;
    return true;
}

// The casts drop the fraction, so a width of 799.9 becomes 799.
bool CEngine::OnEditorViewportResize(CGUI2Control*, float width, float height)
{
    m_Render.m_EditorHandover.SetViewportSize(int(width), int(height));
    return false;
}

bool CEngine::OnEditorViewportClick(CGUI2Control*, float x, float y, int button)
{
    if (button == 0)
        m_Render.m_EditorHandover.RequestPick(x, y);
    return false;
}

void CEngine::ApplyEditorViewportSize()
{
    D3DXMATRIX projection;
    bool hasProjection = false;
    if (!m_Render.m_EditorHandover.TakeViewportSize(
            &m_Render.m_nEditorViewportWidth, &m_Render.m_nEditorViewportHeight, &projection, &hasProjection))
        return;
    // Until a usable size has arrived the handed-over matrix is only the identity, so the renderer
    // keeps its own projection.
    if (hasProjection)
        m_Render.m_Projection = projection;
}

void CEngine::UpdateEditorCamera()
{
    // Comes before the viewport check, so a pending size is consumed even when there is no view to
    // read.
    ApplyEditorViewportSize();
    if (!g_pEditorWindow || !g_pEditorWindow->m_pViewport)
        return;
    const xMat34 view = g_pEditorWindow->m_pViewport->getView();
    SetViewMatrix(&view);
    CameraFromView();
}
