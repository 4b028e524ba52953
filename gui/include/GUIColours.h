// The menu toolkit's colours (ARGB), for hosts and tests that look for
// what it draws.
#pragma once

#include "d3d9.h"

namespace GUIColours
{
constexpr D3DCOLOR kDialogBody = 0xFFD8D4CC;
constexpr D3DCOLOR kDialogEdge = 0xFF3C3C3C;
constexpr D3DCOLOR kCaptionBar = 0xFF24446E;
constexpr D3DCOLOR kCaptionText = 0xFFFFFFFF;
constexpr D3DCOLOR kFace = 0xFFE8E6E0;
constexpr D3DCOLOR kFaceHover = 0xFFF6F4EE;
constexpr D3DCOLOR kFacePressed = 0xFFC4C0B8;
constexpr D3DCOLOR kEdge = 0xFF6A6A6A;
constexpr D3DCOLOR kField = 0xFFFFFFFF;
constexpr D3DCOLOR kTrack = 0xFFB4B0A8;
constexpr D3DCOLOR kSelection = 0xFF3A6EA5;
constexpr D3DCOLOR kSelectionText = 0xFFFFFFFF;
constexpr D3DCOLOR kProgress = 0xFF3A8A46;
constexpr D3DCOLOR kMark = 0xFF202020;
} // namespace GUIColours
