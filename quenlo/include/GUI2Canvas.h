// CGUI2Canvas: the GUI library's image, one Direct3D texture of one level.
//
// Kinds, fixed at construction:
//   lockable            A8R8G8B8, managed pool, written by the processor
//                       between begin() and end() through getRawData()
//   lockable alpha-only A8, managed pool (glyph strips, DirectDraw)
//   render target       A8R8G8B8, default pool; the GPU operations (copy,
//                       blendA, lerp_blendA, clear) draw into it. Bound to
//                       a manager it is registered there, so that the
//                       manager's lost()/reset() release and re-create it.
//
// A value type without destructor: the owner calls release() before
// dropping it. Copies share the texture; only one copy may release it.
// GPU operations make this canvas's level 0 the device's render target and
// leave it so; they set the states they rely on (blending, culling, depth
// test off) and the manager's plain shader and declaration are current
// again when they return.
#pragma once

#include "GUI2Export.h"
#include "d3d9.h"
#include "gui2types.h"

class CGUI2Manager;

// Pre-transformed vertices of all GUI drawing (declarations made by the
// manager): position in pixels, z, rhw; texture set 0 addresses the
// source; in the blend form set 1 is the position in the destination.
struct GUI2Vert
{
    float x, y, z, rhw;
    float u, v;
};
struct GUI2BlendVert
{
    float x, y, z, rhw;
    float u, v;
    float du, dv;
};
static_assert(sizeof(GUI2Vert) == 24 && sizeof(GUI2BlendVert) == 32);

class QUENLO_API CGUI2Canvas
{
  public:
    // Accepted by copy/blendA/blendB for their interface; not read.
    enum GUI2_INTERPOLATION_MODE
    {
        GUI2_INTERPOLATION_NONE = 0,
    };

    CGUI2Canvas(bool lockable = false, bool alphaOnly = false);

    // Binds the canvas to a manager; an unbound render target registers
    // itself with it first.
    void init(CGUI2Manager* manager);
    // (Re)creates the texture for the size. False for a non-positive side
    // (nothing changes) and when the texture cannot be made (the canvas is
    // then left without a texture; the size is kept so that a later call
    // with the same size tries again). The same size with a texture keeps
    // texture and pixels.
    bool setDimmensions(int width, int height);
    // Locks a lockable canvas: returns the row pitch in bytes and sets
    // getRawData(); 0 for a render target or when there is no texture (the
    // raw pointer is then null).
    int begin();
    void end();

    // Lockable, locked 32-bit canvases only; points outside are ignored.
    void setPixel(GUI2Color c, const GUI2Point& p);
    void blendPixel(GUI2Color c, const GUI2Point& p);
    GUI2Color getColor(const GUI2Point& p) const; // always 0

    GUI2Color* getRawData() const { return m_pRawData; }
    int getWidth() const { return m_nWidth; }
    int getHeight() const { return m_nHeight; }
    CGUI2Manager* getManager() const { return m_pManager; }
    IDirect3DTexture9* getTexture() const { return m_Texture; }
    bool isLockable() const { return m_bLockable; }
    bool isAlphaOnly() const { return m_bAlphaOnly; }

    // Unregisters a bound render target and releases the texture; the size
    // stays.
    void release();
    // Render targets only: drop / re-create the texture at the stored size.
    void lost();
    void reset();

    // Replaces the texture with an image file below the game root (a path
    // that leaves the root, or longer than 259 characters, fails), loaded
    // as A8R8G8B8 at the file's size. The path goes to the resource list,
    // with "ERROR: " on failure; a failed load leaves no texture, size 0x0.
    void loadFromFile(const char* path);

    void clear(GUI2Color c) const;
    void copy(const CGUI2Canvas& src, const GUI2Bounds& srcRect, const GUI2Bounds& dstRect,
              GUI2_INTERPOLATION_MODE mode) const;
    void copy(const CGUI2Canvas& src, const GUI2Bounds& dstRect, GUI2_INTERPOLATION_MODE mode) const;
    // Source over destination by the source alpha: rgb = s·a + d·(1 − a),
    // alpha = a + d.alpha (saturated).
    void blendA(const CGUI2Canvas& src, const GUI2Bounds& srcRect, const GUI2Bounds& dstRect,
                GUI2_INTERPOLATION_MODE mode) const;
    void blendA(const CGUI2Canvas& src, const GUI2Bounds& dstRect, GUI2_INTERPOLATION_MODE mode) const;
    void blendB(const CGUI2Canvas&, const GUI2Bounds&, const GUI2Bounds&, GUI2_INTERPOLATION_MODE) const {}
    void blendB(const CGUI2Canvas&, const GUI2Bounds&, GUI2_INTERPOLATION_MODE) const {}
    // Whole texture to whole texture, no filtering; the render target is
    // not changed.
    void clone(const CGUI2Canvas& src) const;
    // lerp(src1, src2, 1 − prc.alpha) blended over the destination: src1
    // where prc is opaque, src2 where it is clear. source is in pixels of
    // prc (all three share the coordinates).
    void lerp_blendA(const CGUI2Canvas& src1, const CGUI2Canvas& src2, const GUI2Quad& source,
                     const GUI2Quad& destination, const CGUI2Canvas& prc) const;
    // lerp(src1, src2, prc): src1 at 0, src2 at 1; source in pixels of src1.
    void lerp_blendA(const CGUI2Canvas& src1, const CGUI2Canvas& src2, const GUI2Quad& source,
                     const GUI2Quad& destination, float prc) const;
    void lerp_blendA(const CGUI2Canvas& src1, const CGUI2Canvas& src2, const GUI2Bounds& dstRect,
                     float prc) const;

  private:
    IDirect3DDevice9* device() const;
    bool bindAsTarget() const;
    void drawQuad(const GUI2Quad& dst, float u0, float v0, float u1, float v1, bool blend) const;
    bool createTexture();

    IDirect3DTexture9* m_Texture;
    CGUI2Manager* m_pManager;
    bool m_bLockable;
    GUI2Color* m_pRawData;
    int m_nWidth;
    int m_nHeight;
    bool m_bAlphaOnly;
};
