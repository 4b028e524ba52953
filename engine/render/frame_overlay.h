// The frame overlay's fixed figures and its statistics line, shared by the
// pass (frame_overlay.cpp) and its tests.
#pragma once

#include "EngineExport.h"
#include "windows.h"

#include <cstddef>

// Where the overlay's text goes, in pixels of the HUD target: the timing
// text from its left edge, the draw statistics right-aligned.
constexpr RECT kOverlayTextRect = {20, 100, 500, 2000};
constexpr DWORD kTimingTextColour = 0xFFFF0000;     // opaque red
constexpr DWORD kStatisticsTextColour = 0xFFFFFFFF; // opaque white
constexpr size_t kStatisticsChars = 260;

// The draw statistics as the overlay prints them: three lines, the
// triangle and vertex counters of the frame so far. Always terminated.
ENGINE_API void FormatDrawStatistics(wchar_t (&out)[kStatisticsChars], int triangles, int vertices);
