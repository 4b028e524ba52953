// CEditorHandover: what the editor window's handlers, on the GUI thread,
// hand to the editor loop on the main thread: the editor viewport's size
// with its projection, and a pick request at a clicked position. Each side
// holds the lock only to copy a few values; the loop takes what changed
// once per frame (CEngine::UpdateEditorCamera, and the loop's pick).
//
// Lifetime: the engine's (a member of its render state).
#pragma once

#include "EngineExport.h"
#include "d3dx9math.h"

#include <mutex>

class ENGINE_API CEditorHandover
{
  public:
    // The editor's projection: 75 degrees of vertical field of view, the
    // viewport's aspect, near 0.1, far 3000.
    static constexpr float kFieldOfView = 1.3089969f;
    static constexpr float kNear = 0.1f;
    static constexpr float kFar = 3000.0f;

    CEditorHandover();

    // GUI thread. A new viewport size (truncated pixels). The projection
    // follows while both sides are at least one pixel; a smaller size keeps
    // the last usable projection (no division by zero).
    void SetViewportSize(int width, int height);
    // GUI thread. A pick at (x, y) inside the viewport.
    void RequestPick(float x, float y);

    // Main thread. The size and projection given since the last take:
    // false (nothing written) when none was. hasProjection tells whether
    // the projection is usable.
    bool TakeViewportSize(int* width, int* height, D3DXMATRIX* projection, bool* hasProjection);
    // Main thread. The pending pick, cleared by the take; false when none.
    bool TakePick(float* x, float* y);

  private:
    std::mutex m_Lock;
    bool m_bSizeChanged = false;
    int m_nWidth = 0;
    int m_nHeight = 0;
    bool m_bHasProjection = false;
    D3DXMATRIX m_Projection;
    bool m_bPickRequested = false;
    float m_fPickX = 0.0f;
    float m_fPickY = 0.0f;
};
