/*
 * Formats printf-style messages and writes each as one line to stderr and, if one is set, to a log
 * file. Messages below the minimum level are dropped before any formatting;
 * ENGINE_LOG_LEVEL=debug, read at load, lowers that minimum from Info to Debug. A single mutex
 * guards the file handle and keeps lines from different threads whole.
 */
#include "logging.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <strings.h>

namespace
{
// Process lifetime.
std::mutex g_logLock;
FILE* g_logFile = nullptr;
LogLevel g_minimum = []
{
    const char* env = std::getenv("ENGINE_LOG_LEVEL");
    return (env && strcasecmp(env, "debug") == 0) ? LogLevel::Debug : LogLevel::Info;
}();

const char* LevelName(LogLevel level)
{
    switch (level)
    {
    case LogLevel::Debug:
        return "debug";
    case LogLevel::Info:
        return "info";
    case LogLevel::Warning:
        return "warning";
    case LogLevel::Error:
        return "error";
    }
    return "?";
}
} // namespace

void LogPrintf(LogLevel level, const char* format, ...)
{
    if (level < g_minimum)
        return;
    // Longer messages are cut to 2047 characters.
    char line[2048];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    const size_t n = std::strlen(line);
    const char* newline = (n > 0 && line[n - 1] == '\n') ? "" : "\n";

    std::lock_guard<std::mutex> lock(g_logLock);
    std::fprintf(stderr, "[%s] %s%s", LevelName(level), line, newline);
    if (g_logFile)
    {
        std::fprintf(g_logFile, "[%s] %s%s", LevelName(level), line, newline);
        // Flushed per line, so the file holds everything logged before a crash.
        std::fflush(g_logFile);
    }
}

void LogSetFile(const char* path)
{
    std::lock_guard<std::mutex> lock(g_logLock);
    if (g_logFile)
    {
        std::fclose(g_logFile);
        g_logFile = nullptr;
    }
    // A null or empty path just closes the current file.
    if (path && *path)
        g_logFile = std::fopen(path, "a");
}

void LogSetLevel(LogLevel minimum)
{
    std::lock_guard<std::mutex> lock(g_logLock);
    g_minimum = minimum;
}
