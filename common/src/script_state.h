// The script parser's private state: the schema built by registration and
// what one Parse produced (records, handles, kept expressions). Shared by
// the registration/evaluation code and the parse loop.
#pragma once

#include "ScriptXP.h"
#include "script_expression.h"
#include "script_items.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

enum class NodeKind : uint8_t
{
    Root,
    NameSpace,
    ArrayOfSpaces,
    Global,
    Array,
};

// One registration. Node 0 is the root (public handle -1); the handles of
// name spaces and arrays of blocks are their node indices.
struct SchemaNode
{
    NodeKind kind = NodeKind::Root;
    int parent = -1;
    std::string name;
    // The array of blocks whose records hold this node's destination, or
    // -1 when the destination is the caller's own address.
    int owner = -1;
    uintptr_t target = 0; // address, or offset within the owner's record
    ItemSpec item{ItemFormat::Int, 4};
    int count = 0;      // Global: items; Array: items per record
    int recordSize = 0; // ArrayOfSpaces: record bytes; Array: item size x items per record
    ScriptXPAlloc alloc = nullptr;
    std::vector<char> defaultItem; // Global: one item, or empty for none

    // Block nodes (Root, NameSpace, ArrayOfSpaces):
    std::vector<int> positional; // Global children with the empty key, in order
    // Owners (Root, ArrayOfSpaces): arrays delivered when a record (the
    // root: the file) ends, and globals with defaults to preset.
    std::vector<int> owned;
    std::vector<int> defaults;
};

// One parsed record of an array of blocks. Records are numbered in the
// order their blocks open, so a record's nested records follow it:
// [index, end) is the record with everything nested in it.
struct RecordInstance
{
    int node;
    int end;
    char* final; // address in the delivered array (null until delivered)
    int exprBegin, exprEnd;
};

// An item whose value is an expression over variables.
struct KeptExpression
{
    int instance;     // record holding the item, -1 for a caller's address
    uintptr_t target; // address, or offset within that record
    ItemSpec item;
    int opBegin, opEnd;
};

// Records gathered but not yet delivered: zeroed bytes appended at the end.
// Clearing keeps the storage, so that the records of every array under one
// key reuse it; past what was ever used it grows as a vector does, touching
// no more memory than the records take.
class RecordStaging
{
  public:
    char* data() { return m_bytes.data(); }
    const char* data() const { return m_bytes.data(); }
    size_t size() const { return m_used; }

    // Appends bytes zeroed bytes.
    void append(size_t bytes)
    {
        if (bytes > m_bytes.size() - m_used)
            m_bytes.resize(m_used + bytes);
        std::memset(m_bytes.data() + m_used, 0, bytes);
        m_used += bytes;
    }
    void truncate(size_t size) { m_used = size < m_used ? size : m_used; }
    void clear() { m_used = 0; }

  private:
    std::vector<char> m_bytes;
    size_t m_used = 0;
};

// Per-node working storage of one parse.
struct NodeRuntime
{
    RecordStaging staging;
    int records = 0;
    int64_t items = 0;          // Array: items gathered
    int itemInRecord = 0;       // Array: items in the last record
    std::vector<int> instances; // ArrayOfSpaces: instance of each record
    int current = -1;           // ArrayOfSpaces: open record, -1 = none
    int currentInstance = -1;
};

struct ScriptXPState
{
    std::vector<SchemaNode> nodes;

    // Keys by (parent, name): open addressing over node indices, each slot
    // with the high half of its key's hash to pass over others quickly.
    struct KeySlot
    {
        int node = -1; // -1 = empty slot
        uint32_t tag = 0;
    };
    std::vector<KeySlot> keyTable;
    int keyCount = 0;

    // Results of the last parse.
    std::vector<NodeRuntime> runtime;
    std::vector<RecordInstance> instances;
    std::vector<KeptExpression> expressions;
    std::vector<ExprOp> ops;
    ExprNames names;
    mutable std::unordered_map<const void*, int> handleByRecord; // built on first getHandle
    mutable bool handlesBuilt = false;

    ScriptXPState();

    static uint64_t hashKey(int parent, std::string_view name);
    int findKey(int parent, std::string_view name) const;
    void insertKey(int node);

    // Node of a public handle, or -1 when it is not a block.
    int blockNode(int handle) const;

    int parse(char* text, size_t length, const char* name);
};
