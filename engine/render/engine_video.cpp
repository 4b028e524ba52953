// The engine's video slots: films played by the video layer into textures
// (see video_list.h and TextureRenderer.h).
#include "engine.h"

int CEngine::PlayVideo(const wchar_t* file)
{
    return m_Videos.Play(m_pDevice, file);
}

bool CEngine::IsVideoFinished(int handle)
{
    return m_Videos.IsFinished(handle);
}

bool CEngine::IsVideoPlaying(int handle)
{
    return m_Videos.IsPlaying(handle);
}

void CEngine::StopVideo(int* handle)
{
    m_Videos.Stop(handle);
}

void CEngine::UpdateVideo(int handle)
{
    m_Videos.Update(handle);
}
