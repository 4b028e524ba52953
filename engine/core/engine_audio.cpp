// The engine's audio object: the export CreateAudio that makes it, and its
// end with the engine. The engine owns the object from CreateAudio to
// Release; between maps it only stops the positional cues (UnloadMap).
#include "engine.h"

#include "CAudio.h"
#include "logging.h"

#include <new>

ENGINE_C_API IAudio* CreateAudio(IEngine* engine)
{
    // Exactly one engine exists: the one that is asked for must be it.
    CEngine* current = CEngine::CurrentEngine();
    if (!engine || !current || engine != static_cast<IEngine*>(current))
    {
        LogPrintf(LogLevel::Error, "CreateAudio: no engine");
        return nullptr;
    }
    return current->MakeAudio();
}

IAudio* CEngine::MakeAudio()
{
    // A second call replaces the object: the first is cleaned up and
    // deleted first, so that its engines and threads do not outlive it.
    ReleaseAudio();
    CAudio* audio = new (std::nothrow) CAudio();
    if (!audio)
        return nullptr;
    // Owned from here on, prepared or not.
    m_pAudio = audio;
    audio->PrepareAudio();
    return audio;
}

// The engine's own audio object is both cleaned up and deleted (not a
// process-wide one that might be another object).
void CEngine::ReleaseAudio()
{
    if (!m_pAudio)
        return;
    m_pAudio->CleanupAudio();
    delete m_pAudio;
    m_pAudio = nullptr;
}

IAudio* CEngine::GetAudio()
{
    return m_pAudio;
}
