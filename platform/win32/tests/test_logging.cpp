/*
 * Writes three log lines to a file and compares the whole text, which fixes the prefix, the single
 * newline and the dropped debug line.
 */
#include "logging.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

TEST(Logging, LinesReachTheLogFileWithLevelAndOneNewline)
{
    const char* path = "logging_test.txt";
    // Clears what an earlier run left, since the whole file is compared.
    std::remove(path);
    LogSetFile(path);
    LogPrintf(LogLevel::Warning, "Function: %s %d", "detail", 7);
    LogPrintf(LogLevel::Error, "already ends\n");
    LogPrintf(LogLevel::Debug, "dropped below the default level");
    LogSetFile(nullptr);

    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "[warning] Function: detail 7\n[error] already ends\n");
}
