// Model descriptions: each shape's triangles face outwards with unit
// tangent frames, bones, animations, controllers and attachments keep their
// values, parts are grouped into sub-parts by body group, level span and
// palette, and faulty descriptions are refused with a reason.
#include "model_description.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace
{
// A failed build is reported with its error text but doesn't stop the test, because EXPECT_TRUE is
// non-fatal. The caller then gets the model as the builder left it, so tests assert a list's size,
// or use at(), before indexing into it.
SMdlModel Build(const std::string& text)
{
    SMdlModel model;
    std::string error;
    EXPECT_TRUE(BuildModelFromDescription(text, "test.model", model, error)) << error;
    return model;
}

xVec3 Position(const BASEVERTEX& v)
{
    return {v.x, v.y, v.z};
}

// Every triangle faces where its vertices' normals point; every vertex has
// a unit tangent and binormal across its normal.
void ExpectOutwardFrames(const SMdlSubPart& part)
{
    // Adding 2 to t, rather than subtracting 2 from the unsigned size, keeps an empty index list
    // from wrapping round to a huge bound.
    for (size_t t = 0; t + 2 < part.indices.size(); t += 3)
    {
        const BASEVERTEX& a = part.vertices[part.indices[t]];
        // The winding decides the sign: with a = (0,0,0), b = (0,1,0), c = (1,0,0) the cross
        // product is (0,0,-1), so this triangle faces -z. Swapping two indices flips it. A
        // triangle without area gives zero and fails the strict comparison too.
        const xVec3 face = (Position(part.vertices[part.indices[t + 1]]) - Position(a))
                               .cross(Position(part.vertices[part.indices[t + 2]]) - Position(a));
        EXPECT_GT(face.dot(xVec3(a.nx, a.ny, a.nz)), 0.0f) << "triangle " << t / 3;
    }
    for (const BASEVERTEX& v : part.vertices)
    {
        const xVec3 n(v.nx, v.ny, v.nz), tangent(v.tx, v.ty, v.tz), binormal(v.bx, v.by, v.bz);
        EXPECT_NEAR(tangent.length(), 1.0f, 1e-5f);
        EXPECT_NEAR(binormal.length(), 1.0f, 1e-5f);
        EXPECT_NEAR(tangent.dot(n), 0.0f, 1e-5f);
    }
}
} // namespace

TEST(ModelDescription, ShapesFaceOutwards)
{
    // Expected counts and model-space bounds for one shape, after its centre and angles. The box
    // has 6 faces of 4 vertices and 2 triangles, hence 24 and 12, and its x extent is 1 ± 2/2, so
    // 0 to 2. Eight cylinder sides put vertices exactly on the y and z axes, so the bounds reach
    // the full radius. The two-sided quad doubles 4 vertices and 2 triangles, and a square turned
    // 90 degrees about y keeps its bounds.
    struct Case
    {
        const char* part;
        size_t vertices;
        size_t triangles;
        xVec3 min, max;
    } cases[] = {
        {"shape box\nsize 2 4 6\ncentre 1 2 3", 24, 12, {0, 0, 0}, {2, 4, 6}},
        {"shape cylinder\nradius 0.5\nlength 2\nsides 8\naxis x",
         8 * 10,
         8 * 4,
         {-1, -0.5f, -0.5f},
         {1, 0.5f, 0.5f}},
        {"shape quad\nsize 2 1\naxis z\ntwosided true", 8, 4, {-1, -0.5f, 0}, {1, 0.5f, 0}},
        {"shape quad\nsize 2 2\naxis -y\nangles 0 90 0", 4, 2, {-1, 0, -1}, {1, 0, 1}},
    };
    for (const Case& c : cases)
    {
        // Adds the shape's text to every failure in this pass, including those raised inside Build
        // and ExpectOutwardFrames.
        SCOPED_TRACE(c.part);
        const SMdlModel m = Build(std::string("materials test/a\npart\n{\n") + c.part + "\n}\n");
        ASSERT_EQ(m.bodyGroups.size(), 1u);
        ASSERT_EQ(m.bodyGroups[0].parts.size(), 1u);
        const SMdlSubPart& part = m.bodyGroups[0].parts[0];
        EXPECT_EQ(part.vertices.size(), c.vertices);
        EXPECT_EQ(part.indices.size(), 3 * c.triangles);
        // One part on one slot must give a single range that covers all its triangles.
        ASSERT_EQ(part.ranges.size(), 1u);
        EXPECT_EQ(part.ranges[0].triangleCount, c.triangles);
        ExpectOutwardFrames(part);
        for (int k = 0; k < 3; ++k)
        {
            EXPECT_NEAR(m.boundsMin[k], c.min[k], 1e-5f) << k;
            EXPECT_NEAR(m.boundsMax[k], c.max[k], 1e-5f) << k;
        }
        // A description without bones gets one root.
        ASSERT_EQ(m.bones.size(), 1u);
        EXPECT_EQ(m.bones[0].name, "root");
    }
}

TEST(ModelDescription, SkeletonAnimationControllersAttachmentsAndSkins)
{
    // The box names no bone and so falls to the first, body. The quad differs from the other two
    // parts in both slot and lod_max, which the sub-part checks below rely on.
    const SMdlModel m = Build(R"(
materials	"cars/body"	// slot 0
materials	"cars/glass"
skin
{
	materials	"cars/body_red"
	materials	"cars/glass"
}
lod_distances	30
bone
{
	name	body
}
bone
{
	name	wheel
	parent	body
	position	1 0 2
}
part
{
	shape	box
	size	2 1 4
}
part
{
	shape	cylinder
	bone	wheel
	centre	1 0 2
	axis	x
	radius	0.3
	length	0.2
}
part
{
	shape	quad
	slot	1
	centre	0 0.6 0
	lod_max	0
}
animation
{
	name	spin
	length	1
	channel
	{
		bone	wheel
		key	0	1 0 2	0 0 0
		key	1	1 0 2	90 0 0
	}
}
controller
{
	name	steer
	bone	wheel
	kind	rotate
	axis	0 1 0
	range	-30 30
}
controller
{
	name	spring
	bone	wheel
	kind	translate
	axis	0 1 0
	range	0 0.2
}
attachment
{
	name	light
	bone	body
	position	0 1 -2
	angles	0 180 0
}
)");
    ASSERT_EQ(m.bones.size(), 2u);
    EXPECT_EQ(m.bones[1].parent, 0);
    EXPECT_EQ(m.bones[1].bind.position, xVec3(1, 0, 2));
    ASSERT_EQ(m.skins.size(), 2u);
    // A skin holds one index into the materials list per slot, so the name takes two lookups.
    // Comparing names leaves open whether cars/glass, used by both skins, is stored once or twice.
    EXPECT_EQ(m.materials[m.skins[1][0]], "cars/body_red");
    EXPECT_EQ(m.materials[m.skins[1][1]], "cars/glass");
    EXPECT_EQ(m.lodDistances, std::vector<float>{30.0f});
    // Level spans apart: the quad drawn at level 0 only is a sub-part of
    // its own; the box and the wheel share one, each on its bone.
    ASSERT_EQ(m.bodyGroups.size(), 1u);
    ASSERT_EQ(m.bodyGroups[0].parts.size(), 2u);
    const SMdlSubPart* both = nullptr;
    // The sub-parts are told apart by their last level, not by position, so their order in the
    // group doesn't matter.
    for (const SMdlSubPart& part : m.bodyGroups[0].parts)
        if (part.maxLod == 0)
            EXPECT_EQ(part.ranges.at(0).slot, 1u);
        else
            both = &part;
    ASSERT_NE(both, nullptr);
    EXPECT_EQ(both->palette, (std::vector<uint32_t>{0, 1}));
    // The box is described before the wheel, so the first vertex belongs to body and the last to
    // wheel. With the palette {0, 1}, a palette position and a skeleton index are the same number
    // here.
    EXPECT_EQ(both->weights.front().bones[0], 0);
    EXPECT_EQ(both->weights.back().bones[0], 1);
    ASSERT_EQ(m.animations.size(), 1u);
    const SMdlKey& turned = m.animations[0].channels.at(0).keys.at(1);
    // 90 degrees about x: (sin 45, 0, 0, cos 45).
    EXPECT_NEAR(turned.pose.rotation[0], std::sqrt(0.5f), 1e-6f);
    EXPECT_NEAR(turned.pose.rotation[3], std::sqrt(0.5f), 1e-6f);
    ASSERT_EQ(m.controllers.size(), 2u);
    // Rotate ranges are stored in radians: -30 * pi / 180 = -0.5236. The translate range below
    // stays in units.
    EXPECT_NEAR(m.controllers[0].minimum, -0.52359878f, 1e-6f);
    EXPECT_EQ(m.controllers[1].kind, EMdlControllerKind::Translate);
    EXPECT_FLOAT_EQ(m.controllers[1].maximum, 0.2f);
    ASSERT_EQ(m.attachments.size(), 1u);
    // Half a turn about y gives cos 180 = -1 in the first diagonal element.
    EXPECT_NEAR(m.attachments[0].offset.R(0, 0), -1.0f, 1e-6f);
    EXPECT_EQ(m.attachments[0].offset.translation(), xVec3(0, 1, -2));
    std::vector<uint8_t> bytes;
    std::string error;
    // The finished model must also be accepted by the writer; the bytes themselves are not
    // compared.
    EXPECT_TRUE(WriteMdl(m, bytes, error)) << error;
}

TEST(ModelDescription, ASeventeenthBoneStartsANewSubPart)
{
    std::string text = "materials test/a\n";
    // Each pass adds a root bone and a box bound to it, all with the same body group and level
    // span, so only the palette can split them.
    for (int i = 0; i < 17; ++i)
        text += "bone\n{\nname b" + std::to_string(i) + "\n}\npart\n{\nshape box\nsize 0.1 0.1 0.1\nbone b" +
                std::to_string(i) + "\n}\n";
    const SMdlModel m = Build(text);
    ASSERT_EQ(m.bodyGroups.at(0).parts.size(), 2u);
    // Bones b0 to b15 fill the first palette; b16 no longer fits and opens a second one that holds
    // only skeleton index 16.
    EXPECT_EQ(m.bodyGroups[0].parts[0].palette.size(), 16u);
    EXPECT_EQ(m.bodyGroups[0].parts[1].palette, std::vector<uint32_t>{16});
}

TEST(ModelDescription, FaultsAreRefusedWithTheirReason)
{
    // Each text holds one fault, and reason is a fragment its message must contain. For example,
    // the mesh lists one vertex while its triangle asks for 0, 1 and 2, and the skin names one
    // material where the base has two slots.
    struct Case
    {
        const char* text;
        const char* reason;
    } cases[] = {
        {"materials a\npart\n{\nshape sphere\n}\n", "is not box"},
        {"materials a\npart\n{\nshape quad\naxis w\n}\n", "axis"},
        {"part\n{\nshape box\n}\n", "no material"},
        {"materials a\npart\n{\nshape box\nbone arm\n}\n", "not described"},
        {"bone\n{\nname a\nparent b\n}\nbone\n{\nname b\n}\n", "comes later"},
        {"materials a\nmaterials b\nskin\n{\nmaterials c\n}\n", "materials for 2 slots"},
        {"materials a\npart\n{\nshape mesh\nvertex 0 0 0 0 0 1 0 0\ntriangle 0 1 2\n}\n", "does not have"},
        {"controller\n{\nname c\nkind twist\n}\n", "kind"},
        {"animation\n{\nname a\nchannel\n{\nbone nobody\nkey 0 0 0 0 0 0 0\n}\n}\n", "not described"},
        {"materials a\npart\n{\nshape box\nlod_min 3\nlod_max 1\n}\n", "lod_min"},
        {"materials a\npart\n{\nshape box\n", "does not parse"},
    };
    for (const Case& c : cases)
    {
        SMdlModel model;
        std::string error;
        EXPECT_FALSE(BuildModelFromDescription(c.text, "bad.model", model, error)) << c.text;
        // Matching a fragment shows that the build was refused for the intended fault and not for
        // some other one, while the rest of the wording stays free to change.
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.text << "\n" << error;
    }
}

TEST(ModelDescription, TheShippedDescriptionsBuild)
{
    const char* source = std::getenv("ENGINE_SOURCE_DIR");
    // The variable must hold the root folder of the sources. The check has to be fatal, since
    // building a std::string from a null pointer below is undefined.
    ASSERT_NE(source, nullptr);
    for (const char* file : {"game/engine/tools/error.model", "game/models/props/barrel.model",
                             "game/models/props/glass_crate.model"})
    {
        std::ifstream in(std::string(source) + "/" + file);
        ASSERT_TRUE(in) << file;
        std::stringstream text;
        text << in.rdbuf();
        const SMdlModel m = Build(text.str());
        EXPECT_FALSE(m.bodyGroups.empty()) << file;
    }
}
