// libFuzzer entry for the ".m" material reader: each input is read as a
// material's text, and the record it gives must keep every stage, slot and
// reference within its documented range, whatever the bytes.
#include "material_file.h"
#include "logging.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    LogSetLevel(LogLevel::Error); // every refused value logs a warning
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    SMaterialFile file;
    ReadMaterialText(reinterpret_cast<const char*>(data), size, "fuzz.m", file);
    auto slotOk = [](int slot) { return slot == SMaterialFile::NoSlot || (slot >= 0 && slot < 86); };
    if (!slotOk(file.pixelSlot) || !slotOk(file.vertexSlot) || !slotOk(file.brushVertexSlot))
        std::abort();
    if (file.alphaTest < 0 || file.alphaTest > 255 || !(file.framesPerSecond > 0.0f))
        std::abort();
    if (file.frameCopyStage < SMaterialFile::NoSlot || file.frameCopyStage >= SMaterialFile::Stages)
        std::abort();
    for (int stage = 0; stage < SMaterialFile::Stages; ++stage)
    {
        if (file.textures[stage].size() > 259)
            std::abort();
        for (const std::string& frame : file.frames[stage])
            if (frame.empty() || frame.size() > 259)
                std::abort();
    }
    const int base = file.BaseStage();
    if (base < -1 || base >= SMaterialFile::Stages)
        std::abort();
    return 0;
}
