// The one logging entry point of the process. Every layer and library logs
// through it; a layer turning a Linux failure into a result code logs
// "Function: detail" once.
#pragma once

enum class LogLevel
{
    Debug,
    Info,
    Warning,
    Error,
};

// Writes one line (a newline is added when missing) to standard error and,
// when a log file is set, to that file too. Thread-safe.
void LogPrintf(LogLevel level, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Copies every following line to the file at this (already resolved) path;
// null or "" stops copying. The file is appended to.
void LogSetFile(const char* path);

// Lines below this level are dropped (default: Info; ENGINE_LOG_LEVEL=debug
// in the environment lowers it).
void LogSetLevel(LogLevel minimum);
