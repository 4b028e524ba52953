// The environment cube's schedule: which faces a frame redraws for the
// engine's cube-map mode, and where the next partial update starts.
#pragma once

#include "EngineExport.h"

// Faces first, first + 1, ... (count of them, each taken modulo 6) of a
// frame. Mode 3 draws all six and leaves the cursor alone; mode 2 draws
// two, mode 1 three and any other mode one, from the cursor, which moves
// past them (kept within 0-5). A cursor outside 0-5 is taken modulo 6.
struct SCubeFaceRange
{
    int first = 0;
    int count = 0;
};
ENGINE_API SCubeFaceRange NextCubeFaces(int mode, int* cursor);
