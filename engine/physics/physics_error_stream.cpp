// The SDK's error sink ("physxerror.txt") and its counting allocator.
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "CPhysics.h"
#include "Reslist.h"

// Writes SDK errors, asserts and prints to a log file, and gives the SDK a heap that keeps count
// of its own use. The log opens with the sink and closes with it; each write is flushed at once,
// and without an open file the text is dropped. In the allocator a small header in front of each
// block carries a marker and the size, which realloc and free read back to recognise a block and
// correct the totals. One critical section guards those totals, and the destructor prints them,
// with a leak line when something is still out.
static const char kErrorFile[] = "physxerror.txt";

ErrorStream::ErrorStream()
{
    // A log in the working directory, like the resource list; not game data.
    m_pFile = std::fopen(kErrorFile, "w");
    // The flag tells the resource list that the open failed. Mode "w" above empties the log of the
    // previous run.
    gReslist.add(kErrorFile, m_pFile == nullptr);
}

ErrorStream::~ErrorStream()
{
    if (m_pFile)
        std::fclose(m_pFile);
}

// Returns string literals, so the caller frees nothing. Codes without a case of their own come out
// as "unknown error".
const char* ErrorStream::CodeName(NxErrorCode code)
{
    switch (code)
    {
    case NXE_INVALID_PARAMETER:
        return "invalid parameter";
    case NXE_INVALID_OPERATION:
        return "invalid operation";
    case NXE_OUT_OF_MEMORY:
        return "out of memory";
    case NXE_DB_INFO:
        return "info";
    case NXE_DB_WARNING:
        return "warning";
    default:
        return "unknown error";
    }
}

void ErrorStream::reportError(NxErrorCode code, const char* message, const char* file, int line)
{
    if (!m_pFile)
        return;
    std::fprintf(m_pFile, "%s (%d) :%s : %s\n", file ? file : "", line, CodeName(code),
                 message ? message : "");
    // Flushed per report so that the line is on disk even if the process dies right after.
    std::fflush(m_pFile);
}

// Logs first and asks second: the message box blocks the caller, and by then the text is already
// in the file. The button chosen becomes the SDK's answer.
NxAssertResponse ErrorStream::reportAssertViolation(const char* message, const char* file, int line)
{
    if (m_pFile)
    {
        std::fprintf(m_pFile, "access violation : %s (%s line %d)\n", message ? message : "",
                     file ? file : "", line);
        std::fflush(m_pFile);
    }
    wchar_t text[1000];
    std::mbstowcs(text, message ? message : "", 999);
    // mbstowcs writes no terminator when it fills all 999 characters, so the last slot is closed
    // by hand.
    text[999] = L'\0';
    switch (MessageBoxW(nullptr, text, L"AssertViolation, see console for details.", MB_ABORTRETRYIGNORE))
    {
    case IDRETRY:
        return NX_AR_CONTINUE;
    case IDIGNORE:
        return NX_AR_IGNORE;
    // Abort lands here, and so does a box that could not be shown, because MessageBoxW then
    // returns 0.
    default:
        return NX_AR_BREAKPOINT;
    }
}

// Adds no line break; the message has to bring its own.
void ErrorStream::print(const char* message)
{
    if (!m_pFile || !message)
        return;
    std::fputs(message, m_pFile);
    std::fflush(m_pFile);
}

namespace
{
struct BlockHeader
{
    NxU32 marker;
    NxU32 size;
};
// The caller's pointer lies exactly 8 bytes past the malloc result, so it keeps an 8-byte
// alignment. Another header size would shift that.
static_assert(sizeof(BlockHeader) == 8);

// Steps back from the caller's pointer to the header. The result means something only for pointers
// handed out by malloc or realloc below.
BlockHeader* HeaderOf(void* block)
{
    return static_cast<BlockHeader*>(block) - 1;
}
} // namespace

UserAllocator::UserAllocator()
    : m_nUsed(0), m_nHighWater(0), m_nAllocations(0), m_nLive(0), m_nReallocations(0)
{
    InitializeCriticalSection(&m_Lock);
}

UserAllocator::~UserAllocator()
{
    if (m_nUsed != 0)
        std::printf("Memory leak detected: %d bytes non released\n", m_nUsed);
    if (m_nLive != 0)
        std::printf("Remaining allocs: %d\n", m_nLive);
    std::printf("Nb alloc: %d\n", m_nAllocations);
    std::printf("Nb realloc: %d\n", m_nReallocations);
    // Whole kilobytes, rounded down: a peak of 2047 bytes prints as 1.
    std::printf("High water mark: %d Kb\n", m_nHighWater / 1024);
    DeleteCriticalSection(&m_Lock);
}

void* UserAllocator::mallocDEBUG(size_t size, const char*, int, const char*, NxMemoryType type)
{
    return malloc(size, type);
}

void* UserAllocator::mallocDEBUG(size_t, const char*, int)
{
    std::printf("Obsolete code called!\n");
    return nullptr;
}

void* UserAllocator::malloc(size_t size)
{
    std::printf("Obsolete code called!\n");
    (void)size;
    return nullptr;
}

void* UserAllocator::malloc(size_t size, NxMemoryType)
{
    if (size == 0)
    {
        std::printf("Warning: trying to allocate 0 bytes\n");
        return nullptr;
    }
    // Keeps size plus the 8-byte header below 2^31, so the casts to int in the counters cannot
    // turn negative.
    if (size > 0x7FFFFFF0u)
        return nullptr;
    EnterCriticalSection(&m_Lock);
    auto* h = static_cast<BlockHeader*>(std::malloc(size + sizeof(BlockHeader)));
    void* result = nullptr;
    if (h)
    {
        h->marker = Marker;
        h->size = static_cast<NxU32>(size);
        ++m_nAllocations;
        ++m_nLive;
        // Counts the bytes asked for, without the header. free and realloc subtract the same
        // figure from the header, so the total returns to 0 when each block is given back.
        m_nUsed += static_cast<int>(size);
        if (m_nUsed > m_nHighWater)
            m_nHighWater = m_nUsed;
        result = h + 1;
    }
    LeaveCriticalSection(&m_Lock);
    return result;
}

// Unlike the C function, a null pointer is refused instead of allocated, and size 0 keeps a block
// with an empty payload instead of freeing it. When the heap cannot grow the block, null is
// returned while the old block and the counters stay as they were.
void* UserAllocator::realloc(void* memory, size_t size)
{
    if (!memory)
    {
        std::printf("Warning: trying to realloc null pointer\n");
        return nullptr;
    }
    if (size == 0)
        std::printf("Warning: trying to realloc 0 bytes\n");
    if (size > 0x7FFFFFF0u)
        return nullptr;
    EnterCriticalSection(&m_Lock);
    BlockHeader* h = HeaderOf(memory);
    void* result = nullptr;
    if (h->marker != Marker)
        std::printf("Error: realloc unknown memory!!\n"); // refused: not ours to move
    else if (auto* moved = static_cast<BlockHeader*>(std::realloc(h, size + sizeof(BlockHeader))))
    {
        // The header moved along with the block, so moved->size is still the old size here:
        // growing 100 bytes to 160 adds 60. It must be read before the new size is stored below.
        m_nUsed += static_cast<int>(size) - static_cast<int>(moved->size);
        if (m_nUsed > m_nHighWater)
            m_nHighWater = m_nUsed;
        ++m_nReallocations;
        moved->marker = Marker;
        moved->size = static_cast<NxU32>(size);
        result = moved + 1;
    }
    LeaveCriticalSection(&m_Lock);
    return result;
}

void UserAllocator::free(void* memory)
{
    if (!memory)
    {
        std::printf("Warning: trying to free null pointer\n");
        return;
    }
    EnterCriticalSection(&m_Lock);
    BlockHeader* h = HeaderOf(memory);
    if (h->marker != Marker)
        std::printf("Error: free unknown memory!!\n"); // left alone: not ours to free
    else
    {
        // Must come before the size is zeroed below, since the header is the only record of how
        // much to subtract.
        m_nUsed -= static_cast<int>(h->size);
        if (m_nUsed < 0)
            std::printf("Oops (%d)\n", static_cast<int>(h->size));
        --m_nLive;
        h->marker = Marker;
        h->size = 0;
        std::free(h);
    }
    LeaveCriticalSection(&m_Lock);
}
