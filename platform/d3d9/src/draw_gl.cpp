// Clear and the draw calls.
#include "device_gl.h"
#include "logging.h"

#include <algorithm>
#include <cstring>

namespace
{
// Stands for the device's own buffers of the user-pointer draws in a
// context's record of what is bound.
constexpr unsigned long long kUserPointerSerial = ~0ull;

// D3DPRIMITIVETYPE 1..6 as GL modes; a list of n primitives has
// n * perPrimitive + extra vertices.
struct SPrimitiveGL
{
    GLenum mode;
    UINT perPrimitive, extra;
};
// Indexed directly by the D3DPRIMITIVETYPE value, so entry 0 is only a filler that PrimitiveGL
// never reaches. A triangle strip is type 5 and finds {GL_TRIANGLE_STRIP, 1, 2}: 10 triangles take
// 10 * 1 + 2 = 12 vertices.
constexpr SPrimitiveGL kPrimitives[] = {{GL_POINTS, 1, 0},     {GL_POINTS, 1, 0},         {GL_LINES, 2, 0},
                                        {GL_LINE_STRIP, 1, 1}, {GL_TRIANGLES, 3, 0},      {GL_TRIANGLE_STRIP, 1, 2},
                                        {GL_TRIANGLE_FAN, 1, 2}};
static_assert(D3DPT_POINTLIST == 1 && D3DPT_TRIANGLEFAN == 6);

// Turns a Direct3D primitive count into the GL mode and vertex (or index) count. The outputs are
// written only on success, and the count is then at least 1, which DrawCommon relies on when it
// subtracts one.
bool PrimitiveGL(D3DPRIMITIVETYPE type, UINT primitives, GLenum& mode, UINT& vertices)
{
    // Type 0 wraps to 0xFFFFFFFF in the subtraction, so one comparison rejects both 0 and values
    // above 6. The limit of 2^28 keeps the largest product, 3 * (2^28 - 1) = 805306365, inside
    // both UINT and GLsizei.
    if (UINT(type) - 1 >= 6 || primitives == 0 || primitives >= (1u << 28))
        return false;
    const SPrimitiveGL& p = kPrimitives[type];
    mode = p.mode;
    vertices = primitives * p.perPrimitive + p.extra;
    return true;
}

// Inputs missing from the declaration or its streams read as these.
void SetDefaultAttrib(GLuint location)
{
    // These current values belong to the context and not to the vertex array, so each context
    // keeps its own record of which locations hold them (defaultedAttribs).
    if (location == kAttribColor0 || location == kAttribColor1)
        glVertexAttrib4f(location, 1.0f, 1.0f, 1.0f, 1.0f);
    else
        glVertexAttrib4f(location, 0.0f, 0.0f, 0.0f, 1.0f);
}

// D3DCOLOR is a 0xAARRGGBB word, while GL takes red first: 0x80FF0000 gives {1, 0, 0, 0.502}.
void ColourToFloats(D3DCOLOR c, float out[4])
{
    out[0] = float((c >> 16) & 0xFF) / 255.0f;
    out[1] = float((c >> 8) & 0xFF) / 255.0f;
    out[2] = float(c & 0xFF) / 255.0f;
    out[3] = float((c >> 24) & 0xFF) / 255.0f;
}
} // namespace

// The depth surface may be larger than the target but not smaller, and the sample counts must be
// equal. With either surface missing the answer is false.
bool CDevice::DepthFitsTarget() const
{
    return m_depthStencil && m_renderTarget && m_depthStencil->Samples() == m_renderTarget->Samples() &&
           m_depthStencil->Desc().Width >= m_renderTarget->Desc().Width &&
           m_depthStencil->Desc().Height >= m_renderTarget->Desc().Height;
}

// Attaches the current target, and the depth surface if wanted, to the context's one draw
// framebuffer, then binds it. The serials of the last complete pair are kept in the context, so an
// unchanged pair costs two comparisons. A depth serial of 0 means no depth surface.
bool CDevice::BindFramebuffer(SContextGL& ctx, bool withDepth)
{
    if (!m_renderTarget)
        return false;
    CSurface* depthSurface = withDepth ? m_depthStencil : nullptr;
    const unsigned long long colour = m_renderTarget->Serial();
    const unsigned long long depth = depthSurface ? depthSurface->Serial() : 0;
    if (ctx.attachedColor != colour || ctx.attachedDepth != depth)
    {
        m_renderTarget->AttachTo(ctx.drawFramebuffer, GL_COLOR_ATTACHMENT0);
        // Without a depth surface the attachment has to be cleared explicitly, or the surface of
        // an earlier pair would stay attached and take part in the completeness check.
        if (depthSurface)
            depthSurface->AttachTo(ctx.drawFramebuffer, GL_DEPTH_STENCIL_ATTACHMENT);
        else
            glNamedFramebufferRenderbuffer(ctx.drawFramebuffer, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                                           0);
        glNamedFramebufferDrawBuffer(ctx.drawFramebuffer, GL_COLOR_ATTACHMENT0);
        const GLenum status = glCheckNamedFramebufferStatus(ctx.drawFramebuffer, GL_DRAW_FRAMEBUFFER);
        if (status != GL_FRAMEBUFFER_COMPLETE)
        {
            LogPrintf(LogLevel::Error,
                      "SetRenderTarget: the target and depth surface do not fit together (0x%x)", status);
            // The failed pair must not be remembered as complete, so the record is emptied before
            // leaving.
            ctx.attachedColor = ctx.attachedDepth = 0;
            return false;
        }
        ctx.attachedColor = colour;
        ctx.attachedDepth = depth;
    }
    // Attaching works on the framebuffer by name; only drawing and clearing need it bound. The
    // binding therefore has its own flag, which can be false even when the attachments are up to
    // date.
    if (!ctx.drawFramebufferBound)
    {
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, ctx.drawFramebuffer);
        ctx.drawFramebufferBound = true;
    }
    return true;
}

HRESULT CDevice::Clear(DWORD Count, const D3DRECT* pRects, DWORD Flags, D3DCOLOR Color, float Z,
                       DWORD Stencil)
{
    // A null pRects is fine as long as Count is 0. At least one of the three clear flags must be
    // given.
    if ((Count > 0 && !pRects) || !(Flags & (D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)))
        return D3DERR_INVALIDCALL;
    const bool clearsDepth = (Flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) != 0;
    CDeviceScope scope(this);
    // Depth and stencil clears need a depth surface that fits the target;
    // a colour-only clear does not involve it, so one of another size or
    // sample count is left alone, as in Direct3D 9.
    const bool depthFits = DepthFitsTarget();
    // A call that asks for colour and depth together is refused as a whole here: the colour is not
    // cleared either.
    if (clearsDepth && !depthFits)
        return D3DERR_INVALIDCALL;
    SContextGL* ctx = scope.Context();
    // When the depth surface does not fit, passing false detaches it. Left attached, a different
    // sample count would make the framebuffer incomplete and a smaller size would cut the area GL
    // can clear.
    if (!ctx || !BindFramebuffer(*ctx, depthFits))
        return D3DERR_INVALIDCALL;
    // The cleared area is the viewport, cut by the scissor rectangle when
    // the scissor test is on, and by each rectangle given.
    RECT area{LONG(m_viewport.X), LONG(m_viewport.Y), LONG(m_viewport.X + m_viewport.Width),
              LONG(m_viewport.Y + m_viewport.Height)};
    // Right and bottom are exclusive. A 640x480 viewport at the origin with the scissor {100, 50,
    // 300, 200} leaves {100, 50, 300, 200}. Rectangles that do not overlap give right <= left or
    // bottom <= top, which the clearing loop skips.
    if (m_renderStates[D3DRS_SCISSORTESTENABLE])
        area = RECT{std::max(area.left, m_scissor.left), std::max(area.top, m_scissor.top),
                    std::min(area.right, m_scissor.right), std::min(area.bottom, m_scissor.bottom)};
    std::vector<RECT> rects;
    // No rectangles means the whole area, not nothing.
    if (Count == 0)
        rects.push_back(area);
    for (DWORD i = 0; i < Count; ++i)
        rects.push_back(RECT{std::max(area.left, pRects[i].x1), std::max(area.top, pRects[i].y1),
                             std::min(area.right, pRects[i].x2), std::min(area.bottom, pRects[i].y2)});
    // GL clears obey the scissor box and the write masks, so a mask left by an earlier draw would
    // hold back part of the clear. All of them are opened first, and the scissor box then limits
    // each clear to its rectangle.
    glEnable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDepthMask(GL_TRUE);
    glStencilMask(0xFF);
    float colour[4];
    ColourToFloats(Color, colour);
    for (const RECT& r : rects)
    {
        // Skips empty intersections; glScissor would reject a negative width or height and leave
        // the previous box in force.
        if (r.right <= r.left || r.bottom <= r.top)
            continue;
        glScissor(r.left, r.top, r.right - r.left, r.bottom - r.top);
        if (Flags & D3DCLEAR_TARGET)
            glClearBufferfv(GL_COLOR, 0, colour);
        // Depth and stencil go in one call when both are asked for. The stencil value is cut to
        // the 8 bits the buffer holds, so 0x1FF clears to 0xFF.
        if ((Flags & D3DCLEAR_ZBUFFER) && (Flags & D3DCLEAR_STENCIL))
            glClearBufferfi(GL_DEPTH_STENCIL, 0, Z, GLint(Stencil & 0xFF));
        else if (Flags & D3DCLEAR_ZBUFFER)
            glClearBufferfv(GL_DEPTH, 0, &Z);
        else if (Flags & D3DCLEAR_STENCIL)
        {
            const GLint s = GLint(Stencil & 0xFF);
            glClearBufferiv(GL_STENCIL, 0, &s);
        }
    }
    // The scissor box and masks set above no longer match what the context's record says was
    // applied for drawing, so those groups are dropped from it.
    ctx->ForgetGroups(kGroupsOfBlitsAndClears);
    return D3D_OK;
}

// Picks the linked program for the current shaders and caches it in m_program until m_programValid
// is cleared. Whatever changes a shader, the declaration, the alpha test or sRGB writes must clear
// that flag. The declaration is read without a null test, so PrepareState checks it first.
SProgram* CDevice::CurrentProgram()
{
    if (m_programValid)
        return m_program;
    // Pre-transformed vertices always take the internal vertex stage.
    const bool preTransformed = m_declaration->PreTransformed();
    // A null vertex shader passes on as shader 0 with serial 0, which selects the internal vertex
    // stage.
    CVertexShader* vs = preTransformed ? nullptr : static_cast<CVertexShader*>(m_vertexShader);
    CPixelShader* ps = static_cast<CPixelShader*>(m_pixelShader);
    if (!preTransformed && !vs)
    {
        LogPrintf(LogLevel::Error, "DrawPrimitive: untransformed vertices need a vertex shader");
        return nullptr;
    }
    // With the alpha test and sRGB writes off the pixel stage's plain
    // variant runs: it never discards.
    const bool plain = !m_renderStates[D3DRS_ALPHATESTENABLE] && !m_renderStates[D3DRS_SRGBWRITEENABLE];
    GLuint pixelShader = ps ? ps->Shader() : 0;
    unsigned long long pixelSerial = ps ? ps->Serial() : 0;
    // A shader that has no variant keeps running in its full form, even when the plain one would
    // do.
    if (plain && ps && ps->Variant())
    {
        pixelShader = ps->Variant();
        pixelSerial = ps->VariantSerial();
    }
    else if (plain && !ps)
        pixelSerial = kInternalPlainPixelSerial;
    // Both internal pixel stages are passed as shader 0; only the serial tells them apart, 0 for
    // the full one and kInternalPlainPixelSerial for the plain one.
    m_program = m_shaders.Get(vs ? vs->Shader() : 0, vs ? vs->Serial() : 0, pixelShader, pixelSerial);
    // A failed lookup is not cached, so the next call tries again.
    m_programValid = m_program != nullptr;
    return m_program;
}

// Works in two steps: the generation tells whether anything may have changed, then each value is
// compared with the copy last sent to this program. A location below 0 means the program does not
// have that uniform. PrepareState makes the program current before calling, since glUniform acts
// on the current one.
void CDevice::UploadInternalUniforms(SProgram& program)
{
    // The internal uniforms are program state: sent (to the current
    // program) when a value behind them changed since it last took them.
    if (program.internalGeneration == m_internalGeneration)
        return;
    program.internalGeneration = m_internalGeneration;
    if (program.viewport >= 0)
    {
        const float viewport[4] = {float(m_viewport.X), float(m_viewport.Y), float(m_viewport.Width),
                                   float(m_viewport.Height)};
        if (std::memcmp(viewport, program.sentViewport, sizeof(viewport)) != 0)
        {
            glUniform4fv(program.viewport, 1, viewport);
            std::memcpy(program.sentViewport, viewport, sizeof(viewport));
        }
    }
    if (program.alphaTest >= 0)
    {
        // With the alpha test off the function sent is 8, D3DCMP_ALWAYS, so every pixel passes
        // whatever D3DRS_ALPHAFUNC holds. Only the low 8 bits of the reference count: 0x1C0 is
        // sent as 0xC0.
        const GLint alpha[2] = {m_renderStates[D3DRS_ALPHATESTENABLE] ? GLint(m_renderStates[D3DRS_ALPHAFUNC]) : 8,
                                GLint(m_renderStates[D3DRS_ALPHAREF] & 0xFF)};
        if (alpha[0] != program.sentAlphaTest[0] || alpha[1] != program.sentAlphaTest[1])
        {
            glUniform2iv(program.alphaTest, 1, alpha);
            program.sentAlphaTest[0] = alpha[0];
            program.sentAlphaTest[1] = alpha[1];
        }
    }
    if (program.srgbWrite >= 0)
    {
        const GLint srgb = m_renderStates[D3DRS_SRGBWRITEENABLE] ? 1 : 0;
        if (srgb != program.sentSrgbWrite)
            glUniform1i(program.srgbWrite, program.sentSrgbWrite = srgb);
    }
    if (program.stage0Bound >= 0)
    {
        // Only a 2D texture counts as bound; a cube map on stage 0 gives 0, just as an empty stage
        // does.
        const CTextureStorage* stage0 = TextureStorageOf(m_textures[0]);
        const GLint bound = stage0 && stage0->Target() == GL_TEXTURE_2D ? 1 : 0;
        if (bound != program.sentStage0Bound)
            glUniform1i(program.stage0Bound, program.sentStage0Bound = bound);
    }
}

// Finds the highest vertex index for which every element read still lies inside its buffer, and
// the stream that sets this limit. The result is -1 when not even vertex 0 fits and INT64_MAX when
// nothing limits the draw. It is kept in m_lastVertex so that draws with unchanged input need not
// walk the declaration again.
void CDevice::FindLastVertex(const SStream* stream0, size_t stream0Length)
{
    int64_t highest = INT64_MAX;
    UINT limiting = 0;
    for (const SVertexAttrib& a : m_declaration->Attribs())
    {
        const bool user = a.stream == 0 && stream0;
        const SStream& s = user ? *stream0 : m_streams[a.stream];
        // An element outside the stream's stride (a short vertex drawn with
        // a longer declaration) reads as missing.
        if ((!user && !s.buffer) || (s.stride != 0 && a.offset + a.bytes > s.stride))
            continue;
        // A user-pointer stream has no buffer object behind its SStream, so its length is the byte
        // count the caller uploaded.
        const uint64_t length = user ? stream0Length : s.buffer->Storage().Length();
        // Summed in 64 bits because the offsets could wrap in 32.
        const uint64_t first = uint64_t(s.offset) + a.offset + a.bytes; // the end of vertex 0
        // With 100 bytes, a stride of 20 and an 8-byte element at offset 12, vertex 0 ends at 20
        // and (100 - 20) / 20 = 4 is the last vertex that fits. Testing first > length beforehand
        // keeps the unsigned subtraction from wrapping. With stride 0 every vertex reads the same
        // bytes, so there is no limit.
        const int64_t fits = first > length  ? -1
                             : s.stride == 0 ? INT64_MAX
                                             : int64_t((length - first) / s.stride);
        if (fits < highest)
        {
            highest = fits;
            limiting = a.stream;
        }
    }
    m_lastVertex = highest;
    m_lastVertexStream = limiting;
    // Records which input the limit was worked out for. A user-pointer draw stores 0, as its limit
    // says nothing about the streams set on the device.
    m_inputChecked = stream0 ? 0 : m_inputGeneration;
}

// Returns false whatever the arguments, so a range check can log and fail in one return statement.
// The stream it names is the one FindLastVertex found to be limiting.
bool CDevice::VertexOutside(uint64_t lastVertex) const
{
    LogPrintf(LogLevel::Error, "DrawPrimitive: vertex %llu of stream %u lies outside its buffer",
              static_cast<unsigned long long>(lastVertex), m_lastVertexStream);
    return false;
}

// Gives each attribute a binding point numbered like its location and puts the element's offset
// into the binding, so elements sharing a stream bind the same buffer several times. With stream
// offset 64, element offset 12 and stride 20, vertex i is read at 76 + 20 * i.
void CDevice::SpecifyInput(SContextGL& ctx, const SStream* stream0)
{
    unsigned enabled = 0;
    for (const SVertexAttrib& a : m_declaration->Attribs())
    {
        const bool user = a.stream == 0 && stream0;
        const SStream& s = user ? *stream0 : m_streams[a.stream];
        const GLuint buffer = user ? m_upVertexBuffer : (s.buffer ? s.buffer->Storage().Buffer() : 0);
        // These are the same conditions under which FindLastVertex skips an element. The two must
        // stay alike: an element enabled here but skipped there would be read without a range
        // check.
        if (!buffer || (s.stride != 0 && a.offset + a.bytes > s.stride))
            continue;
        glVertexArrayAttribFormat(ctx.vertexArray, a.location, a.size, a.type, a.normalized, 0);
        glVertexArrayVertexBuffer(ctx.vertexArray, a.location, buffer,
                                  GLintptr(s.offset) + GLintptr(a.offset), GLsizei(s.stride));
        glVertexArrayAttribBinding(ctx.vertexArray, a.location, a.location);
        if (!(ctx.enabledAttribs & (1u << a.location)))
            glEnableVertexArrayAttrib(ctx.vertexArray, a.location);
        enabled |= 1u << a.location;
    }
    // A location that was read from an array may have lost its default
    // current value, so one that goes back to missing gets it again.
    for (GLuint location = 0; location < kAttribCount; ++location)
    {
        const unsigned bit = 1u << location;
        if (enabled & bit)
        {
            // The location is now fed from an array, after which its current value can't be relied
            // on; clearing the bit makes the default be set again once the array goes away.
            ctx.defaultedAttribs &= ~bit;
            continue;
        }
        if (ctx.enabledAttribs & bit)
            glDisableVertexArrayAttrib(ctx.vertexArray, location);
        if (!(ctx.defaultedAttribs & bit))
        {
            SetDefaultAttrib(location);
            ctx.defaultedAttribs |= bit;
        }
    }
    // Replaced only after the loops, because both compare against the old mask to find which
    // arrays have to be switched on or off.
    ctx.enabledAttribs = enabled;
    // A user-pointer draw's stream 0 is its own: the next draw specifies
    // the input again.
    ctx.inputGeneration = stream0 ? 0 : m_inputGeneration;
}

// Brings the context in line with the device for a draw. The order matters: the declaration is
// checked before CurrentProgram reads it, and the program is made current before its uniforms are
// sent. readyStamp is written last, once every step has succeeded.
bool CDevice::PrepareState(SContextGL& ctx, const SStream* stream0)
{
    if (!BindFramebuffer(ctx))
        return false;
    if (!m_declaration)
    {
        LogPrintf(LogLevel::Error, "DrawPrimitive: no vertex declaration or FVF is set");
        return false;
    }
    // The record is per context, as GL state is, so a context that has not drawn for a while
    // catches up here.
    if (ctx.appliedStateGeneration != m_stateGeneration)
        ApplyStates(ctx);
    SProgram* program = m_programValid ? m_program : CurrentProgram();
    if (!program)
        return false;
    if (ctx.programSerial != program->serial)
    {
        glUseProgram(program->program);
        ctx.programSerial = program->serial;
    }
    if (program->internalGeneration != m_internalGeneration)
        UploadInternalUniforms(*program);

    // Bound textures change only through SetTexture (a bound texture lives
    // until it is unbound); stages past m_textureStages never held one.
    for (UINT stage = 0; ctx.textureGeneration != m_textureGeneration && stage < m_textureStages; ++stage)
    {
        // The generation in the loop condition does not change inside the loop, so either all
        // stages up to m_textureStages are compared or none is. Serial 0 stands for an empty
        // stage, which is bound to texture 0.
        const CTextureStorage* storage = TextureStorageOf(m_textures[stage]);
        const unsigned long long serial = storage ? storage->Serial() : 0;
        if (ctx.textureSerials[stage] != serial)
        {
            glBindTextureUnit(stage, storage ? storage->Texture() : 0);
            ctx.textureSerials[stage] = serial;
        }
    }
    // Written after the loop; set any earlier, it would end the loop before the remaining stages
    // were compared.
    ctx.textureGeneration = m_textureGeneration;

    // The vertex array is only specified again when the declaration, a
    // stream or the indices changed.
    if (stream0 || ctx.inputGeneration != m_inputGeneration)
        SpecifyInput(ctx, stream0);
    // A user-pointer draw's stream 0 is its own: the next draw prepares
    // all again.
    ctx.readyStamp = stream0 ? 0 : m_drawStamp;
    return true;
}

// Inlined into DrawCommon, as DrawCommon is into each draw call: a draw
// after new constants runs through a few straight lines of code.
[[gnu::always_inline]] inline bool CDevice::PrepareDraw(SContextGL& ctx, const SStream* stream0,
                                                       size_t stream0Length, GLuint indexBuffer,
                                                       uint64_t lastVertex)
{
    // All but the constants, the vertex range and the index buffer stay as
    // the last draw on this context left them until the device's draw
    // state changes (the common case: a draw after new constants).
    if (stream0 || ctx.readyStamp != m_drawStamp || !ctx.drawFramebufferBound) [[unlikely]]
    {
        // The framebuffer flag is tested apart from the stamp because the binding can be lost
        // while the device's draw state stays the same.
        if (!PrepareState(ctx, stream0))
            return false;
    }
    // Not null here: either PrepareState has just succeeded or it did so for the stamp that still
    // matches.
    SProgram& program = *m_program;
    // Vertex and pixel constants have separate generations; a change in either one leads to the
    // upload.
    if (program.vertexGeneration != m_constants.vertexGeneration ||
        program.pixelGeneration != m_constants.pixelGeneration)
        CShaderCache::Upload(program, m_constants);
    // Every vertex the draw reads must lie inside its buffer.
    if (!VerticesInside(stream0, stream0Length, lastVertex))
        return false;
    // Done after the range check, so a refused draw leaves the element binding alone. The binding
    // is part of the vertex array and stays across draws; a draw without indices passes 0 and need
    // not clear it.
    if (indexBuffer)
    {
        // The device's own index buffer keeps its GL name when refilled, so one fixed serial is
        // enough to recognise it. Any other index buffer is taken to be that of m_indices, which
        // must then be set.
        const unsigned long long serial =
            indexBuffer == m_upIndexBuffer ? kUserPointerSerial : m_indices->Storage().Serial();
        if (ctx.elementSerial != serial)
        {
            glVertexArrayElementBuffer(ctx.vertexArray, indexBuffer);
            ctx.elementSerial = serial;
        }
    }
    return true;
}

// The shared end of all four draw calls: works out the highest vertex read, has PrepareDraw set up
// the context and check the range, then issues the GL draw. An indexBuffer of 0 selects the
// unindexed form, and a given stream0 marks a user-pointer draw.
[[gnu::always_inline]] inline HRESULT CDevice::DrawCommon(SContextGL* ctx, GLenum mode, UINT count,
                                                         const SStream* stream0, size_t stream0Length,
                                                         GLuint indexBuffer, const uint8_t* indices,
                                                         UINT indexSize, INT baseVertex, UINT startIndex,
                                                         UINT startVertex)
{
    // The highest vertex read: from the indices themselves (their memory
    // copy) for indexed draws.
    int64_t lastVertex = int64_t(startVertex) + count - 1;
    if (indices)
    {
        uint32_t highest = 0, lowest = UINT32_MAX;
        // For the bound index buffer its storage reports the range; the indices of a user-pointer
        // draw are scanned straight from the caller's memory.
        if (m_indices && indexBuffer == m_indices->Storage().Buffer())
            m_indices->Storage().IndexRange(startIndex, count, indexSize, lowest, highest);
        else
            ScanIndices(indices + size_t(startIndex) * indexSize, count, indexSize, lowest, highest);
        // Computed in 64 bits since a 32-bit index plus a signed base can leave the 32-bit range.
        // Indices 0 to 3 with base 100 give 103 as the last vertex.
        lastVertex = int64_t(highest) + baseVertex;
        // A lowest index of 2 with base -5 would read vertex -3, so the draw is refused. Past this
        // test lastVertex is not negative either, which makes its conversion to unsigned below
        // harmless.
        if (int64_t(lowest) + baseVertex < 0)
            return D3DERR_INVALIDCALL;
    }
    if (!ctx || !PrepareDraw(*ctx, stream0, stream0Length, indexBuffer, uint64_t(lastVertex)))
        return D3DERR_INVALIDCALL;
    if (indexBuffer)
    {
        const GLenum indexType = indexSize == 4 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT;
        // GL takes a byte offset into the element buffer in the form of a pointer: start index 6
        // with 16-bit indices becomes 12.
        const void* offset = reinterpret_cast<const void*>(uintptr_t(startIndex) * indexSize);
        if (baseVertex == 0)
            glDrawElements(mode, GLsizei(count), indexType, offset);
        else
            glDrawElementsBaseVertex(mode, GLsizei(count), indexType, offset, baseVertex);
    }
    else
        glDrawArrays(mode, GLint(startVertex), GLsizei(count));
    return D3D_OK;
}

HRESULT CDevice::DrawPrimitive(D3DPRIMITIVETYPE PrimitiveType, UINT StartVertex, UINT PrimitiveCount)
{
    GLenum mode = 0;
    UINT count = 0;
    // Arguments are checked before the scope is entered, so a bad call never asks for a context.
    if (!PrimitiveGL(PrimitiveType, PrimitiveCount, mode, count))
        return D3DERR_INVALIDCALL;
    CDeviceScope scope(this);
    return DrawCommon(scope.Context(), mode, count, nullptr, 0, 0, nullptr, 0, 0, 0, StartVertex);
}

// The two unnamed parameters, the caller's own statement of the vertex range, are ignored:
// DrawCommon takes the range from the indices.
HRESULT CDevice::DrawIndexedPrimitive(D3DPRIMITIVETYPE PrimitiveType, INT BaseVertexIndex, UINT, UINT,
                                      UINT startIndex, UINT primCount)
{
    GLenum mode = 0;
    UINT count = 0;
    if (!PrimitiveGL(PrimitiveType, primCount, mode, count))
        return D3DERR_INVALIDCALL;
    CDeviceScope scope(this);
    if (!m_indices)
        return D3DERR_INVALIDCALL;
    const UINT indexSize = m_indices->IndexSize();
    CBufferStorage& indices = m_indices->Storage();
    // Must come before DrawCommon, which reads the indices from memory. The sum is made in 64 bits
    // so that a huge startIndex cannot wrap. Ten triangles from index 30 need (30 + 30) * 2 = 120
    // bytes of 16-bit indices.
    if (uint64_t(startIndex + uint64_t(count)) * indexSize > indices.Length())
        return D3DERR_INVALIDCALL;
    return DrawCommon(scope.Context(), mode, count, nullptr, 0, indices.Buffer(), indices.Data(), indexSize,
                      BaseVertexIndex, startIndex, 0);
}

HRESULT CDevice::DrawPrimitiveUP(D3DPRIMITIVETYPE PrimitiveType, UINT PrimitiveCount,
                                 const void* pVertexStreamZeroData, UINT VertexStreamZeroStride)
{
    GLenum mode = 0;
    UINT count = 0;
    if (!pVertexStreamZeroData || VertexStreamZeroStride == 0 ||
        !PrimitiveGL(PrimitiveType, PrimitiveCount, mode, count))
        return D3DERR_INVALIDCALL;
    CDeviceScope scope(this);
    const size_t length = size_t(uint64_t(count) * VertexStreamZeroStride);
    // Replaces the whole content of the buffer, so the data must be uploaded before DrawCommon
    // issues the draw that reads it.
    glNamedBufferData(m_upVertexBuffer, GLsizeiptr(length), pVertexStreamZeroData, GL_STREAM_DRAW);
    // The null buffer is intended: SpecifyInput puts m_upVertexBuffer in its place for stream 0.
    // Other streams still come from the device.
    const SStream stream0{nullptr, 0, VertexStreamZeroStride};
    const HRESULT hr = DrawCommon(scope.Context(), mode, count, &stream0, length, 0, nullptr, 0, 0, 0, 0);
    // As in Direct3D, the stream 0 binding and the indices are dropped.
    SetStreamInternal(0, nullptr, 0, 0);
    // The result was saved first, so both bindings are dropped even when the draw was refused.
    SetIndicesInternal(nullptr);
    return hr;
}

HRESULT CDevice::DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE PrimitiveType, UINT MinVertexIndex, UINT NumVertices,
                                        UINT PrimitiveCount, const void* pIndexData,
                                        D3DFORMAT IndexDataFormat, const void* pVertexStreamZeroData,
                                        UINT VertexStreamZeroStride)
{
    GLenum mode = 0;
    UINT count = 0;
    if (!pIndexData || !pVertexStreamZeroData || VertexStreamZeroStride == 0 ||
        (IndexDataFormat != D3DFMT_INDEX16 && IndexDataFormat != D3DFMT_INDEX32) ||
        !PrimitiveGL(PrimitiveType, PrimitiveCount, mode, count))
        return D3DERR_INVALIDCALL;
    const UINT indexSize = IndexDataFormat == D3DFMT_INDEX32 ? 4 : 2;
    CDeviceScope scope(this);
    // The caller's pointer is to vertex 0, not to MinVertexIndex, so the upload starts there. With
    // a minimum of 4, 8 vertices and a stride of 16 it covers 12 * 16 = 192 bytes, and an index
    // above 11 then fails the range check.
    const size_t length = size_t((uint64_t(MinVertexIndex) + NumVertices) * VertexStreamZeroStride);
    glNamedBufferData(m_upVertexBuffer, GLsizeiptr(length), pVertexStreamZeroData, GL_STREAM_DRAW);
    glNamedBufferData(m_upIndexBuffer, GLsizeiptr(uint64_t(count) * indexSize), pIndexData, GL_STREAM_DRAW);
    const SStream stream0{nullptr, 0, VertexStreamZeroStride};
    // The indices are passed twice: as the GL buffer to draw from and as the caller's memory,
    // which is scanned for the highest vertex.
    const HRESULT hr = DrawCommon(scope.Context(), mode, count, &stream0, length, m_upIndexBuffer,
                                  static_cast<const uint8_t*>(pIndexData), indexSize, 0, 0, 0);
    SetStreamInternal(0, nullptr, 0, 0);
    SetIndicesInternal(nullptr);
    return hr;
}
