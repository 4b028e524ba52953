// Water buoyancy: hulls built once per dynamic model, clipped at the water
// surface each step, and the lift, drag and damping torque they give.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "SurfaceProps.h"
#include "logging.h"
#include "physics_model.h"

namespace
{
// An edge cut by the surface gets a t between 0 and 1 in ClipHulls, an uncut one gets -2 (both
// ends wet) or 2 (both ends dry). These thresholds lie in the gaps, so rounding of a cut close to
// an end can't turn it into an uncut edge.
constexpr float kWetEdge = -1.01f;
constexpr float kDryEdge = 1.01f;
constexpr float kWaterWeight = 9810.0f; // water density 1000 x gravity 9.81
constexpr float kDrag = 400.0f;
constexpr float kSideDragDivisor = 7.0f;

// Elements 0 to 8 of the pose are the rotation by rows, 9 to 11 the translation; the water surface
// is a plane of constant y, so element 10 carries the height.
xVec3 World(const xMat34& pose, const xVec3& p)
{
    return xVec3{pose.m[0] * p.x + pose.m[1] * p.y + pose.m[2] * p.z + pose.m[9],
                 pose.m[3] * p.x + pose.m[4] * p.y + pose.m[5] * p.z + pose.m[10],
                 pose.m[6] * p.x + pose.m[7] * p.y + pose.m[8] * p.z + pose.m[11]};
}

// Half the absolute sum of the components of a x b: the area of a
// horizontal triangle or quadrilateral from its edge or diagonal vectors.
float FlatArea(const xVec3& a, const xVec3& b)
{
    // The vectors must lie in a horizontal plane: their cross product then has only a y component,
    // and the sum is that component plus rounding noise. Given the two diagonals of a
    // quadrilateral, half the cross product is its whole area.
    const xVec3 c = a.cross(b);
    return 0.5f * std::fabs(c.x + c.y + c.z);
}

// Valid only for an edge whose t came out between 0 and 1 in the current ClipHulls call. With a at
// 0.3 above the water and b at 0.1 below, t is 0.3 / 0.4 = 0.75, three quarters of the way to b.
xVec3 CutPoint(const HullEdge* e)
{
    return e->a->world + (e->b->world - e->a->world) * e->t;
}

} // namespace

// Each hull owns its three arrays, and the edges and tetrahedra point into them, so they must go
// together. Resetting the pointer and the count lets BuildHulls start from here whether or not
// hulls existed.
void CPhysicsModel::FreeHulls()
{
    for (int i = 0; i < m_nHulls; ++i)
    {
        delete[] m_pHulls[i].vertices;
        delete[] m_pHulls[i].edges;
        delete[] m_pHulls[i].tetrahedra;
    }
    delete[] m_pHulls;
    m_pHulls = nullptr;
    m_nHulls = 0;
}

// Splits each convex shape into tetrahedra, one per surface triangle, with the hull's centre as
// the common fourth corner. ClipHulls then only has to solve the cut of a single tetrahedron and
// add up the results.
void CPhysicsModel::BuildHulls()
{
    FreeHulls();
    m_fHullVolumeSum = 0;
    const NxU32 shapeCount = m_pActor->getNbShapes();
    m_nHulls = static_cast<int>(shapeCount);
    // Value initialisation matters: a shape that is not convex keeps null arrays and zero counts,
    // which FreeHulls can delete and ClipHulls skips as dry.
    m_pHulls = new Hull[shapeCount]{};
    NxShape* const* shapes = m_pActor->getShapes();
    for (NxU32 s = 0; s < shapeCount; ++s)
    {
        Hull& hull = m_pHulls[s];
        hull.dry = true;
        NxConvexShape* convex = shapes[s]->isConvexMesh();
        if (!convex)
        {
            CPhysics::Print("to nie jest mesh\n");
            continue;
        }
        const NxConvexMesh& mesh = convex->getConvexMesh();
        const int v = static_cast<int>(mesh.getCount(0, NX_ARRAY_VERTICES));
        const int t = static_cast<int>(mesh.getCount(0, NX_ARRAY_TRIANGLES));
        NxReal mass;
        NxMat33 inertia;
        NxVec3 centre;
        mesh.getMassInformation(mass, inertia, centre);
        hull.centre = ToX(centre);
        // The extra vertex at index v is the centre, the apex of the tetrahedra; ClipHulls finds
        // it as the last vertex.
        hull.vertexCount = v + 1;
        hull.vertices = new HullVertex[v + 1]{};
        const auto* vbase = static_cast<const NxU8*>(mesh.getBase(0, NX_ARRAY_VERTICES));
        const NxU32 vstride = mesh.getStride(0, NX_ARRAY_VERTICES);
        float radiusSq = 0;
        for (int i = 0; i < v; ++i)
        {
            NxVec3 p;
            std::memcpy(&p, vbase + static_cast<size_t>(vstride) * i, sizeof p);
            hull.vertices[i].local = ToX(p);
            // Measured from the centre, not the mesh origin, because ClipHulls uses this radius as
            // a bounding sphere around the centre. For a unit cube it is sqrt(0.75), about 0.866.
            radiusSq = std::max(radiusSq, (hull.vertices[i].local - hull.centre).lengthSq());
        }
        hull.vertices[v].local = hull.centre;
        hull.radius = std::sqrt(radiusSq);
        const auto* tbase = static_cast<const NxU8*>(mesh.getBase(0, NX_ARRAY_TRIANGLES));
        const NxU32 tstride = mesh.getStride(0, NX_ARRAY_TRIANGLES);
        // Edges 3k to 3k+2 are the sides of triangle k, and edge 3t+q joins vertex q to the
        // centre. A side shared by two triangles is stored twice, the centre edges once: a cube of
        // 12 triangles and 8 vertices has 44 edges.
        hull.edgeCount = 3 * t + v;
        hull.edges = new HullEdge[hull.edgeCount]{};
        hull.tetrahedronCount = t;
        hull.tetrahedra = new HullTetrahedron[t]{};
        HullVertex* centreVertex = &hull.vertices[v];
        for (int q = 0; q < v; ++q)
            hull.edges[3 * t + q] = HullEdge{&hull.vertices[q], centreVertex, 0};
        for (int k = 0; k < t; ++k)
        {
            NxU32 idx[3];
            std::memcpy(idx, tbase + static_cast<size_t>(tstride) * k, sizeof idx);
            HullVertex* a = &hull.vertices[idx[0]];
            HullVertex* b = &hull.vertices[idx[1]];
            HullVertex* c = &hull.vertices[idx[2]];
            // The order AB, BC, CA, then A, B and C to the centre is relied on by the four-cut
            // case in ClipHulls, which tells the cut quadrilaterals apart by it. In the centre
            // edges the centre is always end b.
            hull.edges[3 * k] = HullEdge{a, b, 0};
            hull.edges[3 * k + 1] = HullEdge{b, c, 0};
            hull.edges[3 * k + 2] = HullEdge{c, a, 0};
            HullTetrahedron& tet = hull.tetrahedra[k];
            const HullEdge* list[6] = {&hull.edges[3 * k],          &hull.edges[3 * k + 1],
                                       &hull.edges[3 * k + 2],      &hull.edges[3 * t + idx[0]],
                                       &hull.edges[3 * t + idx[1]], &hull.edges[3 * t + idx[2]]};
            for (int e = 0; e < 6; ++e)
                tet.edges[e] = const_cast<HullEdge*>(list[e]);
            tet.localCentroid = (a->local + b->local + c->local + hull.centre) * 0.25f;
            // The triple product: a flat corner (a triangle of no area, or
            // one through the centre) gives 0, never NaN.
            tet.volume =
                std::fabs(
                    (a->local - hull.centre).dot((b->local - hull.centre).cross(c->local - hull.centre))) /
                6.0f;
            hull.volume += tet.volume;
        }
        m_fHullVolumeSum += hull.volume;
    }
    // The divisor turns mass into lift per cubic metre in ApplyWaterForces. With a surface entry
    // it is density times total volume, so the surface density sets the draft whatever the actor's
    // mass; without one it is the mass itself, which gives plain water weight. The last shape's
    // material decides for the whole body.
    m_fBuoyancyDivisor = m_pActor->getMass();
    if (shapeCount > 0)
        if (const SURFACEPROP* surface = FindSurfacePropById(shapes[shapeCount - 1]->getMaterial()))
            m_fBuoyancyDivisor = surface->density * m_fHullVolumeSum;
}

// Finds the volume and centroid of each hull below height h, using m_CachedPose, which must be
// current. A hull left dry may still hold the volume and centroid of an earlier call, so readers
// must test dry first.
void CPhysicsModel::ClipHulls(float h)
{
    const xMat34& pose = m_CachedPose;
    for (int i = 0; i < m_nHulls; ++i)
    {
        Hull& hull = m_pHulls[i];
        hull.dry = true;
        if (hull.tetrahedronCount == 0)
            continue;
        const xVec3 centreWorld = World(pose, hull.centre);
        // The bounding sphere settles hulls far from the surface without touching their vertices.
        // A unit cube centred 2 below the water has d = -2, under -0.866, and counts as fully
        // submerged.
        const float d = centreWorld.y - h;
        if (d > hull.radius)
            continue;
        if (d < -hull.radius)
        {
            hull.submergedVolume = hull.volume;
            hull.submergedCentroid = centreWorld;
            hull.dry = false;
            continue;
        }
        for (int v = 0; v < hull.vertexCount; ++v)
            hull.vertices[v].world = World(pose, hull.vertices[v].local);
        for (int e = 0; e < hull.edgeCount; ++e)
        {
            HullEdge& edge = hull.edges[e];
            // A point exactly on the surface counts as just under it, so that
            // edges ending there are classified like their other end.
            const float da = edge.a->world.y - h, db = edge.b->world.y - h;
            const bool aAbove = da > 0, bAbove = db > 0;
            // The heights of the ends have opposite signs here, so the quotient is the fraction of
            // the way from a to b at which the edge meets the surface.
            if (aAbove != bAbove && da != db)
                edge.t = std::fabs(da / (edge.a->world.y - edge.b->world.y));
            else
                edge.t = aAbove ? 2.0f : -2.0f;
        }
        const HullVertex* m = &hull.vertices[hull.vertexCount - 1];
        float submerged = 0;
        xVec3 sum{};
        for (int k = 0; k < hull.tetrahedronCount; ++k)
        {
            HullTetrahedron& tet = hull.tetrahedra[k];
            tet.centroid = xVec3{};
            tet.fraction = 0;
            if (!(tet.volume > 0))
                continue; // degenerate: no volume to share out
            const HullEdge *wet[6], *dry[6], *cross[6];
            int nw = 0, nd = 0, nc = 0;
            for (const HullEdge* e : tet.edges)
            {
                if (e->t < kWetEdge)
                    wet[nw++] = e;
                else if (e->t > kDryEdge)
                    dry[nd++] = e;
                else
                    cross[nc++] = e;
            }
            // Centroid of the whole tetrahedron, from which the cases below subtract the dry part
            // when that part is easier to compute. Six dry edges match no case and leave the
            // fraction at 0.
            const xVec3 full = World(pose, tet.localCentroid);
            if (nw == 6)
            {
                tet.fraction = 1;
                tet.centroid = full;
            }
            else if (nc == 3)
            {
                // Three cut edges meet at one corner that is alone on its side of the surface. It
                // and the cut triangle form a small tetrahedron: the dry part when no edge is dry,
                // otherwise the wet part.
                const xVec3 p1 = CutPoint(cross[0]), p2 = CutPoint(cross[1]), p3 = CutPoint(cross[2]);
                const float area = FlatArea(p1 - p2, p1 - p3);
                const HullEdge* first = cross[0];
                const bool firstAbove = first->a->world.y - h > 0;
                const HullVertex* lone =
                    nd == 0 ? (firstAbove ? first->a : first->b) : (!firstAbove ? first->a : first->b);
                const float small = area * std::fabs(lone->world.y - h) / 3.0f;
                const xVec3 smallCentroid = (p1 + p2 + p3 + lone->world) * 0.25f;
                if (nd == 0)
                {
                    // If the lone dry corner's edges are all cut halfway, the small part is 1/8 of
                    // the volume and the fraction is 0.875. The clamp absorbs rounding; the
                    // centroid follows from the whole being the volume-weighted mean of its two
                    // parts.
                    tet.fraction = std::clamp(1 - small / tet.volume, 0.0f, 1.0f);
                    if (tet.fraction > 0)
                        tet.centroid = (full - smallCentroid * (1 - tet.fraction)) / tet.fraction;
                }
                else
                {
                    tet.fraction = std::clamp(small / tet.volume, 0.0f, 1.0f);
                    tet.centroid = smallCentroid;
                }
            }
            else if (nc == 4 && nw > 0 && nd > 0)
            {
                // Two corners lie on each side, so the cut is a quadrilateral. The part on the
                // centre's side is split into a pyramid from the cut to the centre and a
                // tetrahedron over the outer face.
                const xVec3 q[4] = {CutPoint(cross[0]), CutPoint(cross[1]), CutPoint(cross[2]),
                                    CutPoint(cross[3])};
                // Cut points come in edge order, not around the outline. If BC and CA are cut but
                // AB is not, the diagonals are 0-2 and 1-3; otherwise they are 0-3 and 1-2.
                // Pairing neighbours instead would give a wrong area.
                const bool bcThenCa = cross[0] == tet.edges[1] && cross[1] == tet.edges[2];
                const int partner = bcThenCa ? 2 : 3; // Q1's diagonal partner
                const int o1 = 1, o2 = bcThenCa ? 3 : 2;
                const float area =
                    bcThenCa ? FlatArea(q[2] - q[0], q[3] - q[1]) : FlatArea(q[3] - q[0], q[2] - q[1]);
                const xVec3 mw = m->world;
                // The outer corner on the same side as the centre: the one uncut edge that ends at
                // the centre starts there, be it the dry or the wet one.
                const HullVertex* x = dry[0]->b == m ? dry[0]->a : wet[0]->a;
                // Signed by the side the centre is on: zero or negative when it is under water,
                // which selects the branch below.
                const float pyramid = area * (mw.y - h) / 3.0f;
                const float a1 = FlatArea(q[partner] - q[0], q[o1] - q[0]);
                const float a2 = FlatArea(q[partner] - q[0], q[o2] - q[0]);
                const xVec3 c1 = (q[0] + q[partner] + q[o1] + mw) * 0.25f;
                const xVec3 c2 = (q[0] + q[partner] + q[o2] + mw) * 0.25f;
                // The pyramid is split along the diagonal from the first cut point, and the two
                // halves' centroids are weighted by base area, since both share the same height.
                const xVec3 pyramidCentroid =
                    a1 + a2 > 0 ? (c1 * a1 + c2 * a2) / (a1 + a2) : (c1 + c2) * 0.5f;
                xVec3 n = (q[0] - x->world).cross(q[1] - x->world);
                const float nLength = n.normalize();
                // The length of the cross product is twice the area of the face triangle, hence
                // the halving; the dot product gives the distance of the centre from that face.
                const float piece = std::fabs(n.dot(mw - x->world)) * (nLength / 2) / 3.0f;
                const xVec3 pieceCentroid = (x->world + q[0] + q[1] + mw) * 0.25f;
                if (pyramid <= 0)
                {
                    const float part = piece - pyramid;
                    tet.fraction = std::clamp(part / tet.volume, 0.0f, 1.0f);
                    if (part > 0)
                        tet.centroid = (pieceCentroid * piece + pyramidCentroid * -pyramid) / part;
                }
                else
                {
                    const float dryPart = piece + pyramid;
                    tet.fraction = std::clamp(1 - dryPart / tet.volume, 0.0f, 1.0f);
                    const xVec3 dryCentroid = (pieceCentroid * piece + pyramidCentroid * pyramid) / dryPart;
                    if (tet.fraction > 0)
                        tet.centroid = (full - dryCentroid * (1 - tet.fraction)) / tet.fraction;
                }
            }
            submerged += tet.volume * tet.fraction;
            sum += tet.centroid * (tet.volume * tet.fraction);
        }
        // Weighting by wet volume makes the sum divided by the total the centroid of the whole wet
        // part. With nothing wet the division is skipped and the hull stays dry.
        hull.submergedVolume = submerged;
        if (submerged > 0)
        {
            hull.submergedCentroid = sum / submerged;
            hull.dry = false;
        }
    }
}

// Works on the results of the last ClipHulls call. Forces act at the wet centroid rather than the
// centre of mass, so a tilted body also gets a turning moment from its lift.
void CPhysicsModel::ApplyWaterForces()
{
    const float mass = m_pActor->getMass();
    if (!(m_fBuoyancyDivisor > 0) || !std::isfinite(m_fBuoyancyDivisor))
        return; // a zero density would lift without bound
    // Newtons per wet cubic metre. A 400 kg body with surface density 500 and volume 1 gets 400 *
    // 9810 / 500 = 7848, so half its volume under water carries its weight of 3924 N.
    const float lift = mass * kWaterWeight / m_fBuoyancyDivisor;
    for (int i = 0; i < m_nHulls; ++i)
    {
        const Hull& hull = m_pHulls[i];
        if (hull.dry)
            continue;
        const xVec3 v = ToX(m_pActor->getPointVelocity(ToNx(hull.submergedCentroid)));
        const float s = v.lengthSq();
        const float speed = std::sqrt(s);
        const xVec3 u = speed > 0 ? v / speed : v;
        // Quadratic drag per cubic metre along world axes, a seventh as strong sideways as
        // vertically. Sinking at 2 m/s adds 4 * 400 = 1600 upward; moving sideways at 2 m/s is
        // opposed by about 229.
        const xVec3 drag = xVec3{u.x * s / kSideDragDivisor, u.y * s, u.z * s / kSideDragDivisor} * kDrag;
        const xVec3 force = xVec3{-drag.x, lift - drag.y, -drag.z} * hull.submergedVolume;
        m_pActor->addForceAtPos(ToNx(force), ToNx(hull.submergedCentroid), NX_FORCE, true);
        // Opposes the spin in proportion to it and to wet volume^(2/3), which scales like an area:
        // 1 for 1 m^3, 0.04 for 0.008 m^3.
        const xVec3 torque =
            ToX(m_pActor->getAngularVelocity()) * -std::pow(hull.submergedVolume, 2.0f / 3.0f);
        m_pActor->addTorque(ToNx(torque), NX_FORCE, true);
    }
}

// Three passes in fixed order: refresh the poses, clip against them, then apply forces from the
// clipped hulls.
void CPhysics::UpdateWater(bool)
{
    for (int i = 0; i < m_Models.getSize(); ++i)
        if (m_Models[i]->m_pActor)
            m_Models[i]->m_CachedPose = ToX(m_Models[i]->m_pActor->getGlobalPose());
    for (int i = 0; i < m_Models.getSize(); ++i)
    {
        CPhysicsModel* model = m_Models[i];
        model->m_bInWater = model->m_pWaterLevel != nullptr;
        if (model->m_pWaterLevel)
        {
            model->ClipHulls(*model->m_pWaterLevel);
            // The level is used up by each pass, so it must be set again before the next one or
            // the model counts as out of the water. The pointed-to height has to stay valid until
            // it is read here.
            model->m_pWaterLevel = nullptr;
        }
    }
    for (int i = 0; i < m_Models.getSize(); ++i)
        if (m_Models[i]->m_bInWater && m_Models[i]->m_pActor && m_Models[i]->m_pActor->isDynamic())
            m_Models[i]->ApplyWaterForces();
}
