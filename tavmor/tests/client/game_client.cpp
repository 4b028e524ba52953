// A whole client process for the game module's network tests: joins the
// server on the loopback address, runs frames in real time, presses keys at
// given frames and reports what its own world holds.
//
//   tavmor_game_client ROOT SERVER_PORT FRAMES [KEY@FRAME[-FRAME] ...]
//
// KEY is a virtual-key code in hex; the key is held from the first frame to
// the second (or for one frame). At the end it prints one line per car
// ("car <id> driver-flag <0|1>") and "camera <x> <y> <z>", then leaves.
// Exits 2 when the join fails.
#include "IEngine.h"
#include "engine.h"
#include "net_session.h"
#include "gamepath.h"
#include "vehicle_car.h"

#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace
{
struct Press
{
    int key, from, to;
};

void SetKey(CEngine* engine, int key, bool down)
{
    RAWINPUT record{};
    record.header.dwType = RIM_TYPEKEYBOARD;
    record.data.keyboard.VKey = static_cast<USHORT>(key);
    record.data.keyboard.Flags = down ? 0 : RI_KEY_BREAK;
    engine->ApplyRawInput(record);
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 4)
    {
        std::fprintf(stderr, "usage: tavmor_game_client ROOT SERVER_PORT FRAMES [KEY@FRAME[-FRAME] ...]\n");
        return 1;
    }
    SetGameRootA(argv[1]);
    const int frames = std::atoi(argv[3]);
    std::vector<Press> presses;
    for (int i = 4; i < argc; ++i)
    {
        Press p{};
        if (std::sscanf(argv[i], "%x@%d-%d", &p.key, &p.from, &p.to) == 2)
            p.to = p.from;
        presses.push_back(p);
    }
    auto* engine = static_cast<CEngine*>(CreateEngine());
    engine->Init(nullptr, nullptr, 640, 480, false, D3DFMT_A8R8G8B8, D3DFMT_D24S8, 0, false, false, 0,
                 nullptr, nullptr, L"tavmor.dll");
    engine->GetNetwork().SetPorts(static_cast<uint16_t>(std::atoi(argv[2])), 0);
    if (!engine->Connect("127.0.0.1"))
    {
        engine->Release();
        return 2;
    }
    for (int frame = 0; frame < frames; ++frame)
    {
        for (const Press& p : presses)
        {
            if (frame == p.from)
                SetKey(engine, p.key, true);
            if (frame == p.to + 1)
                SetKey(engine, p.key, false);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        engine->Think(0.01f, nullptr);
    }
    EnterCriticalSection(&engine->GetNetworkLock());
    for (CBaseEntity* e = engine->NextEntity(nullptr); e; e = engine->NextEntity(e))
        if (auto* car = dynamic_cast<CVehicleCar*>(e))
            std::printf("car %u driver-flag %d\n", car->getID(), car->m_bDriver);
    LeaveCriticalSection(&engine->GetNetworkLock());
    xVec3 eye{};
    engine->GetCamera(&eye, nullptr, nullptr);
    std::printf("camera %.3f %.3f %.3f\n", eye.x, eye.y, eye.z);
    std::fflush(stdout);
    engine->Disconnect();
    engine->Release();
    return 0;
}
