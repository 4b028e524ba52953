// What the GUI benchmarks share: the built game root (styles, fonts) and a
// one-pixel read-back of the GUI canvas that makes a frame's GPU work
// finish inside the timing.
#pragma once

#include "GUI2Canvas.h"
#include "d3d9.h"

#include <climits>
#include <cstdlib>
#include <string>
#include <unistd.h>

// ENGINE_TEST_GAME_ROOT, else the root beside the executable's folder.
inline std::string BenchGameRoot()
{
    if (const char* env = std::getenv("ENGINE_TEST_GAME_ROOT"))
        return env;
    char exe[PATH_MAX] = {};
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    std::string p(exe, n > 0 ? size_t(n) : 0);
    return p.substr(0, p.rfind('/')) + "/../root";
}

// Reads one pixel of a render-target canvas back to the processor.
class CCanvasSync
{
  public:
    explicit CCanvasSync(IDirect3DDevice9* device) : m_pDevice(device)
    {
        if (!m_pDevice)
            return;
        m_pDevice->CreateOffscreenPlainSurface(1, 1, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &m_pMemory, nullptr);
        m_pDevice->CreateRenderTarget(1, 1, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &m_pOne, nullptr);
    }
    ~CCanvasSync()
    {
        if (m_pMemory)
            m_pMemory->Release();
        if (m_pOne)
            m_pOne->Release();
    }
    CCanvasSync(const CCanvasSync&) = delete;
    CCanvasSync& operator=(const CCanvasSync&) = delete;

    void sync(const CGUI2Canvas& canvas)
    {
        IDirect3DSurface9* s = nullptr;
        if (!m_pOne || !m_pMemory || !canvas.getTexture() ||
            FAILED(canvas.getTexture()->GetSurfaceLevel(0, &s)))
            return;
        const RECT r{0, 0, 1, 1};
        m_pDevice->StretchRect(s, &r, m_pOne, nullptr, D3DTEXF_NONE);
        m_pDevice->GetRenderTargetData(m_pOne, m_pMemory);
        s->Release();
    }

  private:
    IDirect3DDevice9* m_pDevice;
    IDirect3DSurface9* m_pMemory = nullptr;
    IDirect3DSurface9* m_pOne = nullptr;
};
