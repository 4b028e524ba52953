// The map's material list: requests, shared materials, shared textures and
// shader files.
#include "MaterialLoadList.h"

#include "MeshShaders.h"
#include "d3dx9tex.h"
#include "logging.h"
#include "material.h"

#include <cctype>
#include <cstring>

namespace
{
// Keeps one shared material, texture and shader pair per normalised name. AddToLoadList hands out
// an already loaded material at once or queues the request, and LoadMaterials later creates the
// queued materials and fills their slots. Texture and ShaderFile cache what they load, failures
// included, and lend out pointers that the list goes on owning. Materials and textures end with
// ReleaseMaterials, while the placeholder and the shader files last until Release.
constexpr size_t kNameChars = 260;

// One spelling per file: lower case, '/' separators, no leading separator
// or "./", no doubled separators, cut to the name field.
std::string NormalisedName(const char* name)
{
    // For example, ".\Models\\Crate" becomes "models/crate": "./" is cleared as soon as it forms,
    // and a separator after another or at the start is dropped. At most 259 characters are kept.
    std::string out;
    for (const char* p = name ? name : ""; *p && out.size() + 1 < kNameChars; ++p)
    {
        const char c = *p == '\\' ? '/' : char(std::tolower(static_cast<unsigned char>(*p)));
        if (c == '/' && (out.empty() || out.back() == '/'))
            continue;
        out.push_back(c);
        if (out == "./")
            out.clear();
    }
    return out;
}

// A 2 x 2 magenta and black checker for textures that cannot be loaded.
IDirect3DTexture9* MakePlaceholder(IDirect3DDevice9* device)
{
    IDirect3DTexture9* texture = nullptr;
    if (FAILED(device->CreateTexture(2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr)))
        return nullptr;
    D3DLOCKED_RECT rect{};
    if (SUCCEEDED(texture->LockRect(0, &rect, nullptr, 0)))
    {
        for (int y = 0; y < 2; ++y)
        {
            // Rows are found through Pitch, because a locked row may be longer than its 8 bytes of
            // pixels.
            auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(rect.pBits) + y * rect.Pitch);
            row[0] = y ? 0xFF000000u : 0xFFFF00FFu;
            row[1] = y ? 0xFFFF00FFu : 0xFF000000u;
        }
        texture->UnlockRect(0);
    }
    return texture;
}

// Serials start at 1: 0 in the applied-state words means "nothing applied".
uint32_t g_nNextSerial = 1;
} // namespace

CMaterialLoadList::CMaterialLoadList() = default;

CMaterialLoadList::~CMaterialLoadList()
{
    ReleaseMaterials();
    Release();
}

void CMaterialLoadList::Init(IDirect3DDevice9* device, IDirect3DPixelShader9** Ps,
                             IDirect3DVertexShader9** Vs, bool shaderModel2)
{
    (void)device;
    m_pPs = Ps;
    m_pVs = Vs;
    m_bShaderModel2 = shaderModel2;
}

// When the material is not loaded yet, *slot is left untouched until LoadMaterials, so the slot
// must stay valid until then or be withdrawn with CancelRequest.
void CMaterialLoadList::AddToLoadList(const char* name, IMaterialManager** slot)
{
    if (!slot)
        return;
    std::string key = NormalisedName(name);
    const auto found = m_Materials.find(key);
    if (found != m_Materials.end())
    {
        found->second->AddRef();
        *slot = found->second;
        return;
    }
    m_Queue.push_back({std::move(key), name ? name : "", slot});
}

void CMaterialLoadList::LoadMaterials(IDirect3DDevice9* device)
{
    m_bDeferred = false;
    // The queue is swapped out first, so that a request added while materials load goes into the
    // emptied m_Queue and cannot disturb this loop.
    std::vector<SRequest> queue;
    queue.swap(m_Queue);
    for (const SRequest& request : queue)
    {
        // Two requests for one key share a material: the first finds a null entry and creates it,
        // the second finds it filled and only adds a reference.
        CMaterial*& material = m_Materials[request.key];
        if (!material)
        {
            material = new CMaterial(this, request.key, g_nNextSerial++);
            material->Load(device);
        }
        material->AddRef();
        *request.slot = material;
    }
}

void CMaterialLoadList::CancelRequest(IMaterialManager** slot)
{
    std::erase_if(m_Queue, [slot](const SRequest& request) { return request.slot == slot; });
}

void CMaterialLoadList::OnLost()
{
    for (auto& entry : m_Materials)
        entry.second->OnLost();
    ResetAppliedState();
}

void CMaterialLoadList::OnReset(IDirect3DDevice9* device, int width, int height)
{
    m_nWidth = width;
    m_nHeight = height;
    for (auto& entry : m_Materials)
        entry.second->OnReset(device, width, height);
    ResetAppliedState();
}

// Deletes the materials whatever their reference counts, so pointers handed out through slots must
// not be used afterwards.
void CMaterialLoadList::ReleaseMaterials()
{
    for (auto& entry : m_Materials)
        delete entry.second;
    m_Materials.clear();
    m_Queue.clear();
    // The placeholder may stand under several keys but holds one reference, so it is skipped here
    // and released once in Release.
    for (auto& entry : m_Textures)
        if (entry.second && entry.second != m_pPlaceholder)
            entry.second->Release();
    m_Textures.clear();
    ResetAppliedState();
}

void CMaterialLoadList::Release()
{
    for (auto& entry : m_ShaderFiles)
    {
        if (entry.second.pixel)
            entry.second.pixel->Release();
        if (entry.second.vertex)
            entry.second.vertex->Release();
    }
    m_ShaderFiles.clear();
    if (m_pPlaceholder)
        m_pPlaceholder->Release();
    m_pPlaceholder = nullptr;
}

void CMaterialLoadList::Free(CMaterial* material)
{
    // The entry is erased only if it holds this very material, since another one may be registered
    // under the same name.
    const auto found = m_Materials.find(material->Name());
    if (found != m_Materials.end() && found->second == material)
        m_Materials.erase(found);
    if (m_dwAppliedState[0] != 0)
        ResetAppliedState();
    delete material;
}

IDirect3DPixelShader9* CMaterialLoadList::PixelShader(int slot) const
{
    // The table is read on each call, so shaders the owner replaces in it are picked up. A slot of
    // -1 gives null.
    return m_pPs && slot >= 0 && slot < ShaderSlots ? m_pPs[slot] : nullptr;
}

IDirect3DVertexShader9* CMaterialLoadList::VertexShader(int slot) const
{
    return m_pVs && slot >= 0 && slot < ShaderSlots ? m_pVs[slot] : nullptr;
}

IDirect3DTexture9* CMaterialLoadList::Texture(IDirect3DDevice9* device, const std::string& path)
{
    const std::string key = NormalisedName(path.c_str());
    const auto found = m_Textures.find(key);
    if (found != m_Textures.end())
        return found->second;
    // Without a device (a dedicated server) materials are read but draw
    // nothing: there is nothing to load their textures into.
    if (!device)
        return nullptr;
    // The early return above caches nothing, so a later call with a device can still load the
    // file. From here the outcome is stored, so a missing file is tried and logged once until
    // ReleaseMaterials.
    IDirect3DTexture9* texture = nullptr;
    if (FAILED(D3DXCreateTextureFromFileA(device, key.c_str(), &texture)))
    {
        LogPrintf(LogLevel::Error, "Material texture %s cannot be loaded; a placeholder stands in",
                  key.c_str());
        if (!m_pPlaceholder)
            m_pPlaceholder = MakePlaceholder(device);
        texture = m_pPlaceholder;
    }
    m_Textures[key] = texture;
    return texture;
}

bool CMaterialLoadList::ShaderFile(IDirect3DDevice9* device, const char* name, IDirect3DPixelShader9** pixel,
                                   IDirect3DVertexShader9** vertex)
{
    const std::string key = NormalisedName(name);
    auto found = m_ShaderFiles.find(key);
    if (found == m_ShaderFiles.end())
    {
        SShaderFile file;
        const std::string path = "engine/shaders/" + key;
        // The result is cached whether or not it succeeded, so a shader file that yields nothing
        // is not tried again before Release.
        LoadShader(device, &file.pixel, &file.vertex, path.c_str(), m_bShaderModel2);
        found = m_ShaderFiles.emplace(key, file).first;
    }
    *pixel = found->second.pixel;
    *vertex = found->second.vertex;
    return *pixel || *vertex;
}
