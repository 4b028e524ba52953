// Static geometry strips and line lists: their buffers, vertex writes,
// materials and colours, and the draws of one object.
#include "static_geometry.h"

#include "Material.h"
#include "MaterialLoadList.h"
#include "TangentFrames.h"
#include "VertexFormats.h"
#include "engine.h"
#include "logging.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstring>
#include <cstdlib>
#include <vector>

static_assert(sizeof(BASEVERTEX) == 56 && sizeof(SIMPLEVERTEX) == 12);

namespace
{
// The largest room whose buffer length still fits the device's UINT.
constexpr int kMaxVertices = int(UINT_MAX / sizeof(BASEVERTEX));

// Strip triangles read up to two vertices before the first one written.
constexpr int kStripLookBehind = 2;

// The tangent frames of the strip triangles k (vertices k, k + 1, k + 2)
// that hold a written vertex, from max(first - 2, 0) to
// min(first + count - 1, drawn - 1) - 2, computed as for indexed geometry
// over the vertices those triangles use. Buffer vertex i is
// locked[i - lockedFirst]; the triangles never reach beyond the written
// ones. An odd triangle is taken as the device draws it, (k + 1, k, k + 2):
// in vertex order it would be wound the other way and its direction would
// cancel its neighbours'. Only the written vertices take the result: the
// others keep the frames they had.
void RecomputeStripTangents(BASEVERTEX* locked, int lockedFirst, int first, int count, int drawn)
{
    const int begin = std::max(first - kStripLookBehind, 0);
    const int last = std::min(first + count - 1, drawn - 1) - 2;
    // A window beyond 16-bit indices (a single write of more than 65533
    // vertices) keeps tangents of zero.
    if (last < begin || last + 3 - begin > 0xFFFF)
        return;
    std::vector<BASEVERTEX> window(locked + (begin - lockedFirst), locked + (last + 3 - lockedFirst));
    std::vector<uint16_t> indices;
    indices.reserve(size_t(last - begin + 1) * 3);
    for (int k = begin; k <= last; ++k)
    {
        const int at = k - begin;
        const bool odd = (k & 1) != 0;
        indices.push_back(uint16_t(odd ? at + 1 : at));
        indices.push_back(uint16_t(odd ? at : at + 1));
        indices.push_back(uint16_t(at + 2));
    }
    ComputeTangentFrames(window.data(), indices.data(), last - begin + 1, int(window.size()));
    const int from = std::max(first, begin), to = std::min(first + count, last + 3);
    // The tangent and the binormal: six floats from tx on.
    static_assert(offsetof(BASEVERTEX, bz) - offsetof(BASEVERTEX, tx) == 5 * sizeof(float));
    for (int i = from; i < to; ++i)
        std::memcpy(&locked[i - lockedFirst].tx, &window[size_t(i - begin)].tx, 6 * sizeof(float));
}

// Up to three numbers "r g b"; each may end in 'f' as a C literal does.
// Components not given keep their value.
void ReadColour(const char* text, float (&colour)[3])
{
    const char* at = text;
    for (float& component : colour)
    {
        char* end = nullptr;
        const float value = std::strtof(at, &end);
        if (end == at)
            return;
        component = value;
        at = end;
        if (*at == 'f' || *at == 'F')
            ++at;
    }
}
} // namespace

CStaticGeometry::CStaticGeometry(CEngine* engine, int capacity, IEditorObject* owner)
    : m_pEngine(engine), m_nVertices(capacity), m_pPickOwner(owner), m_nCapacity(capacity)
{
}

CStaticGeometry::~CStaticGeometry()
{
    ReleaseBuffer();
}

bool CStaticGeometry::CreateBuffer(IDirect3DDevice9* device, UINT stride)
{
    if (!device || m_nCapacity <= 0 || m_nCapacity > kMaxVertices)
        return false;
    if (FAILED(
            device->CreateVertexBuffer(UINT(m_nCapacity) * stride, 0, 0, D3DPOOL_MANAGED, &m_pVB, nullptr)))
        m_pVB = nullptr;
    if (m_pVB)
        m_Positions.assign(size_t(m_nCapacity), xVec3(0, 0, 0));
    return m_pVB != nullptr;
}

void CStaticGeometry::ReleaseBuffer()
{
    if (m_pVB)
        m_pVB->Release();
    m_pVB = nullptr;
}

void CStaticGeometry::SetVertexCount(int count)
{
    m_nVertices = std::clamp(count, 0, m_nCapacity);
}

bool CStaticGeometry::ClampWrite(int& first, int& count, int& skip) const
{
    skip = 0;
    if (count <= 0 || first >= m_nCapacity)
        return false;
    if (first < 0)
    {
        // Vertices before the buffer are not written; later ones are.
        if (count <= -first)
            return false;
        skip = -first;
        count += first;
        first = 0;
    }
    count = std::min(count, m_nCapacity - first);
    return true;
}

uint8_t* CStaticGeometry::Lock(int begin, int end, UINT stride)
{
    void* data = nullptr;
    if (!m_pVB || end <= begin ||
        FAILED(m_pVB->Lock(UINT(begin) * stride, UINT(end - begin) * stride, &data, 0)))
        return nullptr;
    return static_cast<uint8_t*>(data);
}

void CStaticGeometry::Unlock()
{
    m_pVB->Unlock();
}

void CStaticGeometry::SetPosition(int index, const xVec3& position)
{
    xVec3& stored = m_Positions[size_t(index)];
    if (index < m_nSummed)
    {
        m_Sum[0] += double(position.x) - double(stored.x);
        m_Sum[1] += double(position.y) - double(stored.y);
        m_Sum[2] += double(position.z) - double(stored.z);
    }
    stored = position;
}

void CStaticGeometry::UpdateCentre()
{
    const auto add = [this](const xVec3& p, double sign)
    {
        m_Sum[0] += sign * double(p.x);
        m_Sum[1] += sign * double(p.y);
        m_Sum[2] += sign * double(p.z);
    };
    for (; m_nSummed < m_nVertices; ++m_nSummed)
        add(m_Positions[size_t(m_nSummed)], 1.0);
    while (m_nSummed > m_nVertices)
        add(m_Positions[size_t(--m_nSummed)], -1.0);
    if (m_nSummed == 0)
    {
        // Nothing drawn: the sum starts again from exactly zero, and the
        // centre keeps its last value.
        m_Sum[0] = m_Sum[1] = m_Sum[2] = 0.0;
        return;
    }
    const double n = double(m_nSummed);
    m_vCentre = xVec3(float(m_Sum[0] / n), float(m_Sum[1] / n), float(m_Sum[2] / n));
}

C_StaticGeometryStrip* C_StaticGeometryStrip::Create(CEngine* engine, int capacity, IEditorObject* owner)
{
    auto* strip = new C_StaticGeometryStrip(engine, capacity, owner);
    if (!strip->CreateBuffer(engine->GetDevice(), sizeof(BASEVERTEX)))
    {
        LogPrintf(LogLevel::Warning, "CreateStaticGeometryStrip: no buffer for %d vertices", capacity);
        delete strip;
        return nullptr;
    }
    engine->GetRenderState().m_Strips.push_back(strip);
    return strip;
}

void C_StaticGeometryStrip::Release()
{
    ReleaseBuffer();
    ForgetMapMaterial(m_pEngine->GetMaterialLoadList());
    m_pEngine->ForgetStaticGeometry(this);
    delete this;
}

void C_StaticGeometryStrip::ForgetMapMaterial(CMaterialLoadList* materials)
{
    if (m_bInTransparentList)
        m_pEngine->RemoveTransparent(this);
    m_bInTransparentList = false;
    if (m_pMaterial)
        m_pMaterial->Release();
    else if (materials)
        // A request queued while the map loads would fill freed memory.
        materials->CancelRequest(&m_pMaterial);
    m_pMaterial = nullptr;
}

void C_StaticGeometryStrip::SetMaterial(const char* name)
{
    CMaterialLoadList* materials = m_pEngine->GetMaterialLoadList();
    if (!materials)
    {
        LogPrintf(LogLevel::Warning, "SetMaterial: \"%.100s\": no map is loaded", name ? name : "(null)");
        return;
    }
    // The old material goes after the new one is in: a strip that keeps
    // its material keeps it loaded.
    IMaterialManager* old = m_pMaterial;
    if (!old)
        materials->CancelRequest(&m_pMaterial);
    m_pMaterial = nullptr;
    materials->AddToLoadList(name, &m_pMaterial);
    if (!materials->IsDeferred())
        materials->LoadMaterials(m_pEngine->GetDevice());
    UpdateTransparency();
    if (old)
        old->Release();
}

void C_StaticGeometryStrip::UpdateTransparency()
{
    const bool transparent = m_pMaterial && m_pMaterial->IsTransparent();
    if (transparent == m_bInTransparentList)
        return;
    if (transparent)
        m_pEngine->AddTransparent(this);
    else
        m_pEngine->RemoveTransparent(this);
    m_bInTransparentList = transparent;
}

void C_StaticGeometryStrip::SetVertices(const StaticGeometryVertex* vertices, int first, int count)
{
    const bool tangents = m_pMaterial && m_pMaterial->NeedsTangents();
    WriteVertices<BASEVERTEX>(
        vertices, first, count, tangents ? kStripLookBehind : 0,
        [](const StaticGeometryVertex& in)
        {
            BASEVERTEX out{};
            out.x = in.position.x;
            out.y = in.position.y;
            out.z = in.position.z;
            out.nx = in.normal.x;
            out.ny = in.normal.y;
            out.nz = in.normal.z;
            out.u = in.u;
            out.v = in.v;
            return out;
        },
        [this, tangents](BASEVERTEX* locked, int lockedFirst, int from, int written)
        {
            if (tangents)
                RecomputeStripTangents(locked, lockedFirst, from, written, m_nVertices);
        });
}

xVec3* C_StaticGeometryStrip::GetPosition(xVec3* out)
{
    *out = m_vCentre;
    return out;
}

void C_StaticGeometryStrip::DrawStrip(IDirect3DDevice9* device) const
{
    if (m_nVertices <= 2)
        return;
    CountDraw(m_nVertices - 2, m_nVertices);
    device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, UINT(m_nVertices - 2));
}

void C_StaticGeometryStrip::Render(IDirect3DDevice9* device)
{
    if (!(m_nFlags & STATIC_GEOMETRY_DRAWN) || !device || !m_pVB)
        return;
    if (m_pMaterial)
        m_pMaterial->Apply(device, m_pEngine->GetMaterialLoadList(), MATERIAL_STATES_BLEND,
                           MATERIAL_PASS_TRANSPARENT | MATERIAL_PASS_BRUSH, nullptr);
    device->SetStreamSource(0, m_pVB, 0, sizeof(BASEVERTEX));
    device->SetStreamSource(1, nullptr, 0, sizeof(BONEWEIGHTVERTEX));
    DrawStrip(device);
    if (m_pMaterial)
        m_pMaterial->EndDraw(device);
}

void C_StaticGeometryStrip::DrawOpaque(IDirect3DDevice9* device, CMaterialLoadList* materials)
{
    device->SetStreamSource(0, m_pVB, 0, sizeof(BASEVERTEX));
    if (!m_pMaterial || !m_pMaterial->IsValid() || m_pMaterial->IsTransparent())
        return;
    m_pMaterial->Apply(device, materials, MATERIAL_STATES_DEPTH | MATERIAL_STATES_BLEND,
                       MATERIAL_PASS_OPAQUE | MATERIAL_PASS_BRUSH, nullptr);
    DrawStrip(device);
}

C_StaticLineList* C_StaticLineList::Create(CEngine* engine, int capacity, IEditorObject* owner)
{
    auto* lines = new C_StaticLineList(engine, capacity, owner);
    if (!lines->CreateBuffer(engine->GetDevice(), sizeof(SIMPLEVERTEX)))
    {
        LogPrintf(LogLevel::Warning, "CreateStaticLineList: no buffer for %d vertices", capacity);
        delete lines;
        return nullptr;
    }
    engine->GetRenderState().m_LineLists.push_back(lines);
    return lines;
}

void C_StaticLineList::Release()
{
    ReleaseBuffer();
    m_pEngine->ForgetStaticGeometry(this);
    delete this;
}

void C_StaticLineList::SetMaterial(const char* colour)
{
    if (colour)
        ReadColour(colour, m_fColour);
}

void C_StaticLineList::SetVertices(const StaticGeometryVertex* vertices, int first, int count)
{
    WriteVertices<SIMPLEVERTEX>(
        vertices, first, count, 0,
        [](const StaticGeometryVertex& in)
        {
            SIMPLEVERTEX out;
            out.x = in.position.x;
            out.y = in.position.y;
            out.z = in.position.z;
            return out;
        },
        [](SIMPLEVERTEX*, int, int, int) {});
}

void C_StaticLineList::Draw(IDirect3DDevice9* device) const
{
    device->SetStreamSource(0, m_pVB, 0, sizeof(SIMPLEVERTEX));
    const float colour[4] = {m_fColour[0], m_fColour[1], m_fColour[2], 1.0f};
    device->SetPixelShaderConstantF(0, colour, 1);
    if (m_nVertices < 2)
        return;
    CountDraw(m_nVertices / 2, m_nVertices);
    device->DrawPrimitive(D3DPT_LINELIST, 0, UINT(m_nVertices / 2));
}
