/*
 * Turns Direct3D-style shader bodies into complete GLSL, compiles them and keeps linked programs
 * for each vertex/pixel pair, then feeds those programs the constant registers. Text flows from
 * BuildShaderSource, optionally through PlainPixelVariant, into CompileShaderGL, and the resulting
 * shaders meet in CShaderCache::Get, which links them and records where their uniforms live. The
 * upload code works from those recorded locations and sizes, comparing generation counters in the
 * program with those in SConstants to decide what must be sent. All the GL work needs a current
 * context, and an upload also needs its program to be the one in use.
 */
#include "shader_gl.h"

#include "object_gl.h"

#include "logging.h"

#include <cstring>
#include <set>
#include <vector>

namespace
{
// The array sizes match kVertexFloatConstants, kIntConstants and kBoolConstants, so a register
// number is also the array index on both sides. Output locations must stay in step with the order
// of kPixelInputs, since the stages are matched by location.
const char* kVertexPreamble = R"(#version 450 core
layout(location = 0) in vec4 in_Position;
layout(location = 1) in vec4 in_BlendWeight;
layout(location = 2) in vec4 in_BlendIndices;
layout(location = 3) in vec4 in_Normal;
layout(location = 4) in vec4 in_Tangent;
layout(location = 5) in vec4 in_Binormal;
layout(location = 6) in vec4 in_Color0;
layout(location = 7) in vec4 in_Color1;
layout(location = 8) in vec4 in_TexCoord0;
layout(location = 9) in vec4 in_TexCoord1;
layout(location = 10) in vec4 in_TexCoord2;
layout(location = 11) in vec4 in_TexCoord3;
layout(location = 12) in vec4 in_TexCoord4;
layout(location = 13) in vec4 in_TexCoord5;
layout(location = 14) in vec4 in_TexCoord6;
layout(location = 15) in vec4 in_TexCoord7;
layout(location = 0) out vec4 out_Color0;
layout(location = 1) out vec4 out_Color1;
layout(location = 2) out vec4 out_TexCoord0;
layout(location = 3) out vec4 out_TexCoord1;
layout(location = 4) out vec4 out_TexCoord2;
layout(location = 5) out vec4 out_TexCoord3;
layout(location = 6) out vec4 out_TexCoord4;
layout(location = 7) out vec4 out_TexCoord5;
layout(location = 8) out vec4 out_TexCoord6;
layout(location = 9) out vec4 out_TexCoord7;
uniform vec4 vc[256];
uniform ivec4 vi[16];
uniform bool vb[16];
)";

// The pixel stage's inputs, at the locations the vertex stage writes. Only
// those the body names are declared: the vertex stage's other outputs are
// then dropped at link time, so a draw interpolates only what is read.
const char* const kPixelInputs[] = {"in_Color0",     "in_Color1",     "in_TexCoord0", "in_TexCoord1",
                                    "in_TexCoord2",  "in_TexCoord3",  "in_TexCoord4", "in_TexCoord5",
                                    "in_TexCoord6",  "in_TexCoord7"};

// No inputs are declared here; BuildShaderSource appends them after this text. The two d3d_
// uniforms are read only by kPixelEpilogue, so a stage with the plain epilogue normally reports
// location -1 for them.
const char* kPixelPreamble = R"(#version 450 core
layout(location = 0) out vec4 out_Color;
uniform vec4 pc[224];
uniform ivec4 pi[16];
uniform bool pb[16];
uniform ivec2 d3d_AlphaTest;
uniform int d3d_SrgbWrite;
)";

// The pixel-centre shift is the viewport's (see ApplyGroup), so the vertex
// stage's uniforms are only the register files it reads: GL copies a
// program's whole uniform storage with every change of it.
const char* kVertexEpilogue = R"(
void main()
{
    d3d_entry();
}
)";

// The alpha test compares the output alpha (as 0..255) with the reference
// by a D3DCMPFUNC; 8 (ALWAYS) when the test is off. With sRGB writes on,
// the colour is encoded to sRGB before blending.
const char* kPixelEpilogue = R"(
void main()
{
    d3d_entry();
    int f = d3d_AlphaTest.x;
    if (f != 8) {
        float a = floor(clamp(out_Color.a, 0.0, 1.0) * 255.0 + 0.5);
        float r = float(d3d_AlphaTest.y);
        bool pass = (f == 2 && a < r) || (f == 3 && a == r) || (f == 4 && a <= r) || (f == 5 && a > r) ||
                    (f == 6 && a != r) || (f == 7 && a >= r);
        if (!pass)
            discard;
    }
    if (d3d_SrgbWrite != 0) {
        vec3 c = clamp(out_Color.rgb, 0.0, 1.0);
        out_Color.rgb = mix(c * 12.92, 1.055 * pow(c, vec3(1.0 / 2.4)) - 0.055, step(0.0031308, c));
    }
}
)";

// Takes the place of kPixelEpilogue in the plain variant. It must call the same d3d_entry, because
// the text in front of it is kept unchanged.
const char* kPlainPixelEpilogue = R"(
void main()
{
    d3d_entry();
}
)";

// Pre-transformed vertices: screen pixels (x, y), depth z and 1/w. The
// epilogue adds the pixel-centre offset.
const char* kInternalVertexBody = R"(
uniform vec4 d3d_Viewport;
void d3d_entry()
{
    float w = in_Position.w != 0.0 ? 1.0 / in_Position.w : 1.0;
    vec2 ndc = vec2((in_Position.x - d3d_Viewport.x) / d3d_Viewport.z * 2.0 - 1.0,
                    1.0 - (in_Position.y - d3d_Viewport.y) / d3d_Viewport.w * 2.0);
    gl_Position = vec4(ndc * w, in_Position.z * w, w);
    out_Color0 = in_Color0;
    out_Color1 = in_Color1;
    out_TexCoord0 = in_TexCoord0;
    out_TexCoord1 = in_TexCoord1;
    out_TexCoord2 = in_TexCoord2;
    out_TexCoord3 = in_TexCoord3;
    out_TexCoord4 = in_TexCoord4;
    out_TexCoord5 = in_TexCoord5;
    out_TexCoord6 = in_TexCoord6;
    out_TexCoord7 = in_TexCoord7;
}
)";

// The default stage 0: colour = texture * diffuse, alpha = texture alpha;
// the diffuse colour alone when no texture is bound.
const char* kInternalPixelBody = R"(
uniform sampler2D s0;
uniform int d3d_Stage0Bound;
void d3d_entry()
{
    if (d3d_Stage0Bound != 0) {
        vec4 t = texture(s0, in_TexCoord0.xy);
        out_Color = vec4(t.rgb * in_Color0.rgb, t.a);
    } else {
        out_Color = in_Color0;
    }
}
)";

// The name is pasted into #define and #undef lines, where a space, bracket or line break would
// change what the directive means. Hence only ASCII letters, digits and underscores pass.
bool IsIdentifier(const std::string& s)
{
    if (s.empty() || s.size() > 64)
        return false;
    for (size_t i = 0; i < s.size(); ++i)
    {
        const char c = s[i];
        const bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
        const bool digit = c >= '0' && c <= '9';
        // A digit is accepted only after the first character: "main2" passes, "2main" does not.
        if (!alpha && !(digit && i > 0))
            return false;
    }
    return true;
}
// Elements of a uniform array the program uses (0 when it uses none):
// uploads stop there.
GLint ArraySize(GLuint program, const char* name)
{
    // Preset so that a failed query also reads as "not used" and gives a size of 0.
    GLuint index = GL_INVALID_INDEX;
    glGetUniformIndices(program, 1, &name, &index);
    if (index == GL_INVALID_INDEX)
        return 0;
    GLint size = 0;
    // For an array, GL reports the highest active index plus one, as far as the linker trims it. A
    // body reading only vc[0] and vc[9] can therefore give 10, while indexing by a variable
    // usually keeps the full 256.
    glGetActiveUniformsiv(program, 1, &index, GL_UNIFORM_SIZE, &size);
    return size;
}
} // namespace

std::string BuildShaderSource(EShaderStage stage, const std::string& body, const std::string& entry)
{
    // An empty result is the only sign of a rejected entry name; nothing is logged.
    if (!IsIdentifier(entry))
        return std::string();
    std::string text = stage == EShaderStage::Vertex ? kVertexPreamble : kPixelPreamble;
    // The index into kPixelInputs is the location itself, so in_TexCoord0 at index 2 gets location
    // 2. The search is a plain substring match: a name that appears only in a comment is declared
    // too, which costs nothing but an unused input.
    if (stage == EShaderStage::Pixel)
        for (int location = 0; location < 10; ++location)
            if (body.find(kPixelInputs[location]) != std::string::npos)
                text += "layout(location = " + std::to_string(location) + ") in vec4 " + kPixelInputs[location] +
                        ";\n";
    // Renaming the entry lets a body define its own main: with entry "main" its function becomes
    // d3d_entry, leaving the name free for the epilogue. The #line makes compile errors count from
    // the body's first line instead of the preamble's.
    text += "#define " + entry + " d3d_entry\n#line 1\n";
    text += body;
    // Must come before the epilogue. With entry "main" still defined, the epilogue's own main
    // would be renamed to d3d_entry as well. The leading newline guards against a body whose last
    // line is not terminated.
    text += "\n#undef " + entry + "\n";
    text += stage == EShaderStage::Vertex ? kVertexEpilogue : kPixelEpilogue;
    return text;
}

std::string PlainPixelVariant(const std::string& text)
{
    const size_t length = std::strlen(kPixelEpilogue);
    // Only a text ending in exactly kPixelEpilogue qualifies, so any edit to that tail, even in
    // whitespace, yields an empty string. The size test comes first because the subtraction would
    // wrap for a shorter text.
    if (text.size() < length || text.compare(text.size() - length, length, kPixelEpilogue) != 0)
        return std::string();
    return text.substr(0, text.size() - length) + kPlainPixelEpilogue;
}

// The buffer carries no separate size, so the caller must supply at least the three header DWORDs
// and as many bytes after them as the third one states. The output text is left untouched when the
// result is false.
bool ParseShaderCode(const DWORD* code, EShaderStage stage, std::string& text)
{
    if (!code || code[0] != kShaderCodeTag || code[1] != DWORD(stage))
        return false;
    const DWORD length = code[2];
    // The length counts the terminator, so 0 is malformed; the upper bound is 16 MiB (16777216
    // bytes).
    if (length == 0 || length > (16u << 20))
        return false;
    const char* chars = reinterpret_cast<const char*>(code + 3);
    if (chars[length - 1] != '\0')
        return false;
    // Drops the terminator: a length of 1 is accepted and gives an empty text.
    text.assign(chars, length - 1);
    return true;
}

// The caller owns the returned shader and must delete it. The log is written only on failure and
// may be null.
GLuint CompileShaderGL(EShaderStage stage, const std::string& text, std::string* log)
{
    const GLuint shader =
        glCreateShader(stage == EShaderStage::Vertex ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER);
    const char* src = text.c_str();
    glShaderSource(shader, 1, &src, nullptr);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok != GL_TRUE)
    {
        GLint len = 0;
        glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &len);
        // One byte more than GL is told about, zero-filled, so the buffer stays terminated even
        // when GL reports no log.
        std::vector<char> buffer(size_t(len > 0 ? len : 1) + 1, '\0');
        glGetShaderInfoLog(shader, GLsizei(buffer.size() - 1), nullptr, buffer.data());
        if (log)
            *log = buffer.data();
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

// Makes no GL calls: the programs and internal shaders are plain GL names that only Clear or
// Forget releases. Clear therefore has to run first, while the context is still current.
CShaderCache::~CShaderCache() = default;

GLuint CShaderCache::InternalShader(EShaderStage stage, bool plain)
{
    // Compiled on first use and kept in its slot until Clear. A failed compile leaves the slot at
    // 0, so the next call tries again. The plain flag is meant for the pixel stage only.
    GLuint& slot = stage == EShaderStage::Vertex ? m_internalVertex : plain ? m_internalPlainPixel : m_internalPixel;
    if (slot == 0)
    {
        std::string log;
        const char* body = stage == EShaderStage::Vertex ? kInternalVertexBody : kInternalPixelBody;
        std::string text = BuildShaderSource(stage, body, "d3d_entry");
        if (plain)
            text = PlainPixelVariant(text);
        slot = CompileShaderGL(stage, text, &log);
        if (slot == 0)
            LogPrintf(LogLevel::Error, "CShaderCache: internal shader does not compile: %s", log.c_str());
    }
    return slot;
}

// Pairs are keyed by serial because GL may hand out a deleted shader's name again. The returned
// pointer stays valid while other pairs are added, since std::map nodes do not move, but not past
// a Forget or Clear that removes it.
SProgram* CShaderCache::Get(GLuint vertexShader, unsigned long long vertexSerial, GLuint pixelShader,
                            unsigned long long pixelSerial)
{
    const auto key = std::make_pair(vertexSerial, pixelSerial);
    auto found = m_programs.find(key);
    if (found != m_programs.end())
        return found->second.program ? &found->second : nullptr;

    // Inserted before anything can fail, so each early return below leaves an entry with program
    // 0. The lookup above then answers null for that pair without linking or logging again.
    SProgram& entry = m_programs[key];
    const GLuint vs = vertexSerial ? vertexShader : InternalShader(EShaderStage::Vertex);
    const GLuint ps = pixelSerial == kInternalPlainPixelSerial ? InternalShader(EShaderStage::Pixel, true)
                      : pixelSerial                            ? pixelShader
                                                               : InternalShader(EShaderStage::Pixel);
    if (!vs || !ps)
        return nullptr;
    const GLuint program = glCreateProgram();
    glAttachShader(program, vs);
    glAttachShader(program, ps);
    glLinkProgram(program);
    // A linked program no longer needs its shaders. Detaching lets a later glDeleteShader free
    // them at once rather than when the program dies.
    glDetachShader(program, vs);
    glDetachShader(program, ps);
    GLint ok = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (ok != GL_TRUE)
    {
        char log[2048] = {};
        glGetProgramInfoLog(program, sizeof(log) - 1, nullptr, log);
        LogPrintf(LogLevel::Error, "SetVertexShader/SetPixelShader: the pair does not link: %s", log);
        glDeleteProgram(program);
        return nullptr;
    }
    entry.program = program;
    entry.serial = NextObjectSerial();
    // A uniform the linker removed gets -1, which the upload code skips. The entry's generations
    // are still 0 while SConstants starts at 1, so a new program takes its full register files on
    // the first upload.
    entry.vertexF = glGetUniformLocation(program, "vc");
    entry.vertexI = glGetUniformLocation(program, "vi");
    entry.vertexB = glGetUniformLocation(program, "vb");
    entry.pixelF = glGetUniformLocation(program, "pc");
    entry.pixelI = glGetUniformLocation(program, "pi");
    entry.pixelB = glGetUniformLocation(program, "pb");
    entry.vertexFCount = ArraySize(program, "vc");
    entry.vertexICount = ArraySize(program, "vi");
    entry.vertexBCount = ArraySize(program, "vb");
    entry.pixelFCount = ArraySize(program, "pc");
    entry.pixelICount = ArraySize(program, "pi");
    entry.pixelBCount = ArraySize(program, "pb");
    entry.viewport = glGetUniformLocation(program, "d3d_Viewport");
    entry.alphaTest = glGetUniformLocation(program, "d3d_AlphaTest");
    entry.srgbWrite = glGetUniformLocation(program, "d3d_SrgbWrite");
    entry.stage0Bound = glGetUniformLocation(program, "d3d_Stage0Bound");
    // Sampler stage N is the sampler named sN.
    for (int stage = 0; stage < 16; ++stage)
    {
        const std::string name = "s" + std::to_string(stage);
        const GLint location = glGetUniformLocation(program, name.c_str());
        // Sampler bindings are program state, so setting them once here is enough, and
        // glProgramUniform1i does it without changing the program in use.
        if (location >= 0)
            glProgramUniform1i(program, location, stage);
    }
    return &entry;
}

void CShaderCache::Forget(unsigned long long serial)
{
    for (auto it = m_programs.begin(); it != m_programs.end();)
    {
        // Either side of the key may match, so one shader can take several programs with it.
        // Entries that failed to link go too, and pointers that Get returned for the erased pairs
        // become invalid.
        if (it->first.first == serial || it->first.second == serial)
        {
            if (it->second.program)
                glDeleteProgram(it->second.program);
            it = m_programs.erase(it);
        }
        else
            ++it;
    }
}

void CShaderCache::Clear()
{
    for (auto& entry : m_programs)
        if (entry.second.program)
            glDeleteProgram(entry.second.program);
    m_programs.clear();
    if (m_internalVertex)
        glDeleteShader(m_internalVertex);
    if (m_internalPixel)
        glDeleteShader(m_internalPixel);
    if (m_internalPlainPixel)
        glDeleteShader(m_internalPlainPixel);
    // Zeroed so that a later Get compiles the internal stages afresh instead of attaching deleted
    // names.
    m_internalVertex = m_internalPixel = m_internalPlainPixel = 0;
}

namespace
{
// Registers [lo, hi) of one file, clipped to what the program uses; the
// whole used part when range is null. The program is the current one.
template <typename TSend> void UploadFile(GLint location, GLint used, const SDirtyRange* range, TSend send)
{
    if (range && range->Empty())
        return; // nothing written since
    const GLint lo = range ? GLint(range->lo < UINT(used) ? range->lo : UINT(used)) : 0;
    // With 10 registers used, a dirty range [8, 20) becomes [8, 10) and sends two registers; [12,
    // 20) becomes [10, 10) and sends nothing. Clipped registers can be dropped because this
    // program never reads them.
    const GLint hi = range ? GLint(range->hi < UINT(used) ? range->hi : UINT(used)) : used;
    // Elements of a uniform array have consecutive locations, so adding lo addresses that register
    // directly.
    if (location >= 0 && hi > lo)
        send(location + lo, hi - lo, lo);
}

} // namespace

void CShaderCache::UploadFiles(SProgram& p, SConstants& c)
{
    // A stage whose files changed since the program took them sends the
    // ranges written since when the program took the last upload, else all.
    if (p.vertexGeneration != c.vertexGeneration)
    {
        // The dirty ranges describe changes since the last upload to whichever program took it. If
        // A takes one, then B, A has missed what B's upload cleared and needs everything. The
        // generation test also covers a new entry placed at a forgotten one's address: its
        // generation is 0, which no completed upload leaves behind.
        const bool partial = c.lastVertexProgram == &p && p.vertexGeneration == c.lastVertexGeneration;
        UploadFile(p.vertexF, p.vertexFCount, partial ? &c.vertexFDirty : nullptr,
                   [&](GLint at, GLint n, GLint lo) { glUniform4fv(at, n, &c.vertexF[lo][0]); });
        UploadFile(p.vertexI, p.vertexICount, partial ? &c.vertexIDirty : nullptr,
                   [&](GLint at, GLint n, GLint lo) { glUniform4iv(at, n, &c.vertexI[lo][0]); });
        // Bool registers are held as ints; glUniform1iv may set bool uniforms, with any nonzero
        // value read as true.
        UploadFile(p.vertexB, p.vertexBCount, partial ? &c.vertexBDirty : nullptr,
                   [&](GLint at, GLint n, GLint lo) { glUniform1iv(at, n, c.vertexB + lo); });
        // Cleared only after all three files are sent, and together with the record of who took
        // them; one without the other would make the next partial upload skip registers.
        c.vertexFDirty = c.vertexIDirty = c.vertexBDirty = SDirtyRange();
        c.lastVertexProgram = &p;
        c.lastVertexGeneration = p.vertexGeneration = c.vertexGeneration;
    }
    // Tracked apart from the vertex side, so changing pixel constants alone does not resend vertex
    // registers, and each side may have a different last program.
    if (p.pixelGeneration != c.pixelGeneration)
    {
        const bool partial = c.lastPixelProgram == &p && p.pixelGeneration == c.lastPixelGeneration;
        UploadFile(p.pixelF, p.pixelFCount, partial ? &c.pixelFDirty : nullptr,
                   [&](GLint at, GLint n, GLint lo) { glUniform4fv(at, n, &c.pixelF[lo][0]); });
        UploadFile(p.pixelI, p.pixelICount, partial ? &c.pixelIDirty : nullptr,
                   [&](GLint at, GLint n, GLint lo) { glUniform4iv(at, n, &c.pixelI[lo][0]); });
        UploadFile(p.pixelB, p.pixelBCount, partial ? &c.pixelBDirty : nullptr,
                   [&](GLint at, GLint n, GLint lo) { glUniform1iv(at, n, c.pixelB + lo); });
        c.pixelFDirty = c.pixelIDirty = c.pixelBDirty = SDirtyRange();
        c.lastPixelProgram = &p;
        c.lastPixelGeneration = p.pixelGeneration = c.pixelGeneration;
    }
}
