// The part of a model that the render lists keep and their draw batches
// read: the fields that render preparation writes each frame (visibility,
// lights, the world matrix's frame stamp) and the few drawing operations
// the batches call. The engine's model class derives from it; the lists
// hold, and never own, such objects.
#pragma once

#include "d3d9.h"

#include <cstdint>

class CBaseLight;

// Render flags of a model.
enum : int
{
    MODEL_LIT = 0x1,           // drawn in the scene pass with its lights
    MODEL_CUBE_MAP = 0x2,      // drawn into the environment cube
    MODEL_SHADOW_CASTER = 0x4, // drawn into the sun shadow maps
    MODEL_MOTION_BLUR = 0x8,   // keeps last frame's transform and bones
    MODEL_HUD = 0x10,          // drawn by the overlay
    MODEL_WIREFRAME = 0x20,
    MODEL_PICKABLE = 0x40,
};

class CRenderModel
{
  public:
    static constexpr int MaxLights = 3;

    virtual ~CRenderModel() = default;

    // Draws the opaque parts with the given table slots (-1: the
    // materials' own shaders). With m_bCullPending set, sub-parts outside
    // the engine's current culling planes are skipped.
    virtual void DrawOpaque(int vertexSlot, int pixelSlot) = 0;
    // Draws the transparent parts; withoutEye leaves the eye position out
    // (depth passes).
    virtual void DrawTransparent(int vertexSlot, int pixelSlot, bool withoutEye) = 0;
    // Draws the geometry alone with the shaders already set (casters).
    virtual void DrawGeometry() = 0;
    // With m_bCullPending set: tests the sub-parts against the engine's
    // current culling planes and clears the flag; false when none is
    // inside. Without it: true.
    virtual bool TestCulling() = 0;
    // The instance's world matrix from the model's own transform and its
    // parent's world matrix (the caller has brought the parent up to date).
    virtual void UpdateWorldMatrix() = 0;
    // Keeps this frame's world matrix and bone matrices as the previous
    // ones (motion blur).
    virtual void KeepPreviousTransform() = 0;

    int m_nFlags = 0;
    int m_nVisible = 0;       // visible to the camera this frame
    int m_nShadowVisible = 0; // visible to the small sun shadow map
    bool m_bCullPending = false;
    bool m_bInTransparentList = false;
    CBaseLight* m_pLights[MaxLights] = {};
    int m_nLights = 0;
    int m_nPrimaryLight = 0; // the light of the environment cube
    CRenderModel* m_pParent = nullptr;
    uint32_t m_nFrame = 0; // frame counter of the last world-matrix update
    // Set while UpdateModelTransform is on its way up through the model.
    bool m_bUpdatingTransform = false;
};
