// CScriptXP: the one reader of the system's text scripts (maps, settings,
// engine configuration, styles, vehicle, breakable and surface scripts).
//
// A reader registers typed destinations under keys, then calls Parse once.
// Registration builds a schema tree: the root is handle -1; addNameSpace
// and addArrayOfSpaces return the handles of child blocks. The text form is
// documented in ScriptXP.cpp.
//
// Destinations. Under the root and under name spaces that are not inside an
// array of blocks, destinations are the caller's own addresses. Under the
// handle returned by addArrayOfSpaces (and under name spaces nested in it),
// destinations are byte offsets within the record, passed where a pointer
// goes: `(void*)offsetof(Record, field)`, `(buffer*)offsetof(Record, list)`.
// Every registration in a record is checked against the record size.
//
// Items. A registration binds `count` items of `itemSize` bytes laid end to
// end, read with one format:
//   "%d" int (32-bit; 64-bit when itemSize is 8)   "%f" float (double when
//   itemSize is 8)   "%x" / "%X" unsigned hexadecimal, "0x" optional
//   "%hu" 16-bit unsigned   "%b" "true"/"false"/"1"/"0", stored in ONE byte
//   "%s" string: at most itemSize-1 bytes plus a terminator (260 when the
//   item size is 0 or less); longer text is cut.
// A number written as an expression over `$variables` is kept with its
// record and recomputed by Evaluate; see there.
//
// Records of arrays and arrays of blocks are allocated with the caller's
// allocator (one allocation per array, holding every record; malloc-shaped)
// and the caller frees them; an empty array is {nullptr, 0}. Records start
// zeroed, then get the registered defaults, then the parsed values.
#pragma once

#include <cstddef>
#include <cstdlib>

// An array of records as the parser delivers it.
struct buffer
{
    void* data;
    int count; // number of records
};
static_assert(sizeof(buffer) == 16 && offsetof(buffer, count) == 8, "buffer layout");

// A variable for Evaluate: name with its leading '$'.
struct ScriptXPVariable
{
    char name[260];
    double value;
};
static_assert(sizeof(ScriptXPVariable) == 272 && offsetof(ScriptXPVariable, value) == 264,
              "ScriptXPVariable layout");

// Allocates a byte count; returns null on failure. malloc fits.
typedef void* (*ScriptXPAlloc)(size_t bytes);

struct ScriptXPState;

class CScriptXP
{
  public:
    CScriptXP();
    ~CScriptXP();
    // Copies share the destinations (and parsed records) of the original:
    // a copy can Evaluate the same records.
    CScriptXP(const CScriptXP& other);
    CScriptXP& operator=(const CScriptXP& other);

    // A named block `name { ... }` under parent (-1 = root). Returns its
    // handle, or -1 when the parent or the name is invalid.
    int addNameSpace(int parent, const char* name);

    // count items under key; key "" binds the block's next unnamed value, in
    // order of registration. defaultItem (one item of itemSize bytes; for
    // "%s" a C string) is stored into every item before the block is read;
    // null leaves the destination as the caller preset it (records: zero).
    // The default is copied at registration. Returns 0, or -1 when the
    // registration is rejected (bad handle, format, sizes; logged).
    int addGlobal(int parent, const char* key, void* dest, int itemSize, int count, const char* format,
                  const void* defaultItem = nullptr);

    // Every item of every occurrence of key in the block (or in each record
    // of the enclosing array of blocks), in order, grouped into records of
    // itemsPerRecord items; a last incomplete record is kept, zero-padded.
    int addArray(int parent, const char* key, buffer* dest, int itemSize, int itemsPerRecord,
                 const char* format, ScriptXPAlloc alloc = std::malloc);

    // Each `key { ... }` block is one record of recordSize bytes. Returns
    // the handle under which the record's keys are registered, or -1.
    int addArrayOfSpaces(int parent, const char* key, buffer* dest, int recordSize,
                         ScriptXPAlloc alloc = std::malloc);

    // Reads the file (opened through the game path resolver) and fills
    // every destination. Returns 0 on success; non-zero when the file cannot
    // be opened, a brace is unbalanced or a quote is unterminated (one log
    // line with file and line). On failure the blocks read so far are still
    // delivered, so the caller frees records exactly as after a success.
    // Parsing again re-reads into the same destinations.
    int Parse(const char* path);
    // The same over text in memory; name is used in log lines only.
    int ParseText(const char* text, size_t length, const char* name);

    // The handle of a parsed record of an array of blocks (its address as
    // delivered in a buffer), or -1 when it is not one of this parse's.
    int getHandle(const void* record) const;

    // Recomputes the expressions of the record with this handle and of every
    // record nested in it (-1: every expression of the file) and writes the
    // results to their destinations. The list ends at the first entry whose
    // name does not begin with '$' (an entry with an empty name terminates
    // it), and is read no further than kMaxUncountedVariables entries: pass
    // a terminated list, or use the counted form. Variables not in the list
    // evaluate to 0; each such name is logged once per parser. Division by
    // zero gives 0.
    static constexpr int kMaxUncountedVariables = 16;
    void Evaluate(const ScriptXPVariable* variables, int handle);
    // The same with an explicit count (the list need not be terminated).
    void Evaluate(const ScriptXPVariable* variables, int count, int handle);

  private:
    ScriptXPState* m_pState;
};
