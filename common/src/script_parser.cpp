// The text form of scripts and the parse loop.
//
// Lexical: UTF-8 text, LF or CRLF line ends; blanks and tabs separate
// tokens. A token is a bare word (any run of characters other than blank,
// tab, line end, '{', '}', '"' and the start of a "//" comment) or a quoted
// string "..." in which \" and \\ stand for " and \; a quoted string may be
// empty, may hold blanks and never spans lines. "//" outside quotes starts
// a comment to the end of the line. '{' and '}' are tokens wherever they
// stand and also end the logical line they are on.
//
// Structure: a logical line whose first token is a key registered in the
// current block is a key line; its items are the line's other tokens.
//   - a value key (addGlobal) stores its items; surplus items are skipped;
//   - an array key (addArray) appends its items to the array;
//   - a block key (addNameSpace, addArrayOfSpaces) must be followed by '{'
//     on the same line or the next one; tokens between the key and the '{'
//     are the new block's first unnamed values. An array-of-blocks key makes
//     one record per block. A block key with no block is skipped.
// Any other line (first token not a key of the block, or quoted) holds
// unnamed values, filling the block's empty-key registrations in order
// across as many lines as needed; when it is followed by a block, the line
// is the header of an unknown block and block and line are skipped, as is a
// block with no header at all. A value that does not read in its format is
// skipped; numeric values may be expressions (see CScriptXP::Evaluate).
// A '}' without its '{', a '{' without its '}' at the end of the file and an
// unterminated quote fail the parse.
#include "ScriptXP.h"

#include "gamepath.h"
#include "logging.h"
#include "script_state.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <memory>

namespace
{

struct Token
{
    const char* text;
    size_t length;
    bool quoted;

    std::string_view view() const { return std::string_view(text, length); }
};

// The tokens of one logical line. Grows as a line needs and keeps its
// storage for the next (a plain array: a line of a map has a dozen tokens,
// and adding one is the lexer's most frequent act).
class TokenList
{
  public:
    void clear() { m_count = 0; }
    bool empty() const { return m_count == 0; }
    size_t size() const { return m_count; }
    const Token* data() const { return m_tokens.get(); }
    const Token& operator[](size_t i) const { return m_tokens[i]; }
    void push(const Token& t)
    {
        if (m_count == m_capacity)
            grow();
        m_tokens[m_count++] = t;
    }

  private:
    void grow()
    {
        const size_t capacity = m_capacity ? m_capacity * 2 : 64;
        std::unique_ptr<Token[]> bigger(new Token[capacity]);
        std::copy(m_tokens.get(), m_tokens.get() + m_count, bigger.get());
        m_tokens.swap(bigger);
        m_capacity = capacity;
    }

    std::unique_ptr<Token[]> m_tokens;
    size_t m_count = 0;
    size_t m_capacity = 0;
};

enum class LineEnd
{
    NewLine,
    Open,  // the line ends at '{'
    Close, // the line ends at '}'
    End,   // end of text
    Error, // unterminated quote
};

enum CharClass : uint8_t
{
    kWord,
    kBlank,
    kNewLine,
    kOpen,
    kClose,
    kQuote,
    kSlash,
    kNul,
};

struct CharTable
{
    uint8_t cls[256];
    constexpr CharTable() : cls()
    {
        for (int i = 0; i < 256; ++i)
            cls[i] = kWord;
        cls[static_cast<uint8_t>(' ')] = kBlank;
        cls[static_cast<uint8_t>('\t')] = kBlank;
        cls[static_cast<uint8_t>('\r')] = kBlank;
        cls[static_cast<uint8_t>('\v')] = kBlank;
        cls[static_cast<uint8_t>('\f')] = kBlank;
        cls[static_cast<uint8_t>('\n')] = kNewLine;
        cls[static_cast<uint8_t>('{')] = kOpen;
        cls[static_cast<uint8_t>('}')] = kClose;
        cls[static_cast<uint8_t>('"')] = kQuote;
        cls[static_cast<uint8_t>('/')] = kSlash;
        cls[0] = kNul;
    }
};
constexpr CharTable kChars;

inline uint8_t ClassOf(char c)
{
    return kChars.cls[static_cast<uint8_t>(c)];
}

// Eight bytes at a time: a flag in each byte (its high bit) that may end a
// bare word: blanks, line ends and NUL (all below 0x21), braces, quotes
// and slashes. The lowest flag is exact; bytes above it may be flagged
// wrongly (a borrow), and a control character below 0x21 that is part of a
// word is flagged too, so the caller checks the byte it stops at.
constexpr uint64_t kOnes = 0x0101010101010101ull;
constexpr uint64_t kHighs = 0x8080808080808080ull;

inline uint64_t BytesBelow(uint64_t x, uint8_t n)
{
    return (x - kOnes * n) & ~x & kHighs;
}

inline uint64_t BytesEqual(uint64_t x, char c)
{
    return BytesBelow(x ^ (kOnes * static_cast<uint8_t>(c)), 1);
}

inline uint64_t MayEndWord(const char* p)
{
    uint64_t x;
    std::memcpy(&x, p, sizeof x); // little-endian: byte 0 is the lowest
    return BytesBelow(x, 0x21) | BytesEqual(x, '{') | BytesEqual(x, '}') | BytesEqual(x, '"') |
           BytesEqual(x, '/');
}

// Bytes of NUL after a script's text: the lexer reads up to 8 bytes at a
// time and one past any position before the end.
constexpr size_t kTextPadding = 16;

// Tokenises in place: quoted strings are unescaped within their own bytes.
// The text is followed by kTextPadding NUL bytes, so eight bytes from any
// position up to the end are always readable.
class Lexer
{
  public:
    Lexer(char* text, size_t length) : m_p(text), m_end(text + length) {}

    int line() const { return m_line; }

    LineEnd readLine(TokenList& tokens)
    {
        tokens.clear();
        for (;;)
        {
            switch (ClassOf(*m_p))
            {
            case kBlank:
                ++m_p;
                break;
            case kNewLine:
                ++m_p;
                ++m_line;
                if (!tokens.empty())
                    return LineEnd::NewLine;
                break;
            case kOpen:
                ++m_p;
                return LineEnd::Open;
            case kClose:
                ++m_p;
                return LineEnd::Close;
            case kQuote:
                if (!readQuoted(tokens))
                    return LineEnd::Error;
                break;
            case kSlash:
                if (m_p[1] == '/')
                {
                    skipComment();
                    break;
                }
                readWord(tokens);
                break;
            case kNul:
                if (m_p >= m_end)
                    return LineEnd::End;
                readWord(tokens);
                break;
            default:
                readWord(tokens);
                break;
            }
        }
    }

    // When the next significant character (past blanks, line ends and
    // comments) is '{', consumes through it and returns true; otherwise
    // leaves the position unchanged.
    bool takeOpenBrace()
    {
        char* q = m_p;
        int line = m_line;
        for (;;)
        {
            const uint8_t c = ClassOf(*q);
            if (c == kBlank)
                ++q;
            else if (c == kNewLine)
            {
                ++q;
                ++line;
            }
            else if (c == kSlash && q[1] == '/')
            {
                while (q < m_end && *q != '\n')
                    ++q;
            }
            else if (c == kOpen)
            {
                m_p = q + 1;
                m_line = line;
                return true;
            }
            else
                return false;
        }
    }

  private:
    void skipComment()
    {
        const void* nl = std::memchr(m_p, '\n', static_cast<size_t>(m_end - m_p));
        m_p = nl ? static_cast<char*>(const_cast<void*>(nl)) : m_end;
    }

    [[gnu::always_inline]] void readWord(TokenList& tokens)
    {
        char* start = m_p++;
        for (;;)
        {
            uint64_t flags;
            while (!(flags = MayEndWord(m_p)))
                m_p += 8;
            m_p += std::countr_zero(flags) >> 3;
            if (ClassOf(*m_p) == kWord || (*m_p == '/' && m_p[1] != '/') || (*m_p == '\0' && m_p < m_end))
            {
                ++m_p;
                continue;
            }
            break;
        }
        tokens.push({start, static_cast<size_t>(m_p - start), false});
    }

    bool readQuoted(TokenList& tokens)
    {
        char* start = ++m_p;
        char* out = start;
        for (;;)
        {
            const char c = *m_p;
            if (c == '"')
                break;
            if (c == '\n' || m_p >= m_end)
                return false;
            if (c == '\\' && (m_p[1] == '"' || m_p[1] == '\\'))
            {
                *out++ = m_p[1];
                m_p += 2;
                continue;
            }
            *out++ = c;
            ++m_p;
        }
        ++m_p;
        tokens.push({start, static_cast<size_t>(out - start), true});
        return true;
    }

    char* m_p;
    char* m_end;
    int m_line = 1;
};

// One open block: its schema node (-1 while skipping an unknown block)
// and the cursor over its unnamed values.
struct Frame
{
    int node;
    int line; // where the block opened
    size_t slot = 0;
    int item = 0;
};

class Parser
{
  public:
    Parser(ScriptXPState& s, const char* name) : m_s(s), m_name(name) {}

    int run(char* text, size_t length)
    {
        reset();
        Lexer lex(text, length);
        m_frames.push_back({0, 0});
        int result = 0;
        for (;;)
        {
            const LineEnd end = lex.readLine(m_tokens);
            if (end == LineEnd::Error)
            {
                LogPrintf(LogLevel::Error, "CScriptXP::Parse: %s:%d: unterminated quote", m_name, lex.line());
                result = 1;
                break;
            }
            if (!handleLine(lex, end))
            {
                LogPrintf(LogLevel::Error, "CScriptXP::Parse: %s:%d: '}' without an open block", m_name,
                          lex.line());
                result = 1;
                break;
            }
            if (end == LineEnd::End)
            {
                if (m_frames.size() > 1)
                {
                    LogPrintf(LogLevel::Error,
                              "CScriptXP::Parse: %s:%d: block opened at line %d is not closed", m_name,
                              lex.line(), m_frames.back().line);
                    result = 1;
                }
                break;
            }
        }
        // Deliver whatever was read, so the caller owns a consistent set of
        // records whatever happened.
        while (m_frames.size() > 1)
            closeBlock();
        deliverOwned(0, 0);
        return result;
    }

  private:
    void reset()
    {
        m_s.runtime.assign(m_s.nodes.size(), NodeRuntime());
        m_s.instances.clear();
        m_s.expressions.clear();
        m_s.ops.clear();
        m_s.names = ExprNames();
        m_s.handleByRecord.clear();
        m_s.handlesBuilt = false;
        applyDefaults(0, 0);
    }

    // Address of the record that node's destinations live in (0: none).
    uintptr_t baseOf(int owner) const
    {
        if (owner < 0)
            return 0;
        const NodeRuntime& rt = m_s.runtime[owner];
        return reinterpret_cast<uintptr_t>(rt.staging.data()) +
               static_cast<uintptr_t>(rt.current) * static_cast<uintptr_t>(m_s.nodes[owner].recordSize);
    }

    void applyDefaults(int owner, uintptr_t base)
    {
        for (int g : m_s.nodes[owner].defaults)
        {
            const SchemaNode& n = m_s.nodes[g];
            char* dest = reinterpret_cast<char*>(base + n.target);
            for (int i = 0; i < n.count; ++i)
                std::memcpy(dest + static_cast<size_t>(i) * n.item.size, n.defaultItem.data(),
                            n.defaultItem.size());
        }
    }

    // Stores one token into the item at dest; a numeric item that does not
    // read as a number may be an expression, kept when it uses variables
    // and keep is set. Floats written as short decimals (most numbers of a
    // map) take the short way.
    [[gnu::always_inline]] void storeToken(const SchemaNode& n, char* dest, const Token& t, bool keep,
                                           uintptr_t target)
    {
        float f;
        if (n.item.format == ItemFormat::Float && n.item.size == sizeof f && ParseShortDecimal(t.view(), &f))
        {
            std::memcpy(dest, &f, sizeof f);
            return;
        }
        storeValue(n, dest, t, keep, target);
    }

    [[gnu::noinline]] void storeValue(const SchemaNode& n, char* dest, const Token& t, bool keep,
                                      uintptr_t target)
    {
        if (StoreItem(n.item, dest, t.view()) || !IsNumericFormat(n.item.format))
            return;
        const size_t mark = m_s.ops.size();
        bool usesVariables = false;
        if (!CompileExpression(t.view(), m_s.ops, m_s.names, &usesVariables))
            return;
        if (m_zeros.size() < m_s.names.names.size())
            m_zeros.resize(m_s.names.names.size() * 2, 0.0);
        StoreNumber(n.item, dest, EvaluateExpression(&m_s.ops[mark], m_s.ops.size() - mark, m_zeros.data()));
        if (!usesVariables || !keep)
        {
            m_s.ops.resize(mark);
            return;
        }
        const int instance = n.owner < 0 ? -1 : m_s.runtime[n.owner].currentInstance;
        m_s.expressions.push_back(
            {instance, target, n.item, static_cast<int>(mark), static_cast<int>(m_s.ops.size())});
    }

    void storeGlobal(int node, const Token* t, size_t count)
    {
        const SchemaNode& n = m_s.nodes[node];
        const uintptr_t base = baseOf(n.owner);
        const size_t items = count < static_cast<size_t>(n.count) ? count : static_cast<size_t>(n.count);
        for (size_t i = 0; i < items; ++i)
        {
            const uintptr_t target = n.target + i * static_cast<size_t>(n.item.size);
            storeToken(n, reinterpret_cast<char*>(base + target), t[i], true, target);
        }
    }

    void storeArray(int node, const Token* t, size_t count)
    {
        const SchemaNode& n = m_s.nodes[node];
        NodeRuntime& rt = m_s.runtime[node];
        for (size_t i = 0; i < count; ++i)
        {
            if (rt.itemInRecord == 0)
            {
                const size_t needed = static_cast<size_t>(rt.records + 1) * static_cast<size_t>(n.recordSize);
                if (needed > rt.staging.size())
                    rt.staging.resize(needed * 2);
                ++rt.records;
            }
            char* dest = rt.staging.data() + static_cast<size_t>(rt.items) * static_cast<size_t>(n.item.size);
            storeToken(n, dest, t[i], false, 0);
            ++rt.items;
            if (++rt.itemInRecord == n.count)
                rt.itemInRecord = 0;
        }
    }

    void storePositional(Frame& f, const Token* t, size_t count)
    {
        const std::vector<int>& slots = m_s.nodes[f.node].positional;
        for (size_t i = 0; i < count && f.slot < slots.size(); ++i)
        {
            const SchemaNode& n = m_s.nodes[slots[f.slot]];
            const uintptr_t target =
                n.target + static_cast<size_t>(f.item) * static_cast<size_t>(n.item.size);
            storeToken(n, reinterpret_cast<char*>(baseOf(n.owner) + target), t[i], true, target);
            if (++f.item == n.count)
            {
                f.item = 0;
                ++f.slot;
            }
        }
    }

    void openBlock(int node, int line)
    {
        const SchemaNode& n = m_s.nodes[node];
        if (n.kind == NodeKind::ArrayOfSpaces)
        {
            NodeRuntime& rt = m_s.runtime[node];
            rt.current = rt.records++;
            rt.staging.resize(static_cast<size_t>(rt.records) * static_cast<size_t>(n.recordSize));
            rt.currentInstance = static_cast<int>(m_s.instances.size());
            rt.instances.push_back(rt.currentInstance);
            const int exprs = static_cast<int>(m_s.expressions.size());
            m_s.instances.push_back({node, 0, nullptr, exprs, exprs});
            applyDefaults(node, baseOf(node));
        }
        m_frames.push_back({node, line});
    }

    void closeBlock()
    {
        const int node = m_frames.back().node;
        m_frames.pop_back();
        if (node < 0 || m_s.nodes[node].kind != NodeKind::ArrayOfSpaces)
            return;
        NodeRuntime& rt = m_s.runtime[node];
        deliverOwned(node, baseOf(node));
        RecordInstance& inst = m_s.instances[rt.currentInstance];
        inst.end = static_cast<int>(m_s.instances.size());
        inst.exprEnd = static_cast<int>(m_s.expressions.size());
        rt.current = -1;
        rt.currentInstance = -1;
    }

    // Hands the gathered records of every array owned by `owner` to their
    // destinations (in the owner's record at base, or the caller's).
    void deliverOwned(int owner, uintptr_t base)
    {
        for (int c : m_s.nodes[owner].owned)
        {
            const SchemaNode& n = m_s.nodes[c];
            NodeRuntime& rt = m_s.runtime[c];
            buffer out{nullptr, 0};
            if (rt.records > 0)
            {
                const size_t bytes = static_cast<size_t>(rt.records) * static_cast<size_t>(n.recordSize);
                void* data = n.alloc(bytes);
                if (data)
                {
                    std::memcpy(data, rt.staging.data(), bytes);
                    out = {data, rt.records};
                    for (int i = 0; i < rt.records && n.kind == NodeKind::ArrayOfSpaces; ++i)
                        m_s.instances[rt.instances[i]].final =
                            static_cast<char*>(data) +
                            static_cast<size_t>(i) * static_cast<size_t>(n.recordSize);
                }
                else
                    LogPrintf(LogLevel::Error, "CScriptXP::Parse: %s: no memory for %d records of \"%s\"",
                              m_name, rt.records, n.name.c_str());
            }
            std::memcpy(reinterpret_cast<void*>(base + n.target), &out, sizeof out);
            if (n.kind != NodeKind::Array)
                rt.staging.clear();
            else if (rt.records > 0)
                std::memset(rt.staging.data(), 0,
                            static_cast<size_t>(rt.records) * static_cast<size_t>(n.recordSize));
            rt.records = 0;
            rt.items = 0;
            rt.itemInRecord = 0;
            rt.instances.clear();
        }
    }

    // Returns false for a '}' at the top level.
    bool handleLine(Lexer& lex, LineEnd end)
    {
        bool open = end == LineEnd::Open;
        if (!m_tokens.empty() && m_frames.back().node >= 0)
        {
            Frame& f = m_frames.back();
            const Token& first = m_tokens[0];
            const int key = first.quoted ? -1 : findKey(f.node, first.view());
            const NodeKind kind = key >= 0 ? m_s.nodes[key].kind : NodeKind::Root;
            if (kind == NodeKind::Global)
                storeGlobal(key, m_tokens.data() + 1, m_tokens.size() - 1);
            else if (kind == NodeKind::Array)
                storeArray(key, m_tokens.data() + 1, m_tokens.size() - 1);
            else if (kind == NodeKind::NameSpace || kind == NodeKind::ArrayOfSpaces)
            {
                if (open || lex.takeOpenBrace())
                {
                    open = false;
                    openBlock(key, lex.line());
                    storePositional(m_frames.back(), m_tokens.data() + 1, m_tokens.size() - 1);
                }
            }
            else if (!open && !lex.takeOpenBrace())
                storePositional(f, m_tokens.data(), m_tokens.size());
            else
                open = true; // an unknown block: skipped below
        }
        if (open)
            m_frames.push_back({-1, lex.line()});
        if (end == LineEnd::Close)
        {
            if (m_frames.size() <= 1)
                return false;
            closeBlock();
        }
        return true;
    }

    // The key of the block, kept from the line before: lines of one key
    // come in runs (a brush's vertices), and comparing with the last one
    // found costs less than the look-up.
    int findKey(int parent, std::string_view name)
    {
        if (m_lastKey >= 0 && parent == m_s.nodes[m_lastKey].parent && name == m_s.nodes[m_lastKey].name)
            return m_lastKey;
        const int key = m_s.findKey(parent, name);
        if (key >= 0)
            m_lastKey = key;
        return key;
    }

    ScriptXPState& m_s;
    const char* m_name;
    int m_lastKey = -1;
    TokenList m_tokens;
    std::vector<Frame> m_frames;
    std::vector<double> m_zeros; // variable values while parsing: all 0
};

// Reads a whole file into memory followed by kTextPadding NUL bytes.
std::unique_ptr<char[]> ReadWholeFile(FILE* f, size_t* length)
{
    constexpr size_t kMaxScript = size_t(1) << 30;
    size_t size = 0, capacity = 1 << 16;
    std::unique_ptr<char[]> data(new char[capacity + kTextPadding]);
    for (;;)
    {
        if (size == capacity)
        {
            if (capacity >= kMaxScript)
                return nullptr;
            std::unique_ptr<char[]> bigger(new char[capacity * 2 + kTextPadding]);
            std::memcpy(bigger.get(), data.get(), size);
            data.swap(bigger);
            capacity *= 2;
        }
        const size_t n = std::fread(data.get() + size, 1, capacity - size, f);
        size += n;
        if (n == 0)
            break;
    }
    if (std::ferror(f))
        return nullptr;
    std::memset(data.get() + size, 0, kTextPadding);
    *length = size;
    return data;
}

} // namespace

int ScriptXPState::parse(char* text, size_t length, const char* name)
{
    Parser p(*this, name ? name : "(script)");
    return p.run(text, length);
}

int CScriptXP::Parse(const char* path)
{
    if (!path || !*path)
    {
        LogPrintf(LogLevel::Error, "CScriptXP::Parse: no file name");
        return 1;
    }
    FILE* f = OpenGameFileA(path, "rb");
    if (!f)
    {
        LogPrintf(LogLevel::Error, "CScriptXP::Parse: %s:0: cannot open the file", path);
        return 1;
    }
    size_t length = 0;
    std::unique_ptr<char[]> text = ReadWholeFile(f, &length);
    std::fclose(f);
    if (!text)
    {
        LogPrintf(LogLevel::Error, "CScriptXP::Parse: %s:0: cannot read the file", path);
        return 1;
    }
    return m_pState->parse(text.get(), length, path);
}

int CScriptXP::ParseText(const char* text, size_t length, const char* name)
{
    std::unique_ptr<char[]> copy(new char[length + kTextPadding]);
    if (length)
        std::memcpy(copy.get(), text, length);
    std::memset(copy.get() + length, 0, kTextPadding);
    return m_pState->parse(copy.get(), length, name);
}
