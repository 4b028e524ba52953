// The helpers every entity class of the module shares: the drawing rule,
// bounded entity text blocks and the physics world.
#include "game_module.h"

#include "IEngine.h"
#include "NetworkVar.h"
#include "logging.h"

#include <cstdio>
#include <cstring>

// Formats entity text and names into fixed buffers and passes them to the engine. FormatEntityText
// and CreateEntityFromText share FormatV, which logs and blanks a text that would be cut, so only
// complete text creates an entity; PrintFormatted and CopyString cut instead. Apart from Physics,
// the helpers that reach the engine use g_pEngine untested, so it must be set before they are
// called.
const char kCarBodyModel[] = "\\models\\vehicles\\car_body";

namespace
{
bool FormatV(char* out, size_t capacity, const char* what, const char* format, va_list args)
{
    // vsnprintf returns the full length without the terminator, so with a capacity of 260 a text
    // of 259 fits and one of 260 does not.
    const int n = std::vsnprintf(out, capacity, format, args);
    if (n >= 0 && static_cast<size_t>(n) < capacity)
        return true;
    LogPrintf(LogLevel::Warning, "%s: the entity text does not fit in %zu characters; nothing is made", what,
              capacity - 1);
    if (capacity)
        out[0] = 0;
    return false;
}
} // namespace

bool FormatEntityText(char* out, size_t capacity, const char* what, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const bool fits = FormatV(out, capacity, what, format, args);
    va_end(args);
    return fits;
}

CBaseEntity* CreateEntityFromText(const char* what, const char* format, ...)
{
    char text[kEntityTextChars];
    va_list args;
    va_start(args, format);
    const bool fits = FormatV(text, sizeof(text), what, format, args);
    va_end(args);
    return fits ? g_pEngine->CreateEntity(text) : nullptr;
}

void PrintFormatted(const char* format, ...)
{
    char text[kEntityTextChars];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    g_pEngine->Print(text);
}

IPhysics* Physics()
{
    return g_pEngine ? g_pEngine->GetPhysics() : nullptr;
}

void CopyString(char* out, size_t capacity, const char* text)
{
    if (!capacity)
        return;
    std::snprintf(out, capacity, "%s", text ? text : "");
}

bool FreeEntityName(char* out, size_t capacity, const char* base)
{
    for (int n = 1; n < 100000; ++n)
    {
        const int written = n == 1 ? std::snprintf(out, capacity, "%s", base)
                                   : std::snprintf(out, capacity, "%s#%d", base, n);
        // Later suffixes are no shorter, so once a name does not fit the search ends.
        if (written < 0 || static_cast<size_t>(written) >= capacity)
            break;
        if (!g_pEngine->FindEntityByName(out, nullptr))
            return true;
    }
    if (capacity)
        out[0] = 0;
    return false;
}

bool TakeClientField(CNetworkVarBase* var, void* field, void* accepted, size_t size, int owner)
{
    const int from = var ? var->getChanged() : -1;
    bool taken = true;
    if (from != -1)
    {
        var->Get();
        if (from != owner)
        {
            std::memcpy(field, accepted, size);
            var->Mod(0xFFFFFFFFu);
            LogPrintf(LogLevel::Warning, "entity %u: a field from client %d, not its owner %d, ignored",
                      var->m_nOwnerId, from, owner);
            taken = false;
        }
    }
    // Runs on every path: a value the server itself wrote becomes the accepted one, and after a
    // refusal both sides already match.
    std::memcpy(accepted, field, size);
    return taken;
}
