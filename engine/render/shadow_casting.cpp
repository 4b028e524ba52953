// The frames and the range draw the shadow passes share.
#include "shadow_casting.h"

#include "Material.h"
#include "solid.h"

#include <cmath>

D3DXMATRIX ShadowLookAt(const xVec3& eye, const xVec3& at, const xVec3& up)
{
    const xVec3 ahead = (at - eye).normalized();
    // ahead has unit length, so the cross product's length is |up| times the sine of the angle
    // between them. Scaling the threshold by |up| makes the test independent of up's length, and
    // the negated comparison also catches a zero up, where 0 > 0 is false.
    xVec3 frameUp = up;
    // Zero, or parallel to ahead (within a millionth of its length).
    if (!(frameUp.cross(ahead).length() > 1e-6f * frameUp.length()))
    {
        // The axis of the smallest component is the farthest from ahead.
        const float ax = std::fabs(ahead.x), ay = std::fabs(ahead.y), az = std::fabs(ahead.z);
        // Ties go to x, then y: looking along (0, -1, 0), x and z are both 0 and x is taken.
        frameUp = ax <= ay && ax <= az ? xVec3(1, 0, 0) : ay <= az ? xVec3(0, 1, 0) : xVec3(0, 0, 1);
    }
    const D3DXVECTOR3 e(eye.x, eye.y, eye.z), a(at.x, at.y, at.z), u(frameUp.x, frameUp.y, frameUp.z);
    D3DXMATRIX view;
    D3DXMatrixLookAtLH(&view, &e, &a, &u);
    return view;
}

D3DXMATRIX* CubeFaceViewMatrix(D3DXMATRIX* out, int face)
{
    static const float axes[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    static const float ups[6][3] = {{0, 1, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, 1}, {0, 1, 0}, {0, 1, 0}};
    if (face < 0 || face > 5)
        return D3DXMatrixIdentity(out);
    const D3DXVECTOR3 eye(0, 0, 0), at(axes[face][0], axes[face][1], axes[face][2]),
        up(ups[face][0], ups[face][1], ups[face][2]);
    return D3DXMatrixLookAtLH(out, &eye, &at, &up);
}

void DrawSolidRanges(IDirect3DDevice9* device, const CSolid& solid, ESolidRanges which)
{
    if (!device || !solid.m_pVB || !solid.m_pIB)
        return;
    // Opaque and OpaqueTextured both leave this false, so they select the same ranges and differ
    // only in whether stage 0 gets a texture.
    const bool alphaTested = which == ESolidRanges::AlphaTested;
    const bool textured = alphaTested || which == ESolidRanges::OpaqueTextured;
    bool bound = false;
    for (const SDrawRange& range : solid.m_Ranges)
    {
        IMaterialManager* material = range.material;
        if (!material || !material->IsValid() || material->IsTransparent() != alphaTested)
            continue;
        // Binding waits for the first range that passes the filter, so a solid with none leaves
        // the device's stream and indices untouched.
        if (!bound)
        {
            device->SetStreamSource(0, solid.m_pVB, 0, sizeof(BASEVERTEX));
            device->SetIndices(solid.m_pIB);
            bound = true;
        }
        if (textured)
            material->SetTexture(device, 0);
        DrawRange(device, range);
    }
}
