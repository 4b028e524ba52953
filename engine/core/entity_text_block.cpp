// Parser of the entity text block.
#include "entity_text_block.h"

#include "logging.h"
#include "net_log_limit.h"
#include "text_util.h"

#include <cstdio>
#include <cstring>

// Turns an entity's text block into a class name, key-value pairs and output connections. The
// first line is the class; each later one is a connection or a key with its value, up to a line
// "end". The parser walks the text with a cursor, copying one line at a time into a fixed buffer.
// The block owns its connections: the destructor deletes those still listed, so code that takes
// them over must empty the list.
EntityTextBlock::~EntityTextBlock()
{
    for (Output* connection : connections)
        delete connection;
}

namespace
{
// Copies the next line of text into line and returns the position behind
// it; null at the end of the text. tooLong is set for a line that does not
// fit (line then holds its start).
const char* NextLine(const char* text, char (&line)[EntityTextBlock::LineLength], bool& tooLong)
{
    if (!text || !*text)
        return nullptr;
    const char* end = strchr(text, '\n');
    size_t length = end ? static_cast<size_t>(end - text) : strlen(text);
    if (length > 0 && text[length - 1] == '\r')
        --length;
    tooLong = !CopyTextN(line, sizeof(line), text, length);
    // Without a newline the cursor lands on the terminating zero, so the last line is still
    // delivered and the next call returns null.
    return end ? end + 1 : text + strlen(text);
}

bool ParseConnection(const char* line, Output& connection)
{
    char word[EntityTextBlock::LineLength];
    int unused = 0;
    // The second field must be a number, though its value is dropped. "output 0 door OnOpen Open
    // 1.5" gives six fields and an empty parameter; a delay that is no number stops the count at
    // five.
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
    // The blank after the word keeps a key such as "outputs" an ordinary pair.
    return strncmp(line, "output", 6) == 0 && (line[6] == ' ' || line[6] == '\t');
}

bool Refuse(EntityTextBlock& block, const char* reason, int lineNumber)
{
    NetLogInput(LogLevel::Warning, "Entity text block \"%s\" refused: %s (line %d)", block.className, reason,
              lineNumber);
    for (Output* connection : block.connections)
        delete connection;
    // Emptied after the deletes, or the block's destructor would delete the same connections
    // again.
    block.connections.clear();
    block.pairs.clear();
    return false;
}
} // namespace

bool ParseEntityTextBlock(const char* text, EntityTextBlock& block)
{
    char line[EntityTextBlock::LineLength];
    bool tooLong = false;
    const char* cursor = NextLine(text, line, tooLong);
    if (!cursor || !line[0])
    {
        NetLogInput(LogLevel::Warning, "Entity text block refused: no class line");
        return false;
    }
    if (tooLong || !CopyText(block.className, line))
    {
        block.className[0] = 0;
        return Refuse(block, "class name longer than 99 characters", 1);
    }

    int lineNumber = 1;
    while ((cursor = NextLine(cursor, line, tooLong)) != nullptr)
    {
        ++lineNumber;
        if (tooLong)
            return Refuse(block, "line longer than 259 characters", lineNumber);
        if (strcmp(line, "end") == 0)
            return true;
        if (IsConnectionLine(line))
        {
            auto* connection = new Output();
            if (!ParseConnection(line, *connection))
            {
                delete connection;
                return Refuse(block, "connection line without its six fields and numbers", lineNumber);
            }
            block.connections.push_back(connection);
            continue;
        }
        KeyValuePair pair{};
        // Only the first space splits: "origin 1 2 3" gives key "origin" and value "1 2 3".
        const char* blank = strchr(line, ' ');
        const size_t keyLength = blank ? static_cast<size_t>(blank - line) : strlen(line);
        if (!CopyTextN(pair.key, sizeof(pair.key), line, keyLength))
            return Refuse(block, "key longer than 99 characters", lineNumber);
        CopyText(pair.value, blank ? blank + 1 : "");
        // The name is kept twice, in block.name and as an ordinary pair.
        if (strcmp(pair.key, "name") == 0 && !CopyText(block.name, pair.value))
            return Refuse(block, "name longer than 99 characters", lineNumber);
        block.pairs.push_back(pair);
    }
    return Refuse(block, "no \"end\" line", lineNumber);
}
