// The Windows API as this system uses it, on Linux. Each part lives in the
// header named after its Windows counterpart.
#pragma once

#include "wintypes.h"
#include "winerror.h"
#include "unknwn.h"
#if __has_include("winbase.h")
#include "winbase.h"
#endif
#if __has_include("winuser.h")
#include "winuser.h"
#endif
#include "winreg.h"
#include "shellapi.h"
#include "objbase.h"
