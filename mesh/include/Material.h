// One material as the renderer sees it: the textures, shaders and render
// states one draw range (or strip, particle, model sub-part) is drawn with.
// Materials are made by CMaterialLoadList from "<name>.m" files (format in
// mesh/README.md) and shared by name; the list owns them.
#pragma once

#include "d3d9.h"

class CMaterialLoadList;

// The apply operation's two words (see IMaterialManager::Apply).
//
// states: the render-state groups the material sets itself.
constexpr int MATERIAL_STATES_DEPTH = 0x80; // depth writes, by the pass word below
constexpr int MATERIAL_STATES_BLEND = 0x40; // blending, alpha test and culling
// pass: where the draw happens and what vertex layout it feeds.
constexpr int MATERIAL_PASS_OPAQUE = 0x80;      // opaque geometry: no blending, depth writes
constexpr int MATERIAL_PASS_TRANSPARENT = 0x40; // far-to-near phase: the material's blending, no depth writes
constexpr int MATERIAL_PASS_BRUSH = 0x01; // world-space brush or strip vertices: the brush vertex shader

class IMaterialManager
{
  public:
    virtual ~IMaterialManager() = default;

    // Moves an animated material on by dt seconds (its frames follow each
    // other at the file's rate and wrap); other materials ignore it.
    virtual void Advance(float dt) = 0;
    // Sets what the material draws with: its shaders (the table slots or
    // its own shader file; a material that names none leaves the pass's
    // shaders), the textures of its stages, and the state groups that
    // `states` names, for the pass that `pass` names. A material with a
    // frame-copy stage first copies `frame` (the target drawn so far, may
    // be null) into its copy texture and binds that. When the list's
    // applied-state words already name this material with the same two
    // words, nothing is set again; zero them (ResetAppliedState) after
    // changing shaders or textures behind the list's back.
    virtual void Apply(IDirect3DDevice9* device, CMaterialLoadList* list, int states, int pass,
                       IDirect3DSurface9* frame) = 0;
    // Binds the material's base texture (its lowest stage, the current
    // frame of an animation) to sampler `stage`, leaving shaders and
    // states alone.
    virtual void SetTexture(IDirect3DDevice9* device, DWORD stage) = 0;
    // Undoes what Apply set beyond the passes' own states: the alpha test
    // off and back-face culling (D3DCULL_CCW) when the material changed them.
    virtual void EndDraw(IDirect3DDevice9* device) = 0;
    // Drops one reference taken by CMaterialLoadList::AddToLoadList; at the
    // last one the list frees the material. The pointer is dead afterwards.
    virtual void Release() = 0;

    // Drawn in the transparent phase, far to near ("transparent true").
    virtual bool IsTransparent() const = 0;
    // The file was read: the material can be drawn. A material whose file
    // is missing or broken is still handed out, but is not valid.
    virtual bool IsValid() const = 0;
    // The pixel-shader slot of the table the material draws with, -1 when
    // it uses none or a shader file of its own.
    virtual int GetShaderSlot() const = 0;
    // The material reads tangent frames (normal mapping): geometry drawn
    // with it must carry tangents and binormals.
    virtual bool NeedsTangents() const = 0;
};
