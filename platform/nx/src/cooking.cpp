// Cooking into the layer's own stream formats (described in NxCooking.h),
// reading them back, and the mass properties of closed triangle surfaces.
#include <LinearMath/btConvexHullComputer.h>
#include <cstring>

#include "logging.h"
#include "nx_internal.h"

namespace nxbt
{

// Turns caller-supplied points and triangles into checked binary streams, reads such streams back,
// and builds the Bullet shapes from the result. Cooking validates the descriptor, gathers plain
// vertex and index arrays, writes them into a memory buffer and hands that to the stream in one
// call, so a failed cook stores nothing. The readers take the fields in the same order and check
// ranges and checksum, so writer and reader must change together. BuildCollisionHull and
// BuildTriangleBvh then work on the filled mesh state and rely on its indices being in range.
constexpr NxU32 kConvexMagic = 0x5643584E;   // "NXCV"
constexpr NxU32 kTriangleMagic = 0x4D54584E; // "NXTM"
constexpr NxU32 kEndMagic = 0x4E45584E;      // "NXEN"
// The readers accept this exact number only, so a change to either stream layout needs a new value
// here and a fresh cook of stored meshes.
constexpr NxU32 kFormatVersion = 1;
constexpr NxU32 kMaxConvexVertices = 65535;
// A closed triangle surface over V vertices, without holes through it, has 2V - 4 triangles, so
// this bound leaves room for each hull the vertex limit allows.
constexpr NxU32 kMaxConvexTriangles = 2 * kMaxConvexVertices;
constexpr NxU32 kMaxMeshVertices = 1u << 20;
constexpr NxU32 kMaxMeshTriangles = 1u << 21;
// The largest distance by which BuildCollisionHull draws a hull inward; small hulls get less.
constexpr btScalar kHullMargin = 0.04f;

// Standard reflected CRC-32, one table lookup per byte. Because the value is complemented on entry
// and on exit, passing an earlier result as crc continues it: summing a buffer piece by piece, as
// Reader does, equals summing it at once, as WriteTail does.
NxU32 Crc32(const void* data, size_t size, NxU32 crc)
{
    static NxU32 table[256];
    static bool ready = false;
    if (!ready)
    {
        for (NxU32 i = 0; i < 256; ++i)
        {
            NxU32 c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            table[i] = c;
        }
        ready = true;
    }
    crc = ~crc;
    const auto* p = static_cast<const NxU8*>(data);
    for (size_t i = 0; i < size; ++i)
        crc = table[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

// Sums the signed tetrahedra (origin, a, b, c): volume, first moments and
// second moments (covariance), then moves the covariance to the centre.
MassProps ComputeMassProps(const std::vector<NxVec3>& v, const std::vector<NxU32>& t)
{
    MassProps out;
    // Tetrahedra of opposite sign cancel when the origin lies outside the solid, so the running
    // sums are kept in double.
    double volume = 0, cx = 0, cy = 0, cz = 0;
    double cov[3][3] = {};
    for (size_t i = 0; i + 2 < t.size(); i += 3)
    {
        const NxVec3 &a = v[t[i]], &b = v[t[i + 1]], &c = v[t[i + 2]];
        // Six times the signed volume, positive when the triangle faces away from the origin. For
        // the corners (1,0,0), (0,1,0), (0,0,1) it is 1, which adds 1/6 to the volume and 1/24 to
        // each first moment, giving a centre at 0.25 on each axis.
        const double det = a.dot(b.cross(c));
        volume += det / 6.0;
        cx += det / 24.0 * (a.x + b.x + c.x);
        cy += det / 24.0 * (a.y + b.y + c.y);
        cz += det / 24.0 * (a.z + b.z + c.z);
        const double p[3][3] = {{a.x, b.x, c.x}, {a.y, b.y, c.y}, {a.z, b.z, c.z}};
        for (int r = 0; r < 3; ++r)
            for (int s = 0; s < 3; ++s)
            {
                // Integral of x_r x_s over the tetrahedron with a corner at 0.
                double sum = 0;
                for (int k = 0; k < 3; ++k)
                    for (int l = 0; l < 3; ++l)
                        sum += p[r][k] * p[s][l] * (k == l ? 2.0 : 1.0);
                // With the same three corners, sum is 2 on the diagonal and 1 off it, so the
                // entries grow by 1/60 and 1/120.
                cov[r][s] += det / 120.0 * sum;
            }
    }
    // An inward-wound or flat surface ends here with no mass values filled in; the cooker then
    // refuses the mesh by its volume test. It also keeps the divisions below away from zero.
    if (volume <= 0)
        return out;
    out.volume = static_cast<NxReal>(volume);
    const double com[3] = {cx / volume, cy / volume, cz / volume};
    out.centre.set(static_cast<NxReal>(com[0]), static_cast<NxReal>(com[1]), static_cast<NxReal>(com[2]));
    // Parallel axis step: in the example 1/60 - 1/6 * 0.25 * 0.25 leaves 1/160 on the diagonal.
    for (int r = 0; r < 3; ++r)
        for (int s = 0; s < 3; ++s)
            cov[r][s] -= volume * com[r] * com[s];
    // Inertia is trace times identity minus covariance, here 3/160 - 1/160 = 1/80 on the diagonal.
    // It is for density 1, about the centre of mass.
    const double trace = cov[0][0] + cov[1][1] + cov[2][2];
    for (int r = 0; r < 3; ++r)
        for (int s = 0; s < 3; ++s)
            out.inertia.m[r][s] = static_cast<NxReal>((r == s ? trace : 0.0) - cov[r][s]);
    return out;
}

// Copies byte by byte, so the caller's array may have any stride and alignment. The offset is
// worked out in size_t, not in the 32-bit type of its factors.
static NxVec3 PointAt(const void* base, NxU32 stride, NxU32 i)
{
    NxVec3 p;
    std::memcpy(&p, static_cast<const NxU8*>(base) + static_cast<size_t>(stride) * i, sizeof p);
    return p;
}

// Widens 16-bit or 32-bit indices to a packed 32-bit list, three per triangle. The stride counts
// from triangle to triangle: with 16-bit indices and stride 8, corner 1 of triangle 2 is read at
// byte 18.
static bool ReadIndices(const void* base, NxU32 stride, NxU32 count, bool shortIndices, NxU32 vertexCount,
                        std::vector<NxU32>& out)
{
    out.resize(static_cast<size_t>(count) * 3);
    const auto* bytes = static_cast<const NxU8*>(base);
    for (NxU32 i = 0; i < count; ++i)
        for (int k = 0; k < 3; ++k)
        {
            NxU32 index;
            if (shortIndices)
            {
                NxU16 s;
                std::memcpy(&s, bytes + static_cast<size_t>(stride) * i + 2 * k, 2);
                index = s;
            }
            else
                std::memcpy(&index, bytes + static_cast<size_t>(stride) * i + 4 * k, 4);
            // Later code indexes the vertices without a check, so one bad index fails the whole
            // list. The part of out read so far is then of no use.
            if (index >= vertexCount)
                return false;
            out[static_cast<size_t>(i) * 3 + k] = index;
        }
    return true;
}

// Hull of points: vertices and fan-triangulated faces, wound outward.
static bool ComputeHull(const std::vector<NxVec3>& points, std::vector<NxVec3>& vertices,
                        std::vector<NxU32>& tris)
{
    btConvexHullComputer hull;
    // The two zeros ask for the hull unshrunk. At least one point is required, since the address
    // of the first is taken.
    hull.compute(&points[0].x, sizeof(NxVec3), static_cast<int>(points.size()), 0, 0);
    // Points that all lie in one plane or on one line enclose nothing and do not reach four
    // corners and four faces.
    if (hull.vertices.size() < 4 || hull.faces.size() < 4)
        return false;
    vertices.clear();
    for (int i = 0; i < hull.vertices.size(); ++i)
        vertices.push_back(toNx(hull.vertices[i]));
    tris.clear();
    for (int f = 0; f < hull.faces.size(); ++f)
    {
        const btConvexHullComputer::Edge* first = &hull.edges[hull.faces[f]];
        const int v0 = first->getSourceVertex();
        const btConvexHullComputer::Edge* e = first->getNextEdgeOfFace();
        int v1 = e->getSourceVertex();
        // The fan keeps v0 and steps along the face's edge ring, so a face of n corners gives n -
        // 2 triangles: the six squares of a cube become twelve. The indices refer to the hull's
        // own vertices, not to the input points.
        for (e = e->getNextEdgeOfFace(); e != first; e = e->getNextEdgeOfFace())
        {
            const int v2 = e->getSourceVertex();
            tris.insert(tris.end(), {NxU32(v0), NxU32(v1), NxU32(v2)});
            v1 = v2;
        }
    }
    // Twelve indices are four triangles, the fewest that can close a surface.
    return tris.size() >= 12;
}

// Winds every triangle away from the interior point; then checks that the
// surface is closed (area-weighted normals sum to zero) and convex (no
// vertex in front of any face).
static bool OrientAndCheckConvex(const std::vector<NxVec3>& v, std::vector<NxU32>& t)
{
    NxVec3 centre, lo = v[0], hi = v[0];
    for (const NxVec3& p : v)
    {
        centre += p;
        for (int k = 0; k < 3; ++k)
        {
            lo[k] = std::min(lo[k], p[k]);
            hi[k] = std::max(hi[k], p[k]);
        }
    }
    centre = centre / static_cast<NxReal>(v.size());
    const NxReal extent = (hi - lo).magnitude();
    if (!(extent > 0))
        return false;
    // The tolerance follows the size of the mesh: with a bounding-box diagonal of 10, a vertex may
    // stand 0.001 in front of a face.
    const NxReal eps = 1e-4f * extent;
    NxVec3 areaSum;
    NxReal areaTotal = 0;
    for (size_t i = 0; i < t.size(); i += 3)
    {
        NxVec3 n = (v[t[i + 1]] - v[t[i]]).cross(v[t[i + 2]] - v[t[i]]);
        // The average of the vertices lies inside a convex solid, so a normal pointing towards it
        // means the triangle is wound inward. Swapping two corners turns it round, and n is
        // negated to match.
        if (n.dot(v[t[i]] - centre) < 0)
        {
            std::swap(t[i + 1], t[i + 2]);
            n = -n;
        }
        areaSum += n;
        const NxReal len = n.magnitude();
        areaTotal += len;
        // A sliver has no dependable normal, so it is left out of the plane test; its area has
        // already been counted.
        if (len <= 1e-12f * extent * extent)
            continue;
        n = n / len;
        for (const NxVec3& p : v)
            if (n.dot(p - v[t[i]]) > eps)
                return false;
    }
    // Both sums use twice the area, so their ratio is unaffected. A unit cube lacking one of its
    // twelve triangles has a total of 11 and a leftover of 1, far above the 0.011 allowed, and is
    // refused.
    return areaTotal > 0 && areaSum.magnitude() <= 1e-3f * areaTotal;
}

// Little-endian byte writer with the CRC kept over what it wrote.
class Writer
{
  public:
    void u32(NxU32 v) { put(&v, 4); }
    void u16(NxU16 v) { put(&v, 2); }
    void f32(NxReal v) { put(&v, 4); }
    void vec(const NxVec3& v)
    {
        f32(v.x);
        f32(v.y);
        f32(v.z);
    }
    // Appends the bytes as they lie in memory, so the stream has the byte order of the machine
    // that cooks. The checksum is taken afterwards by WriteTail over the finished buffer.
    void put(const void* p, size_t n)
    {
        const auto* b = static_cast<const NxU8*>(p);
        bytes.insert(bytes.end(), b, b + n);
    }
    std::vector<NxU8> bytes;
};

// Typed reads that add each piece to a running checksum. It keeps a reference to the stream, which
// must outlive it. The magic number is read before a Reader exists, because the writer leaves it
// out of the checksum too.
class Reader
{
  public:
    explicit Reader(const NxStream& s) : m_stream(s) {}
    bool u32(NxU32& v) { return get(&v, 4); }
    bool u16(NxU16& v) { return get(&v, 2); }
    // Rejects NaN and infinity, so no coordinate or mass value read through here can carry them
    // into Bullet.
    bool f32(NxReal& v) { return get(&v, 4) && std::isfinite(v); }
    bool vec(NxVec3& v) { return f32(v.x) && f32(v.y) && f32(v.z); }
    bool get(void* p, size_t n)
    {
        m_stream.readBuffer(p, static_cast<NxU32>(n));
        crc = Crc32(p, n, crc);
        return true;
    }
    NxU32 crc = 0;

  private:
    const NxStream& m_stream;
};

static void StoreAll(NxStream& stream, const Writer& w)
{
    stream.storeBuffer(w.bytes.data(), static_cast<NxU32>(w.bytes.size()));
}

// crcFrom is the offset just past the magic number. The sum is taken before it is appended, so it
// covers neither itself nor the end marker.
static void WriteTail(Writer& w, size_t crcFrom)
{
    const NxU32 crc = Crc32(w.bytes.data() + crcFrom, w.bytes.size() - crcFrom);
    w.u32(crc);
    w.u32(kEndMagic);
}

static bool ReadTail(Reader& r)
{
    // Taken first, because reading the stored checksum through the same Reader changes r.crc.
    const NxU32 expected = r.crc;
    NxU32 crc = 0, end = 0;
    r.u32(crc);
    r.u32(end);
    return crc == expected && end == kEndMagic;
}

// Fills vertices, triangles and mass, in the order NxCookConvexMesh writes them; the collision
// hull is left to BuildCollisionHull. On failure why names the reason and out may be partly
// filled, so the caller should discard it.
bool ReadConvexMesh(const NxStream& stream, ConvexMeshState& out, const char*& why)
{
    NxU32 magic = 0;
    stream.readBuffer(&magic, 4);
    Reader r(stream);
    NxU32 version = 0, nv = 0, nt = 0;
    // The comma expression sets why and returns false in one statement. With a wrong magic number
    // the version is not even read.
    if (magic != kConvexMagic || !r.u32(version) || version != kFormatVersion)
        return why = "not a cooked convex mesh of this version", false;
    r.u32(nv);
    r.u32(nt);
    // The counts are checked before they size the arrays, so a damaged header cannot ask for more
    // than 65535 vertices.
    if (nv < 4 || nv > kMaxConvexVertices || nt < 4 || nt > kMaxConvexTriangles)
        return why = "counts out of range", false;
    out.vertices.resize(nv);
    for (NxVec3& p : out.vertices)
        if (!r.vec(p))
            return why = "vertex not finite", false;
    out.triangles.resize(static_cast<size_t>(nt) * 3);
    for (NxU32& i : out.triangles)
        if (!r.u32(i) || i >= nv)
            return why = "index out of range", false;
    bool ok = r.f32(out.mass.volume) && r.vec(out.mass.centre);
    for (int k = 0; k < 9 && ok; ++k)
        ok = r.f32(out.mass.inertia.m[k / 3][k % 3]);
    if (!ok || !(out.mass.volume > 0))
        return why = "mass information invalid", false;
    if (!ReadTail(r))
        return why = "checksum or end marker wrong (truncated or corrupt)", false;
    return true;
}

bool ReadTriangleMesh(const NxStream& stream, TriangleMeshState& out, const char*& why)
{
    NxU32 magic = 0;
    stream.readBuffer(&magic, 4);
    Reader r(stream);
    NxU32 version = 0, nv = 0, nt = 0, flags = 0;
    if (magic != kTriangleMagic || !r.u32(version) || version != kFormatVersion)
        return why = "not a cooked triangle mesh of this version", false;
    r.u32(nv);
    r.u32(nt);
    r.u32(flags);
    // Bit 0 says that material indices follow the triangles; a stream with another bit set is
    // refused, since its layout would be unknown.
    if (nv < 1 || nv > kMaxMeshVertices || nt < 1 || nt > kMaxMeshTriangles || (flags & ~1u))
        return why = "counts or flags out of range", false;
    if (!r.f32(out.convexEdgeThreshold))
        return why = "threshold not finite", false;
    out.vertices.resize(nv);
    for (NxVec3& p : out.vertices)
        if (!r.vec(p))
            return why = "vertex not finite", false;
    out.triangles.resize(static_cast<size_t>(nt) * 3);
    for (NxU32& i : out.triangles)
        if (!r.u32(i) || i >= nv)
            return why = "index out of range", false;
    if (flags & 1)
    {
        out.materials.resize(nt);
        for (NxU16& m : out.materials)
            r.u16(m);
    }
    if (!ReadTail(r))
        return why = "checksum or end marker wrong (truncated or corrupt)", false;
    return true;
}

// Needs the vertices and triangles of a cooked mesh. Bullet adds a margin around a convex shape,
// so the points are drawn inward by the same amount and the padded shape keeps about its true
// size.
void BuildCollisionHull(ConvexMeshState& mesh)
{
    btConvexHullComputer shrunk;
    // The last argument caps the shrink at a quarter of the hull's inner radius, and the amount
    // used comes back. A cube of side 1 gets the full 0.04; one of side 0.2 has inner radius 0.1
    // and gets 0.025. A negative result means nothing was left.
    const btScalar margin = shrunk.compute(&mesh.vertices[0].x, sizeof(NxVec3),
                                           static_cast<int>(mesh.vertices.size()), kHullMargin, 0.25f);
    mesh.collisionPoints.clear();
    if (margin >= 0 && shrunk.vertices.size() >= 4)
    {
        for (int i = 0; i < shrunk.vertices.size(); ++i)
            mesh.collisionPoints.push_back(shrunk.vertices[i]);
        mesh.margin = margin;
    }
    else
    {
        // When shrinking fails, the true points are used with no margin, which again keeps the
        // size.
        for (const NxVec3& p : mesh.vertices)
            mesh.collisionPoints.push_back(toBt(p));
        mesh.margin = 0;
    }
    mesh.hull = std::make_unique<btConvexHullShape>(
        &mesh.collisionPoints[0].x(), static_cast<int>(mesh.collisionPoints.size()), sizeof(btVector3));
    // A new Bullet shape starts with a default margin of its own, so this is needed even for 0.
    mesh.hull->setMargin(mesh.margin);
    mesh.facePlanes.clear();
    for (size_t t = 0; t + 2 < mesh.triangles.size(); t += 3)
    {
        const btVector3 a = toBt(mesh.vertices[mesh.triangles[t]]);
        const btVector3 n = (toBt(mesh.vertices[mesh.triangles[t + 1]]) - a)
                                .cross(toBt(mesh.vertices[mesh.triangles[t + 2]]) - a);
        // A triangle without area has no direction to normalise. The others each store unit normal
        // n and distance d = n.a, so points with n.x > d lie outside that face; the planes come
        // from the unshrunk vertices.
        if (n.length2() > 0)
        {
            const btVector3 unit = n.normalized();
            mesh.facePlanes.emplace_back(unit.x(), unit.y(), unit.z(), unit.dot(a));
        }
    }
}

// Bullet does not copy the arrays here: the part points into mesh.vertices and mesh.triangles, and
// the tree shape into mesh.array. None of them may be resized or freed while the shape is in use.
void BuildTriangleBvh(TriangleMeshState& mesh)
{
    btIndexedMesh part;
    part.m_numTriangles = static_cast<int>(mesh.triangles.size() / 3);
    part.m_triangleIndexBase = reinterpret_cast<const unsigned char*>(mesh.triangles.data());
    part.m_triangleIndexStride = 3 * sizeof(NxU32);
    part.m_numVertices = static_cast<int>(mesh.vertices.size());
    part.m_vertexBase = reinterpret_cast<const unsigned char*>(mesh.vertices.data());
    part.m_vertexStride = sizeof(NxVec3);
    part.m_indexType = PHY_INTEGER;
    part.m_vertexType = PHY_FLOAT;
    mesh.array = std::make_unique<btTriangleIndexVertexArray>();
    mesh.array->addIndexedMesh(part, PHY_INTEGER);
    mesh.bvh = std::make_unique<btBvhTriangleMeshShape>(mesh.array.get(), true, true);
}

} // namespace nxbt

using namespace nxbt;

// A negative or non-finite skin width is refused and the earlier parameters stay in force.
bool NxCookingInterface::NxSetCookingParams(const NxCookingParams& params)
{
    if (!std::isfinite(params.skinWidth) || params.skinWidth < 0)
        return false;
    m_params = params;
    return true;
}

const NxCookingParams& NxCookingInterface::NxGetCookingParams()
{
    return m_params;
}

// The allocator is ignored. The output stream may be null, in which case errors go to the log;
// otherwise it must stay alive until NxCloseCooking.
bool NxCookingInterface::NxInitCooking(NxUserAllocator*, NxUserOutputStream* outputStream)
{
    m_output = outputStream;
    m_initialised = true;
    return true;
}

void NxCookingInterface::NxCloseCooking()
{
    m_initialised = false;
    m_output = nullptr;
}

// Returns false in all cases, so that a caller can report and leave in one statement.
static bool CookFailed(NxUserOutputStream* output, const char* what)
{
    if (output)
        output->reportError(NXE_INVALID_PARAMETER, what, __FILE__, __LINE__);
    else
        LogPrintf(LogLevel::Warning, "NxCookingInterface: %s", what);
    return false;
}

// Uses the caller's triangles when there are any and otherwise computes the hull from the points.
// Both ways end in an outward-wound surface, which the mass sums need for a positive volume.
bool NxCookingInterface::NxCookConvexMesh(const NxConvexMeshDesc& desc, NxStream& stream)
{
    if (!m_initialised)
        return CookFailed(nullptr, "cooking used before NxInitCooking");
    if (desc.numVertices < 4 || desc.numVertices > kMaxConvexVertices || !desc.points ||
        desc.pointStrideBytes < sizeof(NxVec3))
        return CookFailed(m_output, "convex mesh: need 4 to 65535 points with a stride of at least 12 bytes");
    std::vector<NxVec3> points(desc.numVertices);
    for (NxU32 i = 0; i < desc.numVertices; ++i)
    {
        points[i] = PointAt(desc.points, desc.pointStrideBytes, i);
        if (!points[i].isFinite())
            return CookFailed(m_output, "convex mesh: point not finite");
    }
    std::vector<NxVec3> vertices;
    std::vector<NxU32> tris;
    if (desc.numTriangles > 0 && desc.triangles)
    {
        const bool shortIdx = (desc.flags & NX_CF_16_BIT_INDICES) != 0;
        if (desc.numTriangles < 4 || desc.numTriangles > kMaxConvexTriangles ||
            desc.triangleStrideBytes < (shortIdx ? 6u : 12u) ||
            !ReadIndices(desc.triangles, desc.triangleStrideBytes, desc.numTriangles, shortIdx,
                         desc.numVertices, tris))
            return CookFailed(m_output, "convex mesh: triangles invalid");
        // The caller's points are all kept, so that the given indices still fit; the hull path may
        // drop points and numbers its own.
        vertices = points;
        if (!OrientAndCheckConvex(vertices, tris))
            return CookFailed(m_output, "convex mesh: triangles do not form a closed convex hull");
    }
    else if (!ComputeHull(points, vertices, tris))
        return CookFailed(m_output, "convex mesh: points have no volume");
    const MassProps mass = ComputeMassProps(vertices, tris);
    if (!(mass.volume > 0))
        return CookFailed(m_output, "convex mesh: no volume");

    Writer w;
    w.u32(kConvexMagic);
    const size_t crcFrom = w.bytes.size();
    w.u32(kFormatVersion);
    w.u32(static_cast<NxU32>(vertices.size()));
    w.u32(static_cast<NxU32>(tris.size() / 3));
    for (const NxVec3& p : vertices)
        w.vec(p);
    for (NxU32 i : tris)
        w.u32(i);
    w.f32(mass.volume);
    w.vec(mass.centre);
    for (int k = 0; k < 9; ++k)
        w.f32(mass.inertia.m[k / 3][k % 3]);
    WriteTail(w, crcFrom);
    StoreAll(stream, w);
    return true;
}

// Keeps the vertices and triangles in the caller's order, without merging or dropping, so triangle
// numbers still match the descriptor. Height fields are refused.
bool NxCookingInterface::NxCookTriangleMesh(const NxTriangleMeshDesc& desc, NxStream& stream)
{
    if (!m_initialised)
        return CookFailed(nullptr, "cooking used before NxInitCooking");
    const bool shortIdx = (desc.flags & NX_MF_16_BIT_INDICES) != 0;
    if (desc.numVertices < 1 || desc.numVertices > kMaxMeshVertices || !desc.points ||
        desc.pointStrideBytes < sizeof(NxVec3) || desc.numTriangles < 1 ||
        desc.numTriangles > kMaxMeshTriangles || !desc.triangles ||
        desc.triangleStrideBytes < (shortIdx ? 6u : 12u) ||
        desc.heightFieldVerticalAxis != NX_NOT_HEIGHTFIELD)
        return CookFailed(m_output, "triangle mesh: descriptor invalid");
    std::vector<NxU32> tris;
    if (!ReadIndices(desc.triangles, desc.triangleStrideBytes, desc.numTriangles, shortIdx, desc.numVertices,
                     tris))
        return CookFailed(m_output, "triangle mesh: index out of range");
    // Done on the index list, since the stream has no flag for it: (0,1,2) is stored as (0,2,1).
    if (desc.flags & NX_MF_FLIPNORMALS)
        for (size_t i = 0; i < tris.size(); i += 3)
            std::swap(tris[i + 1], tris[i + 2]);
    const bool materials = desc.materialIndices != nullptr;
    if (materials && desc.materialIndexStride < 2)
        return CookFailed(m_output, "triangle mesh: material stride below 2");

    Writer w;
    w.u32(kTriangleMagic);
    const size_t crcFrom = w.bytes.size();
    w.u32(kFormatVersion);
    w.u32(desc.numVertices);
    w.u32(desc.numTriangles);
    w.u32(materials ? 1u : 0u);
    w.f32(desc.convexEdgeThreshold);
    for (NxU32 i = 0; i < desc.numVertices; ++i)
    {
        const NxVec3 p = PointAt(desc.points, desc.pointStrideBytes, i);
        if (!p.isFinite())
            return CookFailed(m_output, "triangle mesh: point not finite");
        w.vec(p);
    }
    for (NxU32 i : tris)
        w.u32(i);
    if (materials)
        for (NxU32 i = 0; i < desc.numTriangles; ++i)
        {
            NxU16 m;
            std::memcpy(&m,
                        static_cast<const NxU8*>(desc.materialIndices) +
                            static_cast<size_t>(desc.materialIndexStride) * i,
                        2);
            w.u16(m);
        }
    WriteTail(w, crcFrom);
    StoreAll(stream, w);
    return true;
}

// All callers share one static object, with its parameters, output stream and initialised state;
// it must not be deleted. A different SDK version gets null.
NxCookingInterface* NxGetCookingLib(NxU32 sdkVersion)
{
    if (sdkVersion != NX_PHYSICS_SDK_VERSION)
        return nullptr;
    static NxCookingInterface cooking;
    return &cooking;
}
