// The engine's SDK streams: a shape file read through the game path
// resolver, and a memory pair for cooking (write) and mesh creation (read).
// Values travel little-endian, unconverted.
#pragma once

#include <cstdio>

#include "EngineExport.h"
#include "NxStream.h"

// Reads past the end (or after a failed open) give zeros and set the
// failed flag; stores do nothing (the file is open for reading only).
class ENGINE_API UserStream : public NxStream
{
  public:
    explicit UserStream(const char* path);
    ~UserStream() override;
    UserStream(const UserStream&) = delete;
    UserStream& operator=(const UserStream&) = delete;
    bool isOpen() const { return m_pFile != nullptr; }
    bool failed() const { return m_bFailed; }

    NxU8 readByte() const override;
    NxU16 readWord() const override;
    NxU32 readDword() const override;
    NxF32 readFloat() const override;
    NxF64 readDouble() const override;
    void readBuffer(void* buffer, NxU32 size) const override;
    NxStream& storeByte(NxU8) override { return *this; }
    NxStream& storeWord(NxU16) override { return *this; }
    NxStream& storeDword(NxU32) override { return *this; }
    NxStream& storeFloat(NxF32) override { return *this; }
    NxStream& storeDouble(NxF64) override { return *this; }
    NxStream& storeBuffer(const void*, NxU32) override { return *this; }

  private:
    FILE* m_pFile;
    mutable bool m_bFailed;
};

// Grows by what is stored plus 4096 bytes. Reads give 0.
class ENGINE_API MemoryWriteBuffer : public NxStream
{
  public:
    MemoryWriteBuffer();
    ~MemoryWriteBuffer() override;
    MemoryWriteBuffer(const MemoryWriteBuffer&) = delete;
    MemoryWriteBuffer& operator=(const MemoryWriteBuffer&) = delete;
    void clear() { currentSize = 0; }

    NxU8 readByte() const override { return 0; }
    NxU16 readWord() const override { return 0; }
    NxU32 readDword() const override { return 0; }
    NxF32 readFloat() const override { return 0; }
    NxF64 readDouble() const override { return 0; }
    void readBuffer(void*, NxU32) const override {}
    NxStream& storeByte(NxU8 b) override { return storeBuffer(&b, 1); }
    NxStream& storeWord(NxU16 w) override { return storeBuffer(&w, 2); }
    NxStream& storeDword(NxU32 d) override { return storeBuffer(&d, 4); }
    NxStream& storeFloat(NxF32 f) override { return storeBuffer(&f, 4); }
    NxStream& storeDouble(NxF64 f) override { return storeBuffer(&f, 8); }
    NxStream& storeBuffer(const void* buffer, NxU32 size) override;

    NxU32 currentSize;
    NxU32 maxSize;
    NxU8* data;
};

// Reads the bytes of a write buffer (not owned; they must outlive it).
// Reads past the end give zeros.
class ENGINE_API MemoryReadBuffer : public NxStream
{
  public:
    MemoryReadBuffer(const NxU8* data, NxU32 size);
    explicit MemoryReadBuffer(const MemoryWriteBuffer& source);

    NxU8 readByte() const override;
    NxU16 readWord() const override;
    NxU32 readDword() const override;
    NxF32 readFloat() const override;
    NxF64 readDouble() const override;
    void readBuffer(void* buffer, NxU32 size) const override;
    NxStream& storeByte(NxU8) override { return *this; }
    NxStream& storeWord(NxU16) override { return *this; }
    NxStream& storeDword(NxU32) override { return *this; }
    NxStream& storeFloat(NxF32) override { return *this; }
    NxStream& storeDouble(NxF64) override { return *this; }
    NxStream& storeBuffer(const void*, NxU32) override { return *this; }

  private:
    mutable const NxU8* m_pBuffer;
    const NxU8* m_pEnd;
};
