// X protocol errors on the windows' X connection are logged, not fatal.
// Xlib's own handler ends the process with status 1 on any error, even one
// about a window that is already gone (an expose or a swap racing a window's
// destruction); Windows' window calls fail and go on instead.
// Only Xlib here: its names clash with the Windows headers.
#include "logging.h"

#include <X11/Xlib.h>

namespace win32
{
namespace
{
int LogXError(Display* display, XErrorEvent* error)
{
    char text[128] = "";
    XGetErrorText(display, error->error_code, text, int(sizeof(text)));
    LogPrintf(LogLevel::Warning, "X11: %s (request %u.%u, resource 0x%lx); ignored", text,
              unsigned(error->request_code), unsigned(error->minor_code), error->resourceid);
    return 0;
}
} // namespace

void LogX11Errors()
{
    XSetErrorHandler(LogXError);
}
} // namespace win32
