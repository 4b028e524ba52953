// The XACT3D helpers: X3DAudio driven by an XACT engine's settings, and the
// result applied to a cue.
#pragma once

#include "x3daudio.h"
#include "xact3.h"

// Speaker mask from the engine's final mix, speed of sound from its global
// variable "SpeedOfSound".
HRESULT XACT3DInitialize(IXACT3Engine* pEngine, X3DAUDIO_HANDLE X3DInstance);

// X3DAudioCalculate with matrix, Doppler and emitter angle. An emitter
// without a volume curve is given a flat one (gain 1 at every distance):
// distance attenuation is the sound bank's business, through the cue
// variable "Distance". Likewise stereo emitters without azimuths get left
// and right (3pi/2 and pi/2) at ChannelRadius 1 when that is 0.
HRESULT XACT3DCalculate(const X3DAUDIO_HANDLE X3DInstance, const X3DAUDIO_LISTENER* pListener,
                        X3DAUDIO_EMITTER* pEmitter, X3DAUDIO_DSP_SETTINGS* pDSPSettings);

// Sets the cue's matrix, then its variables "Distance", "DopplerPitchScalar"
// and "OrientationAngle" (degrees); stops at the first failing call.
HRESULT XACT3DApply(const X3DAUDIO_DSP_SETTINGS* pDSPSettings, IXACT3Cue* pCue);
