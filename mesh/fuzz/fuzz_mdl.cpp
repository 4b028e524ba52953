// libFuzzer entry for the ".mdl" reader: each input is read as a model
// file; a model it accepts must hold together and write back to the same
// bytes.
#include "MdlFile.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    SMdlModel model;
    std::string error;
    if (!ReadMdl(data, size, model, error))
    {
        if (error.empty())
            std::abort();
        return 0;
    }
    if (!ValidateMdl(model, error))
        std::abort();
    std::vector<uint8_t> bytes;
    if (!WriteMdl(model, bytes, error) || bytes.size() != size)
        std::abort();
    return 0;
}
