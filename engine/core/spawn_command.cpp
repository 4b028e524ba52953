// The console command "spawn": an entity of a given class three units in
// front of the camera, with an optional extra key-value line.
//
//   spawn prop_physics model models/box
// makes the text block
//   prop_physics
//   origin <x> <y> <z>
//   model models/box
//   end
#include "engine.h"
#include "engine_console.h"

#include "windows.h"

#include <cwchar>

namespace
{
constexpr int kClassLength = 100;
constexpr int kTextLength = 3000;

wchar_t g_szDone[] = L"done.\n";
wchar_t g_szFailed[] = L"failed.\n";
} // namespace

wchar_t* SpawnCommand(const wchar_t* args)
{
    CEngine* engine = CEngine::CurrentEngine();
    if (!engine || !args)
        return g_szFailed;
    wchar_t className[kClassLength] = {};
    if (swscanf(args, L"%99ls", className) != 1)
        return g_szFailed;
    const wchar_t* remainder = wcsstr(args, className);
    remainder = remainder ? remainder + wcslen(className) : L"";
    while (*remainder == L' ' || *remainder == L'\t')
        ++remainder;

    xVec3 eye{}, at{};
    engine->GetCamera(&eye, &at, nullptr);
    const xVec3 position = eye + (at - eye) * 3.0f;

    wchar_t wide[kTextLength];
    const int length = swprintf(wide, kTextLength, L"%ls\norigin %f %f %f\n%ls\nend", className, position.x,
                                position.y, position.z, remainder);
    if (length < 0)
        return g_szFailed;
    char text[kTextLength];
    if (WideCharToMultiByte(CP_UTF8, 0, wide, -1, text, kTextLength, nullptr, nullptr) <= 0)
        return g_szFailed;
    text[kTextLength - 1] = 0;
    return static_cast<IEngine2*>(engine)->CreateEntity(text) ? g_szDone : g_szFailed;
}
