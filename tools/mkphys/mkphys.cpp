// mkphys: writes a shape file "<name>.phys" from a text description.
//   mkphys DESCRIPTION OUTPUT.phys
// Both paths are relative to the working directory. The description has one
// statement per line; '#' starts a comment:
//   mass M                        body mass in kg (default 1)
//   com X Y Z                     centre-of-mass offset (default 0 0 0)
//   box HX HY HZ [CX CY CZ] [S]   a box part: half extents, centre, surface
//   hull S X Y Z X Y Z ...        a convex part around the points (at least
//                                 4), on surface S ("-" for the default)
// Exits 1 with a message naming the line on any error.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "ShapeFile.h"
#include "gamepath.h"

namespace
{
struct Part
{
    std::vector<xVec3> points;
    std::string surface;
};

int Fail(const char* file, int line, const char* what)
{
    std::fprintf(stderr, "mkphys: %s:%d: %s\n", file, line, what);
    return 1;
}

bool ReadNumbers(std::istringstream& in, std::vector<float>& out)
{
    std::string word;
    while (in >> word)
    {
        char* end = nullptr;
        const float v = std::strtof(word.c_str(), &end);
        if (end == word.c_str() || *end != '\0')
        {
            in.clear();
            in.seekg(-static_cast<std::streamoff>(word.size()), std::ios_base::cur);
            return true;
        }
        out.push_back(v);
    }
    return true;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 3)
    {
        std::fprintf(stderr, "usage: mkphys DESCRIPTION OUTPUT.phys\n");
        return 2;
    }
    char cwd[1024];
    if (!getcwd(cwd, sizeof cwd))
        return Fail(argv[1], 0, "no working directory");
    SetGameRootA(cwd);
    FILE* f = OpenGameFileA(argv[1], "r");
    if (!f)
        return Fail(argv[1], 0, "cannot open the description");
    float mass = 1;
    xVec3 com{0, 0, 0};
    std::vector<Part> parts;
    char text[4096];
    int line = 0;
    while (std::fgets(text, sizeof text, f))
    {
        ++line;
        if (!std::strchr(text, '\n') && !std::feof(f))
        {
            std::fclose(f);
            return Fail(argv[1], line, "line too long");
        }
        if (char* hash = std::strchr(text, '#'))
            *hash = '\0';
        std::istringstream in(text);
        std::string word;
        if (!(in >> word))
            continue;
        std::vector<float> n;
        std::string surface;
        if (word == "mass" || word == "com")
        {
            ReadNumbers(in, n);
            const size_t want = word == "mass" ? 1 : 3;
            if (n.size() != want || (word == "mass" && !(n[0] > 0)))
                return std::fclose(f), Fail(argv[1], line, "mass wants one positive number, com three");
            if (word == "mass")
                mass = n[0];
            else
                com = xVec3{n[0], n[1], n[2]};
            continue;
        }
        if (word == "box")
        {
            ReadNumbers(in, n);
            in >> surface;
            if ((n.size() != 3 && n.size() != 6) || !(n[0] > 0 && n[1] > 0 && n[2] > 0))
                return std::fclose(f), Fail(argv[1], line, "box wants 3 positive half extents and a centre");
            const xVec3 c = n.size() == 6 ? xVec3{n[3], n[4], n[5]} : xVec3{0, 0, 0};
            Part p;
            for (int i = 0; i < 8; ++i)
                p.points.push_back(xVec3{c.x + (i & 1 ? n[0] : -n[0]), c.y + (i & 2 ? n[1] : -n[1]),
                                         c.z + (i & 4 ? n[2] : -n[2])});
            p.surface = surface;
            parts.push_back(p);
        }
        else if (word == "hull")
        {
            in >> surface;
            ReadNumbers(in, n);
            if (n.size() < 12 || n.size() % 3 != 0)
                return std::fclose(f), Fail(argv[1], line, "hull wants a surface and at least 4 points");
            Part p;
            for (size_t i = 0; i < n.size(); i += 3)
                p.points.push_back(xVec3{n[i], n[i + 1], n[i + 2]});
            p.surface = surface;
            parts.push_back(p);
        }
        else
            return std::fclose(f), Fail(argv[1], line, "unknown statement");
        if (parts.back().surface == "-")
            parts.back().surface.clear();
    }
    std::fclose(f);
    if (parts.empty())
        return Fail(argv[1], line, "no parts");
    std::vector<ShapeFilePart> out;
    for (const Part& p : parts)
        out.push_back(ShapeFilePart{p.points.data(), static_cast<int>(p.points.size()), p.surface.c_str()});
    if (!WriteShapeFile(argv[2], mass, com, out.data(), static_cast<int>(out.size())))
        return Fail(argv[2], 0, "a part could not be cooked or the file not written");
    return 0;
}
