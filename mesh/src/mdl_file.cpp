// The ".mdl" reader and writer.
//
// Layout (version 1), every number little-endian, floats IEEE single:
//
//   header, 72 bytes
//     0  char[4]  "MDLF"
//     4  u32      version (1)
//     8  u32      file size in bytes (the whole file)
//    12  u32      bone count          16  u32  animation count
//    20  u32      controller count    24  u32  attachment count
//    28  u32      material count      32  u32  slots per skin
//    36  u32      skin count          40  u32  body group count
//    44  u32      level-of-detail distance count
//    48  f32[3]   bounds minimum      60  f32[3]  bounds maximum
//   then, in this order, each table's records end to end:
//     materials    string
//     bones        string name, i32 parent (-1 or an earlier bone), pose
//     animations   string name, f32 length, u32 channel count, channels:
//                  u32 bone, u32 key count, keys (f32 time, pose), times rising
//     controllers  string name, u32 bone, u32 kind (0 rotate, 1 translate),
//                  f32[3] axis, f32 minimum, f32 maximum
//     attachments  string name, u32 bone, f32[12] offset (rotation rows, then
//                  translation)
//     skins        slots-per-skin u32 material indices, per skin
//     lods         f32 distance, ascending
//     body groups  string name, u32 sub-part count, sub-parts:
//                  u32 min lod, u32 max lod, u32 palette count (<= 16),
//                  u32 range count, u32 vertex count, u32 index count
//                  (a multiple of 3), u32 palette[] (bone indices),
//                  ranges[] (u32 start, min vertex, vertex count, triangle
//                  count, slot), vertices[] (56 bytes: position, normal,
//                  tangent, binormal, u, v), weights[] (u8 palette index x4,
//                  f32 weight x4), u16 indices[], then 2 zero bytes when the
//                  index count is odd
//   where string = u16 length (<= 259) then that many bytes, no terminator,
//   and pose = f32[3] position, f32[4] rotation quaternion (x, y, z, w).
// Nothing may follow the last body group.
#include "MdlFile.h"

#include <cmath>
#include <cstring>

namespace
{
// Converts a model between its file bytes and an SMdlModel. ReadMdl checks the header, pulls the
// tables in file order through a CReader that refuses to pass the end of the buffer, and then has
// ValidateMdl check the references between tables. WriteMdl runs the same validation before a
// CWriter emits the same order, so the two functions must change together. ComputeMdlBounds is a
// separate step: the writer stores whatever bounds the model holds, so call it first when vertices
// have changed.
constexpr char kMagic[4] = {'M', 'D', 'L', 'F'};
// 4 bytes of magic, two u32, nine u32 counts and six floats: 4 + 8 + 36 + 24 = 72.
constexpr size_t kHeaderBytes = 72;

// A cursor over a buffer it does not own. m_nAt never exceeds m_nSize, which keeps the unsigned
// subtraction in Remaining from wrapping; any new read has to check before it advances.
class CReader
{
  public:
    CReader(const uint8_t* data, size_t size) : m_pData(data), m_nSize(size) {}

    // Keeps the first message and returns false, so callers can return its result directly. The
    // offset is where the cursor stopped, which may be past the start of the record at fault.
    bool Fail(std::string& error, const std::string& what)
    {
        if (error.empty())
            error = what + " at byte " + std::to_string(m_nAt);
        return false;
    }
    size_t Remaining() const { return m_nSize - m_nAt; }
    size_t At() const { return m_nAt; }
    bool Bytes(void* out, size_t count)
    {
        // Comparing with what remains, rather than adding count to the cursor, cannot overflow. A
        // refused read leaves the cursor where it was.
        if (count > Remaining())
            return false;
        // An empty read may come with a null pointer, which memcpy does not allow even for zero
        // bytes.
        if (count)
            std::memcpy(out, m_pData + m_nAt, count);
        m_nAt += count;
        return true;
    }
    bool U32(uint32_t& out)
    {
        uint8_t b[4];
        if (!Bytes(b, 4))
            return false;
        // Assembled byte by byte, so neither the host's byte order nor the alignment of the data
        // matters: 48 00 00 00 in hex gives 72.
        out = uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
        return true;
    }
    bool I32(int& out)
    {
        uint32_t v;
        if (!U32(v))
            return false;
        // The bits are copied unchanged, so FF FF FF FF gives -1, the parent of a root bone.
        std::memcpy(&out, &v, 4);
        return true;
    }
    bool F32(float& out)
    {
        uint32_t v;
        if (!U32(v))
            return false;
        std::memcpy(&out, &v, 4);
        return true;
    }
    // Callers pass the address of a first member and rely on the following floats lying directly
    // behind it. On failure the floats already read stay written.
    bool Floats(float* out, int count)
    {
        for (int i = 0; i < count; ++i)
            if (!F32(out[i]))
                return false;
        return true;
    }
    bool U16(uint16_t& out)
    {
        uint8_t b[2];
        if (!Bytes(b, 2))
            return false;
        out = uint16_t(b[0] | (b[1] << 8));
        return true;
    }
    bool String(std::string& out)
    {
        uint16_t length;
        // The length is checked against both the format's limit and the bytes left before anything
        // is copied. A length of 0 is accepted and gives an empty name.
        if (!U16(length) || length > kMdlMaxName || length > Remaining())
            return false;
        out.assign(reinterpret_cast<const char*>(m_pData + m_nAt), length);
        m_nAt += length;
        // A name is text: an embedded terminator would cut it.
        return out.find('\0') == std::string::npos;
    }
    // Takes 28 bytes: three floats of position and four of rotation.
    bool Pose(SMdlPose& out) { return Floats(&out.position.x, 3) && Floats(out.rotation, 4); }
    // A count of records of at least minBytes each that the rest can hold.
    bool Count(uint32_t& out, size_t limit, size_t minBytes)
    {
        // Dividing the remainder avoids an overflow that multiplying the count could cause. With
        // 20 bytes left and records of at least 8, a count of 2 passes and 3 is refused, before
        // the caller allocates for it.
        return U32(out) && out <= limit && (minBytes == 0 || out <= Remaining() / minBytes);
    }

  private:
    const uint8_t* m_pData;
    size_t m_nSize;
    size_t m_nAt = 0;
};

// Appends to a vector that must outlive it. It checks nothing itself; WriteMdl validates the model
// before using it.
class CWriter
{
  public:
    explicit CWriter(std::vector<uint8_t>& out) : m_Out(out) {}
    void Bytes(const void* data, size_t count)
    {
        const auto* b = static_cast<const uint8_t*>(data);
        m_Out.insert(m_Out.end(), b, b + count);
    }
    void U32(uint32_t v)
    {
        // Lowest byte first, the mirror of CReader::U32.
        const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
        Bytes(b, 4);
    }
    void I32(int v)
    {
        uint32_t u;
        std::memcpy(&u, &v, 4);
        U32(u);
    }
    void F32(float v)
    {
        uint32_t u;
        std::memcpy(&u, &v, 4);
        U32(u);
    }
    void Floats(const float* v, int count)
    {
        for (int i = 0; i < count; ++i)
            F32(v[i]);
    }
    void U16(uint16_t v)
    {
        const uint8_t b[2] = {uint8_t(v), uint8_t(v >> 8)};
        Bytes(b, 2);
    }
    void String(const std::string& s)
    {
        // The cast to 16 bits loses nothing, because NameOk has already limited the length to
        // kMdlMaxName.
        U16(uint16_t(s.size()));
        Bytes(s.data(), s.size());
    }
    void Pose(const SMdlPose& p)
    {
        Floats(&p.position.x, 3);
        Floats(p.rotation, 4);
    }

  private:
    std::vector<uint8_t>& m_Out;
};

bool Finite(float v)
{
    return std::isfinite(v);
}

// The same two conditions CReader::String applies, so a name that passes here can be read back.
bool NameOk(const std::string& name)
{
    return name.size() <= kMdlMaxName && name.find('\0') == std::string::npos;
}

std::string Where(const char* table, size_t index)
{
    return std::string(table) + " " + std::to_string(index);
}

// Checks one sub-part against itself and the model's tables. The sizes are compared first, so the
// loops below run over bounded arrays.
bool CheckSubPart(const SMdlModel& model, const SMdlSubPart& part, const std::string& where,
                  std::string& error)
{
    auto fail = [&](const char* what)
    {
        error = where + ": " + what;
        return false;
    };
    // Only minLod has to be below kMdlMaxLods; maxLod may lie beyond it.
    if (part.minLod > part.maxLod || part.minLod >= kMdlMaxLods)
        return fail("level-of-detail span");
    if (part.palette.size() > kMdlMaxPalette)
        return fail("palette too long");
    for (uint32_t bone : part.palette)
        if (bone >= model.bones.size())
            return fail("palette names a missing bone");
    // Weights run parallel to the vertices, so there must be exactly one per vertex, even when the
    // palette is empty.
    if (part.vertices.size() > kMdlMaxVertices || part.weights.size() != part.vertices.size())
        return fail("vertex or weight count");
    if (part.indices.size() > kMdlMaxIndices || part.indices.size() % 3 != 0)
        return fail("index count");
    if (part.ranges.size() > kMdlMaxRanges)
        return fail("too many ranges");
    for (uint16_t index : part.indices)
        if (index >= part.vertices.size())
            return fail("index beyond the vertices");
    for (const BONEWEIGHTVERTEX& w : part.weights)
        for (int k = 0; k < 4; ++k)
            if (w.weights[k] != 0.0f && !part.palette.empty() && w.bones[k] >= part.palette.size())
                return fail("weight names a bone outside the palette");
    for (const SMdlRange& r : part.ranges)
    {
        // Widened to 64 bits because the product can wrap: 0x55555556 triangles times 3 is
        // 0x100000002, which would look like 2 in 32 bits and pass the test below.
        const uint64_t end = uint64_t(r.start) + 3ull * r.triangleCount;
        // A range has to start on a triangle boundary, so its start is a multiple of 3, and its
        // end may equal the index count.
        if (end > part.indices.size() || r.start % 3 != 0)
            return fail("range beyond the indices");
        if (uint64_t(r.minVertex) + r.vertexCount > part.vertices.size())
            return fail("range beyond the vertices");
        // A range names a slot, not a material; each skin maps the slot to a material index.
        if (r.slot >= model.slotCount)
            return fail("range names a missing slot");
        // Every index the range draws lies in its vertex span.
        for (uint64_t i = r.start; i < end; ++i)
            if (part.indices[i] < r.minVertex || part.indices[i] >= uint64_t(r.minVertex) + r.vertexCount)
                return fail("range index outside its vertex span");
    }
    return true;
}

// Reads the six counts and then the arrays they size. It returns false without a message, and
// ReadMdl adds the text and the offset. Whether the contents make sense is left to CheckSubPart.
bool ReadSubPart(CReader& in, SMdlSubPart& part)
{
    uint32_t paletteCount, rangeCount, vertexCount, indexCount;
    if (!in.U32(part.minLod) || !in.U32(part.maxLod) || !in.U32(paletteCount) || !in.U32(rangeCount) ||
        !in.U32(vertexCount) || !in.U32(indexCount))
        return false;
    // The limits come before any resize, so a corrupt count cannot ask for a huge allocation.
    if (paletteCount > kMdlMaxPalette || rangeCount > kMdlMaxRanges || vertexCount > kMdlMaxVertices ||
        indexCount > kMdlMaxIndices)
        return false;
    // The space the arrays need, without the padding. One range, 4 vertices, 6 indices and no
    // palette need 20 + 4 * (56 + 20) + 12 = 336 bytes. The structure sizes serve as file sizes
    // here, so a member added to one of them changes this test.
    const uint64_t bytes = 4ull * paletteCount + uint64_t(sizeof(SMdlRange)) * rangeCount +
                           uint64_t(sizeof(BASEVERTEX) + sizeof(BONEWEIGHTVERTEX)) * vertexCount +
                           2ull * indexCount;
    if (bytes > in.Remaining())
        return false;
    part.palette.resize(paletteCount);
    // The result can be ignored, because the total above has already shown that these bytes are
    // present.
    for (uint32_t& bone : part.palette)
        in.U32(bone);
    part.ranges.resize(rangeCount);
    for (SMdlRange& r : part.ranges)
        if (!in.U32(r.start) || !in.U32(r.minVertex) || !in.U32(r.vertexCount) || !in.U32(r.triangleCount) ||
            !in.U32(r.slot))
            return false;
    part.vertices.resize(vertexCount);
    // Position, normal, tangent and binormal at three floats each, then u and v: 14 floats or 56
    // bytes, read straight into the vertex from x on.
    for (BASEVERTEX& v : part.vertices)
        if (!in.Floats(&v.x, 14))
            return false;
    part.weights.resize(vertexCount);
    for (BONEWEIGHTVERTEX& w : part.weights)
        if (!in.Bytes(w.bones, 4) || !in.Floats(w.weights, 4))
            return false;
    part.indices.resize(indexCount);
    for (uint16_t& index : part.indices)
        if (!in.U16(index))
            return false;
    // An odd index count is followed by two zero bytes: 3 indices take 6 bytes and the padding
    // makes 8. They are not part of the total above, so this read can still fail, and a value
    // other than zero is refused.
    uint16_t pad = 0;
    return indexCount % 2 == 0 || (in.U16(pad) && pad == 0);
}
} // namespace

// The rules shared by ReadMdl and WriteMdl. It stops at the first fault and describes it in error;
// on success error is left as it was.
bool ValidateMdl(const SMdlModel& model, std::string& error)
{
    auto fail = [&](const std::string& what)
    {
        error = what;
        return false;
    };
    // Lists one distance fewer than kMdlMaxLods at most, hence >= for that table and > for the
    // others.
    if (model.bones.size() > kMdlMaxBones || model.animations.size() > kMdlMaxAnimations ||
        model.controllers.size() > kMdlMaxControllers || model.attachments.size() > kMdlMaxAttachments ||
        model.materials.size() > kMdlMaxMaterials || model.slotCount > kMdlMaxSlots ||
        model.skins.size() > kMdlMaxSkins || model.bodyGroups.size() > kMdlMaxBodyGroups ||
        model.lodDistances.size() >= kMdlMaxLods)
        return fail("a table is longer than the format allows");
    for (size_t i = 0; i < model.materials.size(); ++i)
        if (!NameOk(model.materials[i]))
            return fail(Where("material", i) + ": name");
    for (size_t i = 0; i < model.bones.size(); ++i)
    {
        const SMdlBone& bone = model.bones[i];
        // A parent must come before its child, so the parent links cannot form a loop and one
        // forward pass meets every parent first. Bone 0 can only have -1, and bone 3 can have -1,
        // 0, 1 or 2.
        if (!NameOk(bone.name) || bone.parent < -1 || bone.parent >= int(i))
            return fail(Where("bone", i) + ": name or parent");
    }
    for (size_t i = 0; i < model.animations.size(); ++i)
    {
        const SMdlAnimation& anim = model.animations[i];
        // The channel count is held to this model's own bone count, which is tighter than the
        // fixed limit ReadMdl applies while reading.
        if (!NameOk(anim.name) || !Finite(anim.length) || anim.length < 0.0f ||
            anim.channels.size() > model.bones.size())
            return fail(Where("animation", i) + ": name, length or channel count");
        for (const SMdlChannel& channel : anim.channels)
        {
            // The index is tested for negative values before the cast to size_t, which would turn
            // -1 into a huge number. A channel without keys is refused.
            if (channel.bone < 0 || size_t(channel.bone) >= model.bones.size() || channel.keys.empty() ||
                channel.keys.size() > kMdlMaxKeys)
                return fail(Where("animation", i) + ": channel bone or key count");
            // Equal times are refused as well: 0, 0.5, 0.5 fails at the third key. Neighbouring
            // keys therefore always lie a non-zero time apart.
            for (size_t k = 0; k < channel.keys.size(); ++k)
                if (!Finite(channel.keys[k].time) ||
                    (k > 0 && !(channel.keys[k].time > channel.keys[k - 1].time)))
                    return fail(Where("animation", i) + ": key times must rise");
        }
    }
    for (size_t i = 0; i < model.controllers.size(); ++i)
    {
        const SMdlController& c = model.controllers[i];
        // The kind is tested here because ReadMdl casts the file's number to the enum without
        // looking at it.
        if (!NameOk(c.name) || c.bone < 0 || size_t(c.bone) >= model.bones.size() ||
            (c.kind != EMdlControllerKind::Rotate && c.kind != EMdlControllerKind::Translate))
            return fail(Where("controller", i) + ": name, bone or kind");
    }
    for (size_t i = 0; i < model.attachments.size(); ++i)
    {
        const SMdlAttachment& a = model.attachments[i];
        if (!NameOk(a.name) || a.bone < 0 || size_t(a.bone) >= model.bones.size())
            return fail(Where("attachment", i) + ": name or bone");
    }
    for (size_t s = 0; s < model.skins.size(); ++s)
    {
        // The file stores no length per skin, so each skin must have exactly slotCount entries for
        // the reader to find where the next one starts.
        if (model.skins[s].size() != model.slotCount)
            return fail(Where("skin", s) + ": slot count");
        for (uint32_t material : model.skins[s])
            if (material >= model.materials.size())
                return fail(Where("skin", s) + ": names a missing material");
    }
    // Without a skin, nothing would turn a range's slot into a material.
    if (model.slotCount > 0 && model.skins.empty())
        return fail("material slots without a skin");
    // Equal distances pass. The negated comparison also refuses a NaN next to another distance,
    // since comparing with NaN is false.
    for (size_t k = 1; k < model.lodDistances.size(); ++k)
        if (!(model.lodDistances[k] >= model.lodDistances[k - 1]))
            return fail("level-of-detail distances must ascend");
    for (size_t g = 0; g < model.bodyGroups.size(); ++g)
    {
        const SMdlBodyGroup& group = model.bodyGroups[g];
        if (!NameOk(group.name) || group.parts.size() > kMdlMaxSubParts)
            return fail(Where("body group", g) + ": name or sub-part count");
        // CheckSubPart has already written the whole message, such as "body group 0 sub-part 2:
        // index count", so it is passed on unchanged.
        for (size_t p = 0; p < group.parts.size(); ++p)
            if (!CheckSubPart(model, group.parts[p], Where("body group", g) + Where(" sub-part", p), error))
                return false;
    }
    return true;
}

// Starts by resetting out and fills it as it goes, so after a failure out may hold part of a model
// and only a true result makes it usable.
bool ReadMdl(const uint8_t* data, size_t size, SMdlModel& out, std::string& error)
{
    error.clear();
    out = SMdlModel{};
    CReader in(data, size);
    // With 72 bytes known to be present, the header reads below cannot fail, which is why their
    // results are not tested.
    if (!data || size < kHeaderBytes)
        return in.Fail(error, "shorter than the header");
    if (size > kMdlMaxFileBytes)
        return in.Fail(error, "larger than the format allows");
    char magic[4];
    uint32_t version, fileBytes;
    in.Bytes(magic, 4);
    in.U32(version);
    in.U32(fileBytes);
    if (std::memcmp(magic, kMagic, 4) != 0)
        return in.Fail(error, "not a model file");
    if (version != kMdlVersion)
        return in.Fail(error, "version " + std::to_string(version) + " is not 1");
    // Catches a file that was cut short or has grown before any table is read.
    if (fileBytes != size)
        return in.Fail(error, "the header's size is not the file's");
    // The order of these nine counts is the header's and must match the list in WriteMdl. It
    // differs from the order of the tables: materials are counted fifth but stored first.
    uint32_t counts[9];
    for (uint32_t& c : counts)
        in.U32(c);
    const uint32_t bones = counts[0], animations = counts[1], controllers = counts[2],
                   attachments = counts[3], materials = counts[4], slots = counts[5], skins = counts[6],
                   groups = counts[7], lods = counts[8];
    in.Floats(&out.boundsMin.x, 3);
    in.Floats(&out.boundsMax.x, 3);
    // Done before the first resize, because several tables below are sized directly from these
    // counts.
    if (bones > kMdlMaxBones || animations > kMdlMaxAnimations || controllers > kMdlMaxControllers ||
        attachments > kMdlMaxAttachments || materials > kMdlMaxMaterials || slots > kMdlMaxSlots ||
        skins > kMdlMaxSkins || groups > kMdlMaxBodyGroups || lods >= kMdlMaxLods)
        return in.Fail(error, "a table is longer than the format allows");

    out.materials.resize(materials);
    for (std::string& name : out.materials)
        if (!in.String(name))
            return in.Fail(error, "material name");
    out.bones.resize(bones);
    for (SMdlBone& bone : out.bones)
        if (!in.String(bone.name) || !in.I32(bone.parent) || !in.Pose(bone.bind))
            return in.Fail(error, "bone");
    out.animations.resize(animations);
    for (SMdlAnimation& anim : out.animations)
    {
        uint32_t channels;
        // A channel takes at least 8 bytes, its bone and its key count, so 8 is the smallest
        // record here.
        if (!in.String(anim.name) || !in.F32(anim.length) || !in.Count(channels, kMdlMaxBones, 8))
            return in.Fail(error, "animation");
        anim.channels.resize(channels);
        for (SMdlChannel& channel : anim.channels)
        {
            uint32_t keys;
            // A key takes 32 bytes in the file: 4 for the time and 28 for the pose.
            if (!in.I32(channel.bone) || !in.Count(keys, kMdlMaxKeys, sizeof(SMdlKey)))
                return in.Fail(error, "animation channel");
            channel.keys.resize(keys);
            for (SMdlKey& key : channel.keys)
                if (!in.F32(key.time) || !in.Pose(key.pose))
                    return in.Fail(error, "animation key");
        }
    }
    out.controllers.resize(controllers);
    for (SMdlController& c : out.controllers)
    {
        uint32_t kind;
        if (!in.String(c.name) || !in.I32(c.bone) || !in.U32(kind) || !in.Floats(&c.axis.x, 3) ||
            !in.F32(c.minimum) || !in.F32(c.maximum))
            return in.Fail(error, "controller");
        // The raw number is kept, even one that matches no enumerator; ValidateMdl refuses it at
        // the end.
        c.kind = EMdlControllerKind(kind);
    }
    out.attachments.resize(attachments);
    for (SMdlAttachment& a : out.attachments)
        if (!in.String(a.name) || !in.I32(a.bone) || !in.Floats(a.offset.m, 12))
            return in.Fail(error, "attachment");
    out.slotCount = slots;
    // Computed in 64 bits and checked once for the whole table, so the reads below need no tests.
    // For example, 3 skins of 5 slots need 60 bytes.
    if (uint64_t(skins) * slots * 4 > in.Remaining())
        return in.Fail(error, "skins");
    out.skins.assign(skins, std::vector<uint32_t>(slots));
    for (std::vector<uint32_t>& skin : out.skins)
        for (uint32_t& material : skin)
            in.U32(material);
    out.lodDistances.resize(lods);
    if (!in.Floats(out.lodDistances.data(), int(lods)))
        return in.Fail(error, "level-of-detail distances");
    out.bodyGroups.resize(groups);
    for (SMdlBodyGroup& group : out.bodyGroups)
    {
        uint32_t parts;
        // A sub-part begins with six u32 values, so it takes at least 24 bytes even when its
        // arrays are empty.
        if (!in.String(group.name) || !in.Count(parts, kMdlMaxSubParts, 24))
            return in.Fail(error, "body group");
        group.parts.resize(parts);
        for (SMdlSubPart& part : group.parts)
            if (!ReadSubPart(in, part))
                return in.Fail(error, "sub-part");
    }
    if (in.Remaining() != 0)
        return in.Fail(error, "bytes after the last body group");
    // Runs last because it compares tables with each other, such as palettes with bones and ranges
    // with slots. Its messages name a table and an index, not a byte offset.
    if (!ValidateMdl(out, error))
        return false;
    return true;
}

// Builds the file in a local vector and swaps it into out at the very end, so a failure leaves the
// caller's buffer as it was.
bool WriteMdl(const SMdlModel& model, std::vector<uint8_t>& out, std::string& error)
{
    if (!ValidateMdl(model, error))
        return false;
    std::vector<uint8_t> bytes;
    CWriter w(bytes);
    w.Bytes(kMagic, 4);
    w.U32(kMdlVersion);
    w.U32(0); // the size, patched below
    // The same order as counts[] in ReadMdl; swapping two entries here would make the reader size
    // the wrong tables.
    for (size_t count : {model.bones.size(), model.animations.size(), model.controllers.size(),
                         model.attachments.size(), model.materials.size(), size_t(model.slotCount),
                         model.skins.size(), model.bodyGroups.size(), model.lodDistances.size()})
        w.U32(uint32_t(count));
    w.Floats(&model.boundsMin.x, 3);
    w.Floats(&model.boundsMax.x, 3);
    for (const std::string& name : model.materials)
        w.String(name);
    for (const SMdlBone& bone : model.bones)
    {
        w.String(bone.name);
        w.I32(bone.parent);
        w.Pose(bone.bind);
    }
    for (const SMdlAnimation& anim : model.animations)
    {
        w.String(anim.name);
        w.F32(anim.length);
        w.U32(uint32_t(anim.channels.size()));
        for (const SMdlChannel& channel : anim.channels)
        {
            w.I32(channel.bone);
            w.U32(uint32_t(channel.keys.size()));
            for (const SMdlKey& key : channel.keys)
            {
                w.F32(key.time);
                w.Pose(key.pose);
            }
        }
    }
    for (const SMdlController& c : model.controllers)
    {
        w.String(c.name);
        w.I32(c.bone);
        w.U32(uint32_t(c.kind));
        w.Floats(&c.axis.x, 3);
        w.F32(c.minimum);
        w.F32(c.maximum);
    }
    for (const SMdlAttachment& a : model.attachments)
    {
        w.String(a.name);
        w.I32(a.bone);
        w.Floats(a.offset.m, 12);
    }
    // No length is written between skins, as validation has shown that each holds slotCount
    // entries.
    for (const std::vector<uint32_t>& skin : model.skins)
        for (uint32_t material : skin)
            w.U32(material);
    w.Floats(model.lodDistances.data(), int(model.lodDistances.size()));
    for (const SMdlBodyGroup& group : model.bodyGroups)
    {
        w.String(group.name);
        w.U32(uint32_t(group.parts.size()));
        for (const SMdlSubPart& part : group.parts)
        {
            // These six values match the order in which ReadSubPart takes them, with the weights
            // left uncounted because they equal the vertices in number.
            for (size_t count : {size_t(part.minLod), size_t(part.maxLod), part.palette.size(),
                                 part.ranges.size(), part.vertices.size(), part.indices.size()})
                w.U32(uint32_t(count));
            for (uint32_t bone : part.palette)
                w.U32(bone);
            for (const SMdlRange& r : part.ranges)
                for (uint32_t v : {r.start, r.minVertex, r.vertexCount, r.triangleCount, r.slot})
                    w.U32(v);
            for (const BASEVERTEX& v : part.vertices)
                w.Floats(&v.x, 14);
            for (const BONEWEIGHTVERTEX& weight : part.weights)
            {
                w.Bytes(weight.bones, 4);
                w.Floats(weight.weights, 4);
            }
            for (uint16_t index : part.indices)
                w.U16(index);
            // The padding ReadSubPart expects after an odd number of indices.
            if (part.indices.size() % 2 != 0)
                w.U16(0);
        }
    }
    // The total is known only once everything has been written, so the limit is tested here and
    // not in ValidateMdl.
    if (bytes.size() > kMdlMaxFileBytes)
    {
        error = "larger than the format allows";
        return false;
    }
    const uint32_t size = uint32_t(bytes.size());
    // Fills the size field at offset 8, lowest byte first: a size of 300 becomes 2C 01 00 00 in
    // hex. ReadMdl compares it with the real size.
    for (int i = 0; i < 4; ++i)
        bytes[8 + i] = uint8_t(size >> (8 * i));
    out.swap(bytes);
    return true;
}

// Fits the bounds around the vertices of all sub-parts, at every level of detail. A model without
// vertices gets a box of zero size at the origin.
void ComputeMdlBounds(SMdlModel& model)
{
    bool any = false;
    model.boundsMin = model.boundsMax = xVec3{0, 0, 0};
    for (const SMdlBodyGroup& group : model.bodyGroups)
        for (const SMdlSubPart& part : group.parts)
            for (const BASEVERTEX& v : part.vertices)
            {
                const xVec3 p(v.x, v.y, v.z);
                // The first vertex seeds both corners. Growing from the origin instead would give
                // x values of 5 and 8 a span of 0 to 8 rather than 5 to 8.
                if (!any)
                {
                    model.boundsMin = model.boundsMax = p;
                    any = true;
                    continue;
                }
                for (int k = 0; k < 3; ++k)
                {
                    // fmin and fmax return the other operand when one is NaN, so a NaN coordinate
                    // after the first vertex does not spread into the bounds.
                    model.boundsMin[k] = std::fmin(model.boundsMin[k], p[k]);
                    model.boundsMax[k] = std::fmax(model.boundsMax[k], p[k]);
                }
            }
}
