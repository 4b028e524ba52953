// An engine on a headless 1024 x 768 device running a local game on the
// shipped test map, the camera placed: what the frame benchmarks of the
// game's objects start from. A benchmark derives from it and lets go of
// what it made in its own destructor, which runs before the game ends.
#pragma once

#include "engine.h"
#include "gamepath.h"
#include "headless_device.h"

struct CTestMapGame
{
    CTestMapGame(const xVec3& eye, const xVec3& at) : headless(1024, 768)
    {
        SetGameRootA(BENCH_GAME_ROOT);
        engine = static_cast<CEngine*>(CreateEngine());
        engine->Init(headless.device, nullptr, 1024, 768, false, D3DFMT_A8R8G8B8, D3DFMT_D24S8, 3, false,
                     false, 0, nullptr, nullptr, L"tavmor.dll");
        engine->StartRenderer();
        engine->StartLocalGame("maps/test.mapa");
        const xVec3 up(0, 1, 0);
        engine->SetCameraLookAt(&eye, &at, &up);
    }
    ~CTestMapGame()
    {
        engine->EndLocalGame();
        engine->Release();
    }
    CTestMapGame(const CTestMapGame&) = delete;
    CTestMapGame& operator=(const CTestMapGame&) = delete;

    CHeadlessDevice headless;
    CEngine* engine = nullptr;
};
