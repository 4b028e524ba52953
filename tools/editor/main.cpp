// Editor host: runs the engine's in-engine editor on its own. The engine
// makes its device and the editor's window itself, loads the editor's map
// "maps/pointery.mapa" and runs until the window's Exit button is pressed;
// the run releases the engine at its end.
//
//   editor
//
// Run it from the game root (as the launcher is).
#include "GameInfo.h"
#include "IEngine.h"

#include "gamepath.h"

#include <cstdio>

int main()
{
    SetGameInfoRootA(GetGameRootA());
    IEngine* engine = CreateEngine();
    if (!engine)
    {
        std::fprintf(stderr, "editor: the engine could not be created\n");
        return 1;
    }
    engine->RunEditor();
    return 0;
}
