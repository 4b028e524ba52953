// libFuzzer entry for the three bank texts: each input is read as global
// settings (.xgs), as a wave bank (.xwb) and as a sound bank (.xsb), with
// the readers the XACT engine's Initialize, CreateInMemoryWaveBank and
// CreateSoundBank use. Every record the parser makes is freed again, so a
// leak is a finding.
#include "xact_internal.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    {
        xaudio::GlobalSettings settings;
        if (xaudio::ReadGlobalSettings(data, size, settings))
            for (const xaudio::RpcCurve& curve : settings.curves)
                if (curve.x.empty() || curve.x.size() != curve.y.size())
                    __builtin_trap();
    }
    {
        std::vector<xaudio::WaveDef> waves;
        xaudio::ReadWaveBank(data, size, waves);
    }
    {
        std::vector<xaudio::CueDef> cues;
        xaudio::ReadSoundBank(data, size, cues);
    }
    return 0;
}
