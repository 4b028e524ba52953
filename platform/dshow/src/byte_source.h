// Where a film's bytes come from: a file opened through the game-root path
// resolver, or a block of memory (the fuzz target, tests). The reader sees
// only this interface, so that every way in is checked the same way.
#pragma once

#include "windows.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace dshow
{

class CByteSource
{
  public:
    virtual ~CByteSource() = default;
    // Up to size bytes into buffer: the count read, 0 at the end, -1 on a
    // read error.
    virtual int Read(uint8_t* buffer, int size) = 0;
    // whence is SEEK_SET, SEEK_CUR or SEEK_END; the new position, or -1
    // (the position is then unchanged).
    virtual int64_t Seek(int64_t offset, int whence) = 0;
    // Total length in bytes.
    virtual int64_t Size() const = 0;
    // For log lines: the path as the caller wrote it.
    virtual const std::string& Name() const = 0;
};

// Null, with *result set to HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), when
// the path leaves the game root, does not resolve or cannot be opened
// (logged).
std::unique_ptr<CByteSource> OpenFileSource(const wchar_t* path, HRESULT* result);
// The bytes are not copied: they must outlive the source.
std::unique_ptr<CByteSource> MakeMemorySource(const uint8_t* data, size_t size, const char* name);

} // namespace dshow
