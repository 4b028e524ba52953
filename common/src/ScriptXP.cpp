// Registration, handles and evaluation of the script parser. The text form
// and the parse itself are in script_parser.cpp.
#include "ScriptXP.h"

#include "logging.h"
#include "script_state.h"

#include <cmath>
#include <cstring>

ScriptXPState::ScriptXPState()
{
    nodes.emplace_back(); // the root
    // The size must stay a power of two, because the probes use size - 1 as a mask; insertKey only
    // ever doubles it.
    keyTable.assign(64, KeySlot{});
}

namespace
{

// Keys match exactly, except that '/' and '\\' are the same character: block
// names are often model paths, written either way.
bool SameKey(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    if (std::memcmp(a.data(), b.data(), a.size()) == 0)
        return true;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i] && !((a[i] == '/' || a[i] == '\\') && (b[i] == '/' || b[i] == '\\')))
            return false;
    return true;
}

// Eight bytes of a key with every '\\' turned into '/', so that both spell
// the same hash.
uint64_t FoldBackslashes(uint64_t w)
{
    constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
    const uint64_t x = w ^ 0x5C5C5C5C5C5C5C5Cull; // a zero byte where w holds '\\'
    // Sets the top bit of each byte of x that is not zero. Adding 0x7F to seven bits gives at most
    // 0xFE, so no carry reaches the next byte.
    const uint64_t nonZero = ((x & kLow7) + kLow7) | x;
    const uint64_t backslashes = ~nonZero & ~kLow7; // the top bit of each such byte
    // Each marked byte becomes 1 and is multiplied by 0x73, the difference between the two
    // characters: 0x5C ^ 0x73 is 0x2F, a '/'. Other bytes are unchanged.
    return w ^ ((backslashes >> 7) * static_cast<uint64_t>('\\' ^ '/'));
}

uint64_t MixKey(uint64_t h, uint64_t w)
{
    h = (h ^ w) * 0x9E3779B97F4A7C15ull;
    // The product spreads changes upwards; the shift brings high bits down to where the slot index
    // is taken.
    return h ^ (h >> 29);
}

} // namespace

uint64_t ScriptXPState::hashKey(int parent, std::string_view name)
{
    // The parent takes part in the hash, so equal names in different blocks usually start at
    // different slots. The length is mixed in as well, since the last word is padded with zeros.
    uint64_t h = MixKey(static_cast<uint64_t>(static_cast<uint32_t>(parent)) << 32, name.size());
    const char* p = name.data();
    size_t n = name.size();
    for (; n >= 8; p += 8, n -= 8)
    {
        uint64_t w;
        // memcpy reads the word without requiring the name to be aligned.
        std::memcpy(&w, p, 8);
        h = MixKey(h, FoldBackslashes(w));
    }
    // The remaining one to seven bytes form a last word: a 12-byte name gives one full word and
    // one of four bytes. Folding must agree with SameKey, or names that compare equal could land
    // on different chains.
    if (n)
    {
        uint64_t w = 0;
        for (size_t i = 0; i < n; ++i)
            w |= static_cast<uint64_t>(static_cast<uint8_t>(p[i])) << (8 * i);
        h = MixKey(h, FoldBackslashes(w));
    }
    return h ^ (h >> 32);
}

int ScriptXPState::findKey(int parent, std::string_view name) const
{
    const uint64_t h = hashKey(parent, name);
    const uint32_t tag = static_cast<uint32_t>(h >> 32);
    const size_t mask = keyTable.size() - 1;
    // Linear probing ends at the first empty slot. There is always one, because insertKey keeps
    // the table at most half full.
    for (size_t i = h & mask;; i = (i + 1) & mask)
    {
        const KeySlot& slot = keyTable[i];
        if (slot.node < 0)
            return -1;
        // The tag, the upper half of the hash, spares most string comparisons; a match is still
        // confirmed by parent and name.
        if (slot.tag != tag)
            continue;
        const SchemaNode& node = nodes[slot.node];
        if (node.parent == parent && SameKey(node.name, name))
            return slot.node;
    }
}

void ScriptXPState::insertKey(int node)
{
    // The table doubles before it would pass half full: with 64 slots, the 33rd key makes it 128.
    // The calls below put the old keys into the larger table, where they fit without growing
    // again, and count them afresh from zero.
    if (static_cast<size_t>(keyCount + 1) * 2 > keyTable.size())
    {
        std::vector<KeySlot> old;
        old.swap(keyTable);
        keyTable.assign(old.size() * 2, KeySlot{});
        keyCount = 0;
        for (const KeySlot& slot : old)
            if (slot.node >= 0)
                insertKey(slot.node);
    }
    // The node must already be in nodes, since its parent and name are read from there. Duplicates
    // are not looked for; each node inserted takes a slot of its own.
    const SchemaNode& nd = nodes[node];
    const uint64_t h = hashKey(nd.parent, nd.name);
    const size_t mask = keyTable.size() - 1;
    size_t i = h & mask;
    while (keyTable[i].node >= 0)
        i = (i + 1) & mask;
    keyTable[i] = {node, static_cast<uint32_t>(h >> 32)};
    ++keyCount;
}

int ScriptXPState::blockNode(int handle) const
{
    // Both -1 and 0 mean the root. Other handles must name a node that can hold children, so a
    // Global or an Array is refused as a parent.
    const int n = handle == -1 ? 0 : handle;
    if (n < 0 || static_cast<size_t>(n) >= nodes.size())
        return -1;
    const NodeKind k = nodes[n].kind;
    return (k == NodeKind::Root || k == NodeKind::NameSpace || k == NodeKind::ArrayOfSpaces) ? n : -1;
}

namespace
{

// The record an owner's destinations live in (-1: none), for a new node
// under block node `parent`.
int OwnerFor(const ScriptXPState& s, int parent)
{
    // A namespace inside a record passes on its own owner, so nodes at any depth of namespaces
    // refer to the nearest enclosing record.
    const SchemaNode& p = s.nodes[parent];
    return p.kind == NodeKind::ArrayOfSpaces ? parent : p.owner;
}

// A destination inside a record must lie within it.
bool FitsRecord(const ScriptXPState& s, int owner, uintptr_t offset, size_t bytes)
{
    // Without an owner the target is a plain address, and there is no record size to check it
    // against.
    if (owner < 0)
        return true;
    const size_t size = static_cast<size_t>(s.nodes[owner].recordSize);
    // Comparing with size - offset avoids a sum that could wrap. In a 16-byte record, 8 bytes at
    // offset 12 are refused because only 4 remain.
    return offset <= size && bytes <= size - offset;
}

int Reject(const char* what, const char* key, const char* why)
{
    // The return value of -1 lets each registration method log and fail in a single statement.
    LogPrintf(LogLevel::Error, "CScriptXP::%s: \"%s\" not registered: %s", what, key ? key : "(null)", why);
    return -1;
}

int AddNode(ScriptXPState& s, SchemaNode&& node, bool keyed)
{
    // A node's id is its index in nodes. The push may reallocate the vector, so a reference to a
    // node taken earlier must not be used afterwards; ids remain usable.
    const int id = static_cast<int>(s.nodes.size());
    s.nodes.push_back(std::move(node));
    if (keyed)
        s.insertKey(id);
    return id;
}

} // namespace

CScriptXP::CScriptXP() : m_pState(new ScriptXPState) {}

CScriptXP::~CScriptXP()
{
    delete m_pState;
}

// Each object owns a separate state, as each destructor deletes its own.
CScriptXP::CScriptXP(const CScriptXP& other) : m_pState(new ScriptXPState(*other.m_pState)) {}

CScriptXP& CScriptXP::operator=(const CScriptXP& other)
{
    if (this != &other)
    {
        // The copy is made before the old state is deleted, so an exception while copying leaves
        // this object as it was.
        ScriptXPState* copy = new ScriptXPState(*other.m_pState);
        delete m_pState;
        m_pState = copy;
    }
    return *this;
}

int CScriptXP::addNameSpace(int parent, const char* name)
{
    ScriptXPState& s = *m_pState;
    const int p = s.blockNode(parent);
    if (p < 0)
        return Reject("addNameSpace", name, "invalid parent handle");
    if (!name || !*name)
        return Reject("addNameSpace", name, "a block needs a name");
    SchemaNode n;
    n.kind = NodeKind::NameSpace;
    n.parent = p;
    n.name = name;
    n.owner = OwnerFor(s, p);
    // The id returned serves as the parent handle for whatever is registered inside the block.
    return AddNode(s, std::move(n), true);
}

int CScriptXP::addGlobal(int parent, const char* key, void* dest, int itemSize, int count, const char* format,
                         const void* defaultItem)
{
    ScriptXPState& s = *m_pState;
    const int p = s.blockNode(parent);
    if (p < 0)
        return Reject("addGlobal", key, "invalid parent handle");
    SchemaNode n;
    n.kind = NodeKind::Global;
    n.parent = p;
    n.name = key ? key : "";
    n.owner = OwnerFor(s, p);
    // Inside a record, dest carries an offset from the start of the record rather than an address.
    n.target = reinterpret_cast<uintptr_t>(dest);
    n.count = count;
    if (!MakeItemSpec(format, itemSize, &n.item))
        return Reject("addGlobal", key, "unknown format");
    if (count <= 0 || count > (1 << 20) || n.item.size > (1 << 20))
        return Reject("addGlobal", key, "bad item size or count");
    // Null is refused only outside records; inside one it is offset 0, the first field.
    if (n.owner < 0 && !dest)
        return Reject("addGlobal", key, "null destination");
    // The factors are widened before multiplying, because two values near the limit of 1 << 20
    // would overflow an int.
    if (!FitsRecord(s, n.owner, n.target, static_cast<size_t>(n.item.size) * static_cast<size_t>(count)))
        return Reject("addGlobal", key, "destination outside the record");
    if (defaultItem)
    {
        // A string default is a C string (it may be shorter than the field).
        const char* d = static_cast<const char*>(defaultItem);
        const size_t size = static_cast<size_t>(n.item.size);
        // At most size - 1 characters are taken, so the zero fill always leaves a terminator:
        // "abc" in an 8-byte field is 3 characters and 5 zeros.
        const size_t len = n.item.format == ItemFormat::String ? strnlen(d, size - 1) : size;
        n.defaultItem.assign(size, '\0');
        std::memcpy(n.defaultItem.data(), d, len);
    }
    // An empty key makes the value positional. It is left out of the key table and listed in its
    // parent in order of registration.
    const bool positional = n.name.empty();
    const bool hasDefault = !n.defaultItem.empty();
    // The owner is copied out now because n is moved from on the next line.
    const int owner = n.owner;
    const int id = AddNode(s, std::move(n), !positional);
    if (positional)
        s.nodes[p].positional.push_back(id);
    // Defaults are listed with the record they belong to, or with the root (node 0) when there is
    // none.
    if (hasDefault)
        s.nodes[owner < 0 ? 0 : owner].defaults.push_back(id);
    // Success is 0 here, not a handle, since a global cannot be a parent.
    return 0;
}

int CScriptXP::addArray(int parent, const char* key, buffer* dest, int itemSize, int itemsPerRecord,
                        const char* format, ScriptXPAlloc alloc)
{
    ScriptXPState& s = *m_pState;
    const int p = s.blockNode(parent);
    if (p < 0)
        return Reject("addArray", key, "invalid parent handle");
    if (!key || !*key)
        return Reject("addArray", key, "an array needs a key");
    SchemaNode n;
    n.kind = NodeKind::Array;
    n.parent = p;
    n.name = key;
    n.owner = OwnerFor(s, p);
    n.target = reinterpret_cast<uintptr_t>(dest);
    n.count = itemsPerRecord;
    // Without an allocator from the caller, malloc is used.
    n.alloc = alloc ? alloc : std::malloc;
    if (!MakeItemSpec(format, itemSize, &n.item))
        return Reject("addArray", key, "unknown format");
    if (itemsPerRecord <= 0 || itemsPerRecord > (1 << 20) || n.item.size > (1 << 20))
        return Reject("addArray", key, "bad item size or count");
    n.recordSize = n.item.size * itemsPerRecord;
    if (n.owner < 0 && !dest)
        return Reject("addArray", key, "null destination");
    // What must fit in the enclosing record is the buffer structure itself, not the items.
    if (!FitsRecord(s, n.owner, n.target, sizeof(buffer)))
        return Reject("addArray", key, "destination outside the record");
    const int owner = n.owner;
    const int id = AddNode(s, std::move(n), true);
    // Arrays are listed with their owning record, or with the root, in the same way as defaults.
    s.nodes[owner < 0 ? 0 : owner].owned.push_back(id);
    return 0;
}

int CScriptXP::addArrayOfSpaces(int parent, const char* key, buffer* dest, int recordSize,
                                ScriptXPAlloc alloc)
{
    ScriptXPState& s = *m_pState;
    const int p = s.blockNode(parent);
    if (p < 0)
        return Reject("addArrayOfSpaces", key, "invalid parent handle");
    if (!key || !*key)
        return Reject("addArrayOfSpaces", key, "a block needs a key");
    if (recordSize <= 0 || recordSize > (1 << 24))
        return Reject("addArrayOfSpaces", key, "bad record size");
    SchemaNode n;
    n.kind = NodeKind::ArrayOfSpaces;
    n.parent = p;
    n.name = key;
    n.owner = OwnerFor(s, p);
    n.target = reinterpret_cast<uintptr_t>(dest);
    // This size is the limit against which FitsRecord later checks the offsets of fields
    // registered under this node.
    n.recordSize = recordSize;
    n.alloc = alloc ? alloc : std::malloc;
    if (n.owner < 0 && !dest)
        return Reject("addArrayOfSpaces", key, "null destination");
    if (!FitsRecord(s, n.owner, n.target, sizeof(buffer)))
        return Reject("addArrayOfSpaces", key, "destination outside the record");
    const int owner = n.owner;
    const int id = AddNode(s, std::move(n), true);
    s.nodes[owner < 0 ? 0 : owner].owned.push_back(id);
    // Unlike addArray, this returns the node id, which is needed to register the fields of a
    // record.
    return id;
}

int CScriptXP::getHandle(const void* record) const
{
    const ScriptXPState& s = *m_pState;
    // The map is built on the first lookup and kept until handlesBuilt is false again, so code
    // that changes the instances must clear that flag.
    if (!s.handlesBuilt)
    {
        s.handleByRecord.clear();
        for (size_t i = 0; i < s.instances.size(); ++i)
            if (s.instances[i].final)
                s.handleByRecord.emplace(s.instances[i].final, static_cast<int>(i));
        s.handlesBuilt = true;
    }
    auto it = s.handleByRecord.find(record);
    return it == s.handleByRecord.end() ? -1 : it->second;
}

void CScriptXP::Evaluate(const ScriptXPVariable* variables, int handle)
{
    int count = 0;
    // A list without a count ends at the first entry whose name does not begin with '$', or at the
    // limit.
    if (variables)
        while (count < kMaxUncountedVariables && variables[count].name[0] == '$')
            ++count;
    Evaluate(variables, count, handle);
}

void CScriptXP::Evaluate(const ScriptXPVariable* variables, int count, int handle)
{
    ScriptXPState& s = *m_pState;
    size_t begin = 0, end = s.expressions.size();
    if (handle != -1)
    {
        // A handle selects only the expressions in that instance's range; -1 selects them all. An
        // unknown handle does nothing.
        if (handle < 0 || static_cast<size_t>(handle) >= s.instances.size())
            return;
        begin = static_cast<size_t>(s.instances[handle].exprBegin);
        end = static_cast<size_t>(s.instances[handle].exprEnd);
    }
    if (begin >= end)
        return;

    // Resolve each name once for this call; the first entry of a name wins.
    std::vector<double> values(s.names.names.size(), 0.0);
    // Names not supplied keep the value 0; known tells them apart from names supplied as 0.
    std::vector<uint8_t> known(values.size(), 0);
    for (int v = 0; variables && v < count; ++v)
    {
        const char* name = variables[v].name;
        // The length is bounded by the array, so a name that fills it needs no terminator.
        const size_t len = strnlen(name, sizeof(variables[v].name));
        auto it = s.names.index.find(std::string(name, len));
        if (it != s.names.index.end() && !known[it->second])
        {
            values[it->second] = variables[v].value;
            known[it->second] = 1;
        }
    }

    for (size_t e = begin; e < end; ++e)
    {
        const KeptExpression& x = s.expressions[e];
        uintptr_t base = 0;
        // Within an instance the target is an offset from the record's final address, and an
        // instance without one is skipped. Otherwise base stays 0 and the target is already a full
        // address.
        if (x.instance >= 0)
        {
            base = reinterpret_cast<uintptr_t>(s.instances[x.instance].final);
            if (!base)
                continue;
        }
        for (int o = x.opBegin; o < x.opEnd; ++o)
        {
            const ExprOp& op = s.ops[o];
            // The flag is kept in the state, so each missing name is reported once, not on every
            // call.
            if (op.kind == ExprOp::Var && !known[op.var] && !s.names.reportedUnknown[op.var])
            {
                s.names.reportedUnknown[op.var] = 1;
                LogPrintf(LogLevel::Warning, "CScriptXP::Evaluate: unknown variable %s, taken as 0",
                          s.names.names[op.var].c_str());
            }
        }
        // Variable operations index values by the same number as names, which is why the array
        // covers every known name.
        const double r =
            EvaluateExpression(&s.ops[x.opBegin], static_cast<size_t>(x.opEnd - x.opBegin), values.data());
        StoreNumber(x.item, reinterpret_cast<char*>(base + x.target), r);
    }
}
