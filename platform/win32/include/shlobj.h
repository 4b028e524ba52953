// Shell folders: the fonts folder that the registry's font list is
// relative to.
#pragma once

#include "winbase.h"

#define CSIDL_FONTS 0x0014
#define SHGFP_TYPE_CURRENT 0
#define SHGFP_TYPE_DEFAULT 1

// CSIDL_FONTS: the folder holding the installed fonts (UTF-8 in the A
// form), without trailing separator, into a MAX_PATH buffer. Other folders:
// E_INVALIDARG. E_FAIL when no font is installed.
HRESULT SHGetFolderPathW(HWND owner, int folder, HANDLE token, DWORD flags, LPWSTR path);
HRESULT SHGetFolderPathA(HWND owner, int folder, HANDLE token, DWORD flags, LPSTR path);
