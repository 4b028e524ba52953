/*
 * Turns Direct3D 9 vertex declarations into the attribute descriptions GL needs. Create walks an
 * element array to its end marker, maps each element's type through TypeGL and its usage through
 * LocationOf, and makes the object only after every element has passed, so a refused declaration
 * leaves nothing to undo. The object keeps the elements as given, for GetDeclaration to copy back,
 * beside the derived attributes. ElementsFromFVF writes an FVF code as an element list in the same
 * form, within the types and usages that Create accepts.
 */
#include "device_gl.h"
#include "logging.h"

namespace
{
struct STypeGL
{
    // A component count, except for D3DCOLOR, where it is the GL_BGRA token. Take the element's
    // length from bytes, not from size times a component width.
    GLint size;
    GLenum type;
    GLboolean normalized;
    UINT bytes;
};

// Writes out only when it returns true; a type without a case leaves it untouched.
bool TypeGL(BYTE type, STypeGL& out)
{
    switch (type)
    {
    case D3DDECLTYPE_FLOAT1:
        out = {1, GL_FLOAT, GL_FALSE, 4};
        return true;
    case D3DDECLTYPE_FLOAT2:
        out = {2, GL_FLOAT, GL_FALSE, 8};
        return true;
    case D3DDECLTYPE_FLOAT3:
        out = {3, GL_FLOAT, GL_FALSE, 12};
        return true;
    case D3DDECLTYPE_FLOAT4:
        out = {4, GL_FLOAT, GL_FALSE, 16};
        return true;
    // B,G,R,A bytes; GL_BGRA size swaps them into r,g,b,a.
    case D3DDECLTYPE_D3DCOLOR:
        // GL accepts GL_BGRA as a size only together with GL_TRUE for normalized.
        out = {GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, 4};
        return true;
    // Without normalizing, a byte of 3 converts to 3.0; UBYTE4N below maps 255 to 1.0 instead.
    case D3DDECLTYPE_UBYTE4:
        out = {4, GL_UNSIGNED_BYTE, GL_FALSE, 4};
        return true;
    case D3DDECLTYPE_UBYTE4N:
        out = {4, GL_UNSIGNED_BYTE, GL_TRUE, 4};
        return true;
    case D3DDECLTYPE_SHORT2:
        out = {2, GL_SHORT, GL_FALSE, 4};
        return true;
    case D3DDECLTYPE_SHORT4:
        out = {4, GL_SHORT, GL_FALSE, 8};
        return true;
    case D3DDECLTYPE_SHORT2N:
        out = {2, GL_SHORT, GL_TRUE, 4};
        return true;
    case D3DDECLTYPE_SHORT4N:
        out = {4, GL_SHORT, GL_TRUE, 8};
        return true;
    case D3DDECLTYPE_USHORT2N:
        out = {2, GL_UNSIGNED_SHORT, GL_TRUE, 4};
        return true;
    case D3DDECLTYPE_USHORT4N:
        out = {4, GL_UNSIGNED_SHORT, GL_TRUE, 8};
        return true;
    case D3DDECLTYPE_FLOAT16_2:
        out = {2, GL_HALF_FLOAT, GL_FALSE, 4};
        return true;
    case D3DDECLTYPE_FLOAT16_4:
        out = {4, GL_HALF_FLOAT, GL_FALSE, 8};
        return true;
    default:
        return false;
    }
}

// The fixed attribute location of a usage; false for usages not in use.
bool LocationOf(BYTE usage, BYTE index, GLuint& location)
{
    switch (usage)
    {
    case D3DDECLUSAGE_POSITION:
    case D3DDECLUSAGE_POSITIONT:
        // Both position usages share one location, so Create refuses a declaration that has both
        // as a duplicate.
        location = kAttribPosition;
        return index == 0;
    case D3DDECLUSAGE_BLENDWEIGHT:
        location = kAttribBlendWeight;
        return index == 0;
    case D3DDECLUSAGE_BLENDINDICES:
        location = kAttribBlendIndices;
        return index == 0;
    case D3DDECLUSAGE_NORMAL:
        location = kAttribNormal;
        return index == 0;
    case D3DDECLUSAGE_TANGENT:
        location = kAttribTangent;
        return index == 0;
    case D3DDECLUSAGE_BINORMAL:
        location = kAttribBinormal;
        return index == 0;
    case D3DDECLUSAGE_COLOR:
        // The location is written even when the index is out of range (COLOR 2 gives kAttribColor0
        // + 2 and false), so read it only after a true result.
        location = kAttribColor0 + index;
        return index < 2;
    case D3DDECLUSAGE_TEXCOORD:
        location = kAttribTexCoord0 + index;
        return index < 8;
    default:
        return false;
    }
}
} // namespace

CVertexDeclaration* CVertexDeclaration::Create(CDevice* device, const D3DVERTEXELEMENT9* elements,
                                               bool holdsDevice)
{
    if (!elements)
        return nullptr;
    std::vector<D3DVERTEXELEMENT9> list;
    std::vector<SVertexAttrib> attribs;
    bool preTransformed = false;
    // One bit for each location taken: location 3 sets 1 << 3 = 8, and a second element that maps
    // there is refused.
    unsigned used = 0;
    for (UINT i = 0;; ++i)
    {
        // Tested before elements[i] is read, so an array without an end marker is never read past
        // MAXD3DDECLLENGTH entries.
        if (i >= MAXD3DDECLLENGTH)
        {
            LogPrintf(LogLevel::Error, "CreateVertexDeclaration: no end marker in %d elements",
                      MAXD3DDECLLENGTH);
            return nullptr;
        }
        const D3DVERTEXELEMENT9& e = elements[i];
        // Stored before the end test, so the list includes the marker: a position and a colour
        // make three elements, and GetDeclaration reports three.
        list.push_back(e);
        if (e.Stream == 0xFF)
            break;
        STypeGL type{};
        GLuint location = 0;
        // The order matters: the shift uses location, which is valid only once LocationOf has
        // returned true.
        if (e.Stream >= kMaxStreams || !TypeGL(e.Type, type) ||
            !LocationOf(e.Usage, e.UsageIndex, location) || (used & (1u << location)))
        {
            LogPrintf(
                LogLevel::Error,
                "CreateVertexDeclaration: element %u (stream %u, type %u, usage %u/%u) is not supported", i,
                e.Stream, e.Type, e.Usage, e.UsageIndex);
            return nullptr;
        }
        used |= 1u << location;
        preTransformed = preTransformed || e.Usage == D3DDECLUSAGE_POSITIONT;
        attribs.push_back(
            SVertexAttrib{location, e.Stream, e.Offset, type.size, type.type, type.normalized, type.bytes});
    }
    CVertexDeclaration* decl = new CVertexDeclaration(device, holdsDevice);
    decl->m_elements = std::move(list);
    decl->m_attribs = std::move(attribs);
    decl->m_preTransformed = preTransformed;
    return decl;
}

CVertexDeclaration::~CVertexDeclaration() = default;

HRESULT CVertexDeclaration::GetDevice(IDirect3DDevice9** ppDevice)
{
    if (!ppDevice)
        return D3DERR_INVALIDCALL;
    // The reference added here belongs to the caller, who must release it.
    m_device->AddRef();
    *ppDevice = m_device;
    return D3D_OK;
}

// With a null pElement only the count is returned, so a caller can size its array first. Otherwise
// *pNumElements is the array's capacity on entry; one that is too small fails and is left
// unchanged.
HRESULT CVertexDeclaration::GetDeclaration(D3DVERTEXELEMENT9* pElement, UINT* pNumElements)
{
    if (!pNumElements)
        return D3DERR_INVALIDCALL;
    if (pElement)
    {
        if (*pNumElements < m_elements.size())
            return D3DERR_INVALIDCALL;
        for (size_t i = 0; i < m_elements.size(); ++i)
            pElement[i] = m_elements[i];
    }
    *pNumElements = UINT(m_elements.size());
    return D3D_OK;
}

// Appends to elements without clearing it, and appends nothing when it returns false. Everything
// lies in stream 0. For XYZRHW with one texture set, POSITIONT is at offset 0, TEXCOORD 0 at 16,
// then the end marker.
bool ElementsFromFVF(DWORD fvf, std::vector<D3DVERTEXELEMENT9>& elements)
{
    const DWORD known =
        D3DFVF_XYZ | D3DFVF_XYZRHW | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEXCOUNT_MASK;
    if (fvf & ~known)
        return false;
    const DWORD position = fvf & D3DFVF_POSITION_MASK;
    const UINT texCount = (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
    // D3DFVF_XYZB1 has the bits of XYZ and XYZRHW together, so it passes the mask above and is
    // refused here. The count field can hold up to 15, but LocationOf has only eight texture
    // locations.
    if ((position != D3DFVF_XYZ && position != D3DFVF_XYZRHW) || texCount > 8)
        return false;
    WORD offset = 0;
    // Each call places its element at the running offset, so the calls below must keep the order
    // in which an FVF vertex is laid out.
    auto add = [&](BYTE type, BYTE usage, BYTE index, WORD bytes)
    {
        elements.push_back(D3DVERTEXELEMENT9{0, offset, type, D3DDECLMETHOD_DEFAULT, usage, index});
        offset = WORD(offset + bytes);
    };
    if (position == D3DFVF_XYZ)
        add(D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, 0, 12);
    else
        add(D3DDECLTYPE_FLOAT4, D3DDECLUSAGE_POSITIONT, 0, 16);
    if (fvf & D3DFVF_NORMAL)
        add(D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_NORMAL, 0, 12);
    if (fvf & D3DFVF_DIFFUSE)
        add(D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 0, 4);
    if (fvf & D3DFVF_SPECULAR)
        add(D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 1, 4);
    for (UINT t = 0; t < texCount; ++t)
        add(D3DDECLTYPE_FLOAT2, D3DDECLUSAGE_TEXCOORD, BYTE(t), 8);
    elements.push_back(D3DDECL_END());
    return true;
}
