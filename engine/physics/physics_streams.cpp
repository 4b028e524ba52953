// The engine's SDK streams over files and memory.
#include <cstdlib>
#include <cstring>

#include "PhysicsStreams.h"
#include "Reslist.h"
#include "gamepath.h"

// Lets the SDK read from files and memory and write into a growing memory block. The typed reads
// go through readBuffer, which fills whatever the source cannot supply with zeros, so a reader
// gets defined values past the end. The file stream also remembers a failure and gives only zeros
// from then on. Values are copied as raw bytes in the machine's own order, so both sides must
// agree on sizes and sequence.
UserStream::UserStream(const char* path) : m_pFile(nullptr), m_bFailed(false)
{
    char resolved[1024];
    if (path && ResolveGamePathA(path, resolved, sizeof resolved))
        m_pFile = std::fopen(resolved, "rb");
    gReslist.add(path, m_pFile == nullptr);
    m_bFailed = m_pFile == nullptr;
}

UserStream::~UserStream()
{
    if (m_pFile)
        std::fclose(m_pFile);
}

// With one byte left, a 4-byte read gives that byte and three zeros and marks the stream as
// failed. The mark stays, so later reads do not touch the file again.
void UserStream::readBuffer(void* buffer, NxU32 size) const
{
    size_t got = 0;
    if (m_pFile && !m_bFailed)
        got = std::fread(buffer, 1, size, m_pFile);
    if (got < size)
    {
        std::memset(static_cast<NxU8*>(buffer) + got, 0, size - got);
        m_bFailed = true;
    }
}

// Every byte of v is written by readBuffer even on a short read, so v needs no initial value.
template <class T> static T ReadValue(const NxStream& s)
{
    T v;
    s.readBuffer(&v, sizeof v);
    return v;
}

NxU8 UserStream::readByte() const
{
    return ReadValue<NxU8>(*this);
}
NxU16 UserStream::readWord() const
{
    return ReadValue<NxU16>(*this);
}
NxU32 UserStream::readDword() const
{
    return ReadValue<NxU32>(*this);
}
NxF32 UserStream::readFloat() const
{
    return ReadValue<NxF32>(*this);
}
NxF64 UserStream::readDouble() const
{
    return ReadValue<NxF64>(*this);
}

MemoryWriteBuffer::MemoryWriteBuffer() : currentSize(0), maxSize(0), data(nullptr) {}

MemoryWriteBuffer::~MemoryWriteBuffer()
{
    std::free(data);
}

NxStream& MemoryWriteBuffer::storeBuffer(const void* buffer, NxU32 size)
{
    if (size == 0)
        return *this;
    // Written as a subtraction because currentSize + size could wrap. It cannot go below zero, as
    // the test itself holds currentSize under the same limit.
    if (size > 0x7FFFFFFFu - 4096u - currentSize)
        return *this; // would overflow the 32-bit size: refused
    if (currentSize + size > maxSize)
    {
        // The 4096 spare bytes save a reallocation for each small write: storing 4 bytes in an
        // empty buffer reserves 4100.
        const NxU32 capacity = currentSize + size + 4096;
        auto* grown = static_cast<NxU8*>(std::malloc(capacity));
        // The old block is still in place here, so a failed growth loses only this write.
        // currentSize then stays unchanged.
        if (!grown)
            return *this;
        if (data)
            std::memcpy(grown, data, currentSize);
        std::free(data);
        data = grown;
        maxSize = capacity;
    }
    std::memcpy(data + currentSize, buffer, size);
    currentSize += size;
    return *this;
}

MemoryReadBuffer::MemoryReadBuffer(const NxU8* data, NxU32 size) : m_pBuffer(data), m_pEnd(data + size) {}

// Borrows the writer's memory. The writer must outlive this reader and must not grow meanwhile,
// because growing frees the old block.
MemoryReadBuffer::MemoryReadBuffer(const MemoryWriteBuffer& source)
    : m_pBuffer(source.data), m_pEnd(source.data + source.currentSize)
{
}

void MemoryReadBuffer::readBuffer(void* buffer, NxU32 size) const
{
    const size_t left = m_pBuffer ? static_cast<size_t>(m_pEnd - m_pBuffer) : 0;
    const size_t n = size < left ? size : left;
    // Skipped for zero bytes, so memcpy never sees the null pointer of an empty buffer.
    if (n)
        std::memcpy(buffer, m_pBuffer, n);
    if (n < size)
        std::memset(static_cast<NxU8*>(buffer) + n, 0, size - n);
    // Moves forward only by the bytes really copied, so the position stops at the end and never
    // passes it.
    if (m_pBuffer)
        m_pBuffer += n;
}

NxU8 MemoryReadBuffer::readByte() const
{
    return ReadValue<NxU8>(*this);
}
NxU16 MemoryReadBuffer::readWord() const
{
    return ReadValue<NxU16>(*this);
}
NxU32 MemoryReadBuffer::readDword() const
{
    return ReadValue<NxU32>(*this);
}
NxF32 MemoryReadBuffer::readFloat() const
{
    return ReadValue<NxF32>(*this);
}
NxF64 MemoryReadBuffer::readDouble() const
{
    return ReadValue<NxF64>(*this);
}
