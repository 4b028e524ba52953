// Engine slots and game steps whose subsystems are not part of the build
// yet: the self-hosted editor.
// Each one answers as a call that cannot be honoured (null, false, 0,
// nothing done or drawn) and logs that once.
// When a subsystem lands, its owner moves the slot into the subsystem's own
// file and takes it out of here.
#include "engine.h"

#include "logging.h"

namespace
{
void NotBuilt(bool& logged, const char* what)
{
    if (logged)
        return;
    logged = true;
    LogPrintf(LogLevel::Warning, "CEngine::%s: not available in this build", what);
}
} // namespace

#define ENGINE_NOT_BUILT(what)                                                                               \
    do                                                                                                       \
    {                                                                                                        \
        static bool logged = false;                                                                          \
        NotBuilt(logged, what);                                                                              \
    } while (0)

void CEngine::RunEditor()
{
    ENGINE_NOT_BUILT("RunEditor");
}
