// Text in this system is UTF-8 in every narrow string: when the process
// still runs in the "C" character-type locale, switch it to C.UTF-8 at
// load, so that the C library's own conversions (%ls in printf, mbstowcs,
// wcstombs) agree with this layer's. Only LC_CTYPE changes; numbers keep
// the "C" format.
#include "logging.h"

#include <clocale>
#include <cstring>

namespace
{
const bool g_localeSet = []
{
    const char* current = std::setlocale(LC_CTYPE, nullptr);
    if (current && (std::strcmp(current, "C") == 0 || std::strcmp(current, "POSIX") == 0))
    {
        if (!std::setlocale(LC_CTYPE, "C.UTF-8"))
            return false;
    }
    return true;
}();
} // namespace
