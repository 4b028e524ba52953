// The map's GUI manager: made on the engine's device at each map load and
// sized to the back buffer, handed every window message before the game's
// input, updated once per frame, and released with the map. Controls that
// entities add to it (the car's speedometer) live and die with it.
//
// Map lifetime: m_pGUI is null between maps and while the engine has no
// device (a dedicated server). The frame overlay (engine/render/
// frame_overlay.cpp) has the manager repaint its canvas and blends the
// canvas over the frame.
#include "engine.h"

#include "GUI2Manager.h"
#include "logging.h"

void CEngine::CreateMapGUI()
{
    ReleaseMapGUI();
    if (!m_pDevice)
        return;
    m_pGUI = CGUI2Manager::create(m_pDevice);
    if (!m_pGUI)
    {
        LogPrintf(LogLevel::Warning, "LoadMap: the map has no GUI manager");
        return;
    }
    m_pGUI->setDimmensions(xVec2(static_cast<float>(m_nWidth), static_cast<float>(m_nHeight)));
}

void CEngine::ReleaseMapGUI()
{
    if (!m_pGUI)
        return;
    m_pGUI->release();
    m_pGUI = nullptr;
}

void CEngine::UpdateMapGUI(float dt)
{
    if (m_pGUI)
        m_pGUI->update(dt);
}

void CEngine::RouteMessageToGUI(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (m_pGUI)
        m_pGUI->processMessages(hwnd, message, wParam, lParam);
}
