// The entity text block: the text form in which entities are created at run
// time (the "spawn" command, the game module, the network's 'a' commands).
//
//   <class name>
//   <key> <value>                 any number of key-value lines; the value is
//                                 the rest of the line behind the first blank
//   output <n> <target> <output> <input> <delay> [<parameter>]
//   end
//
// Lines end with a line feed (a carriage return before it is dropped) and
// hold at most 259 characters. The class name, keys and the entity name (the
// key "name") hold at most 99 characters. The integer of an "output" line is
// read and not used. Text behind "end" is not read.
//
// Blocks come from the "spawn" command, the game module and the network, so
// a block that breaks these rules is refused whole, with one log line saying
// why: no class line, no "end" line, a line, key or name too long, or a
// connection line whose fields are missing or whose numbers do not parse.
#pragma once

#include "CBaseEntity.h"
#include "entity_manager.h"

#include <vector>

struct ENGINE_API EntityTextBlock
{
    static constexpr int ClassLength = 100;
    static constexpr int LineLength = 260;

    EntityTextBlock() = default;
    EntityTextBlock(const EntityTextBlock&) = delete;
    EntityTextBlock& operator=(const EntityTextBlock&) = delete;
    ~EntityTextBlock();

    char className[ClassLength] = {};
    char name[CBaseEntity::NameLength] = {};
    std::vector<KeyValuePair> pairs;
    std::vector<Output*> connections; // owned until handed to AddEntity
};

// Parses text into block. False (after logging the reason) for a block that
// breaks the rules above; block then holds no connections.
ENGINE_API bool ParseEntityTextBlock(const char* text, EntityTextBlock& block);
