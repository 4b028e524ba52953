/*
 * Turns shader text into a tagged buffer that holds GL shader source rather than bytecode. The
 * compile entry points differ in where the text comes from, memory or a file, and meet in
 * CompileSource. There macros become #define lines, the wanted stage's lines are picked out,
 * includes are expanded and the entry point is worked in, and a trial GL compile must pass before
 * a buffer is made. Stage selection runs before include expansion, so an include in the other
 * stage's section opens no file. Failures in CompileSource past the argument checks reach the
 * caller as text in the error buffer.
 */
#include "d3dx9shader.h"

#include "context_egl.h"
#include "gamepath.h"
#include "logging.h"
#include "object_gl.h"
#include "shader_gl.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace
{
class CBuffer final : public TComObject<ID3DXBuffer>
{
  public:
    // Rounds up to whole DWORDs and adds a spare one, zeroed: 5 bytes take (5 + 3) / 4 + 1 = 3
    // DWORDs. The spare gives even a size of 0 some storage, while GetBufferSize reports the bytes
    // asked for.
    explicit CBuffer(size_t size) : m_data((size + 3) / 4 + 1, 0), m_size(DWORD(size)) {}
    void* GetBufferPointer() override { return m_data.data(); }
    DWORD GetBufferSize() override { return m_size; }

  private:
    std::vector<DWORD> m_data; // DWORD-aligned, as shader code is read
    DWORD m_size;
};

// Hands a message to the caller in a new buffer, null-terminated so that it reads as a C string;
// the caller releases it. With a null `errors` the message is dropped.
void SetErrors(LPD3DXBUFFER* errors, const std::string& text)
{
    if (!errors)
        return;
    CBuffer* buffer = new CBuffer(text.size() + 1);
    std::memcpy(buffer->GetBufferPointer(), text.c_str(), text.size() + 1);
    *errors = buffer;
}

// The part of a source for one stage (see d3dx9shader.h).
std::string SelectStage(const std::string& source, EShaderStage stage)
{
    // Each source line gives one output line, blank for a marker or a line of the other stage, so
    // compiler messages keep their line numbers. A source without markers goes whole to both
    // stages.
    std::string out;
    bool sections = false;
    int current = -1; // -1 shared, 0 vertex, 1 pixel
    size_t pos = 0;
    while (pos <= source.size())
    {
        size_t end = source.find('\n', pos);
        if (end == std::string::npos)
            end = source.size();
        std::string line = source.substr(pos, end - pos);
        // Trailing blanks and the \r of CRLF files must go first, or a marker followed by them
        // would not match.
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
            line.pop_back();
        if (line == "//@vertex" || line == "//@pixel" || line == "//@common")
        {
            sections = true;
            // These numbers are compared with int(stage) below, so they must match the values of
            // EShaderStage.
            current = line == "//@vertex" ? 0 : line == "//@pixel" ? 1 : -1;
            out += "\n"; // keeps line numbers
        }
        else if (current == -1 || current == int(stage))
            out += line + "\n";
        else
            out += "\n";
        pos = end + 1;
    }
    (void)sections;
    return out;
}
} // namespace

HRESULT D3DXCreateBuffer(DWORD NumBytes, LPD3DXBUFFER* ppBuffer)
{
    if (!ppBuffer)
        return D3DERR_INVALIDCALL;
    *ppBuffer = new CBuffer(NumBytes);
    return D3D_OK;
}

namespace
{
// The compiler's messages, each line led by the source's name, so that
// "0:12(5): error: ..." reads "name: 0:12(5): error: ..." (line 12 of the
// source as given).
std::string NameMessages(const char* name, const std::string& log)
{
    std::string out;
    size_t pos = 0;
    while (pos < log.size())
    {
        size_t end = log.find('\n', pos);
        if (end == std::string::npos)
            end = log.size();
        if (end > pos)
            out += std::string(name) + ": " + log.substr(pos, end - pos) + "\n";
        pos = end + 1;
    }
    return out;
}

// The main source is depth 0, so a chain of four included files passes and an include inside the
// fourth fails. This limit also stops a file that includes itself.
constexpr int kMaxIncludeDepth = 4;
// Checked for each file as read, before its own includes are expanded, so the joined text can be
// larger.
constexpr size_t kMaxIncludeBytes = 1u << 20;

// The file name of a `#include "name"` line, or "" when the line is none.
std::string IncludedName(const std::string& line)
{
    // A <name> form, an empty name or text after the closing quote gives "", and the line goes to
    // the compiler as it stands. A final \r is allowed because included files do not pass through
    // SelectStage, which strips it.
    size_t pos = line.find_first_not_of(" \t");
    if (pos == std::string::npos || line.compare(pos, 8, "#include") != 0)
        return "";
    const size_t open = line.find('"', pos + 8);
    const size_t close = open == std::string::npos ? open : line.find('"', open + 1);
    if (close == std::string::npos || line.find_first_not_of(" \t\r", close + 1) != std::string::npos)
        return "";
    return line.substr(open + 1, close - open - 1);
}

// Replaces each `#include "name"` line of a stage's text by the file of
// that name in the including file's folder (found as game files are),
// nested at most kMaxIncludeDepth deep. A line directive after each keeps
// the compiler's line numbers those of the including file. Names are plain
// file names: an include reaches no other folder. False, with the reason,
// when a name is bad, a file is missing or too large, or the nesting is too
// deep; `folder` null means the text has no file (no includes then).
bool ExpandIncludes(std::string& text, const char* folder, int depth, std::string& error)
{
    // `error` must be empty on entry, since a non-empty one signals a refused name below. The
    // result is built aside, so `text` stays as it was on failure or when it has no includes.
    std::string out;
    size_t pos = 0;
    int line = 1;
    bool changed = false;
    while (pos < text.size())
    {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            end = text.size();
        const std::string current = text.substr(pos, end - pos);
        const std::string name = IncludedName(current);
        if (name.empty())
            out += current + "\n";
        else
        {
            if (!folder)
                error = "#include needs a shader file (the text was given in memory)";
            else if (name.find_first_of("/\\") != std::string::npos || name == "." || name == "..")
                error = "#include \"" + name + "\": only a file of the shader's own folder can be included";
            else if (depth >= kMaxIncludeDepth)
                error = "#include \"" + name + "\": nested too deep";
            if (!error.empty())
                return false;
            const std::string path = std::string(folder) + name;
            FILE* file = OpenGameFileA(path.c_str(), "rb");
            if (!file)
            {
                error = "#include \"" + name + "\": cannot open " + path;
                return false;
            }
            std::string included;
            char chunk[4096];
            size_t got;
            while ((got = std::fread(chunk, 1, sizeof(chunk), file)) > 0 &&
                   included.size() <= kMaxIncludeBytes)
                included.append(chunk, got);
            std::fclose(file);
            if (included.size() > kMaxIncludeBytes)
            {
                error = "#include \"" + name + "\": larger than 1 MB";
                return false;
            }
            // Nested files use the same folder, as names hold no separator, and the innermost
            // failure is the one reported. Stage markers inside included files are not acted on.
            if (!ExpandIncludes(included, folder, depth + 1, error))
                return false;
            out += "#line 1\n" + included + "\n#line " + std::to_string(line + 1) + "\n";
            changed = true;
        }
        pos = end + 1;
        ++line;
    }
    if (changed)
        text = out;
    return true;
}

// folder: the folder of the source's file, with its trailing separator, or
// null for a source given in memory.
HRESULT CompileSource(const char* name, const char* folder, const char* pSrcData, UINT SrcDataLen,
                      const D3DXMACRO* pDefines, LPD3DXINCLUDE pInclude, const char* pFunctionName,
                      const char* pProfile, LPD3DXBUFFER* ppShader, LPD3DXBUFFER* ppErrorMsgs,
                      LPD3DXCONSTANTTABLE* ppConstantTable)
{
    // Cleared before the arguments are checked, so a refused call leaves no old pointers behind.
    if (ppShader)
        *ppShader = nullptr;
    if (ppErrorMsgs)
        *ppErrorMsgs = nullptr;
    if (ppConstantTable)
        *ppConstantTable = nullptr;
    if (!pSrcData || !pFunctionName || !pProfile || !ppShader || pInclude)
        return D3DERR_INVALIDCALL;
    EShaderStage stage;
    // Only the first three characters pick the stage: vs_2_0 and vs_3_0 give the same result.
    if (std::strncmp(pProfile, "vs_", 3) == 0)
        stage = EShaderStage::Vertex;
    else if (std::strncmp(pProfile, "ps_", 3) == 0)
        stage = EShaderStage::Pixel;
    else
    {
        SetErrors(ppErrorMsgs, std::string("unknown profile ") + pProfile);
        return D3DERR_INVALIDCALL;
    }
    std::string body;
    // The array ends at an entry with a null Name, and a null Definition defines the name as
    // empty. {"FOG", "1"} becomes #define FOG 1.
    for (const D3DXMACRO* d = pDefines; d && d->Name; ++d)
        body += std::string("#define ") + d->Name + " " + (d->Definition ? d->Definition : "") + "\n";
    if (!body.empty())
        body += "#line 1\n"; // messages count lines of the source as given
    std::string source(pSrcData, SrcDataLen);
    // SrcDataLen may count a terminating null, which must not end up inside the joined text. The
    // source is cut at the first one.
    const size_t nul = source.find('\0');
    if (nul != std::string::npos)
        source.resize(nul);
    std::string selected = SelectStage(source, stage);
    std::string includeError;
    if (!ExpandIncludes(selected, folder, 0, includeError))
    {
        const std::string messages = std::string(name) + ": " + includeError + "\n";
        LogPrintf(LogLevel::Error, "D3DXCompileShader: %s", messages.c_str());
        SetErrors(ppErrorMsgs, messages);
        return D3DERR_INVALIDCALL;
    }
    body += selected;
    const std::string text = BuildShaderSource(stage, body, pFunctionName);
    if (text.empty())
    {
        SetErrors(ppErrorMsgs, std::string("bad entry point name ") + pFunctionName);
        return D3DERR_INVALIDCALL;
    }
    std::string log;
    if (!CheckShaderCompiles(stage == EShaderStage::Vertex ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER, text,
                             log))
    {
        const std::string messages = NameMessages(name, log);
        LogPrintf(LogLevel::Error, "D3DXCompileShader: %s (%s, entry %s) does not compile:\n%s", name,
                  pProfile, pFunctionName, messages.c_str());
        SetErrors(ppErrorMsgs, messages);
        return D3DERR_INVALIDCALL;
    }
    // The length counts the terminating null. For 10 characters it is 11, and the buffer holds 3 *
    // 4 + 11 = 23 bytes: tag, stage, length, text. Code that reads this layout must change with
    // it.
    const size_t length = text.size() + 1;
    CBuffer* code = new CBuffer(3 * sizeof(DWORD) + length);
    DWORD* words = static_cast<DWORD*>(code->GetBufferPointer());
    words[0] = kShaderCodeTag;
    words[1] = DWORD(stage);
    words[2] = DWORD(length);
    std::memcpy(words + 3, text.c_str(), length);
    *ppShader = code;
    return D3D_OK;
}
} // namespace

// The null folder makes an #include in the text an error, as there is no file to look beside. The
// unnamed flags argument has no effect.
HRESULT D3DXCompileShader(const char* pSrcData, UINT SrcDataLen, const D3DXMACRO* pDefines,
                          LPD3DXINCLUDE pInclude, const char* pFunctionName, const char* pProfile, DWORD,
                          LPD3DXBUFFER* ppShader, LPD3DXBUFFER* ppErrorMsgs,
                          LPD3DXCONSTANTTABLE* ppConstantTable)
{
    return CompileSource("shader text", nullptr, pSrcData, SrcDataLen, pDefines, pInclude, pFunctionName,
                         pProfile, ppShader, ppErrorMsgs, ppConstantTable);
}

namespace
{
// Takes over the open file and closes it; null means that opening failed. `name` leads the
// messages and also gives the include folder.
HRESULT CompileFile(FILE* file, const char* name, const D3DXMACRO* pDefines, LPD3DXINCLUDE pInclude,
                    const char* pFunctionName, const char* pProfile, DWORD Flags, LPD3DXBUFFER* ppShader,
                    LPD3DXBUFFER* ppErrorMsgs, LPD3DXCONSTANTTABLE* ppConstantTable)
{
    if (!file)
    {
        LogPrintf(LogLevel::Error, "D3DXCompileShaderFromFile: cannot open %s", name);
        if (ppShader)
            *ppShader = nullptr;
        return D3DERR_NOTFOUND;
    }
    std::string text;
    char chunk[4096];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof(chunk), file)) > 0 && text.size() < (8u << 20))
        text.append(chunk, got);
    std::fclose(file);
    (void)Flags;
    // Included files are looked for beside this one.
    const std::string path(name);
    // Either separator counts: shaders/water.fx gives shaders/, and a bare water.fx gives an empty
    // folder. Empty is not null, so includes still work and are opened by name alone.
    const size_t slash = path.find_last_of("/\\");
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    return CompileSource(name, folder.c_str(), text.data(), UINT(text.size()), pDefines, pInclude,
                         pFunctionName, pProfile, ppShader, ppErrorMsgs, ppConstantTable);
}
} // namespace

HRESULT D3DXCompileShaderFromFileA(const char* pSrcFile, const D3DXMACRO* pDefines, LPD3DXINCLUDE pInclude,
                                   const char* pFunctionName, const char* pProfile, DWORD Flags,
                                   LPD3DXBUFFER* ppShader, LPD3DXBUFFER* ppErrorMsgs,
                                   LPD3DXCONSTANTTABLE* ppConstantTable)
{
    if (!pSrcFile)
        return D3DERR_INVALIDCALL;
    return CompileFile(OpenGameFileA(pSrcFile, "rb"), pSrcFile, pDefines, pInclude, pFunctionName, pProfile,
                       Flags, ppShader, ppErrorMsgs, ppConstantTable);
}

HRESULT D3DXCompileShaderFromFileW(const wchar_t* pSrcFile, const D3DXMACRO* pDefines, LPD3DXINCLUDE pInclude,
                                   const char* pFunctionName, const char* pProfile, DWORD Flags,
                                   LPD3DXBUFFER* ppShader, LPD3DXBUFFER* ppErrorMsgs,
                                   LPD3DXCONSTANTTABLE* ppConstantTable)
{
    if (!pSrcFile)
        return D3DERR_INVALIDCALL;
    // The narrow name is for messages and the include folder; the shader itself is opened by its
    // wide path.
    char name[MAX_PATH * 4];
    std::snprintf(name, sizeof(name), "%ls", pSrcFile);
    return CompileFile(OpenGameFileW(pSrcFile, "rb"), name, pDefines, pInclude, pFunctionName, pProfile,
                       Flags, ppShader, ppErrorMsgs, ppConstantTable);
}
