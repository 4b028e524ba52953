// CreateAudio, the engine export that makes the audio object.
#include "CAudio.h"
#include "IEngine.h"

// The engine object's private header, shared by the parts of the engine.
#include "../core/engine.h"

#include "logging.h"

#include <new>

ENGINE_C_API IAudio* CreateAudio(IEngine* engine)
{
    if (!engine)
    {
        LogPrintf(LogLevel::Error, "CreateAudio: no engine");
        return nullptr;
    }
    CAudio* audio = new (std::nothrow) CAudio();
    if (!audio)
        return nullptr;
    // The engine owns it from here on, prepared or not.
    static_cast<CEngine*>(engine)->SetAudio(audio);
    audio->PrepareAudio();
    return audio;
}
