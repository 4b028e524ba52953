// A model description (model_description.h) read with the script parser
// and built into a model: shapes become triangles in sub-parts grouped by
// body group and level-of-detail span, each shape weighed fully on its
// bone, its triangles in draw ranges by material slot.
#include "model_description.h"

#include "ScriptXP.h"
#include "TangentFrames.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <map>
#include <tuple>

namespace
{
// Registration and storage both use this size, so a name's array and the size given to the parser
// change together.
constexpr int kNameChars = 100;
constexpr float kPi = 3.14159265358979f;

// The records below are raw storage that the parser fills by byte offset, so each field's type and
// size must agree with its entry in Register.
struct BoneRecord
{
    char name[kNameChars];
    char parent[kNameChars];
    float position[3];
    float angles[3];
};

struct PartRecord
{
    char shape[kNameChars];
    // Index into the description's top-level material list; AddShape rejects a slot beyond it.
    int slot;
    char bone[kNameChars];
    char group[kNameChars];
    // Both ends of the span are included, so 0 and 0 means the nearest level alone.
    int lodMin;
    int lodMax;
    float centre[3];
    float angles[3];
    // A box uses all three numbers, a quad the first two as width and height; the other shapes
    // ignore it.
    float size[3];
    float radius;
    // A cylinder's whole length, centred on its origin: half of it lies on each side along the
    // axis.
    float length;
    int sides;
    char axis[8];
    // How often the texture repeats across and down a face; a cylinder's caps and a mesh do not
    // use it.
    float uv[2];
    bool twoSided;
    buffer vertices;  // 8 floats
    buffer triangles; // 3 ints
};

// The keys belong to one bone, seven floats to a key, and become poses in
// BuildModelFromDescription.
struct ChannelRecord
{
    char bone[kNameChars];
    buffer keys; // 7 floats: time, position, angles
};

struct AnimationRecord
{
    char name[kNameChars];
    float length;
    buffer channels;
};

struct ControllerRecord
{
    char name[kNameChars];
    char bone[kNameChars];
    char kind[16];
    float axis[3];
    // Minimum then maximum, in degrees for a rotating controller and in plain distance for a
    // translating one.
    float range[2];
};

struct AttachmentRecord
{
    char name[kNameChars];
    char bone[kNameChars];
    float position[3];
    float angles[3];
};

// A replacement for the whole material list: it must hold exactly one entry per slot.
struct SkinRecord
{
    buffer materials; // char[260]
};

// Owns all the memory the parser allocates for the description. The destructor frees it, so an
// object of this type is passed by reference; a copy would free the same blocks twice.
struct Description
{
    buffer materials{};
    buffer skins{};
    buffer lods{};
    buffer bones{};
    buffer parts{};
    buffer animations{};
    buffer controllers{};
    buffer attachments{};

    ~Description()
    {
        // Inner buffers are freed before the arrays that hold them, because their pointers live
        // inside those arrays. A list that was not described has a count of 0 and a null pointer,
        // which free accepts.
        for (int i = 0; i < skins.count; ++i)
            std::free(static_cast<SkinRecord*>(skins.data)[i].materials.data);
        for (int i = 0; i < parts.count; ++i)
        {
            std::free(static_cast<PartRecord*>(parts.data)[i].vertices.data);
            std::free(static_cast<PartRecord*>(parts.data)[i].triangles.data);
        }
        for (int i = 0; i < animations.count; ++i)
        {
            const AnimationRecord& a = static_cast<AnimationRecord*>(animations.data)[i];
            // Animations nest two deep: each channel's keys go first, then the channel array, and
            // the animation array itself with the top-level buffers below.
            for (int c = 0; c < a.channels.count; ++c)
                std::free(static_cast<ChannelRecord*>(a.channels.data)[c].keys.data);
            std::free(a.channels.data);
        }
        for (buffer* b : {&materials, &skins, &lods, &bones, &parts, &animations, &controllers, &attachments})
            std::free(b->data);
    }
};

// Views a buffer as an array of T. T must be the type the buffer was registered with, since
// nothing here checks it, and the index must stay below the buffer's count; an empty buffer may
// give null.
template <typename T> const T* Records(const buffer& b)
{
    return static_cast<const T*>(b.data);
}

// Fields of a repeated block are registered by their offset within the record, passed as a
// pointer, because no record exists yet at registration. Top-level entries pass real addresses
// instead.
#define AT(record, field) reinterpret_cast<void*>(offsetof(record, field))

// Tells the parser the whole grammar: -1 is the top level, and the number returned for a block is
// the parent under which its fields are registered. A new field needs a record member, an entry
// here and a use in the build; a new nested buffer also needs freeing in ~Description.
void Register(CScriptXP& s, Description& d)
{
    s.addArray(-1, "materials", &d.materials, 260, 1, "%s");
    const int skin = s.addArrayOfSpaces(-1, "skin", &d.skins, sizeof(SkinRecord));
    s.addArray(skin, "materials", reinterpret_cast<buffer*>(offsetof(SkinRecord, materials)), 260, 1, "%s");
    s.addArray(-1, "lod_distances", &d.lods, sizeof(float), 1, "%f");

    const int bone = s.addArrayOfSpaces(-1, "bone", &d.bones, sizeof(BoneRecord));
    s.addGlobal(bone, "name", AT(BoneRecord, name), kNameChars, 1, "%s");
    s.addGlobal(bone, "parent", AT(BoneRecord, parent), kNameChars, 1, "%s");
    s.addGlobal(bone, "position", AT(BoneRecord, position), 4, 3, "%f");
    s.addGlobal(bone, "angles", AT(BoneRecord, angles), 4, 3, "%f");

    const int part = s.addArrayOfSpaces(-1, "part", &d.parts, sizeof(PartRecord));
    const float one = 1.0f, half = 0.5f;
    // The last level is the default upper end, so a part that gives no span is drawn at all
    // levels.
    const int sides = 16, lodMax = int(kMdlMaxLods) - 1;
    s.addGlobal(part, "shape", AT(PartRecord, shape), kNameChars, 1, "%s");
    s.addGlobal(part, "slot", AT(PartRecord, slot), 4, 1, "%d");
    s.addGlobal(part, "bone", AT(PartRecord, bone), kNameChars, 1, "%s");
    s.addGlobal(part, "group", AT(PartRecord, group), kNameChars, 1, "%s", "body");
    s.addGlobal(part, "lod_min", AT(PartRecord, lodMin), 4, 1, "%d");
    s.addGlobal(part, "lod_max", AT(PartRecord, lodMax), 4, 1, "%d", &lodMax);
    s.addGlobal(part, "centre", AT(PartRecord, centre), 4, 3, "%f");
    s.addGlobal(part, "angles", AT(PartRecord, angles), 4, 3, "%f");
    s.addGlobal(part, "size", AT(PartRecord, size), 4, 3, "%f", &one);
    s.addGlobal(part, "radius", AT(PartRecord, radius), 4, 1, "%f", &half);
    s.addGlobal(part, "length", AT(PartRecord, length), 4, 1, "%f", &one);
    s.addGlobal(part, "sides", AT(PartRecord, sides), 4, 1, "%d", &sides);
    s.addGlobal(part, "axis", AT(PartRecord, axis), 8, 1, "%s", "y");
    s.addGlobal(part, "uv", AT(PartRecord, uv), 4, 2, "%f", &one);
    s.addGlobal(part, "twosided", AT(PartRecord, twoSided), 1, 1, "%b");
    s.addArray(part, "vertex", reinterpret_cast<buffer*>(offsetof(PartRecord, vertices)), 4, 8, "%f");
    // Indices are read as full ints so that MakeShape can reject negative or too large ones before
    // they are narrowed to 16 bits.
    s.addArray(part, "triangle", reinterpret_cast<buffer*>(offsetof(PartRecord, triangles)), 4, 3, "%d");

    const int anim = s.addArrayOfSpaces(-1, "animation", &d.animations, sizeof(AnimationRecord));
    s.addGlobal(anim, "name", AT(AnimationRecord, name), kNameChars, 1, "%s");
    s.addGlobal(anim, "length", AT(AnimationRecord, length), 4, 1, "%f");
    const int channel =
        s.addArrayOfSpaces(anim, "channel", reinterpret_cast<buffer*>(offsetof(AnimationRecord, channels)),
                           sizeof(ChannelRecord));
    s.addGlobal(channel, "bone", AT(ChannelRecord, bone), kNameChars, 1, "%s");
    s.addArray(channel, "key", reinterpret_cast<buffer*>(offsetof(ChannelRecord, keys)), 4, 7, "%f");

    const int controller = s.addArrayOfSpaces(-1, "controller", &d.controllers, sizeof(ControllerRecord));
    s.addGlobal(controller, "name", AT(ControllerRecord, name), kNameChars, 1, "%s");
    s.addGlobal(controller, "bone", AT(ControllerRecord, bone), kNameChars, 1, "%s");
    s.addGlobal(controller, "kind", AT(ControllerRecord, kind), 16, 1, "%s", "rotate");
    s.addGlobal(controller, "axis", AT(ControllerRecord, axis), 4, 3, "%f");
    s.addGlobal(controller, "range", AT(ControllerRecord, range), 4, 2, "%f");

    const int attachment = s.addArrayOfSpaces(-1, "attachment", &d.attachments, sizeof(AttachmentRecord));
    s.addGlobal(attachment, "name", AT(AttachmentRecord, name), kNameChars, 1, "%s");
    s.addGlobal(attachment, "bone", AT(AttachmentRecord, bone), kNameChars, 1, "%s");
    s.addGlobal(attachment, "position", AT(AttachmentRecord, position), 4, 3, "%f");
    s.addGlobal(attachment, "angles", AT(AttachmentRecord, angles), 4, 3, "%f");
}

xVec3 V3(const float* f)
{
    return xVec3(f[0], f[1], f[2]);
}

// Rotation from angles in degrees, then the position set as its translation: a point is turned
// about the origin first and moved afterwards. Parts and attachments use it directly.
xMat34 Frame(const float* position, const float* degrees)
{
    xMat34 m = xMat34::FromAngles(V3(degrees) * (kPi / 180.0f));
    m.setTranslation(V3(position));
    return m;
}

// The same placement as Frame, with the rotation as a quaternion, for bones and animation keys.
// Going through Frame keeps one angle convention for the whole description.
SMdlPose Pose(const float* position, const float* degrees)
{
    SMdlPose pose;
    pose.position = V3(position);
    RotationQuaternion(Frame(position, degrees), pose.rotation);
    return pose;
}

// The match is exact, case included. On false the axis is left as it was.
bool AxisOf(const char* name, xVec3& axis)
{
    static const struct
    {
        const char* name;
        xVec3 axis;
    } axes[] = {{"x", {1, 0, 0}},   {"y", {0, 1, 0}},   {"z", {0, 0, 1}},
                {"-x", {-1, 0, 0}}, {"-y", {0, -1, 0}}, {"-z", {0, 0, -1}}};
    for (const auto& a : axes)
        if (std::strcmp(a.name, name) == 0)
        {
            axis = a.axis;
            return true;
        }
    return false;
}

// Triangles of one shape in its own frame, before they are placed.
struct Shape
{
    std::vector<BASEVERTEX> vertices;
    std::vector<uint16_t> indices;

    // The tangent fields start at zero and are filled later by ComputeTangentFrames. The returned
    // reference holds until the next Add, which may move the array.
    BASEVERTEX& Add(const xVec3& p, const xVec3& n, float u, float v)
    {
        BASEVERTEX vertex{};
        vertex.x = p.x;
        vertex.y = p.y;
        vertex.z = p.z;
        vertex.nx = n.x;
        vertex.ny = n.y;
        vertex.nz = n.z;
        vertex.u = u;
        vertex.v = v;
        vertices.push_back(vertex);
        return vertices.back();
    }
    // A triangle of the last vertices, turned to face along n.
    void Triangle(int a, int b, int c, const xVec3& n)
    {
        const auto pos = [&](int i)
        { return xVec3(vertices[size_t(i)].x, vertices[size_t(i)].y, vertices[size_t(i)].z); };
        // The cross product of the two edges gives the side the triangle faces; if that is against
        // n, swapping two corners turns it over. With a (0,0,0), b (0,1,0), c (1,0,0) and n
        // (0,0,1) the cross product is (0,0,-1), the dot product -1, so b and c swap.
        if ((pos(b) - pos(a)).cross(pos(c) - pos(a)).dot(n) < 0.0f)
            std::swap(b, c);
        for (int i : {a, b, c})
            indices.push_back(uint16_t(i));
    }
    // A four-cornered face (corners in order around it) facing along n.
    void Face(const xVec3 (&corner)[4], const xVec3& n, const float* uv)
    {
        // The face gets four vertices of its own, so neighbouring faces keep separate normals and
        // their shared edge stays sharp.
        const int base = int(vertices.size());
        // Corner 0 gets (0, uv[1]) and corner 2 gets (uv[0], 0), so v grows from the edge between
        // corners 3 and 2 towards the edge between 0 and 1.
        const float us[4] = {0, uv[0], uv[0], 0}, vs[4] = {uv[1], uv[1], 0, 0};
        for (int i = 0; i < 4; ++i)
            Add(corner[i], n, us[i], vs[i]);
        Triangle(base, base + 1, base + 2, n);
        Triangle(base, base + 2, base + 3, n);
    }
};

// Two unit vectors across an axis.
void Across(const xVec3& axis, xVec3& u, xVec3& v)
{
    // The helper must not be nearly parallel to the axis, or the cross product shrinks to zero and
    // cannot be normalized. Axis y therefore takes z as helper, giving u = -x and v = z; axis z
    // takes y, giving u = x and v = y. In both cases u cross v is the axis again.
    const xVec3 helper = std::fabs(axis.y) < 0.9f ? xVec3(0, 1, 0) : xVec3(0, 0, 1);
    u = helper.cross(axis).normalized();
    v = axis.cross(u).normalized();
}

// Builds the shape around its own origin, without tangents or placement, which AddShape adds. On
// false, error says why and the shape may be partly filled.
bool MakeShape(const PartRecord& p, Shape& shape, std::string& error)
{
    xVec3 axis;
    // Checked before the kind, so a bad axis fails a box or a mesh too, though neither uses it.
    if (!AxisOf(p.axis, axis))
    {
        error = std::string("axis \"") + p.axis + "\" is not x, y, z, -x, -y or -z";
        return false;
    }
    const std::string kind = p.shape;
    if (kind == "box")
    {
        const xVec3 h = V3(p.size) * 0.5f;
        for (int k = 0; k < 3; ++k)
            for (float sign : {1.0f, -1.0f})
            {
                // The face's normal is one signed unit axis: k picks x, y or z. Six faces of four
                // vertices make 24 vertices and 12 triangles.
                xVec3 n{0, 0, 0};
                n[k] = sign;
                xVec3 u, v;
                Across(n, u, v);
                xVec3 corner[4];
                const float su[4] = {-1, 1, 1, -1}, sv[4] = {-1, -1, 1, 1};
                for (int i = 0; i < 4; ++i)
                {
                    // Each component of d is 1 or -1, a corner of a cube two units wide, which the
                    // half sizes then stretch. For size 2, 4, 6 the face along +x has its corners
                    // at x = 1, y = 2 or -2, z = 3 or -3.
                    const xVec3 d = n + u * su[i] + v * sv[i];
                    corner[i] = xVec3(d.x * h.x, d.y * h.y, d.z * h.z);
                }
                shape.Face(corner, n, p.uv);
            }
        return true;
    }
    if (kind == "quad")
    {
        xVec3 u, v;
        Across(axis, u, v);
        const float w = p.size[0] * 0.5f, h = p.size[1] * 0.5f;
        const xVec3 corner[4] = {u * -w + v * -h, u * w + v * -h, u * w + v * h, u * -w + v * h};
        shape.Face(corner, axis, p.uv);
        // The back is a second face on the same corners with its own vertices, as its normal is
        // opposite; Triangle reverses the winding to suit.
        if (p.twoSided)
            shape.Face(corner, -axis, p.uv);
        return true;
    }
    if (kind == "cylinder")
    {
        // Written as "not greater than zero" so that a NaN radius fails as well. At 256 sides the
        // shape has 2560 vertices, well within 16-bit indices.
        if (p.sides < 3 || p.sides > 256 || !(p.radius > 0.0f))
        {
            error = "a cylinder needs 3 to 256 sides and a radius";
            return false;
        }
        xVec3 u, v;
        Across(axis, u, v);
        const xVec3 top = axis * (p.length * 0.5f), bottom = -top;
        for (int i = 0; i < p.sides; ++i)
        {
            // The last segment ends at a full turn with its own vertices instead of sharing those
            // of the first, so the texture runs on to uv[0] there and does not jump back to 0.
            // With 4 sides and uv[0] = 1, segment 1 spans 90 to 180 degrees and 0.25 to 0.5 of the
            // texture.
            const float a0 = 2.0f * kPi * float(i) / float(p.sides),
                        a1 = 2.0f * kPi * float(i + 1) / float(p.sides);
            const xVec3 r0 = (u * std::cos(a0) + v * std::sin(a0)),
                        r1 = (u * std::cos(a1) + v * std::sin(a1));
            // Side: one face per segment with its own normals.
            const int base = int(shape.vertices.size());
            const float s0 = p.uv[0] * float(i) / float(p.sides),
                        s1 = p.uv[0] * float(i + 1) / float(p.sides);
            // The normals point straight out at each edge, so two neighbouring segments agree
            // where they meet and the side is shaded as round.
            shape.Add(bottom + r0 * p.radius, r0, s0, p.uv[1]);
            shape.Add(bottom + r1 * p.radius, r1, s1, p.uv[1]);
            shape.Add(top + r1 * p.radius, r1, s1, 0);
            shape.Add(top + r0 * p.radius, r0, s0, 0);
            // The middle direction of the segment serves just to orient the winding and is not
            // stored. Three or more sides keep r0 and r1 from being opposite, where their sum
            // would vanish.
            const xVec3 outward = (r0 + r1).normalized();
            shape.Triangle(base, base + 1, base + 2, outward);
            shape.Triangle(base, base + 2, base + 3, outward);
            // Caps: a fan segment at each end.
            for (float end : {1.0f, -1.0f})
            {
                // A segment adds 4 side vertices and 3 for each cap, 10 in all, so the default 16
                // sides give 160 vertices and 64 triangles.
                const xVec3 n = axis * end, centre = axis * (end * p.length * 0.5f);
                const int c = int(shape.vertices.size());
                shape.Add(centre, n, 0.5f, 0.5f);
                // The cap shows a circle of radius 0.5 about the middle of the texture.
                shape.Add(centre + r0 * p.radius, n, 0.5f + 0.5f * std::cos(a0), 0.5f + 0.5f * std::sin(a0));
                shape.Add(centre + r1 * p.radius, n, 0.5f + 0.5f * std::cos(a1), 0.5f + 0.5f * std::sin(a1));
                shape.Triangle(c, c + 1, c + 2, n);
            }
        }
        return true;
    }
    if (kind == "mesh")
    {
        // Eight floats a vertex: position at 0, normal at 3, texture coordinates at 6. Normals and
        // winding are taken as described; nothing is turned to face a direction here.
        const float* v = Records<float>(p.vertices);
        for (int i = 0; i < p.vertices.count; ++i)
            shape.Add(V3(v + 8 * i), V3(v + 8 * i + 3), v[8 * i + 6], v[8 * i + 7]);
        const int* t = Records<int>(p.triangles);
        // The count is of triangles, so there are three times as many indices. Each is checked
        // before it is stored, since the tangent step reads vertices through them. The message
        // numbers triangles from 0.
        for (int i = 0; i < 3 * p.triangles.count; ++i)
        {
            if (t[i] < 0 || t[i] >= p.vertices.count)
            {
                error = "triangle " + std::to_string(i / 3) + " names a vertex the mesh does not have";
                return false;
            }
            shape.indices.push_back(uint16_t(t[i]));
        }
        return true;
    }
    error = "shape \"" + kind + "\" is not box, cylinder, quad or mesh";
    return false;
}

// An empty name means bone 0, which relies on the model having at least one bone. The first of two
// equal names wins; -1 means no such bone.
int BoneIndex(const SMdlModel& model, const char* name)
{
    if (!name[0])
        return 0;
    for (size_t i = 0; i < model.bones.size(); ++i)
        if (model.bones[i].name == name)
            return int(i);
    return -1;
}

// A sub-part being filled: its triangles by slot, then laid into ranges.
struct PartBuild
{
    SMdlSubPart part;
    std::map<uint32_t, std::vector<uint16_t>> bySlot;
};

// Places one part in the last sub-part of its group and level span, or in a new one. The checks
// come before builds is touched, so a rejected part adds nothing to it.
bool AddShape(SMdlModel& model, std::map<std::tuple<std::string, int, int>, std::vector<PartBuild>>& builds,
              const PartRecord& p, std::string& error)
{
    Shape shape;
    if (!MakeShape(p, shape, error))
        return false;
    const int bone = BoneIndex(model, p.bone);
    if (bone < 0)
    {
        error = std::string("bone \"") + p.bone + "\" is not described";
        return false;
    }
    // The negative test comes first, as the cast would turn -1 into a huge number.
    if (p.slot < 0 || uint32_t(p.slot) >= model.slotCount)
    {
        error = "slot " + std::to_string(p.slot) + " has no material";
        return false;
    }
    if (p.lodMin < 0 || p.lodMax < p.lodMin || p.lodMax >= int(kMdlMaxLods))
    {
        error = "lod_min and lod_max must span levels 0 to 7";
        return false;
    }
    // Done in the shape's own frame, before placement; the loop below turns the tangents along
    // with the normals.
    ComputeTangentFrames(shape.vertices.data(), shape.indices.data(), int(shape.indices.size() / 3),
                         int(shape.vertices.size()));
    // Into the model's frame (the bind pose): shapes are placed in model
    // space, whatever bone moves them.
    const xMat34 place = Frame(p.centre, p.angles);
    // Indexing creates an empty list the first time this group and span appear.
    std::vector<PartBuild>& list = builds[{p.group, p.lodMin, p.lodMax}];
    // A new sub-part starts when there is none, when the vertices would pass the limit, or when
    // the palette is full and lacks this bone. A full palette that already has the bone can still
    // take the shape. The empty test must stay first, because the others read the last element.
    if (list.empty() || list.back().part.vertices.size() + shape.vertices.size() > kMdlMaxVertices ||
        (list.back().part.palette.size() >= kMdlMaxPalette &&
         std::find(list.back().part.palette.begin(), list.back().part.palette.end(), uint32_t(bone)) ==
             list.back().part.palette.end()))
        list.emplace_back();
    PartBuild& build = list.back();
    build.part.minLod = uint32_t(p.lodMin);
    build.part.maxLod = uint32_t(p.lodMax);
    auto found = std::find(build.part.palette.begin(), build.part.palette.end(), uint32_t(bone));
    // Worked out before the bone is appended: for a bone not yet in the palette, the distance to
    // the end is the place it is about to take. With palette {0, 3} and bone 5, entry is 2 and the
    // palette becomes {0, 3, 5}.
    const uint8_t entry = uint8_t(found - build.part.palette.begin());
    if (found == build.part.palette.end())
        build.part.palette.push_back(uint32_t(bone));
    // Taken before this shape's vertices are appended, since it shifts the shape's indices to
    // their place in the sub-part. After a 24-vertex box, a quad's indices 0 to 3 become 24 to 27.
    const size_t base = build.part.vertices.size();
    for (const BASEVERTEX& v : shape.vertices)
    {
        BASEVERTEX out = v;
        const xVec3 p3 = place.transformPoint(xVec3(v.x, v.y, v.z));
        // Directions are turned but not moved, unlike the position above.
        const xVec3 n = place.transformVector(xVec3(v.nx, v.ny, v.nz));
        const xVec3 t = place.transformVector(xVec3(v.tx, v.ty, v.tz));
        const xVec3 b = place.transformVector(xVec3(v.bx, v.by, v.bz));
        out.x = p3.x, out.y = p3.y, out.z = p3.z;
        out.nx = n.x, out.ny = n.y, out.nz = n.z;
        out.tx = t.x, out.ty = t.y, out.tz = t.z;
        out.bx = b.x, out.by = b.y, out.bz = b.z;
        build.part.vertices.push_back(out);
        // The weight names the palette entry, not the model's bone number. The three spare entries
        // carry zero weight.
        build.part.weights.push_back(BONEWEIGHTVERTEX{{entry, 0, 0, 0}, {1.0f, 0.0f, 0.0f, 0.0f}});
    }
    std::vector<uint16_t>& triangles = build.bySlot[uint32_t(p.slot)];
    for (uint16_t index : shape.indices)
        triangles.push_back(uint16_t(base + index));
    return true;
}
} // namespace

// Later steps look up what earlier ones made: slots need the materials, and parts, animations,
// controllers and attachments need the bones. A parse failure leaves out untouched; a later
// failure leaves it partly built, so use it only after true.
bool BuildModelFromDescription(const std::string& text, const char* name, SMdlModel& out, std::string& error)
{
    // Declared before the parser so that it is destroyed after it: the parser holds pointers into
    // it.
    Description d;
    CScriptXP script;
    Register(script, d);
    if (script.ParseText(text.data(), text.size(), name) != 0)
    {
        error = "the description does not parse (see the log line above)";
        return false;
    }
    out = SMdlModel{};
    // The element type is a whole 260-character array, so indexing steps from one name to the
    // next; the size must equal the one registered.
    const auto* materials = Records<char[260]>(d.materials);
    for (int i = 0; i < d.materials.count; ++i)
        out.materials.push_back(materials[i]);
    // Fixed here, before the skins append their own materials to the same list.
    out.slotCount = uint32_t(d.materials.count);
    if (out.slotCount > 0)
    {
        // Skin 0 maps each slot to the material of the same number. With two slots it is {0, 1},
        // and the first described skin, whose materials are appended as 2 and 3, becomes {2, 3}.
        out.skins.emplace_back();
        for (uint32_t i = 0; i < out.slotCount; ++i)
            out.skins[0].push_back(i);
    }
    for (int s = 0; s < d.skins.count; ++s)
    {
        const SkinRecord& skin = Records<SkinRecord>(d.skins)[s];
        // A skin must cover each slot once, because its entries are matched to slots by position.
        if (uint32_t(skin.materials.count) != out.slotCount)
        {
            error = "skin " + std::to_string(s + 1) + " has " + std::to_string(skin.materials.count) +
                    " materials for " + std::to_string(out.slotCount) + " slots";
            return false;
        }
        std::vector<uint32_t> slots;
        for (int k = 0; k < skin.materials.count; ++k)
        {
            out.materials.push_back(Records<char[260]>(skin.materials)[k]);
            slots.push_back(uint32_t(out.materials.size() - 1));
        }
        out.skins.push_back(slots);
    }
    for (int i = 0; i < d.lods.count; ++i)
        out.lodDistances.push_back(Records<float>(d.lods)[i]);

    for (int i = 0; i < d.bones.count; ++i)
    {
        const BoneRecord& r = Records<BoneRecord>(d.bones)[i];
        SMdlBone bone;
        bone.name = r.name;
        // The search sees just the bones added so far, so a parent's index is lower than its
        // child's, and a bone that names itself fails. The empty name is handled here because
        // BoneIndex would turn it into bone 0 instead of no parent.
        bone.parent = r.parent[0] ? BoneIndex(out, r.parent) : -1;
        if (r.parent[0] && bone.parent < 0)
        {
            error = std::string("bone \"") + r.name + "\": its parent \"" + r.parent +
                    "\" comes later or not at all";
            return false;
        }
        bone.bind = Pose(r.position, r.angles);
        out.bones.push_back(bone);
    }
    // Parts and attachments without a bone name resolve to bone 0, so a description without bones
    // gets one at the origin.
    if (out.bones.empty())
    {
        SMdlBone root;
        root.name = "root";
        const float zero[3] = {0, 0, 0};
        root.bind = Pose(zero, zero);
        out.bones.push_back(root);
    }

    std::map<std::tuple<std::string, int, int>, std::vector<PartBuild>> builds;
    for (int i = 0; i < d.parts.count; ++i)
        if (!AddShape(out, builds, Records<PartRecord>(d.parts)[i], error))
        {
            error = "part " + std::to_string(i + 1) + ": " + error;
            return false;
        }
    // The builds are sorted by group name, then by level span, so body groups come out in name
    // order, not in the order described. A group spread over several spans is created at the first
    // and found again here for the others.
    std::map<std::string, size_t> groupIndex;
    for (auto& [key, list] : builds)
    {
        const std::string& group = std::get<0>(key);
        if (!groupIndex.count(group))
        {
            groupIndex[group] = out.bodyGroups.size();
            out.bodyGroups.push_back(SMdlBodyGroup{group, {}});
        }
        for (PartBuild& build : list)
        {
            for (auto& [slot, triangles] : build.bySlot)
            {
                SMdlRange range;
                // The start counts indices, the length counts triangles. Two triangles after 36
                // indices give a start of 36 and a count of 2.
                range.start = uint32_t(build.part.indices.size());
                range.triangleCount = uint32_t(triangles.size() / 3);
                range.slot = slot;
                // Starting from the opposite extremes lets the first index set both. Indices 24,
                // 25, 26, 24, 26, 27 give low 24, high 27 and a vertex count of 4.
                uint16_t low = 0xFFFF, high = 0;
                for (uint16_t index : triangles)
                {
                    low = std::min(low, index);
                    high = std::max(high, index);
                }
                // A mesh without triangles still leaves an entry for its slot; its untouched
                // extremes would give a nonsensical span, so both values are set to 0.
                range.minVertex = triangles.empty() ? 0 : low;
                range.vertexCount = triangles.empty() ? 0 : uint32_t(high - low + 1);
                build.part.indices.insert(build.part.indices.end(), triangles.begin(), triangles.end());
                build.part.ranges.push_back(range);
            }
            // Moved, not copied, so the build's part must not be read after this.
            out.bodyGroups[groupIndex[group]].parts.push_back(std::move(build.part));
        }
    }

    for (int i = 0; i < d.animations.count; ++i)
    {
        const AnimationRecord& r = Records<AnimationRecord>(d.animations)[i];
        SMdlAnimation anim;
        anim.name = r.name;
        anim.length = r.length;
        for (int c = 0; c < r.channels.count; ++c)
        {
            const ChannelRecord& cr = Records<ChannelRecord>(r.channels)[c];
            SMdlChannel channel;
            // The empty name gives bone 0 here too, as it does for controllers and attachments.
            channel.bone = BoneIndex(out, cr.bone);
            if (channel.bone < 0)
            {
                error = "animation \"" + anim.name + "\": bone \"" + cr.bone + "\" is not described";
                return false;
            }
            const float* k = Records<float>(cr.keys);
            // Seven floats a key: the time, then position from 1 and angles in degrees from 4.
            for (int j = 0; j < cr.keys.count; ++j)
                channel.keys.push_back(SMdlKey{k[7 * j], Pose(k + 7 * j + 1, k + 7 * j + 4)});
            anim.channels.push_back(channel);
        }
        out.animations.push_back(anim);
    }
    for (int i = 0; i < d.controllers.count; ++i)
    {
        const ControllerRecord& r = Records<ControllerRecord>(d.controllers)[i];
        SMdlController c;
        c.name = r.name;
        c.bone = BoneIndex(out, r.bone);
        const bool rotate = std::strcmp(r.kind, "rotate") == 0;
        if (c.bone < 0 || (!rotate && std::strcmp(r.kind, "translate") != 0))
        {
            error = "controller \"" + c.name + "\": unknown bone or a kind other than rotate or translate";
            return false;
        }
        c.kind = rotate ? EMdlControllerKind::Rotate : EMdlControllerKind::Translate;
        c.axis = V3(r.axis);
        // Rotation limits are stored in radians, so a range of -90 to 90 becomes about -1.571 to
        // 1.571; translation limits pass unchanged.
        const float scale = rotate ? kPi / 180.0f : 1.0f;
        c.minimum = r.range[0] * scale;
        c.maximum = r.range[1] * scale;
        out.controllers.push_back(c);
    }
    for (int i = 0; i < d.attachments.count; ++i)
    {
        const AttachmentRecord& r = Records<AttachmentRecord>(d.attachments)[i];
        SMdlAttachment a;
        a.name = r.name;
        a.bone = BoneIndex(out, r.bone);
        if (a.bone < 0)
        {
            error = "attachment \"" + a.name + "\": bone \"" + r.bone + "\" is not described";
            return false;
        }
        a.offset = Frame(r.position, r.angles);
        out.attachments.push_back(a);
    }
    // The bounds are computed once the model is complete, and the validation comes last so that it
    // sees them; its verdict and message are this function's result.
    ComputeMdlBounds(out);
    return ValidateMdl(out, error);
}
