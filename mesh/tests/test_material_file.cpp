// The ".m" reader on text: every key, the defaults, and refusals of values
// out of range, with the line the physics reads kept readable.
#include "material_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <sstream>

namespace
{
// Hands the text to the reader under the made-up name "test.m" and returns whatever fields were
// filled, even when the reading failed. The reader's own verdict reaches the caller only through
// `parsed`, so a test that cares about success must pass a pointer.
SMaterialFile Read(const std::string& text, bool* parsed = nullptr)
{
    SMaterialFile file;
    const bool ok = ReadMaterialText(text.data(), text.size(), "test.m", file);
    if (parsed)
        *parsed = ok;
    return file;
}
} // namespace

TEST(MaterialFile, ReadsEveryKey)
{
    bool parsed = false;
    // The lines mix tabs with blanks and quoted paths with bare ones, since both forms must read
    // alike. The last line carries a key the reader does not know, which must not make the whole
    // text fail.
    const SMaterialFile m = Read("// a lit, animated, alpha-tested material\n"
                                 "surfaceprop\tconcrete\n"
                                 "texture\t0\t\"dev/floor.dds\"\n"
                                 "texture 3 dev/floor_n.dds\n"
                                 "frame 1 dev/fire1.dds\n"
                                 "frame 1 dev/fire2.dds\n"
                                 "fps 12.5\n"
                                 "shader 16 16 17\n"
                                 "transparent true\n"
                                 "blend additive\n"
                                 "alphatest 128\n"
                                 "twosided true\n"
                                 "tangents 1\n"
                                 "framecopy 5\n"
                                 "unknownkey 1 2 3\n",
                                 &parsed);
    EXPECT_TRUE(parsed);
    EXPECT_EQ(m.surfaceprop, "concrete");
    EXPECT_EQ(m.textures[0], "dev/floor.dds");
    EXPECT_EQ(m.textures[3], "dev/floor_n.dds");
    // Two "frame" lines of one stage append in the order written, so fire1 is entry 0 and fire2 is
    // entry 1. The size is asserted first because the next line indexes the list.
    ASSERT_EQ(m.frames[1].size(), 2u);
    EXPECT_EQ(m.frames[1][1], "dev/fire2.dds");
    EXPECT_FLOAT_EQ(m.framesPerSecond, 12.5f);
    // The three numbers of "shader" go to the pixel, vertex and brush vertex slots in that order.
    EXPECT_EQ(m.pixelSlot, 16);
    EXPECT_EQ(m.vertexSlot, 16);
    EXPECT_EQ(m.brushVertexSlot, 17);
    EXPECT_TRUE(m.transparent);
    EXPECT_EQ(m.blend, SMaterialFile::EBlend::Additive);
    EXPECT_EQ(m.alphaTest, 128);
    EXPECT_TRUE(m.twoSided);
    // The flag was given as "1", where the ones above were given as "true"; both spellings switch
    // a flag on.
    EXPECT_TRUE(m.tangents);
    EXPECT_EQ(m.frameCopyStage, 5);
    EXPECT_TRUE(m.Animated());
    EXPECT_EQ(m.BaseStage(), 0);
}

TEST(MaterialFile, DefaultsAndRefusedValues)
{
    const SMaterialFile empty = Read("");
    EXPECT_EQ(empty.pixelSlot, SMaterialFile::NoSlot);
    EXPECT_EQ(empty.brushVertexSlot, SMaterialFile::NoSlot);
    EXPECT_FALSE(empty.transparent);
    EXPECT_EQ(empty.blend, SMaterialFile::EBlend::Alpha);
    EXPECT_EQ(empty.frameCopyStage, SMaterialFile::NoSlot);
    EXPECT_FALSE(empty.Animated());
    // Without a texture or a frame there is no base stage. The cases below use this -1 to tell
    // that a refused "texture" line stored nothing.
    EXPECT_EQ(empty.BaseStage(), -1);

    // Each refused value leaves its field at the default.
    struct SCase
    {
        const char* text;
        bool (*holds)(const SMaterialFile&);
    };
    // A number must be whole and in range: "1x" is refused like 16 and -1. A bad slot discards its
    // whole line, so in "shader 16 86 17" the valid 16 is dropped too, while "shader 44" alone
    // sets the pixel slot and leaves the others unset.
    const SCase cases[] = {
        {"texture 16 a.dds\n", [](const SMaterialFile& m) { return m.BaseStage() == -1; }},
        {"texture -1 a.dds\n", [](const SMaterialFile& m) { return m.BaseStage() == -1; }},
        {"texture 1x a.dds\n", [](const SMaterialFile& m) { return m.BaseStage() == -1; }},
        {"texture 2\n", [](const SMaterialFile& m) { return m.BaseStage() == -1; }},
        {"frame 99 a.dds\n", [](const SMaterialFile& m) { return !m.Animated(); }},
        {"shader 16 86 17\n", [](const SMaterialFile& m) { return m.pixelSlot == -1 && m.vertexSlot == -1; }},
        {"shader -2\n", [](const SMaterialFile& m) { return m.pixelSlot == -1; }},
        {"shader 44\n", [](const SMaterialFile& m) { return m.pixelSlot == 44 && m.vertexSlot == -1; }},
        {"alphatest 256\n", [](const SMaterialFile& m) { return m.alphaTest == 0; }},
        {"fps 0\n", [](const SMaterialFile& m) { return m.framesPerSecond == 10.0f; }},
        {"fps -3\n", [](const SMaterialFile& m) { return m.framesPerSecond == 10.0f; }},
        {"blend multiply\n", [](const SMaterialFile& m) { return m.blend == SMaterialFile::EBlend::Alpha; }},
        {"framecopy 16\n", [](const SMaterialFile& m) { return m.frameCopyStage == -1; }},
    };
    for (const SCase& c : cases)
        EXPECT_TRUE(c.holds(Read(c.text))) << c.text;
}

TEST(MaterialFile, BrokenTextFailsAndLongValuesAreCut)
{
    // Starts true, so the false expected below has to come from the reader.
    bool parsed = true;
    Read("texture 0 \"open quote\n", &parsed);
    EXPECT_FALSE(parsed);
    Read("{\n", &parsed);
    EXPECT_FALSE(parsed);
    // Overlong values are shortened to 259 characters, not refused. That is the most a
    // 260-character buffer holds with its terminator. The last line also has no newline and must
    // still be read.
    const SMaterialFile m =
        Read("texture 0 " + std::string(1000, 'x') + "\nsurfaceprop " + std::string(400, 'y'));
    EXPECT_EQ(m.textures[0].size(), 259u);
    EXPECT_EQ(m.surfaceprop.size(), 259u);
}

// The physics reads a material's lines as "%s %s" until the key
// "surfaceprop"; the documented form keeps that line readable wherever it
// stands among the others.
TEST(MaterialFile, SurfacepropLineReadsAsThePhysicsReadsIt)
{
    const std::string text =
        "texture 0 \"dev/floor.dds\"\nshader 16 16 17\n\tsurfaceprop metal\ntransparent false\n";
    EXPECT_EQ(Read(text).surfaceprop, "metal");
    std::istringstream lines(text);
    std::string line, found;
    while (std::getline(lines, line))
    {
        char key[260], value[260];
        // "%259s" skips leading blanks, so the tab before the key does no harm, and 259 characters
        // plus the terminator just fill the buffers. For the texture line it yields "texture" and
        // "0" and ignores the rest.
        if (std::sscanf(line.c_str(), "%259s %259s", key, value) == 2 && std::strcmp(key, "surfaceprop") == 0)
            found = value;
    }
    EXPECT_EQ(found, "metal");
}
