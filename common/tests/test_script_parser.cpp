// The script parser against the text form: settings round trip, the map
// schema, formats, unnamed values, defaults, bounds and failures.
#include "ScriptXP.h"
#include "script_schemas.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace
{

// Scripts are written into the test's scratch folder, which is the game
// root (nothing sets another), and parsed by relative path.
void WriteFile(const char* path, const std::string& text)
{
    // Binary mode keeps CRLF and lone LF as the test wrote them.
    FILE* f = std::fopen(path, "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
}

// Writes the text and parses it in one step, returning the parser's result. Calls without a path
// overwrite the same file, so a test must not count on an earlier text still being there.
int ParseString(CScriptXP& s, const std::string& text, const char* path = "script_test.txt")
{
    WriteFile(path, text);
    return s.Parse(path);
}

// The settings file exactly as the launcher writes it: tab, key, one or two
// tabs, value; CRLF line ends; floats in the default stream notation.
std::string WriteSettings(const SettingsScript& v)
{
    std::ostringstream o;
    const char* nl = "\r\n";
    // A stream prints a bool as 1 or 0 by default, while the file holds words.
    auto b = [](bool x) { return x ? "true" : "false"; };
    o << "DirectX" << nl << "{" << nl;
    o << "\tnBufferWidth\t" << v.nBufferWidth << nl;
    o << "\tnBufferHeight\t" << v.nBufferHeight << nl;
    o << "\tbWindowed\t" << b(v.bWindowed) << nl;
    o << "\tnAdapter\t" << v.nAdapter << nl;
    o << "\tbAntiAliasing\t" << b(v.bAntiAliasing) << nl;
    o << "}" << nl << nl;
    o << "Renderer" << nl << "{" << nl;
    o << "\tnCubeMap\t" << v.nCubeMap << nl;
    o << "\tbHdr\t\t" << b(v.bHdr) << nl;
    o << "\tbLight\t\t" << b(v.bLight) << nl;
    o << "\tbBlur\t\t" << b(v.bBlur) << nl;
    o << "}" << nl << nl;
    o << "Audio" << nl << "{" << nl;
    o << "\tfMusicVolume\t" << v.fMusicVolume << nl;
    o << "\tfFXVolume\t" << v.fFXVolume << nl;
    // The file ends right after this brace, so the reader has to accept a block closed without a
    // line end.
    o << "}";
    return o.str();
}

TEST(ScriptSettings, WrittenSettingsReadBackToTheSameValues)
{
    // The four cases are the defaults, a set with most values changed, and two that stress the
    // fractions and number ranges.
    std::vector<SettingsScript> cases(4);
    // [0]: the defaults.
    cases[1].nBufferWidth = 1920;
    cases[1].nBufferHeight = 1080;
    cases[1].bWindowed = false;
    cases[1].bAntiAliasing = false;
    cases[1].nAdapter = 1;
    cases[1].nCubeMap = 0;
    cases[1].bHdr = true;
    cases[1].bLight = false;
    cases[1].bBlur = true;
    cases[1].fMusicVolume = 1.0f;
    cases[1].fFXVolume = 0.0f;
    cases[2].fMusicVolume = 0.07f;
    cases[2].fFXVolume = 0.123457f;
    // This is the largest 32-bit unsigned value. A reader that clamped to the signed maximum would
    // not give it back.
    cases[2].nAdapter = 4294967295u; // written unsigned
    cases[3].nBufferWidth = 640;
    cases[3].fMusicVolume = 0.5f;
    cases[3].fFXVolume = 0.33f;

    for (size_t i = 0; i < cases.size(); ++i)
    {
        SCOPED_TRACE(i);
        const std::string text = WriteSettings(cases[i]);
        // Read into variables preset to something else, as a second reader.
        SettingsScript read;
        // The presets from here on differ from what the file holds, so a key that was not read
        // cannot pass by keeping its value. The booleans are therefore the inverse of the case.
        read.nBufferWidth = read.nBufferHeight = -5;
        read.bWindowed = !cases[i].bWindowed;
        read.bAntiAliasing = !cases[i].bAntiAliasing;
        read.nAdapter = 77;
        read.nCubeMap = -1;
        read.bHdr = !cases[i].bHdr;
        read.bLight = !cases[i].bLight;
        read.bBlur = !cases[i].bBlur;
        read.fMusicVolume = read.fFXVolume = -1.0f;
        CScriptXP s;
        read.registerWith(s);
        ASSERT_EQ(ParseString(s, text, "settings.txt"), 0);
        EXPECT_EQ(read.nBufferWidth, cases[i].nBufferWidth);
        EXPECT_EQ(read.nBufferHeight, cases[i].nBufferHeight);
        EXPECT_EQ(read.bWindowed, cases[i].bWindowed);
        EXPECT_EQ(read.bAntiAliasing, cases[i].bAntiAliasing);
        EXPECT_EQ(read.nAdapter, cases[i].nAdapter);
        EXPECT_EQ(read.nCubeMap, cases[i].nCubeMap);
        EXPECT_EQ(read.bHdr, cases[i].bHdr);
        EXPECT_EQ(read.bLight, cases[i].bLight);
        EXPECT_EQ(read.bBlur, cases[i].bBlur);
        // Six significant digits survive the round trip of a float.
        EXPECT_NEAR(read.fMusicVolume, cases[i].fMusicVolume, 1e-6);
        EXPECT_NEAR(read.fFXVolume, cases[i].fFXVolume, 1e-6);
    }
}

TEST(ScriptSettings, PathsResolveUnderTheGameRootInAnyCaseAndSeparator)
{
    // The folders and the file are created in lower case. On a file system that distinguishes
    // case, the mixed-case paths below are found only if the parser resolves them itself.
    std::filesystem::create_directories("engine/scripts");
    WriteFile("engine/scripts/settings.txt", WriteSettings(SettingsScript{}));
    for (const char* path :
         {"Engine\\scripts\\settings.txt", "engine/Scripts/SETTINGS.txt", "/engine/scripts/settings.txt"})
    {
        SCOPED_TRACE(path);
        SettingsScript read;
        read.nBufferWidth = 0;
        CScriptXP s;
        read.registerWith(s);
        EXPECT_EQ(s.Parse(path), 0);
        // The width was set to 0 before the parse, so 1100 proves that this file was read.
        EXPECT_EQ(read.nBufferWidth, 1100);
    }
    CScriptXP outside;
    EXPECT_NE(outside.Parse("../../outside_the_root.txt"), 0);
}

TEST(ScriptSettings, MissingKeysKeepTheirPresetValues)
{
    SettingsScript read;
    CScriptXP s;
    read.registerWith(s);
    // One block lacks most of its keys, one is empty and one is absent. In the three situations
    // the values set by SettingsScript itself must remain.
    ASSERT_EQ(ParseString(s, "Renderer\n{\n\tbHdr\t\ttrue\n}\nAudio\n{\n}\n"), 0);
    EXPECT_TRUE(read.bHdr);
    EXPECT_EQ(read.nBufferWidth, 1100);
    EXPECT_EQ(read.nCubeMap, 3);
    EXPECT_FLOAT_EQ(read.fMusicVolume, 0.15f);
}

// Mixes the layouts the parser has to accept: an opening brace on the key's line, a closing brace
// after the last value, quoted and bare strings, and an output record whose values are spread over
// several lines. Brushes appear both at the root and inside an entity, so the same record type is
// filled at two depths.
const char* kMap = R"(// a map
map_light	248 248 217 256
map_light_dir	0 165 0 35
map_ambient	100 100 100 256
map_sky	"maps/sky/day.txt"
brush
{
	vertices	-256 -256 0	0 0 1	0 0	-1	255 255 255 255
	vertices	256 -256 0	0 0 1	1 0	-1	255 255 255 255
	vertices	256 256 0	0 0 1	1 1	-1	255 255 255 255
	vertices	-256 256 0	0 0 1	0 1	3	1 2 3 4
	triangles
	{
		material	"dev/floor"
		indices	0 1 2
		indices	0 2 3
	}
	triangles {
		indices	3 2 1 }
}
brush {
	vertices	1 2 3 4 5 6 7 8 9 10 11 12 13
}
entity
{
	light
	keyvalues	name	lamp1
	keyvalues	origin	"0 128 0"
	keyvalues	light_color	"255 255 230"
	output
	{
		lamp1	OnCreate	TurnOff	2.0	""
	}
}
entity
{
	prop_static
	keyvalues	model	"models/props/crate"
	brush
	{
		vertices	0 0 0 0 0 1 0 0 -1 255 255 255 255
		triangles
		{
			material	metal
			indices	0 0 0
		}
	}
	output
	{
		lamp1
		OnTrigger
		"Turn On"
		0.5
		"with \"quotes\" and \\"
	}
	vertex_colors	FF00FF00
	vertex_colors	0x80112233
}
heightmap_noxy
{
	data	maps/terrain/h.raw
	splatmap	maps/terrain/splat.png
	textures	a.png
	textures	b.png
	textures	c.png
	origin	1 2 3
}
)";

TEST(ScriptMap, MapShapedScriptFillsEveryRecord)
{
    // registerWith gives the parser the addresses inside m, so m has to stay in place until the
    // parse is done.
    MapScript m;
    CScriptXP s;
    m.registerWith(s);
    ASSERT_EQ(ParseString(s, kMap, "test.mapa"), 0);

    EXPECT_FLOAT_EQ(m.light[3], 256.0f);
    EXPECT_FLOAT_EQ(m.lightDir[1], 165.0f);
    EXPECT_FLOAT_EQ(m.ambient[0], 100.0f);
    EXPECT_STREQ(m.sky, "maps/sky/day.txt");
    EXPECT_STREQ(m.heightmap, "");

    ASSERT_EQ(m.brushes.count, 2);
    auto* b = static_cast<MapBrushRecord*>(m.brushes.data);
    ASSERT_EQ(b[0].vertices.count, 4);
    // A vertex record is 13 floats in one flat array. The second starts at 13 and the fourth at 3
    // * 13 = 39, and the numbers added to those select a value within the vertex.
    const float* v = static_cast<const float*>(b[0].vertices.data);
    EXPECT_FLOAT_EQ(v[0], -256.0f);
    EXPECT_FLOAT_EQ(v[13 + 6], 1.0f); // second vertex u
    EXPECT_FLOAT_EQ(v[39 + 8], 3.0f); // fourth vertex id
    EXPECT_FLOAT_EQ(v[39 + 12], 4.0f);
    ASSERT_EQ(b[0].triangles.count, 2);
    auto* t = static_cast<MapTriangleRecord*>(b[0].triangles.data);
    EXPECT_STREQ(t[0].material, "dev/floor");
    ASSERT_EQ(t[0].indices.count, 2);
    // Three indices make a record, so elements 3 to 5 are the second triangle, 0 2 3.
    const uint16_t* idx = static_cast<const uint16_t*>(t[0].indices.data);
    EXPECT_EQ(idx[3], 0);
    EXPECT_EQ(idx[5], 3);
    EXPECT_STREQ(t[1].material, ""); // the default
    ASSERT_EQ(t[1].indices.count, 1);
    EXPECT_EQ(static_cast<const uint16_t*>(t[1].indices.data)[0], 3);
    ASSERT_EQ(b[1].vertices.count, 1);
    EXPECT_FLOAT_EQ(static_cast<const float*>(b[1].vertices.data)[12], 13.0f);
    // This brush has no triangles block, and its array must be left with a null pointer and a
    // count of 0.
    EXPECT_EQ(b[1].triangles.count, 0);
    EXPECT_EQ(b[1].triangles.data, nullptr);

    ASSERT_EQ(m.entities.count, 2);
    auto* e = static_cast<MapEntityRecord*>(m.entities.data);
    EXPECT_STREQ(e[0].className, "light");
    ASSERT_EQ(e[0].keyvalues.count, 3);
    // A pair takes two fields of 260 bytes, 520 together. The second pair thus has its key at 520
    // and its value at 520 + 260 = 780.
    const char* kv = static_cast<const char*>(e[0].keyvalues.data);
    EXPECT_STREQ(kv + 520 * 1, "origin");
    EXPECT_STREQ(kv + 520 * 1 + 260, "0 128 0");
    EXPECT_STREQ(kv + 520 * 2 + 260, "255 255 230");
    ASSERT_EQ(e[0].outputs.count, 1);
    auto* o = static_cast<MapOutputRecord*>(e[0].outputs.data);
    EXPECT_STREQ(o[0].target, "lamp1");
    EXPECT_STREQ(o[0].output, "OnCreate");
    EXPECT_STREQ(o[0].input, "TurnOff");
    EXPECT_FLOAT_EQ(o[0].delay, 2.0f);
    EXPECT_STREQ(o[0].parameter, "");
    EXPECT_EQ(e[0].brushes.count, 0);
    EXPECT_EQ(e[0].vertexColors.count, 0);

    EXPECT_STREQ(e[1].className, "prop_static");
    ASSERT_EQ(e[1].brushes.count, 1);
    auto* eb = static_cast<MapBrushRecord*>(e[1].brushes.data);
    EXPECT_EQ(eb[0].vertices.count, 1);
    ASSERT_EQ(eb[0].triangles.count, 1);
    EXPECT_STREQ(static_cast<MapTriangleRecord*>(eb[0].triangles.data)[0].material, "metal");
    ASSERT_EQ(e[1].outputs.count, 1);
    o = static_cast<MapOutputRecord*>(e[1].outputs.data);
    EXPECT_STREQ(o[0].input, "Turn On");
    EXPECT_FLOAT_EQ(o[0].delay, 0.5f);
    // Within quotes, a backslash before a quote or another backslash stands for the second
    // character alone.
    EXPECT_STREQ(o[0].parameter, "with \"quotes\" and \\");
    ASSERT_EQ(e[1].vertexColors.count, 2);
    // The first colour was written without the 0x prefix and the second with it. Both are read as
    // hexadecimal.
    EXPECT_EQ(static_cast<const uint32_t*>(e[1].vertexColors.data)[0], 0xFF00FF00u);
    EXPECT_EQ(static_cast<const uint32_t*>(e[1].vertexColors.data)[1], 0x80112233u);

    EXPECT_STREQ(m.terrain.data, "maps/terrain/h.raw");
    EXPECT_STREQ(m.terrain.splatmap, "maps/terrain/splat.png");
    ASSERT_EQ(m.terrain.textures.count, 3);
    // File names take 260 bytes each, so the third begins at 2 * 260 = 520.
    EXPECT_STREQ(static_cast<const char*>(m.terrain.textures.data) + 520, "c.png");
    EXPECT_FLOAT_EQ(m.terrain.origin[2], 3.0f);
    EXPECT_FLOAT_EQ(m.terrain.angles[0], 0.0f);
    m.release();
}

TEST(ScriptMap, ParsingAgainDeliversFreshRecords)
{
    MapScript m;
    CScriptXP s;
    m.registerWith(s);
    ASSERT_EQ(ParseString(s, kMap, "again.mapa"), 0);
    // Keeps the pointers of the first parse before m is filled again. The second parse must
    // allocate new records, because with shared ones the two release calls at the end would free
    // the same memory twice.
    MapScript first = m;
    ASSERT_EQ(s.Parse("again.mapa"), 0);
    EXPECT_NE(m.brushes.data, first.brushes.data);
    EXPECT_EQ(m.entities.count, 2);
    first.release();
    m.release();
}

// One token, the format and item size it is read with, and the bytes that must result. Those bytes
// are listed in memory order, lowest first.
struct FormatCase
{
    const char* format;
    int itemSize;
    const char* token;
    std::vector<uint8_t> expect; // bytes written; the rest of the item is untouched
};

// Runs a case twice: as a quoted single value and as a bare array item. The two ways of reading
// have to store identical bytes.
TEST(ScriptFormats, EachFormatStoresItsBytesOnly)
{
    // Integers given as decimals are cut, so 3.75 stores 3, and 2e3 stores 2000, which is 0x07D0.
    // An 8-byte value beyond the range stops at the largest signed one, while 65536 in two bytes
    // wraps to 0. For floats, 1e39 overflows to infinity, minus zero keeps its sign bit, and a
    // 2-byte item gets just the low half of the 4-byte pattern. Strings are cut to leave room for
    // the terminator.
    const std::vector<FormatCase> cases = {
        {"%d", 4, "-7", {0xF9, 0xFF, 0xFF, 0xFF}},
        {"%d", 4, "+12", {12, 0, 0, 0}},
        {"%d", 4, "4294967295", {0xFF, 0xFF, 0xFF, 0xFF}},
        {"%d", 4, "3.75", {3, 0, 0, 0}},
        {"%d", 4, "-0", {0, 0, 0, 0}},
        {"%d", 4, "+-3", {0xFD, 0xFF, 0xFF, 0xFF}},
        {"%d", 4, "2e3", {0xD0, 0x07, 0, 0}},
        {"%d", 8, "-123456789012345678", {0xB2, 0x0C, 0xCF, 0x59, 0xB4, 0x64, 0x49, 0xFE}},
        {"%d", 8, "99999999999999999999", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}},
        {"%d", 8, "-2", {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"%f", 4, "1.5", {0x00, 0x00, 0xC0, 0x3F}},
        {"%f", 4, "-2", {0x00, 0x00, 0x00, 0xC0}},
        {"%f", 4, ".5", {0x00, 0x00, 0x00, 0x3F}},
        {"%f", 4, "-0", {0x00, 0x00, 0x00, 0x80}},
        {"%f", 4, "+-1.5", {0x00, 0x00, 0xC0, 0xBF}},
        {"%f", 4, "1e39", {0x00, 0x00, 0x80, 0x7F}},
        {"%f", 2, "1.5", {0x00, 0x00}},
        {"%f", 8, "1.5", {0, 0, 0, 0, 0, 0, 0xF8, 0x3F}},
        {"%x", 4, "ff", {0xFF, 0, 0, 0}},
        {"%x", 4, "0x1234abcd", {0xCD, 0xAB, 0x34, 0x12}},
        {"%X", 4, "FF00FF00", {0x00, 0xFF, 0x00, 0xFF}},
        {"%X", 4, "0X80", {0x80, 0, 0, 0}},
        {"%hu", 2, "65535", {0xFF, 0xFF}},
        {"%hu", 2, "513", {0x01, 0x02}},
        {"%hu", 2, "65536", {0x00, 0x00}},
        {"%b", 1, "true", {1}},
        {"%b", 1, "false", {0}},
        {"%b", 1, "1", {1}},
        {"%b", 1, "0", {0}},
        {"%b", 4, "TRUE", {1}},
        {"%s", 8, "abc", {'a', 'b', 'c', 0}},
        {"%s", 4, "abcdef", {'a', 'b', 'c', 0}},
        {"%s", 8, "", {0}},
    };
    for (const FormatCase& c : cases)
    {
        SCOPED_TRACE(std::string(c.format) + " " + std::to_string(c.itemSize) + " " + c.token);
        // Larger than the widest item, so that bytes past its end can be checked.
        uint8_t dest[24];
        // The fill value differs from what the cases store, which makes a byte written outside the
        // expected ones visible.
        std::memset(dest, 0xAA, sizeof dest);
        CScriptXP s;
        ASSERT_EQ(s.addGlobal(-1, "v", dest, c.itemSize, 1, c.format), 0);
        ASSERT_EQ(ParseString(s, std::string("v\t\"") + c.token + "\"\n"), 0);
        for (size_t i = 0; i < c.expect.size(); ++i)
            EXPECT_EQ(dest[i], c.expect[i]) << "byte " << i;
        for (size_t i = c.expect.size(); i < sizeof dest; ++i)
            EXPECT_EQ(dest[i], 0xAA) << "byte " << i << " written";

        // An array's items are read straight from the text: the same bytes.
        if (!*c.token)
            continue;
        // The empty token does not reach this point: without its quotes there would be no item on
        // the line to store.
        buffer out{};
        CScriptXP a;
        ASSERT_EQ(a.addArray(-1, "a", &out, c.itemSize, 1, c.format), 0);
        ASSERT_EQ(ParseString(a, std::string("a\t") + c.token + "\n"), 0);
        ASSERT_EQ(out.count, 1);
        for (size_t i = 0; i < c.expect.size(); ++i)
            EXPECT_EQ(static_cast<const uint8_t*>(out.data)[i], c.expect[i]) << "array byte " << i;
        std::free(out.data);
    }
}

// Floats must read exactly as the standard reader rounds them, on the fast
// path for short decimals and off it.
TEST(ScriptFormats, FloatsReadCorrectlyRounded)
{
    // The fixed seed gives the same numbers on each run, so a failure can be repeated.
    std::mt19937 rng(7);
    // Picks values at the edges of what a float can hold. 16777217 is 2^24 + 1, the first whole
    // number it cannot represent, 3.4028235e38 is its largest finite value, and 1e-45 reads as its
    // smallest positive one.
    std::vector<std::string> tokens = {
        "0",     "-0",          "16777216",     "16777217",      "0.1",       "-0.3", "3.4028235e38",
        "1e-45", "123456.7890", "0.0000000001", "0.00000000001", "9999999.5", "-.5",  "5.",
    };
    // Exponents, and digits past what the exact reading takes.
    for (const char* t : {"1.5e+03", "-2.5E-3", "16777216e10", "1e11", "1e-11", "0e999", "1.e2",
                          "12345678901234567890", "000000000000000000001"})
        tokens.push_back(t);
    for (int i = 0; i < 20000; ++i)
    {
        char b[64];
        // Cycles through six ways of printing a number, so that the count of digits, the length of
        // the fraction and the use of an exponent all vary.
        const int shape = i % 6;
        const double v = std::uniform_real_distribution<double>(-100000, 100000)(rng);
        if (shape == 0)
            std::snprintf(b, sizeof b, "%.3f", v);
        else if (shape == 1)
            std::snprintf(b, sizeof b, "%.9g", v / 1000);
        else if (shape == 2)
            std::snprintf(b, sizeof b, "%.*f", static_cast<int>(rng() % 11), v / 100);
        else if (shape == 3)
            std::snprintf(b, sizeof b, "%u.%u", static_cast<unsigned>(rng() % 100000000),
                          static_cast<unsigned>(rng() % 1000));
        else if (shape == 4)
            std::snprintf(b, sizeof b, "%.3g", v / 10);
        else
            std::snprintf(b, sizeof b, "%.*e", static_cast<int>(rng() % 8),
                          v * std::pow(10.0, rng() % 30) / 1e15);
        tokens.push_back(b);
    }
    // Bare tokens are read straight from the text, quoted ones as tokens.
    std::string text;
    // A token goes in twice, bare under f and quoted under q, which lets one parse compare both
    // routes at the same index.
    for (const std::string& t : tokens)
        text += "f " + t + "\nq \"" + t + "\"\n";
    buffer bare{}, quoted{};
    CScriptXP s;
    s.addArray(-1, "f", &bare, 4, 1, "%f");
    s.addArray(-1, "q", &quoted, 4, 1, "%f");
    ASSERT_EQ(ParseString(s, text), 0);
    // The counts must match before the loop below, which indexes both arrays by token.
    ASSERT_EQ(bare.count, static_cast<int>(tokens.size()));
    ASSERT_EQ(quoted.count, static_cast<int>(tokens.size()));
    for (size_t i = 0; i < tokens.size(); ++i)
    {
        float expect = 0;
        // from_chars rounds to the nearest float independently of the locale, which makes it the
        // reference here.
        std::from_chars(tokens[i].data(), tokens[i].data() + tokens[i].size(), expect);
        for (const buffer* b : {&bare, &quoted})
        {
            const float got = static_cast<const float*>(b->data)[i];
            // Compares the bit patterns, because with == a lost minus sign on zero would go
            // unnoticed.
            ASSERT_EQ(std::memcmp(&got, &expect, 4), 0)
                << tokens[i] << " read as " << got << " not " << expect;
        }
    }
    std::free(bare.data);
    std::free(quoted.data);
}

TEST(ScriptFormats, ValuesThatDoNotReadLeaveTheItem)
{
    // Among these are tokens that start like a number, such as 12abc and 1.5x. The whole token has
    // to be readable, so the leading 12 must not be stored.
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"%d", "abc"}, {"%d", "12abc"}, {"%f", "1.2.3"}, {"%x", "0xZZ"}, {"%b", "yes"}, {"%hu", ""},
        {"%d", "$"},   {"%f", "(1+"},   {"%f", "1.5x"},  {"%hu", "4-"},  {"%d", "7;"},
    };
    for (const auto& [format, token] : cases)
    {
        SCOPED_TRACE(std::string(format) + " " + token);
        // A single value that cannot be read leaves its destination as it was, so this pattern
        // must come through unchanged.
        uint32_t dest = 0xDEADBEEF;
        CScriptXP s;
        ASSERT_EQ(s.addGlobal(-1, "v", &dest, 4, 1, format), 0);
        ASSERT_EQ(ParseString(s, std::string("v \"") + token + "\""), 0);
        EXPECT_EQ(dest, 0xDEADBEEFu);

        // Read straight from the text, the item keeps its zero.
        if (!*token)
            continue;
        buffer out{};
        CScriptXP a;
        ASSERT_EQ(a.addArray(-1, "a", &out, 4, 1, format), 0);
        ASSERT_EQ(ParseString(a, std::string("a ") + token + "\n"), 0);
        // The unreadable token still takes up its place in the array. Dropping it would shift the
        // items that follow in a longer list.
        ASSERT_EQ(out.count, 1);
        EXPECT_EQ(*static_cast<const uint32_t*>(out.data), 0u);
        std::free(out.data);
    }
}

TEST(ScriptValues, UnnamedValuesFillInOrderAcrossLines)
{
    struct
    {
        char name[260];
        float xywh[4];
        int flag;
    } d{};
    CScriptXP s;
    // An empty name registers a destination for values that come without a key. Such destinations
    // are filled in the order they were registered.
    s.addGlobal(-1, "", d.name, 260, 1, "%s");
    s.addGlobal(-1, "", d.xywh, 4, 4, "%f");
    s.addGlobal(-1, "", &d.flag, 4, 1, "%d");
    // BUTTONS.up goes to the name, 1 2 3 4 to the four floats and 5 to the flag. Line ends and the
    // comment in between do not interrupt the sequence.
    ASSERT_EQ(ParseString(s, "BUTTONS.up 1\n2\n// comment\n  3 4 5 6 7 8\n"), 0);
    EXPECT_STREQ(d.name, "BUTTONS.up");
    EXPECT_FLOAT_EQ(d.xywh[0], 1.0f);
    EXPECT_FLOAT_EQ(d.xywh[3], 4.0f);
    EXPECT_EQ(d.flag, 5); // 6 7 8 are surplus
}

TEST(ScriptValues, AQuotedFirstTokenIsAnUnnamedValueEvenWhenItIsAKey)
{
    char name[260] = "preset";
    int size = 0;
    CScriptXP s;
    s.addGlobal(-1, "", name, 260, 1, "%s");
    s.addGlobal(-1, "size", &size, 4, 1, "%d");
    // The first line is quoted and so fills the unnamed value. The second starts with the bare
    // word, which is taken as the key and stores 12.
    ASSERT_EQ(ParseString(s, "\"size\"\nsize 12\n"), 0);
    EXPECT_STREQ(name, "size");
    EXPECT_EQ(size, 12);
}

TEST(ScriptValues, DefaultsFillEveryItemAndPresetsSurviveWithout)
{
    struct Rec
    {
        float offset[4];
        uint8_t render;
        float time;
        char texture[260];
    };
    buffer out{};
    float rootValue[2] = {9.0f, 9.0f};
    CScriptXP s;
    // Each mode block appends one Rec to the array. The returned handle is the parent under which
    // the fields of that record are registered.
    const int h = s.addArrayOfSpaces(-1, "mode", &out, sizeof(Rec));
    // Holds 0.5 in spite of its name, so an item filled from the default can be told from one that
    // is merely zeroed.
    const float zero = 0.5f;
    const uint8_t yes = 1;
    // Inside an array of records the destination is not an address but the offset of the field,
    // passed as a pointer. The parser adds it to the record being filled. The single default
    // applies to each of the four items.
    s.addGlobal(h, "offset", reinterpret_cast<void*>(offsetof(Rec, offset)), 4, 4, "%f", &zero);
    s.addGlobal(h, "render", reinterpret_cast<void*>(offsetof(Rec, render)), 1, 1, "%b", &yes);
    s.addGlobal(h, "time", reinterpret_cast<void*>(offsetof(Rec, time)), 4, 1, "%f");
    s.addGlobal(h, "texture", reinterpret_cast<void*>(offsetof(Rec, texture)), 260, 1, "%s", "none");
    s.addGlobal(-1, "root", rootValue, 4, 2, "%f");
    ASSERT_EQ(ParseString(s, "mode\n{\n\toffset 1 2\n}\nmode\n{\n\trender false\n\ttime 3\n}\nroot 4\n"), 0);
    ASSERT_EQ(out.count, 2);
    const Rec* r = static_cast<const Rec*>(out.data);
    EXPECT_FLOAT_EQ(r[0].offset[1], 2.0f);
    // The block gave two of the four values, and the remaining ones take the default.
    EXPECT_FLOAT_EQ(r[0].offset[2], 0.5f);
    EXPECT_EQ(r[0].render, 1);
    EXPECT_FLOAT_EQ(r[0].time, 0.0f); // records start zeroed
    EXPECT_STREQ(r[0].texture, "none");
    EXPECT_FLOAT_EQ(r[1].offset[0], 0.5f);
    EXPECT_EQ(r[1].render, 0);
    EXPECT_FLOAT_EQ(r[1].time, 3.0f);
    EXPECT_FLOAT_EQ(rootValue[0], 4.0f);
    EXPECT_FLOAT_EQ(rootValue[1], 9.0f); // no default: the preset stays
    std::free(out.data);
}

TEST(ScriptValues, ArrayItemsAreGatheredAcrossLinesIntoRecords)
{
    buffer out{};
    CScriptXP s;
    // Three floats form a record, but lines do not have to match records. The seven values given
    // run on from line to line: 60 begins the second record, 0.5 ends it and 7 begins the third.
    s.addArray(-1, "limits", &out, 4, 3, "%f");
    ASSERT_EQ(ParseString(s, "limits -5 0 0 60\nlimits 0.1 0.5\nlimits 7\n"), 0);
    ASSERT_EQ(out.count, 3); // the last record is incomplete and zero-padded
    const float* f = static_cast<const float*>(out.data);
    EXPECT_FLOAT_EQ(f[3], 60.0f);
    EXPECT_FLOAT_EQ(f[5], 0.5f);
    EXPECT_FLOAT_EQ(f[6], 7.0f);
    // Although seven values were read, the array covers 3 * 3 = 9 floats, so reading the padding
    // is valid.
    EXPECT_FLOAT_EQ(f[7], 0.0f);
    std::free(out.data);
}

// Regression: a string item is bounded by its own field, not by 260 bytes.
TEST(ScriptBounds, LongStringIsCutToItsFieldAndTerminated)
{
    const std::string longValue(1000, 'x');
    struct
    {
        char field[260];
        unsigned char guard[32];
    } g;
    // Sets field and guard to the same pattern. A string written past its 260 bytes would change
    // the guard directly behind it.
    std::memset(&g, 0x5A, sizeof g);
    CScriptXP s;
    s.addGlobal(-1, "szModel", g.field, 260, 1, "%s");
    ASSERT_EQ(ParseString(s, "szModel " + longValue + "\n"), 0);
    // 259 characters and the terminator fill the field exactly.
    EXPECT_EQ(std::strlen(g.field), 259u);
    for (unsigned char c : g.guard)
        ASSERT_EQ(c, 0x5A);

    // A 200-byte field in a record (a breakable chunk's model) and a pair of
    // strings in an array record.
    struct Chunk
    {
        char model[200];
        char role[260];
    };
    buffer chunks{}, pairs{};
    CScriptXP r;
    // Both fields are strings but of different sizes, so the limit has to come from the
    // registration of the field.
    const int h = r.addArrayOfSpaces(-1, "chunk", &chunks, sizeof(Chunk));
    r.addGlobal(h, "model", reinterpret_cast<void*>(offsetof(Chunk, model)), 200, 1, "%s");
    r.addGlobal(h, "role", reinterpret_cast<void*>(offsetof(Chunk, role)), 260, 1, "%s");
    r.addArray(-1, "keyvalues", &pairs, 260, 2, "%s");
    ASSERT_EQ(ParseString(r, "chunk\n{\n\tmodel \"" + longValue + "\"\n}\nkeyvalues " + longValue + " v\n"),
              0);
    ASSERT_EQ(chunks.count, 1);
    const Chunk* c = static_cast<const Chunk*>(chunks.data);
    EXPECT_EQ(std::strlen(c->model), 199u);
    // The role follows the model directly and was not given. It must still be empty, which shows
    // that the cut string did not run into it.
    EXPECT_EQ(c->role[0], '\0');
    ASSERT_EQ(pairs.count, 1);
    EXPECT_EQ(std::strlen(static_cast<const char*>(pairs.data)), 259u);
    // The long first string of the pair is cut in its own 260 bytes, and the second one begins
    // right behind them.
    EXPECT_STREQ(static_cast<const char*>(pairs.data) + 260, "v");
    std::free(chunks.data);
    std::free(pairs.data);
}

TEST(ScriptBounds, DestinationsOutsideARecordAreRejected)
{
    struct Rec
    {
        int a;
    };
    buffer out{};
    CScriptXP s;
    // The record is the size of one int, 4 bytes, and the registrations below are measured against
    // it.
    const int h = s.addArrayOfSpaces(-1, "r", &out, sizeof(Rec));
    EXPECT_EQ(s.addGlobal(h, "a", reinterpret_cast<void*>(0), 4, 1, "%d"), 0);
    // Starts at 4 and would end at 8, past the record. The next call starts at 0 but asks for two
    // items, which also ends at 8.
    EXPECT_EQ(s.addGlobal(h, "b", reinterpret_cast<void*>(4), 4, 1, "%d"), -1);
    EXPECT_EQ(s.addGlobal(h, "c", reinterpret_cast<void*>(0), 4, 2, "%d"), -1);
    // A buffer holds a pointer and a count and does not fit in 4 bytes.
    EXPECT_EQ(s.addArray(h, "d", reinterpret_cast<buffer*>(0), 4, 1, "%d"), -1);
    // The format is not one the parser knows, and the call after it names a parent handle that was
    // not handed out.
    EXPECT_EQ(s.addGlobal(h, "e", reinterpret_cast<void*>(0), 4, 1, "%q"), -1);
    EXPECT_EQ(s.addGlobal(12345, "f", reinterpret_cast<void*>(0), 4, 1, "%d"), -1);
    // The keys b and c were refused, so the parser treats them as unknown and skips their values
    // without failing.
    ASSERT_EQ(ParseString(s, "r { a 1\n b 2\n c 3 4 }\n"), 0);
    ASSERT_EQ(out.count, 1);
    EXPECT_EQ(static_cast<Rec*>(out.data)->a, 1);
    std::free(out.data);
}

struct FailureCase
{
    const char* name;
    const char* text; // null: the file does not exist
};

TEST(ScriptFailures, BrokenFilesFailAndStillDeliverWhatWasRead)
{
    // Each text contains one entity with the class light before or around the place where it
    // breaks. In the nested case the single closing brace ends the output block, which leaves the
    // entity open.
    const std::vector<FailureCase> cases = {
        {"missing file", nullptr},
        {"stray closing brace", "entity\n{\n\tlight\n}\n}\n"},
        {"block left open", "entity\n{\n\tlight\n"},
        {"nested block left open", "entity\n{\n\tlight\n\toutput\n\t{\n\t\ta b c 1 d\n}\n"},
        {"unterminated quote", "entity\n{\n\tlight\n\tkeyvalues name \"lamp\n}\n"},
        {"quote at the end", "entity { light }\nmap_sky \""},
    };
    for (const FailureCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        MapScript m;
        CScriptXP s;
        m.registerWith(s);
        int rc;
        if (c.text)
            rc = ParseString(s, c.text, "broken.mapa");
        else
            rc = s.Parse("no/such/file.mapa");
        // The exact code is left open; callers can rely on zero meaning success and anything else
        // failure.
        EXPECT_NE(rc, 0);
        if (c.text)
        {
            // A block that was still open at the end of the text must be delivered too, so the
            // count is 1 in all of these cases. Where no file exists there is nothing to check.
            ASSERT_EQ(m.entities.count, 1);
            EXPECT_STREQ(static_cast<MapEntityRecord*>(m.entities.data)->className, "light");
        }
        // Releasing is needed after a failed parse as well, because the records read up to then
        // belong to the caller.
        m.release();
    }
}

TEST(ScriptFailures, TheLineThatFailsStoresNoneOfItsItems)
{
    buffer out{};
    float single = 7.0f;
    CScriptXP s;
    s.addArray(-1, "limits", &out, 4, 3, "%f");
    s.addGlobal(-1, "single", &single, 4, 1, "%f");
    // The second line has four good numbers in front of the quote that is not closed. Storing them
    // as they were read would have produced further records.
    EXPECT_NE(ParseString(s, "limits 1 2\nlimits 3 4 5 6 \"open\nsingle 8 \"open\n"), 0);
    // Just the first line counts: 1 and 2, padded with a zero to one record of three.
    ASSERT_EQ(out.count, 1);
    const float* f = static_cast<const float*>(out.data);
    EXPECT_FLOAT_EQ(f[1], 2.0f);
    EXPECT_FLOAT_EQ(f[2], 0.0f);
    // The 8 must not arrive either, so the preset 7 remains.
    EXPECT_FLOAT_EQ(single, 7.0f);
    std::free(out.data);
}

TEST(ScriptFailures, UnknownKeysBlocksAndSurplusAreSkipped)
{
    // Unknown blocks are skipped together with the blocks nested in them, which requires following
    // the braces inside. Keys that would be known at the root have no meaning there.
    const char* text = "unknown_key 1 2 3\n"
                       "unknown_block\n{\n\tnested { deeper { map_sky inner } }\n\tmap_sky inner2\n}\n"
                       "\"quoted line\" 5\n"
                       "{\n\tanonymous block\n}\n"
                       "map_sky \"maps/sky.txt\" surplus items\n"
                       "brush\n" // a block key with no block
                       "map_light 1 2 3 4 5 6\n"
                       "entity { light { skipped } keyvalues a b c }\n"
                       "heightmap_noxy { origin 1 2 3 4 } // comment { }\n";
    MapScript m;
    CScriptXP s;
    m.registerWith(s);
    ASSERT_EQ(ParseString(s, text), 0);
    EXPECT_STREQ(m.sky, "maps/sky.txt");
    EXPECT_FLOAT_EQ(m.light[3], 4.0f);
    // The key brush appeared without a block, and that alone creates no record.
    EXPECT_EQ(m.brushes.count, 0);
    ASSERT_EQ(m.entities.count, 1);
    const auto* e = static_cast<const MapEntityRecord*>(m.entities.data);
    // "light { skipped }" is the header of an unknown block, not the class.
    EXPECT_STREQ(e->className, "");
    // Three strings fill two pairs: a with b, then c with an empty value. The second pair begins
    // at 520.
    ASSERT_EQ(e->keyvalues.count, 2);
    EXPECT_STREQ(static_cast<const char*>(e->keyvalues.data) + 520, "c");
    EXPECT_FLOAT_EQ(m.terrain.origin[2], 3.0f);
    m.release();
}

TEST(ScriptFailures, EmptyAndBlankFilesParse)
{
    // An empty text is no failure, and neither is an unnamed block with nothing in it.
    for (const char* text : {"", "\n\n", "// only a comment", "\r\n\t \r\n", "{}"})
    {
        MapScript m;
        CScriptXP s;
        m.registerWith(s);
        EXPECT_EQ(ParseString(s, text), 0) << text;
        EXPECT_EQ(m.entities.count, 0);
        m.release();
    }
}

TEST(ScriptFailures, TextInMemoryParsesLikeAFile)
{
    MapScript m;
    CScriptXP s;
    m.registerWith(s);
    // Takes the length explicitly and needs no file. The counts below are those the same text
    // gives when it is read from disk.
    ASSERT_EQ(s.ParseText(kMap, std::strlen(kMap), "memory"), 0);
    EXPECT_EQ(m.entities.count, 2);
    EXPECT_EQ(m.brushes.count, 2);
    m.release();
}

// The first block has the same inner keys as the second but different numbers, 9 and 999. They
// must not reach the destinations registered for car_body, so a block has to be matched by its
// full name.
const char* kVehicles = R"(models\vehicles\other_body
{
	wheelFL
	{
		fRadius	9
	}
	fHorsePower	999
}
models\vehicles\car_body
{
	wheelFL
	{
		top		-0.75 0.45 1.3
		fRadius		0.32
		bEngine		true
		szModel		models\wheels\wheel2
	}
	fHorsePower	120
	chunk
	{
		model	models\vehicles\car_trunk
		role	Vehicle.trunk
		health	500
		joint
		{
			type	revolute
			pos	0 0.9 -1.9
			limits	-5 0 0
			limits	60 0.1 0.5
			skin	0
		}
		joint
		{
			type	fixed
			skin	1
		}
	}
}
)";

// Regression: "%b" stores one byte even when the item is 4 bytes wide.
TEST(ScriptReaders, VehicleAndBreakableBlocksNamedAfterModelPaths)
{
    struct Wheel
    {
        float top[3] = {7, 7, 7};
        float fRadius = -1;
        // The low byte is 0 and the others are 0x7F. Storing true in one byte gives 0x7F7F7F01,
        // whereas a 4-byte write would give 1.
        int bEngine = 0x7F7F7F00;
        char szModel[260] = "models\\wheels\\wheel1";
    } wheel;
    float horsePower = 30;
    struct Joint
    {
        char type[260];
        float pos[3];
        buffer limits;
        int skin;
    };
    struct Chunk
    {
        char model[200];
        char role[260];
        float health;
        buffer joints;
    };
    buffer chunks{};

    CScriptXP s;
    // Registered with '/', written with '\' in the file.
    const int car = s.addNameSpace(-1, "models/vehicles/car_body");
    // Registered below the handle of the car, so a wheelFL block counts here only inside the
    // car_body block.
    const int w = s.addNameSpace(car, "wheelFL");
    // A plain named block has one fixed place in memory, so real addresses are passed for the
    // wheel, unlike the offsets used for the chunk and joint records.
    s.addGlobal(w, "top", wheel.top, 4, 3, "%f");
    s.addGlobal(w, "fRadius", &wheel.fRadius, 4, 1, "%f");
    s.addGlobal(w, "bEngine", &wheel.bEngine, 4, 1, "%b");
    // The default equals the preset, so it is the file's wheel2 that proves the key was read.
    s.addGlobal(w, "szModel", wheel.szModel, 260, 1, "%s", "models\\wheels\\wheel1");
    s.addGlobal(car, "fHorsePower", &horsePower, 4, 1, "%f");
    // One level of records lies within another: a chunk block adds a Chunk, and each joint block
    // in it adds a Joint to the array inside that Chunk.
    const int chunk = s.addArrayOfSpaces(car, "chunk", &chunks, sizeof(Chunk));
    s.addGlobal(chunk, "model", reinterpret_cast<void*>(offsetof(Chunk, model)), 200, 1, "%s");
    s.addGlobal(chunk, "role", reinterpret_cast<void*>(offsetof(Chunk, role)), 260, 1, "%s");
    s.addGlobal(chunk, "health", reinterpret_cast<void*>(offsetof(Chunk, health)), 4, 1, "%f");
    const int joint =
        s.addArrayOfSpaces(chunk, "joint", reinterpret_cast<buffer*>(offsetof(Chunk, joints)), sizeof(Joint));
    // From here the offsets count from the start of a Joint and no longer from the Chunk that owns
    // it.
    s.addGlobal(joint, "type", reinterpret_cast<void*>(offsetof(Joint, type)), 260, 1, "%s");
    s.addGlobal(joint, "pos", reinterpret_cast<void*>(offsetof(Joint, pos)), 4, 3, "%f");
    // An array inside a record inside a record. Every joint needs its own list, which the second
    // joint shows by staying empty.
    s.addArray(joint, "limits", reinterpret_cast<buffer*>(offsetof(Joint, limits)), 4, 3, "%f");
    s.addGlobal(joint, "skin", reinterpret_cast<void*>(offsetof(Joint, skin)), 4, 1, "%d");
    ASSERT_EQ(ParseString(s, kVehicles, "vehicle.txt"), 0);

    EXPECT_FLOAT_EQ(wheel.top[0], -0.75f);
    EXPECT_FLOAT_EQ(wheel.fRadius, 0.32f);
    // On a little-endian machine the stored byte is the lowest one, so the preset 00 turns into
    // 01.
    EXPECT_EQ(wheel.bEngine, 0x7F7F7F01);
    EXPECT_STREQ(wheel.szModel, "models\\wheels\\wheel2");
    EXPECT_FLOAT_EQ(horsePower, 120.0f);

    ASSERT_EQ(chunks.count, 1);
    Chunk* c = static_cast<Chunk*>(chunks.data);
    EXPECT_STREQ(c->model, "models\\vehicles\\car_trunk");
    EXPECT_STREQ(c->role, "Vehicle.trunk");
    EXPECT_FLOAT_EQ(c->health, 500.0f);
    ASSERT_EQ(c->joints.count, 2);
    Joint* j = static_cast<Joint*>(c->joints.data);
    EXPECT_STREQ(j[0].type, "revolute");
    EXPECT_FLOAT_EQ(j[0].pos[2], -1.9f);
    ASSERT_EQ(j[0].limits.count, 2);
    // The two limits lines give two records of three floats. The second starts at index 3 with 60
    // and ends at index 5 with 0.5.
    EXPECT_FLOAT_EQ(static_cast<float*>(j[0].limits.data)[3], 60.0f);
    EXPECT_FLOAT_EQ(static_cast<float*>(j[0].limits.data)[5], 0.5f);
    EXPECT_STREQ(j[1].type, "fixed");
    EXPECT_EQ(j[1].skin, 1);
    EXPECT_EQ(j[1].limits.count, 0);
    EXPECT_EQ(j[1].limits.data, nullptr);
    // Frees from the inside out, because the pointers to the inner arrays are stored in the outer
    // ones. The second joint has a null pointer, which free accepts.
    for (int i = 0; i < 2; ++i)
        std::free(j[i].limits.data);
    std::free(j);
    std::free(chunks.data);
}

} // namespace
