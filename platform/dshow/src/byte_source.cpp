// The byte sources: a game file through the path resolver, or memory.
#include "byte_source.h"

#include "gamepath.h"
#include "logging.h"

#include <algorithm>
#include <cstdio>
#include <sys/stat.h>

namespace dshow
{
namespace
{

// Gives the film reader one way to read, seek and measure its input, whether that is a file under
// the game root or a caller's block of memory. OpenFileSource opens and checks the file, then
// hands it to a source that closes it; MakeMemorySource wraps bytes that it neither copies nor
// frees. Each source keeps one current position, which Read advances and Seek sets, so the result
// of a call depends on the calls before it.
std::string Narrow(const wchar_t* text)
{
    std::string out;
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1)
        return out;
    // The size counts the terminating zero: "abc" gives 4, is converted into 4 bytes, and is then
    // cut to 3 so that the zero is not part of the string.
    out.resize(static_cast<size_t>(size));
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
    out.resize(static_cast<size_t>(size - 1));
    return out;
}

class CFileSource final : public CByteSource
{
  public:
    CFileSource(FILE* file, int64_t size, std::string name)
        : m_file(file), m_size(size), m_name(std::move(name))
    {
    }
    ~CFileSource() override { std::fclose(m_file); }

    int Read(uint8_t* buffer, int size) override
    {
        if (size <= 0)
            return 0;
        const size_t got = std::fread(buffer, 1, static_cast<size_t>(size), m_file);
        // A short count is a normal result; only an empty read with the stream's error flag set is
        // a failure, otherwise it is the end.
        if (got == 0 && std::ferror(m_file))
            return -1;
        return static_cast<int>(got);
    }

    int64_t Seek(int64_t offset, int whence) override
    {
        if (fseeko(m_file, static_cast<off_t>(offset), whence) != 0)
            return -1;
        return static_cast<int64_t>(ftello(m_file));
    }

    int64_t Size() const override { return m_size; }
    const std::string& Name() const override { return m_name; }

  private:
    FILE* m_file;
    int64_t m_size;
    std::string m_name;
};

class CMemorySource final : public CByteSource
{
  public:
    CMemorySource(const uint8_t* data, size_t size, const char* name)
        : m_data(data), m_size(static_cast<int64_t>(size)), m_name(name ? name : "memory")
    {
    }

    int Read(uint8_t* buffer, int size) override
    {
        if (size <= 0 || m_at >= m_size)
            return 0;
        const int64_t n = std::min<int64_t>(size, m_size - m_at);
        std::copy(m_data + m_at, m_data + m_at + n, buffer);
        m_at += n;
        return static_cast<int>(n);
    }

    int64_t Seek(int64_t offset, int whence) override
    {
        int64_t base = 0;
        if (whence == SEEK_CUR)
            base = m_at;
        else if (whence == SEEK_END)
            base = m_size;
        else if (whence != SEEK_SET)
            return -1;
        // Checked before adding: a hostile offset must not overflow.
        if ((offset > 0 && offset > m_size - base) || (offset < 0 && -offset > base))
            return -1;
        // With 100 bytes and the position at 40, SEEK_CUR by 70 is refused since only 60 remain,
        // while SEEK_END by -10 gives 90. Position 100 itself is allowed, and Read returns 0
        // there.
        m_at = base + offset;
        return m_at;
    }

    int64_t Size() const override { return m_size; }
    const std::string& Name() const override { return m_name; }

  private:
    const uint8_t* m_data;
    int64_t m_size;
    int64_t m_at = 0;
    std::string m_name;
};

} // namespace

std::unique_ptr<CByteSource> OpenFileSource(const wchar_t* path, HRESULT* result)
{
    *result = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    if (!path || !*path)
    {
        LogPrintf(LogLevel::Warning, "RenderFile: no file name");
        return nullptr;
    }
    const std::string name = Narrow(path);
    FILE* file = OpenGameFileW(path, "rb");
    if (!file)
    {
        LogPrintf(LogLevel::Warning, "RenderFile: %s cannot be opened under the game root", name.c_str());
        return nullptr;
    }
    struct stat info
    {
    };
    // Opening a directory for reading can succeed, so the type is checked too. No source owns the
    // handle yet, hence the close by hand; *result still holds the file-not-found code.
    if (fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode))
    {
        LogPrintf(LogLevel::Warning, "RenderFile: %s is not a file", name.c_str());
        std::fclose(file);
        return nullptr;
    }
    *result = S_OK;
    return std::make_unique<CFileSource>(file, static_cast<int64_t>(info.st_size), name);
}

std::unique_ptr<CByteSource> MakeMemorySource(const uint8_t* data, size_t size, const char* name)
{
    return std::make_unique<CMemorySource>(data, size, name);
}

} // namespace dshow
