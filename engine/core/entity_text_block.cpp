// Parser of the entity text block.
#include "entity_text_block.h"

#include "logging.h"
#include "text_util.h"

#include <cstdio>
#include <cstring>

EntityTextBlock::~EntityTextBlock()
{
    for (Output* connection : connections)
        delete connection;
}

namespace
{
// Copies the next line of text into line (cut to its capacity) and returns
// the position behind it; null at the end of the text.
const char* NextLine(const char* text, char (&line)[EntityTextBlock::LineLength], bool& cut)
{
    if (!text || !*text)
        return nullptr;
    const char* end = strchr(text, '\n');
    size_t length = end ? static_cast<size_t>(end - text) : strlen(text);
    if (length > 0 && text[length - 1] == '\r')
        --length;
    cut = !CopyTextN(line, sizeof(line), text, length);
    return end ? end + 1 : text + strlen(text);
}

bool ParseConnection(const char* line, Output& connection)
{
    char word[EntityTextBlock::LineLength];
    int unused = 0;
    const int fields =
        sscanf(line, "%259s %d %259s %259s %259s %f %259s", word, &unused, connection.target,
               connection.outputName, connection.inputName, &connection.delay, connection.parameter);
    if (fields < 6)
        return false;
    if (fields == 6)
        connection.parameter[0] = 0;
    connection.onlyOnce = 0;
    return true;
}

bool IsConnectionLine(const char* line)
{
    return strncmp(line, "output", 6) == 0 && (line[6] == ' ' || line[6] == '\t');
}
} // namespace

bool ParseEntityTextBlock(const char* text, EntityTextBlock& block)
{
    char line[EntityTextBlock::LineLength];
    bool cut = false;
    const char* cursor = NextLine(text, line, cut);
    if (!cursor || !line[0])
        return false;
    if (!CopyText(block.className, line) || cut)
        LogPrintf(LogLevel::Warning, "ParseEntityTextBlock: class name cut to %d characters",
                  EntityTextBlock::ClassLength - 1);

    while ((cursor = NextLine(cursor, line, cut)) != nullptr)
    {
        if (cut)
            LogPrintf(LogLevel::Warning, "ParseEntityTextBlock: line cut to %d characters",
                      EntityTextBlock::LineLength - 1);
        if (strcmp(line, "end") == 0)
            break;
        if (IsConnectionLine(line))
        {
            auto* connection = new Output();
            if (ParseConnection(line, *connection))
                block.connections.push_back(connection);
            else
            {
                LogPrintf(LogLevel::Warning, "ParseEntityTextBlock: malformed connection \"%s\" dropped",
                          line);
                delete connection;
            }
            continue;
        }
        KeyValuePair pair{};
        const char* blank = strchr(line, ' ');
        const size_t keyLength = blank ? static_cast<size_t>(blank - line) : strlen(line);
        CopyTextN(pair.key, sizeof(pair.key), line, keyLength);
        CopyText(pair.value, blank ? blank + 1 : "");
        if (strcmp(pair.key, "name") == 0)
            CopyText(block.name, pair.value);
        block.pairs.push_back(pair);
    }
    return true;
}
