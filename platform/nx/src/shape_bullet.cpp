// Shapes: their Bullet collision shapes, mass properties and the
// per-triangle materials of meshes and height fields.
#include <cstring>

#include "nx_internal.h"

namespace nxbt
{

// Creates and destroys shape states, and answers questions about their mass, materials, triangles
// and poses. CreateShapeState checks a descriptor, then either borrows the collision shape of a
// shared mesh or builds one the shape owns; DestroyShape gives the references back and deletes the
// state. Height fields are expanded into a triangle list with materials and face ids alongside,
// because hole triangles are dropped and Bullet's triangle numbers no longer match the grid.
// Setters for filtering, pose and material write the state first and then have the owning actor
// refresh itself from it.
static void Transform(MassProps& m, const NxMat34& pose)
{
    m.centre = pose * m.centre;
    m.inertia = pose.M * m.inertia * pose.M.transposed();
}

// Works at density 1, so the volume stands for the mass, and gives the result in the actor's
// frame. Triangle meshes and height fields return false and leave the output untouched.
bool ShapeState::massProps(MassProps& out) const
{
    switch (type)
    {
    case NX_SHAPE_SPHERE:
        out.volume = 4.0f / 3.0f * static_cast<NxReal>(M_PI) * radius * radius * radius;
        out.centre.zero();
        out.inertia.zero();
        // A solid sphere has 2/5 m r² about each axis: radius 1 gives a volume of about 4.189 and
        // an inertia of about 1.676.
        for (int k = 0; k < 3; ++k)
            out.inertia.m[k][k] = 0.4f * out.volume * radius * radius;
        break;
    case NX_SHAPE_BOX:
    {
        // Dimensions are half extents, hence the factor 8. For (1, 2, 3) the volume is 48 and the
        // first inertia term is 48 / 3 * (4 + 9) = 208.
        const NxVec3 d = dimensions;
        out.volume = 8 * d.x * d.y * d.z;
        out.centre.zero();
        out.inertia.zero();
        out.inertia.m[0][0] = out.volume / 3 * (d.y * d.y + d.z * d.z);
        out.inertia.m[1][1] = out.volume / 3 * (d.x * d.x + d.z * d.z);
        out.inertia.m[2][2] = out.volume / 3 * (d.x * d.x + d.y * d.y);
        break;
    }
    case NX_SHAPE_CONVEX:
        // This is a copy, so the transform below does not alter the mesh shared by other shapes.
        out = convex->mass;
        break;
    default:
        return false;
    }
    Transform(out, localPose);
    return true;
}

// Meshes and height fields look the triangle up in their own list. A negative or too large index,
// or a mesh without materials, falls back to the material of the whole shape.
NxMaterialIndex ShapeState::materialOf(int triangle) const
{
    if (type == NX_SHAPE_MESH && !mesh->materials.empty() && triangle >= 0 &&
        static_cast<size_t>(triangle) < mesh->materials.size())
        return mesh->materials[static_cast<size_t>(triangle)];
    if (type == NX_SHAPE_HEIGHTFIELD && triangle >= 0 &&
        static_cast<size_t>(triangle) < fieldTriangles->materials.size())
        return fieldTriangles->materials[static_cast<size_t>(triangle)];
    return material;
}

// Height field triangles are numbered without the holes, so the stored id is needed to get back to
// the grid cell. For other shapes the index is already the face id.
NxU32 ShapeState::faceIdOf(int triangle) const
{
    if (triangle < 0)
        return 0;
    if (type == NX_SHAPE_HEIGHTFIELD && static_cast<size_t>(triangle) < fieldTriangles->faceIds.size())
        return fieldTriangles->faceIds[static_cast<size_t>(triangle)];
    return static_cast<NxU32>(triangle);
}

bool ShapeState::triangleCorners(int triangle, NxVec3& a, NxVec3& b, NxVec3& c) const
{
    if (triangle < 0)
        return false;
    // Triangle 5 starts at index 15 and needs 15 to 17, so the last of the three is what gets
    // checked. Corners come back in the shape's local frame.
    const size_t t = static_cast<size_t>(triangle) * 3;
    if (type == NX_SHAPE_MESH && t + 2 < mesh->triangles.size())
    {
        a = mesh->vertices[mesh->triangles[t]];
        b = mesh->vertices[mesh->triangles[t + 1]];
        c = mesh->vertices[mesh->triangles[t + 2]];
        return true;
    }
    if (type == NX_SHAPE_HEIGHTFIELD && t + 2 < fieldTriangles->triangles.size())
    {
        const auto& v = fieldTriangles->vertices;
        const auto& i = fieldTriangles->triangles;
        a = v[static_cast<size_t>(i[t])];
        b = v[static_cast<size_t>(i[t + 1])];
        c = v[static_cast<size_t>(i[t + 2])];
        return true;
    }
    return false;
}

// A height field as the triangles of its cells (see NxHeightFieldDesc);
// triangles whose material is the hole material are left out.
static std::unique_ptr<ShapeTriangles> BuildFieldTriangles(const HeightFieldState& f,
                                                           const NxHeightFieldShapeDesc& d)
{
    auto out = std::make_unique<ShapeTriangles>();
    // Vertices are written row by row, which the numbering in vertex() depends on: with 5 columns,
    // row 2 and column 3 is vertex 13. Rows run along x, heights along y and columns along z. Hole
    // cells keep their vertices so the numbering has no gaps.
    for (NxU32 r = 0; r < f.rows; ++r)
        for (NxU32 c = 0; c < f.columns; ++c)
        {
            const NxHeightFieldSample& s = f.samples[static_cast<size_t>(r) * f.columns + c];
            out->vertices.emplace_back(r * d.rowScale, s.height * d.heightScale, c * d.columnScale);
        }
    auto vertex = [&](NxU32 r, NxU32 c) { return static_cast<int>(r * f.columns + c); };
    // The last row and column only close the cells before them, so 3 x 4 samples make 2 x 3 cells
    // and at most 12 triangles.
    for (NxU32 r = 0; r + 1 < f.rows; ++r)
        for (NxU32 c = 0; c + 1 < f.columns; ++c)
        {
            const NxHeightFieldSample& s = f.samples[static_cast<size_t>(r) * f.columns + c];
            const int v0 = vertex(r, c), v1 = vertex(r, c + 1), v2 = vertex(r + 1, c),
                      v3 = vertex(r + 1, c + 1);
            // The flag picks the diagonal: set, the cell splits along v0-v3; clear, along v1-v2.
            // Both splits keep the same winding, so all normals point to the same side.
            const int tris[2][3] = {{v0, v1, s.tessFlag ? v3 : v2}, {s.tessFlag ? v0 : v1, v3, v2}};
            for (int k = 0; k < 2; ++k)
            {
                // The hole test uses the combined index: high bits 0x0100 with sample index 3 give
                // 0x0103, and that is compared with holeMaterial.
                const NxMaterialIndex m = static_cast<NxMaterialIndex>(
                    d.materialIndexHighBits | (k == 0 ? s.materialIndex0 : s.materialIndex1));
                if (m == d.holeMaterial)
                    continue;
                out->triangles.insert(out->triangles.end(), tris[k], tris[k] + 3);
                out->materials.push_back(m);
                // Ids count the holes as well. With 4 columns, the second triangle of row 1,
                // column 2 is 2 * (1 * 3 + 2) + 1 = 11. The three lists must grow together, one
                // entry per kept triangle.
                out->faceIds.push_back(2 * (r * (f.columns - 1) + c) + static_cast<NxU32>(k));
            }
        }
    // With nothing but holes the array stays null, which CreateShapeState takes as the sign to use
    // an empty shape.
    if (out->triangles.empty())
        return out;
    // Bullet keeps these pointers and does not copy the data, so the vectors must not change after
    // this and must live as long as the collision shape.
    btIndexedMesh part;
    part.m_numTriangles = static_cast<int>(out->triangles.size() / 3);
    part.m_triangleIndexBase = reinterpret_cast<const unsigned char*>(out->triangles.data());
    part.m_triangleIndexStride = 3 * sizeof(int);
    part.m_numVertices = static_cast<int>(out->vertices.size());
    part.m_vertexBase = reinterpret_cast<const unsigned char*>(out->vertices.data());
    part.m_vertexStride = sizeof(NxVec3);
    part.m_indexType = PHY_INTEGER;
    part.m_vertexType = PHY_FLOAT;
    out->array = std::make_unique<btTriangleIndexVertexArray>();
    out->array->addIndexedMesh(part, PHY_INTEGER);
    return out;
}

template <class Face> static ShapeState* NewShape()
{
    auto* object = new Object<Face, ShapeState>;
    return &object->state;
}

// Face must be the class the shape was created with, since the casts are not checked at run time.
template <class Face> static void DeleteShape(ShapeState* s)
{
    delete static_cast<Object<Face, ShapeState>*>(static_cast<Face*>(s->self));
}

// On refusal it returns null and sets why. In each case the checks come before NewShape and before
// any reference is counted, so an early return has nothing to undo.
ShapeState* CreateShapeState(ActorState& actor, const NxShapeDesc& desc, const char*& why)
{
    const NxMat34& p = desc.localPose;
    if (!p.t.isFinite() || !p.M.getRow(0).isFinite() || !p.M.getRow(1).isFinite() ||
        !p.M.getRow(2).isFinite())
        return why = "shape pose not finite", nullptr;
    ShapeState* s = nullptr;
    std::unique_ptr<btCollisionShape> collision;
    switch (desc.getType())
    {
    case NX_SHAPE_SPHERE:
    {
        const auto& d = static_cast<const NxSphereShapeDesc&>(desc);
        // Written as a negated comparison so that NaN fails too; infinity is caught by the second
        // test.
        if (!(d.radius > 0) || !std::isfinite(d.radius))
            return why = "sphere radius not positive", nullptr;
        s = NewShape<NxSphereShape>();
        s->radius = d.radius;
        collision = std::make_unique<btSphereShape>(d.radius);
        break;
    }
    case NX_SHAPE_BOX:
    {
        const auto& d = static_cast<const NxBoxShapeDesc&>(desc);
        if (!(d.dimensions.x > 0 && d.dimensions.y > 0 && d.dimensions.z > 0) || !d.dimensions.isFinite())
            return why = "box dimensions not positive", nullptr;
        s = NewShape<NxBoxShape>();
        s->dimensions = d.dimensions;
        collision = std::make_unique<btBoxShape>(toBt(d.dimensions));
        break;
    }
    case NX_SHAPE_CONVEX:
    {
        const auto& d = static_cast<const NxConvexShapeDesc&>(desc);
        if (!d.meshData)
            return why = "convex shape without mesh", nullptr;
        s = NewShape<NxConvexShape>();
        s->convex = &static_cast<Object<NxConvexMesh, ConvexMeshState>*>(d.meshData)->state;
        // The hull belongs to the mesh and is shared by its shapes. The local collision pointer
        // stays null, so the ownership step at the end leaves this one alone.
        s->collision = s->convex->hull.get();
        ++s->convex->references;
        break;
    }
    case NX_SHAPE_MESH:
    {
        const auto& d = static_cast<const NxTriangleMeshShapeDesc&>(desc);
        if (!d.meshData)
            return why = "triangle mesh shape without mesh", nullptr;
        // Static and kinematic actors may carry a triangle mesh; height fields below are refused
        // on kinematic ones as well.
        if (actor.dynamic && !(actor.bodyFlags & NX_BF_KINEMATIC))
            return why = "triangle mesh shape on a dynamic actor", nullptr;
        s = NewShape<NxTriangleMeshShape>();
        s->mesh = &static_cast<Object<NxTriangleMesh, TriangleMeshState>*>(d.meshData)->state;
        s->collision = s->mesh->bvh.get();
        ++s->mesh->references;
        break;
    }
    case NX_SHAPE_HEIGHTFIELD:
    {
        const auto& d = static_cast<const NxHeightFieldShapeDesc&>(desc);
        if (!d.heightField || !std::isfinite(d.heightScale) || !std::isfinite(d.rowScale) ||
            !std::isfinite(d.columnScale))
            return why = "height field shape invalid", nullptr;
        if (actor.dynamic)
            return why = "height field shape on a dynamic actor", nullptr;
        s = NewShape<NxHeightFieldShape>();
        s->field = &static_cast<Object<NxHeightField, HeightFieldState>*>(d.heightField)->state;
        s->heightScale = d.heightScale;
        s->rowScale = d.rowScale;
        s->columnScale = d.columnScale;
        // The triangles must be in place before the Bullet shape, which is built over their array
        // and refers to it from then on.
        s->fieldTriangles = BuildFieldTriangles(*s->field, d);
        if (s->fieldTriangles->array)
            collision = std::make_unique<btBvhTriangleMeshShape>(s->fieldTriangles->array.get(), true, true);
        else
            collision = std::make_unique<btEmptyShape>();
        ++s->field->references;
        break;
    }
    default:
        return why = "shape type not supported", nullptr;
    }
    // DestroyShape picks the class to delete from this type, so it must match the NewShape call
    // above.
    s->type = desc.getType();
    s->actor = &actor;
    s->localPose = desc.localPose;
    s->flags = desc.shapeFlags;
    s->group = desc.group;
    s->mask = desc.groupsMask;
    s->material = desc.materialIndex;
    s->density = desc.density;
    s->mass = desc.mass;
    s->name = desc.name ? desc.name : "";
    s->self->userData = desc.userData;
    // Only spheres, boxes and height fields get here with a shape of their own.
    if (collision)
    {
        s->ownCollision = std::move(collision);
        s->collision = s->ownCollision.get();
    }
    return s;
}

void DestroyShape(ShapeState* s)
{
    // References are returned before the delete, while the state can still be read. This is what
    // lets the mesh or field be released later.
    if (s->convex)
        --s->convex->references;
    if (s->mesh)
        --s->mesh->references;
    if (s->field)
        --s->field->references;
    switch (s->type)
    {
    case NX_SHAPE_SPHERE:
        DeleteShape<NxSphereShape>(s);
        break;
    case NX_SHAPE_BOX:
        DeleteShape<NxBoxShape>(s);
        break;
    case NX_SHAPE_CONVEX:
        DeleteShape<NxConvexShape>(s);
        break;
    case NX_SHAPE_MESH:
        DeleteShape<NxTriangleMeshShape>(s);
        break;
    // Height fields are the one remaining type that CreateShapeState produces.
    default:
        DeleteShape<NxHeightFieldShape>(s);
        break;
    }
}

} // namespace nxbt

using namespace nxbt;

NxShapeType NxShape::getType() const
{
    return m_state->type;
}
NxActor& NxShape::getActor() const
{
    return *m_state->actor->self;
}
void NxShape::setGroup(NxCollisionGroup group)
{
    m_state->group = group;
    m_state->actor->refreshFilter();
}
NxCollisionGroup NxShape::getGroup() const
{
    return m_state->group;
}
void NxShape::setGroupsMask(const NxGroupsMask& mask)
{
    m_state->mask = mask;
    m_state->actor->refreshFilter();
}
NxGroupsMask NxShape::getGroupsMask() const
{
    return m_state->mask;
}
void NxShape::setFlag(NxShapeFlag flag, bool value)
{
    if (value)
        m_state->flags |= flag;
    else
        m_state->flags &= ~static_cast<NxU32>(flag);
    m_state->actor->refreshFilter();
}
bool NxShape::getFlag(NxShapeFlag flag) const
{
    return (m_state->flags & flag) != 0;
}
NxU32 NxShape::getFlags() const
{
    return m_state->flags;
}
// The position and orientation setters also come through here, so every pose change rebuilds the
// actor's children.
void NxShape::setLocalPose(const NxMat34& pose)
{
    m_state->localPose = pose;
    m_state->actor->rebuildChildren();
}
void NxShape::setLocalPosition(const NxVec3& position)
{
    // Starts from the whole current pose so the rotation is kept.
    NxMat34 p = m_state->localPose;
    p.t = position;
    setLocalPose(p);
}
void NxShape::setLocalOrientation(const NxMat33& orientation)
{
    NxMat34 p = m_state->localPose;
    p.M = orientation;
    setLocalPose(p);
}
NxMat34 NxShape::getLocalPose() const
{
    return m_state->localPose;
}
NxVec3 NxShape::getLocalPosition() const
{
    return m_state->localPose.t;
}
NxMat34 NxShape::getGlobalPose() const
{
    // The local pose applies first, then the actor's; swapping the factors would give a different
    // result. It is computed anew on each call.
    return m_state->actor->globalPose() * m_state->localPose;
}
NxVec3 NxShape::getGlobalPosition() const
{
    return getGlobalPose().t;
}
void NxShape::setMaterial(NxMaterialIndex index)
{
    m_state->material = index;
    m_state->actor->refreshContactMaterial();
}
NxMaterialIndex NxShape::getMaterial() const
{
    return m_state->material;
}
void NxShape::setName(const char* name)
{
    m_state->name = name ? name : "";
}
const char* NxShape::getName() const
{
    // The pointer is good only until the name is set again or the shape is destroyed.
    return m_state->name.c_str();
}
NxSphereShape* NxShape::isSphere()
{
    // static_cast does no check of its own, so the stored type decides; a shape of another type
    // gives null.
    return m_state->type == NX_SHAPE_SPHERE ? static_cast<NxSphereShape*>(this) : nullptr;
}
NxBoxShape* NxShape::isBox()
{
    return m_state->type == NX_SHAPE_BOX ? static_cast<NxBoxShape*>(this) : nullptr;
}
NxConvexShape* NxShape::isConvexMesh()
{
    return m_state->type == NX_SHAPE_CONVEX ? static_cast<NxConvexShape*>(this) : nullptr;
}
NxTriangleMeshShape* NxShape::isTriangleMesh()
{
    return m_state->type == NX_SHAPE_MESH ? static_cast<NxTriangleMeshShape*>(this) : nullptr;
}
NxHeightFieldShape* NxShape::isHeightField()
{
    return m_state->type == NX_SHAPE_HEIGHTFIELD ? static_cast<NxHeightFieldShape*>(this) : nullptr;
}
NxReal NxSphereShape::getRadius() const
{
    return m_state->radius;
}
NxVec3 NxBoxShape::getDimensions() const
{
    // These are half extents, as in the descriptor.
    return m_state->dimensions;
}
NxConvexMesh& NxConvexShape::getConvexMesh()
{
    // The reference held by this shape keeps releaseConvexMesh from deleting the mesh in the
    // meantime.
    return *m_state->convex->self;
}
const NxConvexMesh& NxConvexShape::getConvexMesh() const
{
    return *m_state->convex->self;
}
NxTriangleMesh& NxTriangleMeshShape::getTriangleMesh()
{
    return *m_state->mesh->self;
}
NxHeightField& NxHeightFieldShape::getHeightField() const
{
    return *m_state->field->self;
}
NxReal NxHeightFieldShape::getHeightScale() const
{
    // The scales are already worked into the triangle vertices; this is the value they were built
    // with.
    return m_state->heightScale;
}
NxReal NxHeightFieldShape::getRowScale() const
{
    return m_state->rowScale;
}
NxReal NxHeightFieldShape::getColumnScale() const
{
    return m_state->columnScale;
}
