/*
 * Loads image files into Direct3D 9 textures. A file is read whole into memory, decoded within the
 * device's size limits, and then takes one of two paths. A DDS keeps its stored format and size,
 * and its levels are uploaded straight from the file's bytes, so those bytes must live until the
 * upload is done. Other images become 32-bit texels, are scaled if the wanted size differs, and
 * have their smaller levels generated from the first. The 2D loaders meet in LoadTexture, while
 * cube maps have their own loader that accepts only DDS cubes.
 */
#include "d3dx9tex.h"

#include "image_decode.h"
#include "device_gl.h"
#include "gamepath.h"
#include "logging.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace
{
constexpr size_t kMaxFileBytes = size_t(256) << 20;

// Appends the file to `data`, which callers pass in empty. The limit is tested before a chunk is
// added, so a file of exactly that size passes. After a failure `data` may hold part of the file
// and must not be used.
bool ReadGameFile(const wchar_t* path, std::vector<uint8_t>& data)
{
    if (!path)
        return false;
    FILE* file = OpenGameFileW(path, "rb");
    if (!file)
    {
        LogPrintf(LogLevel::Error, "D3DXCreateTextureFromFile: cannot open %ls", path);
        return false;
    }
    uint8_t chunk[65536];
    size_t got;
    bool ok = true;
    while ((got = std::fread(chunk, 1, sizeof(chunk), file)) > 0)
    {
        if (data.size() + got > kMaxFileBytes)
        {
            LogPrintf(LogLevel::Error, "D3DXCreateTextureFromFile: %ls is larger than %zu bytes", path,
                      kMaxFileBytes);
            ok = false;
            break;
        }
        data.insert(data.end(), chunk, chunk + got);
    }
    std::fclose(file);
    return ok;
}

// The values that leave a size to the loader. For a DDS they all mean the file's size; for other
// images LoadedSize tells them apart.
bool IsDefault(UINT value)
{
    return value == 0 || value == D3DX_DEFAULT || value == D3DX_DEFAULT_NONPOW2 || value == D3DX_FROM_FILE;
}

// Nearest or bilinear scaling of 32-bit texels.
std::vector<uint32_t> Scale(const std::vector<uint32_t>& src, UINT sw, UINT sh, UINT dw, UINT dh, bool linear)
{
    // sw and sh must be at least 1, as the clamps below use the unsigned sw - 1 and sh - 1.
    std::vector<uint32_t> out(size_t(dw) * dh);
    for (UINT y = 0; y < dh; ++y)
        for (UINT x = 0; x < dw; ++x)
        {
            // Maps the centre of an output texel into the source. Growing 2 texels to 4, x = 0 to
            // 3 gives fx = -0.25, 0.25, 0.75, 1.25; nearest adds the half back and picks 0, 0, 1,
            // 1.
            const float fx = (float(x) + 0.5f) * float(sw) / float(dw) - 0.5f;
            const float fy = (float(y) + 0.5f) * float(sh) / float(dh) - 0.5f;
            if (!linear)
            {
                const UINT nx = std::min(sw - 1, UINT(std::max(0.0f, fx + 0.5f)));
                const UINT ny = std::min(sh - 1, UINT(std::max(0.0f, fy + 0.5f)));
                out[size_t(y) * dw + x] = src[size_t(ny) * sw + nx];
                continue;
            }
            // Clamping both neighbours repeats the edge texel. In the same case x = 1 blends 3/4
            // of texel 0 with 1/4 of texel 1, so channel values 0 and 200 give 50, while x = 3
            // finds both neighbours at texel 1.
            const float cx = std::max(0.0f, fx), cy = std::max(0.0f, fy);
            const UINT x0 = std::min(sw - 1, UINT(cx)), y0 = std::min(sh - 1, UINT(cy));
            const UINT x1 = std::min(sw - 1, x0 + 1), y1 = std::min(sh - 1, y0 + 1);
            const float ax = cx - float(x0), ay = cy - float(y0);
            uint32_t texel = 0;
            // The four bytes are blended separately, so their order does not matter. The half
            // added below rounds to nearest.
            for (int shift = 0; shift < 32; shift += 8)
            {
                auto ch = [&](UINT px, UINT py)
                { return float((src[size_t(py) * sw + px] >> shift) & 0xFF); };
                const float v = (ch(x0, y0) * (1 - ax) + ch(x1, y0) * ax) * (1 - ay) +
                                (ch(x0, y1) * (1 - ax) + ch(x1, y1) * ax) * ay;
                texel |= uint32_t(v + 0.5f) << shift;
            }
            out[size_t(y) * dw + x] = texel;
        }
    return out;
}

// The device's largest texture, which bounds every decoded image.
SImageLimits LimitsOf(IDirect3DDevice9* device)
{
    D3DCAPS9 caps{};
    if (FAILED(device->GetDeviceCaps(&caps)))
        return SImageLimits{};
    return SImageLimits{caps.MaxTextureWidth, caps.MaxTextureHeight};
}

void FillInfo(D3DXIMAGE_INFO* info, UINT w, UINT h, UINT levels, D3DFORMAT format, D3DRESOURCETYPE type,
              D3DXIMAGE_FILEFORMAT fileFormat)
{
    if (info)
        *info = D3DXIMAGE_INFO{w, h, 1, levels, format, type, fileFormat};
}

// Uploads every stored level of a parsed DDS into a texture storage.
void UploadDDS(CDevice* device, CTextureStorage& storage, const SDDSImage& dds,
               const std::vector<uint8_t>& data)
{
    CDeviceScope scope(device);
    const SFormatGL& f = *FindFormatGL(dds.format);
    const UINT faces = dds.cube ? 6 : 1;
    for (UINT face = 0; face < faces; ++face)
        for (UINT level = 0; level < storage.Levels() && level < dds.levels; ++level)
        {
            CSurface* s = storage.Surface(int(face), level);
            const RECT r{0, 0, LONG(s->Desc().Width), LONG(s->Desc().Height)};
            // Offsets run face by face with the file's level count as the stride, even when fewer
            // levels are uploaded: with 10 levels in the file, face 2 level 3 is entry 23. The
            // pitch follows the level's own width.
            s->Write(r, data.data() + dds.offsets[size_t(face) * dds.levels + level],
                     FormatPitch(f, s->Desc().Width));
        }
}

// The size a loader gives an image dimension: D3DX_DEFAULT and 0 round the
// file's size up to a power of two, D3DX_DEFAULT_NONPOW2 and D3DX_FROM_FILE
// keep it, anything else is the size asked for.
UINT LoadedSize(UINT asked, UINT fileSize)
{
    if (asked == D3DX_DEFAULT_NONPOW2 || asked == D3DX_FROM_FILE)
        return fileSize;
    if (asked != 0 && asked != D3DX_DEFAULT)
        return asked;
    // 300 gives 512, 256 stays 256 and 0 gives 1. fileSize must not exceed 2^31, the largest power
    // of two a UINT holds.
    UINT size = 1;
    while (size < fileSize)
        size <<= 1;
    return size;
}

// `out` receives the texture only once it is filled. A file that cannot be read gives
// D3DERR_NOTAVAILABLE, one that cannot be decoded D3DERR_INVALIDCALL.
HRESULT LoadTexture(IDirect3DDevice9* pDevice, const wchar_t* path, UINT width, UINT height, UINT mipLevels,
                    DWORD usage, D3DFORMAT format, D3DPOOL pool, DWORD filter, D3DXIMAGE_INFO* info,
                    IDirect3DTexture9** out)
{
    if (!pDevice || !out)
        return D3DERR_INVALIDCALL;
    *out = nullptr;
    std::vector<uint8_t> data;
    if (!ReadGameFile(path, data))
        return D3DERR_NOTAVAILABLE;
    CDevice* device = static_cast<CDevice*>(pDevice);
    // CreateTexture takes 0 levels as a full chain down to 1x1.
    const UINT levelsAsked = mipLevels == D3DX_DEFAULT ? 0 : mipLevels;
    const SImageLimits limits = LimitsOf(pDevice);
    SDecodedImage image;
    if (!DecodeImage(data.data(), data.size(), path, limits, image))
        return D3DERR_INVALIDCALL;

    if (image.isDDS)
    {
        // Stored levels are uploaded as they are: a DDS is never rescaled
        // (compressed levels cannot be), so a size other than the file's
        // fails, and a defaulted size keeps the file's.
        const SDDSImage& dds = image.dds;
        if (dds.cube)
        {
            LogPrintf(LogLevel::Error, "D3DXCreateTextureFromFile: %ls is a cube map", path);
            return D3DERR_INVALIDCALL;
        }
        if ((!IsDefault(width) && width != dds.width) || (!IsDefault(height) && height != dds.height) ||
            (format != D3DFMT_UNKNOWN && UINT(format) != D3DX_DEFAULT && format != dds.format))
        {
            LogPrintf(LogLevel::Error, "D3DXCreateTextureFromFileEx: %ls cannot be converted as asked", path);
            return D3DERR_INVALIDCALL;
        }
        // Clamped to what the file stores, since no level is generated on this path: asking for 10
        // from a file with 4 gives 4.
        const UINT levels = levelsAsked == 0 ? dds.levels : std::min(levelsAsked, dds.levels);
        IDirect3DTexture9* texture = nullptr;
        HRESULT hr =
            pDevice->CreateTexture(dds.width, dds.height, levels, usage, dds.format, pool, &texture, nullptr);
        if (FAILED(hr))
            return hr;
        UploadDDS(device, static_cast<CTexture2D*>(texture)->Storage(), dds, data);
        FillInfo(info, dds.width, dds.height, dds.levels, dds.format, D3DRTYPE_TEXTURE, D3DXIFF_DDS);
        *out = texture;
        return D3D_OK;
    }

    // With no format asked for, the image's alpha decides. Both targets take 32 bits per texel,
    // which the pitch of tw * 4 below relies on.
    D3DFORMAT target = image.hasAlpha ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8;
    if (format == D3DFMT_X8R8G8B8 || format == D3DFMT_R8G8B8)
        target = D3DFMT_X8R8G8B8; // 24-bit textures are stored in 32 bits
    else if (format == D3DFMT_A8R8G8B8)
        target = D3DFMT_A8R8G8B8;
    else if (format != D3DFMT_UNKNOWN && UINT(format) != D3DX_DEFAULT)
    {
        LogPrintf(LogLevel::Error, "D3DXCreateTextureFromFileEx: %ls cannot be converted to format %d", path,
                  int(format));
        return D3DERR_INVALIDCALL;
    }
    const UINT tw = LoadedSize(width, image.width);
    const UINT th = LoadedSize(height, image.height);
    // Rounding up or an asked size can pass the limit even when the file's size does not, so this
    // is tested before Scale allocates.
    if (tw > limits.maxWidth || th > limits.maxHeight)
        return D3DERR_INVALIDCALL;
    std::vector<uint32_t>& texels = image.texels;
    if (tw != image.width || th != image.height)
    {
        // The low byte of `filter` holds the method, the higher bits hold options. Box, triangle
        // and D3DX_DEFAULT all run as linear.
        const bool linear = (filter & 0xFF) != D3DX_FILTER_NONE && (filter & 0xFF) != D3DX_FILTER_POINT;
        texels = Scale(texels, image.width, image.height, tw, th, linear);
    }
    IDirect3DTexture9* texture = nullptr;
    const HRESULT hr = pDevice->CreateTexture(tw, th, levelsAsked, usage, target, pool, &texture, nullptr);
    if (FAILED(hr))
        return hr;
    CTextureStorage& storage = static_cast<CTexture2D*>(texture)->Storage();
    {
        CDeviceScope scope(device);
        const RECT r{0, 0, LONG(tw), LONG(th)};
        storage.Surface(0, 0)->Write(r, reinterpret_cast<const uint8_t*>(texels.data()), size_t(tw) * 4);
        // Only level 0 has data from the image and the rest are made from it, so the write must
        // come first.
        if (storage.Levels() > 1)
            storage.GenerateMips();
    }
    // The size reported is the file's, not the scaled one, but the format is the texture's.
    FillInfo(info, image.width, image.height, 1, target, D3DRTYPE_TEXTURE, image.fileFormat);
    *out = texture;
    return D3D_OK;
}
} // namespace

// There is no file to take values from, so a defaulted size becomes 256 on that side and a
// defaulted format A8R8G8B8.
HRESULT D3DXCreateTexture(IDirect3DDevice9* pDevice, UINT Width, UINT Height, UINT MipLevels, DWORD Usage,
                          D3DFORMAT Format, D3DPOOL Pool, IDirect3DTexture9** ppTexture)
{
    if (!pDevice)
        return D3DERR_INVALIDCALL;
    return pDevice->CreateTexture(IsDefault(Width) ? 256 : Width, IsDefault(Height) ? 256 : Height,
                                  MipLevels == D3DX_DEFAULT ? 0 : MipLevels, Usage,
                                  UINT(Format) == D3DX_DEFAULT || Format == D3DFMT_UNKNOWN ? D3DFMT_A8R8G8B8
                                                                                           : Format,
                                  Pool, ppTexture, nullptr);
}

// The defaulted size rounds up for images other than DDS, so 300 x 200 becomes 512 x 256.
HRESULT D3DXCreateTextureFromFileW(IDirect3DDevice9* pDevice, const wchar_t* pSrcFile,
                                   IDirect3DTexture9** ppTexture)
{
    return LoadTexture(pDevice, pSrcFile, D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT, 0, D3DFMT_UNKNOWN,
                       D3DPOOL_MANAGED, D3DX_FILTER_TRIANGLE, nullptr, ppTexture);
}

HRESULT D3DXCreateTextureFromFileA(IDirect3DDevice9* pDevice, const char* pSrcFile,
                                   IDirect3DTexture9** ppTexture)
{
    if (!pSrcFile)
        return D3DERR_INVALIDCALL;
    std::wstring wide;
    // Each byte becomes the character of the same number, as in Latin-1. The cast to unsigned char
    // keeps bytes above 127 from being sign-extended where char is signed.
    for (const char* c = pSrcFile; *c; ++c)
        wide += wchar_t(static_cast<unsigned char>(*c));
    return D3DXCreateTextureFromFileW(pDevice, wide.c_str(), ppTexture);
}

// Colour keys and palettes are refused before the file is opened, while the unnamed mip filter has
// no effect.
HRESULT D3DXCreateTextureFromFileExW(IDirect3DDevice9* pDevice, const wchar_t* pSrcFile, UINT Width,
                                     UINT Height, UINT MipLevels, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool,
                                     DWORD Filter, DWORD, D3DCOLOR ColorKey, D3DXIMAGE_INFO* pSrcInfo,
                                     PALETTEENTRY* pPalette, IDirect3DTexture9** ppTexture)
{
    if (ColorKey != 0 || pPalette)
        return D3DERR_INVALIDCALL;
    return LoadTexture(pDevice, pSrcFile, Width, Height, MipLevels, Usage, Format, Pool, Filter, pSrcInfo,
                       ppTexture);
}

// Follows the same rules as the DDS path of LoadTexture, for six faces. Both filters are ignored,
// since stored levels are never rescaled.
HRESULT D3DXCreateCubeTextureFromFileExW(IDirect3DDevice9* pDevice, const wchar_t* pSrcFile, UINT Size,
                                         UINT MipLevels, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool, DWORD,
                                         DWORD, D3DCOLOR ColorKey, D3DXIMAGE_INFO* pSrcInfo,
                                         PALETTEENTRY* pPalette, IDirect3DCubeTexture9** ppCubeTexture)
{
    if (!pDevice || !ppCubeTexture || ColorKey != 0 || pPalette)
        return D3DERR_INVALIDCALL;
    *ppCubeTexture = nullptr;
    std::vector<uint8_t> data;
    if (!ReadGameFile(pSrcFile, data))
        return D3DERR_NOTAVAILABLE;
    SDecodedImage image;
    const bool decoded = DecodeImage(data.data(), data.size(), pSrcFile, LimitsOf(pDevice), image);
    const SDDSImage& dds = image.dds;
    if (!decoded || !image.isDDS || !dds.cube)
    {
        LogPrintf(LogLevel::Error, "D3DXCreateCubeTextureFromFile: %ls is not a DDS cube map", pSrcFile);
        return D3DERR_INVALIDCALL;
    }
    // Size is compared with the width alone, as cube faces are square.
    if ((!IsDefault(Size) && Size != dds.width) ||
        (Format != D3DFMT_UNKNOWN && UINT(Format) != D3DX_DEFAULT && Format != dds.format))
        return D3DERR_INVALIDCALL;
    const UINT asked = MipLevels == D3DX_DEFAULT ? 0 : MipLevels;
    const UINT levels = asked == 0 ? dds.levels : std::min(asked, dds.levels);
    IDirect3DCubeTexture9* cube = nullptr;
    const HRESULT hr = pDevice->CreateCubeTexture(dds.width, levels, Usage, dds.format, Pool, &cube, nullptr);
    if (FAILED(hr))
        return hr;
    UploadDDS(static_cast<CDevice*>(pDevice), static_cast<CCubeTexture*>(cube)->Storage(), dds, data);
    FillInfo(pSrcInfo, dds.width, dds.height, dds.levels, dds.format, D3DRTYPE_CUBETEXTURE, D3DXIFF_DDS);
    *ppCubeTexture = cube;
    return D3D_OK;
}

// With the defaults passed here, size, format and level count are the file's own.
HRESULT D3DXCreateCubeTextureFromFileW(IDirect3DDevice9* pDevice, const wchar_t* pSrcFile,
                                       IDirect3DCubeTexture9** ppCubeTexture)
{
    return D3DXCreateCubeTextureFromFileExW(pDevice, pSrcFile, D3DX_DEFAULT, D3DX_DEFAULT, 0, D3DFMT_UNKNOWN,
                                            D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr, nullptr,
                                            ppCubeTexture);
}
