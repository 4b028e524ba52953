// The launcher's settings and their script file, Engine/scripts/settings.txt:
//
//   DirectX
//   {
//   <tab>nBufferWidth<tab>1100
//   <tab>nBufferHeight<tab>652
//   <tab>bWindowed<tab>true
//   <tab>nAdapter<tab>0
//   <tab>bAntiAliasing<tab>true
//   }
//   (empty line)
//   Renderer
//   {
//   <tab>nCubeMap<tab>3
//   <tab>bHdr<tab><tab>false
//   <tab>bLight<tab><tab>true
//   <tab>bBlur<tab><tab>false
//   }
//   (empty line)
//   Audio
//   {
//   <tab>fMusicVolume<tab>0.15
//   <tab>fFXVolume<tab>0.15
//   }
//
// Lines end with CR LF, the last "}" with nothing. Booleans are "true" or
// "false", integers decimal, floats in printf's %g (at most six significant
// digits, no trailing zeros: 0.15, 1, 0.07). The values shown are the
// defaults. The file is read through CScriptXP, which also takes LF ends.
#pragma once

#include "ScriptXP.h"

#include <string>

// Process lifetime: read once at start-up; changed by the Video and Audio
// dialogs; written by an Apply that changed video settings.
struct LauncherSettings
{
    int nBufferWidth = 1100; // back buffer, and the window's client area when windowed
    int nBufferHeight = 652;
    bool bWindowed = true;
    bool bAntiAliasing = true; // ask for 4x multisampling (cleared when refused)
    unsigned int nAdapter = 0;
    int nCubeMap = 3; // the engine's cube-map mode, 0..3
    bool bHdr = false;
    bool bLight = true; // dynamic lighting; the engine is told the inverse
    bool bBlur = false;
    float fMusicVolume = 0.15f; // 0..1
    float fFXVolume = 0.15f;

    bool operator==(const LauncherSettings&) const = default;
};

// The path both the reader and the writer use, relative to the game root.
inline constexpr const char* kSettingsPath = "Engine/scripts/settings.txt";

// Accepted ranges; anything outside is replaced by its default.
inline constexpr int kMinBufferWidth = 320;
inline constexpr int kMinBufferHeight = 240;
inline constexpr int kMaxBufferSize = 16384;
inline constexpr unsigned int kMaxAdapter = 63;

// Reads the file at path (relative to the game root) with parser into
// *settings. A value that is missing, unreadable or out of range gets its
// default (LauncherSettings{}), with one log line; a file that cannot be
// read at all gives one log line and every default. Returns the number of
// values that were not taken from the file.
int ReadSettings(CScriptXP& parser, const char* path, LauncherSettings* settings);

// The file's whole text.
std::string FormatSettings(const LauncherSettings& settings);

// Writes the whole file: first to path + ".tmp", then renamed over path, so
// that a failure at any point leaves the old file whole. Returns false (and
// logs) when the file cannot be written.
bool WriteSettings(const LauncherSettings& settings, const char* path);
