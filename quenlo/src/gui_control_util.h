// Small helpers the control classes share: profiling scopes of the
// manager's monitors, style variables, stock cursors, half-open hit tests,
// moved quads and handing a canvas to the manager's lockTarget.
#pragma once

#include "GUI2Manager.h"
#include "ScriptXP.h"
#include "growarray.h"
#include "windows.h"

#include <cwchar>

enum class EGUI2Monitor
{
    Render,
    Messages,
    Update
};

// A named scope of one of the manager's monitors for the lifetime of the
// object (nothing without a manager).
class CGUI2Scope
{
  public:
    CGUI2Scope(CGUI2Manager* manager, EGUI2Monitor which, const wchar_t* name) : m_p(nullptr)
    {
        if (!manager)
            return;
        m_p = which == EGUI2Monitor::Render     ? &manager->m_RenderMonitor
              : which == EGUI2Monitor::Messages ? &manager->m_MessagesMonitor
                                                : &manager->m_UpdateMonitor;
        m_p->EnterNamespace(name);
    }
    ~CGUI2Scope()
    {
        if (m_p)
            m_p->LeaveNamespace();
    }
    CGUI2Scope(const CGUI2Scope&) = delete;
    CGUI2Scope& operator=(const CGUI2Scope&) = delete;

  private:
    CPerformanceMonitor* m_p;
};

// prefix followed by length characters of text, cut to 259 characters and
// terminated.
inline void GUI2ScopeName(wchar_t (&out)[260], const wchar_t* prefix, const wchar_t* text, int length)
{
    int n = 0;
    for (; prefix && *prefix && n < 259; ++prefix)
        out[n++] = *prefix;
    for (int i = 0; text && i < length && n < 259; ++i)
        out[n++] = text[i];
    out[n] = 0;
}

// Appends a variable (name with its '$') to a control's variable list.
inline void GUI2AddVariable(GrowArray<ScriptXPVariable>& vars, const char* name, double value)
{
    ScriptXPVariable v{};
    std::snprintf(v.name, sizeof v.name, "%s", name);
    v.value = value;
    vars.add(v);
}

inline void GUI2SetCursor(LPCWSTR stock)
{
    SetCursor(LoadCursorW(nullptr, stock));
}

// Left and top edges inside, right and bottom outside.
inline bool GUI2Inside(const GUI2Quad& q, const xVec2& p)
{
    return p.x >= q.left && p.x < q.right && p.y >= q.top && p.y < q.bottom;
}

inline GUI2Quad GUI2Moved(const GUI2Quad& q, float dx, float dy)
{
    return GUI2Quad(q.left + dx, q.top + dy, q.right + dx, q.bottom + dy);
}

inline bool GUI2Empty(const GUI2Quad& q)
{
    return !(q.right > q.left) || !(q.bottom > q.top);
}

// The cross-fade between the mode pictures of a styled control. A change
// while no fade runs fades from the mode shown; a change in the middle of
// a fade continues from the picture on screen (going back reverses it).
inline void GUI2SelectMode(int index, int& mode, int& prev, float& fade)
{
    if (index == mode)
        return;
    if (fade != 0.0f)
        prev = mode;
    mode = index;
    if (prev != mode && fade != 0.0f)
        fade = 1.0f - fade;
}

// Advances a running fade by dt over the new mode's transition time t (at
// once for t <= 0.001 s); true while one ran, so the control repaints.
inline bool GUI2AdvanceFade(float dt, float t, int& mode, int& prev, float& fade)
{
    if (mode == prev)
        return false;
    if (t > 0.001f)
    {
        fade += dt / t;
        if (fade > 1.0f)
        {
            fade = 0.0f;
            prev = mode;
        }
    }
    else
        prev = mode;
    return true;
}

// Hands level 0 of the canvas's texture to the manager's lockTarget.
inline void GUI2LockTarget(CGUI2Manager* manager, const CGUI2Canvas& canvas)
{
    IDirect3DTexture9* tex = canvas.getTexture();
    if (!manager || !tex)
        return;
    IDirect3DSurface9* surface = nullptr;
    if (SUCCEEDED(tex->GetSurfaceLevel(0, &surface)) && surface)
    {
        manager->lockTarget(surface);
        surface->Release();
    }
}
