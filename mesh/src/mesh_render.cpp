// CMyMesh: drawing an instance's sub-parts with their bone palettes and
// the materials of the instance's skin.
#include "MyMesh.h"

#include "Material.h"
#include "MaterialLoadList.h"

namespace
{
// Render puts palette entry j at register 4 + 4j, so entry 15 fills c64 to c67. An entry 19 would
// start at 4 + 76 = 80 and overwrite the eye position.
constexpr UINT kPaletteRegister = 4; // c4-c67: 16 bones of four registers
constexpr UINT kEyeVertexRegister = 80;
constexpr UINT kEyePixelRegister = 110;

// Loads the matrix as four rows, one to a register. xMat34 keeps its 3x3 part in m[0] to m[8] and
// the translation in m[9] to m[11], so the translation is woven in as the fourth component of each
// row, and the constant last row is added.
void UploadMatrix(IDirect3DDevice9* device, UINT reg, const xMat34& m)
{
    const float rows[16] = {m.m[0], m.m[1], m.m[2], m.m[9],  m.m[3], m.m[4], m.m[5], m.m[10],
                            m.m[6], m.m[7], m.m[8], m.m[11], 0.0f,   0.0f,   0.0f,   1.0f};
    device->SetVertexShaderConstantF(reg, rows, 4);
}
} // namespace

// Applies no material and ignores the shader slots: the caller's shaders and states stay in force.
// Materials still matter, because ranges with a transparent or unloaded material are left out.
void CMyMesh::RenderGeom(const MyMeshRenderInfo* info, const MyMeshInstanceInfo* instance) const
{
    Render(EDraw::Geometry, info, instance);
}

void CMyMesh::RenderOpaque(const MyMeshRenderInfo* info, const MyMeshInstanceInfo* instance) const
{
    Render(EDraw::Opaque, info, instance);
}

void CMyMesh::RenderTransparent(const MyMeshRenderInfo* info, const MyMeshInstanceInfo* instance) const
{
    Render(EDraw::Transparent, info, instance);
}

// Walks the sub-parts that suit the instance's level of detail, loads each one's palette and
// streams once, then draws the ranges whose material belongs to the requested pass. The bone
// matrices are read as they stand, so ComputeAnimation has to run before this for the pose to be
// current.
void CMyMesh::Render(EDraw what, const MyMeshRenderInfo* info, const MyMeshInstanceInfo* instance) const
{
    IDirect3DDevice9* device = m_pDevice;
    if (!device || !info || !instance)
        return;
    if (info->m_pEye)
    {
        const float eye[4] = {info->m_pEye->x, info->m_pEye->y, info->m_pEye->z, 1.0f};
        device->SetVertexShaderConstantF(kEyeVertexRegister, eye, 1);
        device->SetPixelShaderConstantF(kEyePixelRegister, eye, 1);
    }
    // A skin number out of range falls back to skin 0. If the mesh has no skins at all,
    // GetMaterial returns null and every range is skipped.
    const int skin = instance->m_nSkin >= 0 && instance->m_nSkin < GetSkinCount() ? instance->m_nSkin : 0;
    // The geometry alone keeps the shaders the pass set, whatever slots an
    // earlier draw left in the render info.
    const bool slots = what != EDraw::Geometry;
    IDirect3DVertexShader9* vertexOverride = slots && info->Vs && info->m_nVertexShader >= 0 &&
                                                     info->m_nVertexShader < CMaterialLoadList::ShaderSlots
                                                 ? info->Vs[info->m_nVertexShader]
                                                 : nullptr;
    IDirect3DPixelShader9* pixelOverride = slots && info->Ps && info->m_nPixelShader >= 0 &&
                                                   info->m_nPixelShader < CMaterialLoadList::ShaderSlots
                                               ? info->Ps[info->m_nPixelShader]
                                               : nullptr;

    // Counts sub-parts across all groups, in the order GetSubPartCount adds them up. It must
    // advance before the skip below, or the colour buffers of later sub-parts would shift by one.
    int partIndex = -1;
    for (const auto& group : m_BodyGroups)
        for (const auto& part : group->m_SubParts)
        {
            ++partIndex;
            // Both ends of the range are inclusive: a sub-part with levels 1 to 2 is drawn at 1
            // and 2, but not at 0 or 3.
            if (instance->m_nLod < part->m_nMinLod || instance->m_nLod > part->m_nMaxLod || !part->m_pVB ||
                !part->m_pIB)
                continue;
            if (part->m_Palette.empty())
                UploadMatrix(device, kPaletteRegister, instance->m_World);
            for (size_t j = 0; j < part->m_Palette.size(); ++j)
            {
                const int bone = part->m_Palette[j];
                // The identity stands for the bind pose here, since a skinning matrix is pose x
                // inverse(bind pose). An instance without bone matrices is therefore drawn
                // unposed.
                const xMat34 skinning = instance->m_pBones && bone < instance->m_nBones
                                            ? instance->m_pBones[bone]
                                            : xMat34::Identity();
                UploadMatrix(device, kPaletteRegister + 4 * UINT(j), instance->m_World * skinning);
            }
            device->SetStreamSource(0, part->m_pVB, 0, sizeof(BASEVERTEX));
            device->SetStreamSource(1, part->m_pBlendBuffer, 0, sizeof(BONEWEIGHTVERTEX));
            IDirect3DVertexBuffer9* colours =
                instance->m_pColourBuffers && partIndex < instance->m_nColourBuffers
                    ? instance->m_pColourBuffers[partIndex]
                    : nullptr;
            device->SetStreamSource(2, colours, 0, sizeof(COLORVERTEX));
            device->SetIndices(part->m_pIB);
            for (const SDrawRange& range : part->m_Ranges)
            {
                // Null until the load list has filled the slot, so a range appears only once its
                // material is there.
                IMaterialManager* material = GetMaterial(skin, range.slot);
                if (!material || !material->IsValid() ||
                    material->IsTransparent() != (what == EDraw::Transparent))
                    continue;
                if (what == EDraw::Opaque)
                    material->Apply(device, m_pList, MATERIAL_STATES_DEPTH | MATERIAL_STATES_BLEND,
                                    MATERIAL_PASS_OPAQUE, nullptr);
                else if (what == EDraw::Transparent)
                    material->Apply(device, m_pList, MATERIAL_STATES_BLEND, MATERIAL_PASS_TRANSPARENT,
                                    info->m_pFrame);
                // The overrides come after Apply so that they replace whatever shaders the
                // material set.
                if (vertexOverride)
                    device->SetVertexShader(vertexOverride);
                if (pixelOverride)
                    device->SetPixelShader(pixelOverride);
                // Shaders set behind the list's back: the next apply sets all.
                if ((vertexOverride || pixelOverride) && m_pList)
                    m_pList->ResetAppliedState();
                DrawRange(device, range);
                // Closes the Apply above; the geometry pass made none.
                if (what != EDraw::Geometry)
                    material->EndDraw(device);
            }
            // Unbinds the colours so that a later draw by other code does not read this instance's
            // buffer.
            device->SetStreamSource(2, nullptr, 0, 0);
        }
}
