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

#include <cstdio>
#include <cstring>
#include <memory>
#include <type_traits>

namespace
{

struct Token
{
    const char* text;
    size_t length;
    bool quoted;

    std::string_view view() const { return std::string_view(text, length); }
};

enum class LineEnd
{
    NewLine,
    Open,  // the line ends at '{'
    Close, // the line ends at '}'
    End,   // end of text
    Error, // unterminated quote
};

// kBlank..kQuote always end a bare word (endsWord relies on the order).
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

// The NUL bytes that follow a text in memory while it is parsed.
constexpr size_t kTextPadding = 2;

// What follows on the current logical line: a token, or how the line ends.
enum class Next
{
    Word,
    Quoted,
    NewLine,
    Open,
    Close,
    End,
};

// The line end that next() reported (not a token).
LineEnd ToLineEnd(Next k)
{
    switch (k)
    {
    case Next::NewLine:
        return LineEnd::NewLine;
    case Next::Open:
        return LineEnd::Open;
    case Next::Close:
        return LineEnd::Close;
    default:
        return LineEnd::End;
    }
}

// Tokenises in place: quoted strings are unescaped within their own bytes,
// and a token is the span of its bytes, never a copy. The text is followed
// by kTextPadding NUL bytes, so one byte of look-ahead past any position
// before the end is always readable, and a number always ends before them.
class Lexer
{
  public:
    Lexer(char* text, size_t length) : m_p(text), m_end(text + length) {}

    int line() const { return m_line; }

    // Moves to the next token of the logical line, past blanks and comments,
    // or consumes the line's end ('\n', '{', '}'). A line end before the
    // line's first token does not end it.
    Next next(bool inLine)
    {
        for (;;)
        {
            uint8_t c;
            while ((c = ClassOf(*m_p)) == kBlank)
                ++m_p;
            if (c == kWord)
                return Next::Word;
            switch (c)
            {
            case kNewLine:
                ++m_p;
                ++m_line;
                if (inLine)
                    return Next::NewLine;
                break;
            case kOpen:
                ++m_p;
                return Next::Open;
            case kClose:
                ++m_p;
                return Next::Close;
            case kQuote:
                return Next::Quoted;
            case kSlash:
                if (m_p[1] != '/')
                    return Next::Word;
                skipComment();
                break;
            case kNul:
                if (m_p >= m_end)
                    return Next::End;
                return Next::Word;
            default:
                return Next::Word;
            }
        }
    }

    // Reads the token that next() found. Returns false for an unterminated
    // quote.
    bool token(Next kind, Token* out) { return kind == Next::Word ? (readWord(out), true) : readQuoted(out); }

    // Reads the rest of the logical line into tokens (appended).
    LineEnd readRest(std::vector<Token>& tokens)
    {
        for (;;)
        {
            const Next k = next(true);
            if (k != Next::Word && k != Next::Quoted)
                return ToLineEnd(k);
            Token t;
            if (!token(k, &t))
                return LineEnd::Error;
            tokens.push_back(t);
        }
    }

    // At a word that next() found: when the word is a plain number that the
    // fast reader reads exactly (ScanPlainInteger, ScanPlainFloat), reads it
    // into *out, moves past it and returns true; otherwise changes nothing.
    template <typename T> bool plainNumber(T* out)
    {
        const char* q;
        if constexpr (std::is_same_v<T, float>)
            q = ScanPlainFloat(m_p, out);
        else
            q = ScanPlainInteger(m_p, out);
        if (q == m_p || !endsWord(q))
            return false;
        m_p = const_cast<char*>(q);
        return true;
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
    // True when a bare word ends just before q.
    bool endsWord(const char* q) const
    {
        const uint8_t c = ClassOf(*q);
        if (static_cast<unsigned>(c - kBlank) <= static_cast<unsigned>(kQuote - kBlank))
            return true;
        if (c == kSlash)
            return q[1] == '/';
        return c == kNul && q >= m_end;
    }

    void skipComment()
    {
        const void* nl = std::memchr(m_p, '\n', static_cast<size_t>(m_end - m_p));
        m_p = nl ? static_cast<char*>(const_cast<void*>(nl)) : m_end;
    }

    void readWord(Token* out)
    {
        char* start = m_p++;
        for (;;)
        {
            while (ClassOf(*m_p) == kWord)
                ++m_p;
            if (endsWord(m_p))
                break;
            ++m_p;
        }
        *out = {start, static_cast<size_t>(m_p - start), false};
    }

    bool readQuoted(Token* out)
    {
        char* start = ++m_p;
        char* o = start;
        for (;;)
        {
            const char c = *m_p;
            if (c == '"')
                break;
            if (c == '\n' || m_p >= m_end)
                return false;
            if (c == '\\' && (m_p[1] == '"' || m_p[1] == '\\'))
            {
                *o++ = m_p[1];
                m_p += 2;
                continue;
            }
            *o++ = c;
            ++m_p;
        }
        ++m_p;
        *out = {start, static_cast<size_t>(o - start), true};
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
    // The key of the block's last key line, tried first: a key is mostly
    // written on many lines in a row.
    int lastKey = -1;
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
            const LineEnd end = readLine(lex);
            if (end == LineEnd::Error)
            {
                LogPrintf(LogLevel::Error, "CScriptXP::Parse: %s:%d: unterminated quote", m_name, lex.line());
                result = 1;
                break;
            }
            if (!endLine(lex, end))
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
    // and keep is set.
    void storeToken(const SchemaNode& n, char* dest, const Token& t, bool keep, uintptr_t target)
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

    // The item an array's next value goes to; a record is added (zeroed)
    // when the last one is full.
    char* arraySlot(const SchemaNode& n, NodeRuntime& rt)
    {
        if (rt.itemInRecord == 0)
        {
            rt.staging.append(static_cast<size_t>(n.recordSize));
            ++rt.records;
        }
        return rt.staging.data() + static_cast<size_t>(rt.items) * static_cast<size_t>(n.item.size);
    }

    // The rest of an array key's line, stored as it is read: plain numbers
    // straight from the text, other tokens through storeToken. A line that
    // fails (an unterminated quote) stores nothing.
    LineEnd streamArray(int node, Lexer& lex)
    {
        switch (PlainNumberPathOf(m_s.nodes[node].item))
        {
        case PlainNumberPath::Integer:
            return streamArray<PlainNumberPath::Integer>(node, lex);
        case PlainNumberPath::Float:
            return streamArray<PlainNumberPath::Float>(node, lex);
        case PlainNumberPath::None:
            break;
        }
        return streamArray<PlainNumberPath::None>(node, lex);
    }

    template <PlainNumberPath kPath> LineEnd streamArray(int node, Lexer& lex)
    {
        const SchemaNode& n = m_s.nodes[node];
        NodeRuntime& rt = m_s.runtime[node];
        const size_t staged = rt.staging.size();
        const int records = rt.records, itemInRecord = rt.itemInRecord;
        const int64_t items = rt.items;
        for (;;)
        {
            const Next k = lex.next(true);
            if (k != Next::Word && k != Next::Quoted)
                return ToLineEnd(k);
            char* dest = arraySlot(n, rt);
            bool stored = false;
            if constexpr (kPath == PlainNumberPath::Float)
            {
                float f;
                if (k == Next::Word && lex.plainNumber(&f))
                {
                    std::memcpy(dest, &f, sizeof f);
                    stored = true;
                }
            }
            else if constexpr (kPath == PlainNumberPath::Integer)
            {
                int64_t v;
                if (k == Next::Word && lex.plainNumber(&v))
                {
                    StoreInteger(n.item, dest, v);
                    stored = true;
                }
            }
            if (!stored)
            {
                Token t;
                if (!lex.token(k, &t))
                {
                    // Back to the state before the line: the items it put
                    // into a record begun earlier are zero again.
                    const size_t kept = static_cast<size_t>(items) * static_cast<size_t>(n.item.size);
                    rt.staging.truncate(staged);
                    std::memset(rt.staging.data() + kept, 0, staged - kept);
                    rt.records = records;
                    rt.items = items;
                    rt.itemInRecord = itemInRecord;
                    return LineEnd::Error;
                }
                storeToken(n, dest, t, false, 0);
            }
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
            rt.staging.append(static_cast<size_t>(n.recordSize));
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
            rt.staging.clear();
            rt.records = 0;
            rt.items = 0;
            rt.itemInRecord = 0;
            rt.instances.clear();
        }
    }

    // Reads one logical line. An array key's line is stored as it is read;
    // any other line is gathered into m_tokens for endLine, which stores it
    // once it knows whether a block follows.
    LineEnd readLine(Lexer& lex)
    {
        m_tokens.clear();
        m_key = -1;
        const Next k = lex.next(false);
        if (k != Next::Word && k != Next::Quoted)
            return ToLineEnd(k);
        Token first;
        if (!lex.token(k, &first))
            return LineEnd::Error;
        Frame& f = m_frames.back();
        if (f.node >= 0 && !first.quoted)
        {
            // findKey gives one node for names that are the same key, so a
            // name equal to the last key's is that key.
            const bool again = f.lastKey >= 0 && m_s.nodes[f.lastKey].name == first.view();
            m_key = again ? f.lastKey : m_s.findKey(f.node, first.view());
            f.lastKey = m_key;
            if (m_key >= 0 && m_s.nodes[m_key].kind == NodeKind::Array)
                return streamArray(m_key, lex);
        }
        m_tokens.push_back(first);
        return lex.readRest(m_tokens);
    }

    // Stores a gathered line, opens and closes blocks. Returns false for a
    // '}' at the top level.
    bool endLine(Lexer& lex, LineEnd end)
    {
        bool open = end == LineEnd::Open;
        if (!m_tokens.empty() && m_frames.back().node >= 0)
        {
            Frame& f = m_frames.back();
            const int key = m_key;
            const NodeKind kind = key >= 0 ? m_s.nodes[key].kind : NodeKind::Root;
            if (kind == NodeKind::Global)
                storeGlobal(key, m_tokens.data() + 1, m_tokens.size() - 1);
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

    ScriptXPState& m_s;
    const char* m_name;
    std::vector<Token> m_tokens; // the gathered line
    int m_key = -1;              // the key the line starts with, -1: none
    std::vector<Frame> m_frames;
    std::vector<double> m_zeros; // variable values while parsing: all 0
};

// Reads a whole file into memory followed by kTextPadding NUL bytes. The
// buffer is sized by the file's length where it can be told, and grows while
// the stream goes on.
std::unique_ptr<char[]> ReadWholeFile(FILE* f, size_t* length)
{
    constexpr size_t kMaxScript = size_t(1) << 30;
    size_t capacity = 1 << 16;
    if (std::fseek(f, 0, SEEK_END) == 0)
    {
        const long end = std::ftell(f);
        if (end >= 0 && static_cast<unsigned long>(end) < kMaxScript)
            capacity = static_cast<size_t>(end) + 1; // one more, to see the end
        std::rewind(f);
    }
    size_t size = 0;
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
