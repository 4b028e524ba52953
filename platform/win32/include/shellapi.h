// CommandLineToArgvW.
#pragma once

#include "winbase.h"

// Splits a command line as Windows does: the first argument (the program)
// ends at the first blank unless it is quoted, and is taken without
// backslash processing; in the others 2n backslashes before a quote give n
// backslashes and the quote opens or closes a quoted part, 2n+1 give n and
// a literal quote, other backslashes are literal, and "" inside a quoted
// part is a literal quote. An empty line gives the executable's path. The
// result is one LocalAlloc block (pointers, then the texts), freed with
// LocalFree; null with ERROR_INVALID_PARAMETER when commandLine or argc is
// null.
LPWSTR* CommandLineToArgvW(LPCWSTR commandLine, int* argc);
