/*
 * Keeps the contents of vertex and index buffers in ordinary memory, with an OpenGL buffer as the
 * copy that is drawn from. Lock hands out a pointer into that memory and widens a dirty range; the
 * Unlock that closes the last open lock uploads the range in one call. Index scans read the same
 * memory and remember their result until the next Lock. The vertex and index buffer classes pass
 * their locking to this shared storage.
 */
#include "device_gl.h"
#include "logging.h"

#include <algorithm>
#include <cstring>

CBufferStorage::CBufferStorage(CDevice* device, UINT length) : m_device(device)
{
    // A length of 0 or above 1 GiB creates no GL buffer and leaves the memory empty; the
    // destructor tests for that case.
    if (length == 0 || length > (1u << 30))
        return;
    CDeviceScope scope(device);
    m_memory.assign(length, 0);
    glCreateBuffers(1, &m_buffer);
    glNamedBufferData(m_buffer, GLsizeiptr(length), m_memory.data(), GL_DYNAMIC_DRAW);
}

CBufferStorage::~CBufferStorage()
{
    if (!m_buffer)
        return;
    CDeviceScope scope(m_device);
    glDeleteBuffers(1, &m_buffer);
}

// With count 0 the result is lowest UINT32_MAX and highest 0, an inverted range.
void ScanIndices(const uint8_t* indices, UINT count, UINT indexSize, uint32_t& lowest, uint32_t& highest)
{
    lowest = UINT32_MAX;
    highest = 0;
    for (UINT i = 0; i < count; ++i)
    {
        uint32_t index;
        if (indexSize == 4)
            std::memcpy(&index, indices + size_t(i) * 4, 4);
        else
        {
            uint16_t shortIndex;
            std::memcpy(&shortIndex, indices + size_t(i) * 2, 2);
            index = shortIndex;
        }
        highest = std::max(highest, index);
        lowest = std::min(lowest, index);
    }
}

// start and count are in indices, not bytes: start 6 with 2-byte indices reads from byte 12.
// Nothing is checked here, so the caller must keep the range inside the buffer.
void CBufferStorage::ScanRange(UINT start, UINT count, UINT indexSize, uint32_t& lowest, uint32_t& highest)
{
    ScanIndices(m_memory.data() + size_t(start) * indexSize, count, indexSize, lowest, highest);
    // While a lock is open the caller may still be writing.
    m_range = SIndexRange{m_locks == 0, start, count, indexSize, lowest, highest};
}

// The flags are ignored, so a discarding lock still sees the old contents.
HRESULT CBufferStorage::Lock(UINT offset, UINT size, void** data, DWORD)
{
    if (!data)
        return D3DERR_INVALIDCALL;
    *data = nullptr;
    CDeviceScope scope(m_device);
    const size_t length = m_memory.size();
    // Testing the offset first keeps the subtraction from wrapping. In a 100-byte buffer, offset
    // 40 accepts size 60 and refuses 61.
    if (offset > length || (size != 0 && size_t(size) > length - offset))
        return D3DERR_INVALIDCALL;
    const size_t end = size == 0 ? length : size_t(offset) + size;
    // One range covers all locks: [0, 16) and [64, 80) merge to [0, 80), so the bytes between are
    // uploaded too.
    m_dirtyBegin = std::min(m_dirtyBegin, size_t(offset));
    m_dirtyEnd = std::max(m_dirtyEnd, end);
    m_range.valid = false;
    ++m_locks;
    *data = m_memory.data() + offset;
    return D3D_OK;
}

HRESULT CBufferStorage::Unlock()
{
    CDeviceScope scope(m_device);
    if (m_locks == 0)
        return D3DERR_INVALIDCALL;
    // Locks nest, and earlier unlocks upload nothing.
    if (--m_locks == 0 && m_dirtyEnd > m_dirtyBegin)
    {
        glNamedBufferSubData(m_buffer, GLintptr(m_dirtyBegin), GLsizeiptr(m_dirtyEnd - m_dirtyBegin),
                             m_memory.data() + m_dirtyBegin);
        // These two values form the empty range, from which the min and max in Lock start afresh.
        m_dirtyBegin = SIZE_MAX;
        m_dirtyEnd = 0;
    }
    return D3D_OK;
}

CVertexBuffer::CVertexBuffer(CDevice* device, UINT length, DWORD usage, DWORD fvf, D3DPOOL pool)
    : TResource(device, true), m_device(device), m_storage(device, length)
{
    m_desc = D3DVERTEXBUFFER_DESC{D3DFMT_UNKNOWN, D3DRTYPE_VERTEXBUFFER, usage, pool, length, fvf};
    // Paired with OnResourceDestroyed in the destructor, which must report the same pool.
    device->OnResourceCreated(pool);
}

CVertexBuffer::~CVertexBuffer()
{
    m_device->OnResourceDestroyed(m_desc.Pool);
}

HRESULT CVertexBuffer::GetDevice(IDirect3DDevice9** ppDevice)
{
    if (!ppDevice)
        return D3DERR_INVALIDCALL;
    // The caller receives its own reference and must release it.
    m_device->AddRef();
    *ppDevice = m_device;
    return D3D_OK;
}

HRESULT CVertexBuffer::Lock(UINT OffsetToLock, UINT SizeToLock, void** ppbData, DWORD Flags)
{
    return m_storage.Lock(OffsetToLock, SizeToLock, ppbData, Flags);
}

HRESULT CVertexBuffer::Unlock()
{
    return m_storage.Unlock();
}

HRESULT CVertexBuffer::GetDesc(D3DVERTEXBUFFER_DESC* pDesc)
{
    if (!pDesc)
        return D3DERR_INVALIDCALL;
    *pDesc = m_desc;
    return D3D_OK;
}

CIndexBuffer::CIndexBuffer(CDevice* device, UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool)
    : TResource(device, true), m_device(device), m_storage(device, length)
{
    m_desc = D3DINDEXBUFFER_DESC{format, D3DRTYPE_INDEXBUFFER, usage, pool, length};
    device->OnResourceCreated(pool);
}

CIndexBuffer::~CIndexBuffer()
{
    m_device->OnResourceDestroyed(m_desc.Pool);
}

HRESULT CIndexBuffer::GetDevice(IDirect3DDevice9** ppDevice)
{
    if (!ppDevice)
        return D3DERR_INVALIDCALL;
    m_device->AddRef();
    *ppDevice = m_device;
    return D3D_OK;
}

HRESULT CIndexBuffer::Lock(UINT OffsetToLock, UINT SizeToLock, void** ppbData, DWORD Flags)
{
    return m_storage.Lock(OffsetToLock, SizeToLock, ppbData, Flags);
}

HRESULT CIndexBuffer::Unlock()
{
    return m_storage.Unlock();
}

HRESULT CIndexBuffer::GetDesc(D3DINDEXBUFFER_DESC* pDesc)
{
    if (!pDesc)
        return D3DERR_INVALIDCALL;
    *pDesc = m_desc;
    return D3D_OK;
}
