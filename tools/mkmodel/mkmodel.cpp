// mkmodel: writes a model file ".mdl" from a text description
// (model_description.h documents the description).
//   mkmodel DESCRIPTION OUTPUT.mdl
// Exits 1 with a message naming the description on any fault.
#include "model_description.h"

#include "logging.h"

#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace
{
int Fail(const char* file, const std::string& what)
{
    std::fprintf(stderr, "mkmodel: %s: %s\n", file, what.c_str());
    return 1;
}

void MakeFolders(const std::string& path)
{
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
        mkdir(path.substr(0, slash).c_str(), 0755);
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
    std::ifstream in(argv[1], std::ios::binary);
    if (!in)
        return Fail(argv[1], "cannot be read");
    std::stringstream text;
    text << in.rdbuf();
    SMdlModel model;
    std::string error;
    if (!BuildModelFromDescription(text.str(), argv[1], model, error))
        return Fail(argv[1], error);
    std::vector<uint8_t> bytes;
    if (!WriteMdl(model, bytes, error))
        return Fail(argv[1], error);
    MakeFolders(argv[2]);
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    out.close();
    if (!out)
        return Fail(argv[2], "cannot be written");
    return 0;
}
