// The ".mdl" reader and writer: a model survives a round trip whole, and
// damaged or hostile files are refused with a reason, never read past.
#include "MdlFile.h"
#include "mdl_samples.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace
{
// A failed write is reported but does not stop the test, so the caller may get back an empty
// vector. The other tests start from these bytes and damage or shorten them.
std::vector<uint8_t> Written(const SMdlModel& model)
{
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(WriteMdl(model, bytes, error)) << error;
    return bytes;
}

// Stores the value with its low byte first, as the format does: 200 becomes the bytes 200, 0, 0,
// 0. It overwrites four existing bytes and does not grow the vector, so `at + 3` must lie inside
// it.
void PutU32(std::vector<uint8_t>& bytes, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + size_t(i)] = uint8_t(value >> (8 * i));
}
} // namespace

TEST(MdlFile, RoundTripKeepsEveryTable)
{
    const SMdlModel original = ArmModel();
    const std::vector<uint8_t> bytes = Written(original);
    ASSERT_GT(bytes.size(), 72u);
    EXPECT_EQ(std::memcmp(bytes.data(), "MDLF", 4), 0);

    SMdlModel read;
    std::string error;
    ASSERT_TRUE(ReadMdl(bytes.data(), bytes.size(), read, error)) << error;
    ASSERT_EQ(read.bones.size(), 2u);
    EXPECT_EQ(read.bones[1].name, "arm");
    EXPECT_EQ(read.bones[1].parent, 0);
    EXPECT_EQ(read.bones[1].bind.position, xVec3(1, 0, 0));
    ASSERT_EQ(read.animations.size(), 2u);
    EXPECT_EQ(read.animations[1].name, "swing");
    EXPECT_FLOAT_EQ(read.animations[1].length, 2.0f);
    ASSERT_EQ(read.animations[1].channels.size(), 1u);
    ASSERT_EQ(read.animations[1].channels[0].keys.size(), 3u);
    // The middle key is the quarter turn, whose y part is the sine of half the angle, about 0.707.
    // Not being zero, it shows that the rotation was really stored.
    EXPECT_FLOAT_EQ(read.animations[1].channels[0].keys[1].pose.rotation[1],
                    original.animations[1].channels[0].keys[1].pose.rotation[1]);
    ASSERT_EQ(read.controllers.size(), 1u);
    EXPECT_EQ(read.controllers[0].kind, EMdlControllerKind::Rotate);
    EXPECT_FLOAT_EQ(read.controllers[0].maximum, 1.5707964f);
    ASSERT_EQ(read.attachments.size(), 1u);
    // Element 9 of the matrix holds the x of the attachment's translation, which is 1.
    EXPECT_FLOAT_EQ(read.attachments[0].offset.m[9], 1.0f);
    EXPECT_EQ(read.materials, original.materials);
    EXPECT_EQ(read.skins, original.skins);
    EXPECT_EQ(read.lodDistances, original.lodDistances);
    ASSERT_EQ(read.bodyGroups.size(), 1u);
    ASSERT_EQ(read.bodyGroups[0].parts.size(), 2u);
    const SMdlSubPart& near = read.bodyGroups[0].parts[0];
    EXPECT_EQ(near.vertices.size(), 8u);
    EXPECT_EQ(near.indices, original.bodyGroups[0].parts[0].indices);
    EXPECT_EQ(near.palette, (std::vector<uint32_t>{0, 1}));
    // Vertex 4 is the first of the second quad, which is weighed on palette entry 1. The stored
    // number is an index into the palette, not a bone of the model.
    EXPECT_EQ(near.weights[4].bones[0], 1);
    EXPECT_EQ(std::memcmp(near.vertices.data(), original.bodyGroups[0].parts[0].vertices.data(),
                          near.vertices.size() * sizeof(BASEVERTEX)),
              0);
    EXPECT_EQ(read.bodyGroups[0].parts[1].minLod, 1u);
    // Both levels of detail cover the same rectangle, x from -0.5 to 1.5 and y from -0.5 to 0.5.
    // The swing lifts the arm by one unit, but the bounds do not include that movement.
    EXPECT_EQ(read.boundsMin, xVec3(-0.5f, -0.5f, 0.0f));
    EXPECT_EQ(read.boundsMax, xVec3(1.5f, 0.5f, 0.0f));
    // Written again, the bytes are the same.
    EXPECT_EQ(Written(read), bytes);
}

TEST(MdlFile, EveryShortenedFileIsRefused)
{
    const std::vector<uint8_t> bytes = Written(ArmModel());
    // Runs from the empty file up to one byte short of the whole, so each cut falls at a different
    // place in the tables.
    for (size_t length = 0; length < bytes.size(); ++length)
    {
        // The header's size is patched, so the reader must find the end by
        // itself; the copy is exactly as long as the data handed over.
        std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + long(length));
        // The size field takes up bytes 8 to 11 and can be patched only when the cut keeps all of
        // them.
        if (cut.size() >= 12)
            PutU32(cut, 8, uint32_t(cut.size()));
        SMdlModel model;
        std::string error;
        EXPECT_FALSE(ReadMdl(cut.data(), cut.size(), model, error)) << length;
        EXPECT_FALSE(error.empty()) << length;
    }
}

TEST(MdlFile, DamagedHeadersAndTablesAreRefused)
{
    const std::vector<uint8_t> good = Written(ArmModel());
    struct Case
    {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> damage;
        // A part of the message that the refusal must contain. An empty string is found in any
        // message, so such a case asks only for the refusal.
        const char* reason;
    } cases[] = {
        {"magic", [](std::vector<uint8_t>& b) { b[0] = 'X'; }, "not a model file"},
        {"version", [](std::vector<uint8_t>& b) { PutU32(b, 4, 2); }, "version 2"},
        {"size field", [](std::vector<uint8_t>& b) { PutU32(b, 8, uint32_t(b.size() + 1)); }, "size"},
        {"bone count beyond the limit", [](std::vector<uint8_t>& b) { PutU32(b, 12, 100000); },
         "longer than"},
        // A count the format allows but the file cannot hold.
        {"material count beyond the bytes", [](std::vector<uint8_t>& b) { PutU32(b, 28, 200); }, ""},
        {"trailing byte",
         [](std::vector<uint8_t>& b)
         {
             // The size field is raised along with the added byte. Without that the size check
             // would refuse the file first, and the check for bytes after the last table would not
             // be reached.
             b.push_back(0);
             PutU32(b, 8, uint32_t(b.size()));
         },
         "after the last"},
        // The last u16 is the far quad's last index: beyond its 4 vertices.
        {"index beyond the vertices",
         [](std::vector<uint8_t>& b)
         {
             // Low byte first, the two bytes make the index 200, where the quad's four vertices
             // allow 0 to 3.
             b[b.size() - 2] = 200;
             b[b.size() - 1] = 0;
         },
         "index beyond the vertices"},
    };
    for (const Case& c : cases)
    {
        std::vector<uint8_t> bytes = good;
        c.damage(bytes);
        SMdlModel model;
        std::string error;
        EXPECT_FALSE(ReadMdl(bytes.data(), bytes.size(), model, error)) << c.name;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.name << ": " << error;
    }
    SMdlModel model;
    std::string error;
    // No data at all must be refused from the length alone, without reading through the null
    // pointer.
    EXPECT_FALSE(ReadMdl(nullptr, 0, model, error));
}

TEST(MdlFile, InconsistentModelsAreNeitherWrittenNorRead)
{
    // Each case spoils one thing in an otherwise good model. Five triangles need 15 indices where
    // the near part has 12; a vertex count of 4 covers vertices 0 to 3, while the arm's quad uses
    // 4 to 7; and the far part's palette has a single entry, so a weight on entry 1 points past
    // it.
    struct Case
    {
        const char* name;
        std::function<void(SMdlModel&)> spoil;
    } cases[] = {
        {"parent after its child", [](SMdlModel& m) { m.bones[0].parent = 1; }},
        {"key times not rising", [](SMdlModel& m) { m.animations[1].channels[0].keys[2].time = 0.5f; }},
        {"key time not finite", [](SMdlModel& m) { m.animations[1].channels[0].keys[0].time = NAN; }},
        {"channel of a missing bone", [](SMdlModel& m) { m.animations[1].channels[0].bone = 2; }},
        {"controller of a missing bone", [](SMdlModel& m) { m.controllers[0].bone = -1; }},
        {"attachment of a missing bone", [](SMdlModel& m) { m.attachments[0].bone = 5; }},
        {"skin of the wrong length", [](SMdlModel& m) { m.skins[1].push_back(0); }},
        {"skin naming a missing material", [](SMdlModel& m) { m.skins[1][0] = 7; }},
        {"range of a missing slot", [](SMdlModel& m) { m.bodyGroups[0].parts[0].ranges[0].slot = 1; }},
        {"range past the indices",
         [](SMdlModel& m) { m.bodyGroups[0].parts[0].ranges[0].triangleCount = 5; }},
        {"range index outside its span",
         [](SMdlModel& m) { m.bodyGroups[0].parts[0].ranges[0].vertexCount = 4; }},
        {"palette naming a missing bone", [](SMdlModel& m) { m.bodyGroups[0].parts[0].palette[1] = 9; }},
        {"weight outside the palette",
         [](SMdlModel& m) { m.bodyGroups[0].parts[1].weights[0].bones[0] = 1; }},
        {"weights not one per vertex", [](SMdlModel& m) { m.bodyGroups[0].parts[1].weights.pop_back(); }},
        {"index count not whole triangles",
         [](SMdlModel& m) { m.bodyGroups[0].parts[1].indices.pop_back(); }},
        {"levels of detail out of order",
         [](SMdlModel& m) {
             // Distances must rise from level to level, and here the second lies nearer than the
             // first.
             m.lodDistances = {50.0f, 10.0f};
         }},
        {"name too long", [](SMdlModel& m) { m.bones[0].name = std::string(300, 'b'); }},
        {"name with a terminator", [](SMdlModel& m) { m.materials[0] = std::string("a\0b", 3); }},
    };
    for (const Case& c : cases)
    {
        // Built afresh for each case, so the damage of one does not carry over into the next.
        SMdlModel model = ArmModel();
        c.spoil(model);
        std::string error;
        EXPECT_FALSE(ValidateMdl(model, error)) << c.name;
        EXPECT_FALSE(error.empty()) << c.name;
        // Starts with known bytes in the output, so the comparison below shows that a refused
        // write leaves the caller's buffer as it was.
        std::vector<uint8_t> bytes = {1, 2, 3};
        EXPECT_FALSE(WriteMdl(model, bytes, error)) << c.name;
        EXPECT_EQ(bytes, (std::vector<uint8_t>{1, 2, 3})) << c.name;
    }
}

// Flipping any bit of a good file gives a refusal or a model that holds
// together: the reader never trusts what it has not checked.
TEST(MdlFile, FlippedBitsGiveRefusalsOrConsistentModels)
{
    const std::vector<uint8_t> good = Written(ArmModel());
    int refused = 0;
    // Goes through each bit of each byte, always starting from the good file, so exactly one bit
    // is wrong at a time.
    for (size_t at = 0; at < good.size(); ++at)
        for (int bit = 0; bit < 8; ++bit)
        {
            std::vector<uint8_t> bytes = good;
            bytes[at] ^= uint8_t(1 << bit);
            SMdlModel model;
            std::string error;
            if (!ReadMdl(bytes.data(), bytes.size(), model, error))
            {
                ++refused;
                continue;
            }
            // Not every flip can be noticed: one in a vertex position may just give another valid
            // number. What the reader accepts must then pass the same validation that a model has
            // to pass before it is written.
            EXPECT_TRUE(ValidateMdl(model, error)) << at << ":" << bit << " " << error;
        }
    // Makes sure the loop met refusals at all; a reader that took everything would otherwise be
    // judged by the validation alone.
    EXPECT_GT(refused, 0);
}
