// Shader objects and the device's shader and constant calls.
#include "device_gl.h"
#include "logging.h"

#include <algorithm>
#include <cstring>

// The object takes over both GL names, and its destructor deletes them. A variant of 0 means there
// is none, yet it still gets a serial of its own.
template <class Interface>
TShader<Interface>::TShader(CDevice* device, GLuint shader, GLuint variant)
    : TResource<Interface>(device, true), m_device(device), m_shader(shader), m_serial(NextObjectSerial()),
      m_variant(variant), m_variantSerial(NextObjectSerial())
{
}

// The serials are forgotten before the GL names are deleted, because GL may hand a deleted name
// out again for a new shader. ForgetShader runs for the variant's serial even when no variant was
// made.
template <class Interface> TShader<Interface>::~TShader()
{
    CDeviceScope scope(m_device);
    m_device->ForgetShader(m_serial);
    m_device->ForgetShader(m_variantSerial);
    glDeleteShader(m_shader);
    if (m_variant)
        glDeleteShader(m_variant);
}

template <class Interface> HRESULT TShader<Interface>::GetDevice(IDirect3DDevice9** ppDevice)
{
    if (!ppDevice)
        return D3DERR_INVALIDCALL;
    m_device->AddRef();
    *ppDevice = m_device;
    return D3D_OK;
}

// The member definitions stand in this source file, so each interface in use has to be
// instantiated here; a new one without its own line would not link.
template class TShader<IDirect3DVertexShader9>;
template class TShader<IDirect3DPixelShader9>;

namespace
{
// Turns the code into source text, compiles it and wraps the result in a Shader. Past the first
// check *out is null on every failing path, and no Shader is made until the main compile has
// worked.
template <class Shader>
HRESULT CreateShader(CDevice* device, EShaderStage stage, const DWORD* code, Shader** out)
{
    if (!out)
        return D3DERR_INVALIDCALL;
    *out = nullptr;
    std::string text;
    if (!ParseShaderCode(code, stage, text))
    {
        LogPrintf(LogLevel::Error, "Create%sShader: the code was not made by D3DXCompileShader",
                  stage == EShaderStage::Vertex ? "Vertex" : "Pixel");
        return D3DERR_INVALIDCALL;
    }
    CDeviceScope scope(device);
    std::string log;
    const GLuint shader = CompileShaderGL(stage, text, &log);
    if (!shader)
    {
        LogPrintf(LogLevel::Error, "Create%sShader: %s", stage == EShaderStage::Vertex ? "Vertex" : "Pixel",
                  log.c_str());
        return D3DERR_INVALIDCALL;
    }
    GLuint variant = 0;
    if (stage == EShaderStage::Pixel)
    {
        // The variant is optional: an empty text or a failed compile leaves it 0 and creation
        // still succeeds. No log is asked for, so the failure is not reported here.
        const std::string plain = PlainPixelVariant(text);
        if (!plain.empty())
            variant = CompileShaderGL(stage, plain, nullptr);
    }
    *out = new Shader(device, shader, variant);
    return D3D_OK;
}

// Float and integer registers hold four values each.
template <typename T>
HRESULT CopyConstants(T (*dst)[4], UINT capacity, UINT start, const T* src, UINT count)
{
    // The range is tested by subtraction because start + count could wrap round. With 256
    // registers, start 250 and count 6 pass (6 > 6 is false) and count 7 is refused. start >
    // capacity has to be tested first, or the subtraction itself would wrap.
    if (!src || start > capacity || count > capacity - start)
        return D3DERR_INVALIDCALL;
    for (UINT i = 0; i < count; ++i) // register by register: a few moves, no call
        std::memcpy(dst[start + i], src + 4 * i, sizeof(T) * 4);
    return D3D_OK;
}

// A bool register holds one value, not four, and any non-zero BOOL is stored as 1.
HRESULT CopyBools(int* dst, UINT capacity, UINT start, const BOOL* src, UINT count)
{
    if (!src || start > capacity || count > capacity - start)
        return D3DERR_INVALIDCALL;
    for (UINT i = 0; i < count; ++i)
        dst[start + i] = src[i] ? 1 : 0;
    return D3D_OK;
}

// After a successful copy: the registers go up with the next draw, and the
// stage's generation tells every context that its constants changed.
HRESULT MarkStored(HRESULT copied, SDirtyRange& dirty, UINT start, UINT count, unsigned long long& generation,
                   unsigned long long change)
{
    // A refused copy has changed no register, so nothing is marked; the change number already
    // drawn for it is left unused.
    if (SUCCEEDED(copied))
    {
        dirty.Mark(start, count);
        generation = change;
    }
    return copied;
}
} // namespace

// Takes no lock of its own; the shader's destructor calls it inside a CDeviceScope. MarkProgram
// runs whether or not the shader was bound.
void CDevice::ForgetShader(unsigned long long serial)
{
    m_shaders.Forget(serial);
    MarkProgram();
}

HRESULT CDevice::CreateVertexShader(const DWORD* pFunction, IDirect3DVertexShader9** ppShader)
{
    CVertexShader* shader = nullptr;
    const HRESULT hr = CreateShader(this, EShaderStage::Vertex, pFunction, &shader);
    if (ppShader)
        *ppShader = shader;
    return hr;
}

HRESULT CDevice::CreatePixelShader(const DWORD* pFunction, IDirect3DPixelShader9** ppShader)
{
    CPixelShader* shader = nullptr;
    const HRESULT hr = CreateShader(this, EShaderStage::Pixel, pFunction, &shader);
    if (ppShader)
        *ppShader = shader;
    return hr;
}

HRESULT CDevice::SetVertexShader(IDirect3DVertexShader9* pShader)
{
    const CDeviceCallLock lock(this);
    // Rebind needs the old pointer, so it runs before the member is overwritten. Setting the same
    // shader again skips MarkProgram.
    Rebind(static_cast<CVertexShader*>(pShader), static_cast<CVertexShader*>(m_vertexShader));
    if (m_vertexShader != pShader)
        MarkProgram();
    m_vertexShader = pShader;
    return D3D_OK;
}

HRESULT CDevice::GetVertexShader(IDirect3DVertexShader9** ppShader)
{
    if (!ppShader)
        return D3DERR_INVALIDCALL;
    const CDeviceCallLock lock(this);
    *ppShader = m_vertexShader;
    // The caller gets a reference of its own to release; with no shader bound the result is null
    // and still D3D_OK.
    if (m_vertexShader)
        m_vertexShader->AddRef();
    return D3D_OK;
}

HRESULT CDevice::SetPixelShader(IDirect3DPixelShader9* pShader)
{
    const CDeviceCallLock lock(this);
    Rebind(static_cast<CPixelShader*>(pShader), static_cast<CPixelShader*>(m_pixelShader));
    if (m_pixelShader != pShader)
        MarkProgram();
    m_pixelShader = pShader;
    return D3D_OK;
}

HRESULT CDevice::GetPixelShader(IDirect3DPixelShader9** ppShader)
{
    if (!ppShader)
        return D3DERR_INVALIDCALL;
    const CDeviceCallLock lock(this);
    *ppShader = m_pixelShader;
    if (m_pixelShader)
        m_pixelShader->AddRef();
    return D3D_OK;
}

HRESULT CDevice::SetVertexShaderConstantF(UINT StartRegister, const float* pConstantData, UINT Vector4fCount)
{
    const CDeviceCallLock lock(this);
    // Float, int and bool registers have separate dirty ranges but share the stage's generation,
    // so a change to one kind counts as a change of the stage's constants. The lock covers the
    // copy and the mark together.
    return MarkStored(CopyConstants(m_constants.vertexF, kVertexFloatConstants, StartRegister, pConstantData,
                                    Vector4fCount),
                      m_constants.vertexFDirty, StartRegister, Vector4fCount, m_constants.vertexGeneration,
                      NextChange());
}

HRESULT CDevice::SetVertexShaderConstantI(UINT StartRegister, const int* pConstantData, UINT Vector4iCount)
{
    const CDeviceCallLock lock(this);
    return MarkStored(
        CopyConstants(m_constants.vertexI, kIntConstants, StartRegister, pConstantData, Vector4iCount),
        m_constants.vertexIDirty, StartRegister, Vector4iCount, m_constants.vertexGeneration, NextChange());
}

HRESULT CDevice::SetVertexShaderConstantB(UINT StartRegister, const BOOL* pConstantData, UINT BoolCount)
{
    const CDeviceCallLock lock(this);
    return MarkStored(CopyBools(m_constants.vertexB, kBoolConstants, StartRegister, pConstantData, BoolCount),
                      m_constants.vertexBDirty, StartRegister, BoolCount, m_constants.vertexGeneration,
                      NextChange());
}

HRESULT CDevice::SetPixelShaderConstantF(UINT StartRegister, const float* pConstantData, UINT Vector4fCount)
{
    const CDeviceCallLock lock(this);
    // Pixel float registers have a limit of their own; the int and bool limits are the same for
    // both stages.
    return MarkStored(
        CopyConstants(m_constants.pixelF, kPixelFloatConstants, StartRegister, pConstantData, Vector4fCount),
        m_constants.pixelFDirty, StartRegister, Vector4fCount, m_constants.pixelGeneration, NextChange());
}

HRESULT CDevice::SetPixelShaderConstantI(UINT StartRegister, const int* pConstantData, UINT Vector4iCount)
{
    const CDeviceCallLock lock(this);
    return MarkStored(
        CopyConstants(m_constants.pixelI, kIntConstants, StartRegister, pConstantData, Vector4iCount),
        m_constants.pixelIDirty, StartRegister, Vector4iCount, m_constants.pixelGeneration, NextChange());
}

HRESULT CDevice::SetPixelShaderConstantB(UINT StartRegister, const BOOL* pConstantData, UINT BoolCount)
{
    const CDeviceCallLock lock(this);
    return MarkStored(CopyBools(m_constants.pixelB, kBoolConstants, StartRegister, pConstantData, BoolCount),
                      m_constants.pixelBDirty, StartRegister, BoolCount, m_constants.pixelGeneration,
                      NextChange());
}
