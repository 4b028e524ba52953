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
// hold at most 259 characters; a longer line is cut. Keys are cut to 99
// characters, values to 259, the class name and the entity name to 99. The
// key "name" also names the entity. A block without "end" ends with the text.
// The integer of an "output" line is read and not used; a connection line
// with fewer than six fields is dropped.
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

// Parses text into block. False when there is no class line.
ENGINE_API bool ParseEntityTextBlock(const char* text, EntityTextBlock& block);
