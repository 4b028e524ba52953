// mkmodel: writes a model file ".mdl" from a text description
// (model_description.h documents the description).
//   mkmodel DESCRIPTION OUTPUT.mdl
// Exits 1 with a message naming the description on any fault.
#include "model_description.h"

#include "logging.h"
#include "tool_files.h"

#include <cstdio>
#include <string>

namespace
{
int Fail(const char* file, const std::string& what)
{
    std::fprintf(stderr, "mkmodel: %s: %s\n", file, what.c_str());
    return 1;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 3)
    {
        std::fprintf(stderr, "usage: mkmodel DESCRIPTION OUTPUT.mdl\n");
        return 1;
    }
    // The parser's complaints name the line; they go to standard error.
    LogSetLevel(LogLevel::Warning);
    std::string text;
    if (!ReadToolInput(argv[1], text))
        return Fail(argv[1], "cannot be read");
    SMdlModel model;
    std::string error;
    if (!BuildModelFromDescription(text, argv[1], model, error))
        return Fail(argv[1], error);
    std::vector<uint8_t> bytes;
    if (!WriteMdl(model, bytes, error))
        return Fail(argv[1], error);
    if (!WriteToolOutput(argv[2], bytes))
        return Fail(argv[2], "cannot be written");
    return 0;
}
