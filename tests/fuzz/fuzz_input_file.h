// The input of a fuzz target whose reader takes a file: written whole into
// the run's working folder, which tools/fuzz.sh makes a scratch game root
// (the path resolver takes the working folder as the root until one is
// set). The targets add this folder to their include path through
// engine_fuzzer().
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

// Writes `data` as "fuzz_input_PID.EXTENSION" (a name of this process, so
// that parallel fuzzing jobs do not share a file) and returns that name,
// valid until the next call; null when the file cannot be written.
inline const char* WriteFuzzInputFile(const uint8_t* data, size_t size, const char* extension)
{
    static std::string path;
    path = "fuzz_input_" + std::to_string(getpid()) + "." + extension;
    FILE* out = std::fopen(path.c_str(), "wb");
    if (!out)
        return nullptr;
    const bool written = std::fwrite(data, 1, size, out) == size;
    return std::fclose(out) == 0 && written ? path.c_str() : nullptr;
}
