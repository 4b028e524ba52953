// The choice of at most three lights for an object (a brush solid or a
// model), shared by the map load and render preparation.
//
// Offering a light: while fewer than three are chosen it is appended with
// its distance; with three, the farthest of them is found (the first two
// compared, the second winning a tie, then against the third, the third
// winning a tie) and, when it is farther than the new one, the third moves
// into its place and the new one becomes the third. The result is the three
// nearest offered, their order changing as lights are replaced.
//
// The primary light (the one the environment cube uses) is the nearest
// chosen light strictly below a limit that is not a spot light and has no
// light texture; index 0 when none qualifies.
#pragma once

#include "EngineExport.h"

class CBaseLight;

struct ENGINE_API SLightChoice
{
    static constexpr int Max = 3;

    CBaseLight* lights[Max] = {};
    float distances[Max] = {};
    int count = 0;

    void Append(CBaseLight* light, float distance)
    {
        if (count < Max)
        {
            lights[count] = light;
            distances[count++] = distance;
        }
    }
    void Offer(CBaseLight* light, float distance);
    int Primary(float limit) const;
    // Copies the lights out: count and the pointers.
    void Store(CBaseLight** out, int& outCount) const
    {
        for (int i = 0; i < Max; ++i)
            out[i] = i < count ? lights[i] : nullptr;
        outCount = count;
    }
};
