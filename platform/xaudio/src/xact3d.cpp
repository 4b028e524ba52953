// The XACT3D helpers: X3DAudio set up from an XACT engine, and its result
// applied to a cue through the cue's matrix and its 3D variables.
#include "xact3d3.h"

#include <cmath>

namespace
{

// The helpers' defaults for emitters that bring none of their own.
X3DAUDIO_DISTANCE_CURVE_POINT g_flatPoints[2] = {{0.0f, 1.0f}, {1.0f, 1.0f}};
// Holds a gain of 1 at every distance. Without a curve X3DAudioCalculate would apply inverse
// distance, on top of any fade the cue's own curves take from "Distance".
X3DAUDIO_DISTANCE_CURVE g_flatCurve = {g_flatPoints, 2};
// Left, then right, clockwise from the emitter's front: the sine of the first is -1, against the
// emitter's right axis.
float g_stereoAzimuths[2] = {3.0f * X3DAUDIO_PI / 2.0f, X3DAUDIO_PI / 2.0f};

} // namespace

// The handle is tied to the engine's speed of sound and output layout at the time of the call;
// later changes to the variable do not reach it.
HRESULT XACT3DInitialize(IXACT3Engine* engine, X3DAUDIO_HANDLE instance)
{
    if (!engine || !instance)
        return E_POINTER;
    float speed = 343.5f;
    const XACTVARIABLEINDEX index = engine->GetGlobalVariableIndex("SpeedOfSound");
    if (index != XACTVARIABLEINDEX_INVALID)
    {
        const HRESULT hr = engine->GetGlobalVariable(index, &speed);
        if (FAILED(hr))
            return hr;
    }
    WAVEFORMATEXTENSIBLE mix{};
    const HRESULT hr = engine->GetFinalMixFormat(&mix);
    if (FAILED(hr))
        return hr;
    return X3DAudioInitialize(mix.dwChannelMask, speed, instance);
}

// Defaults are written into the caller's emitter and remain there, pointing at this file's static
// data.
HRESULT XACT3DCalculate(const X3DAUDIO_HANDLE instance, const X3DAUDIO_LISTENER* listener,
                        X3DAUDIO_EMITTER* emitter, X3DAUDIO_DSP_SETTINGS* dsp)
{
    if (!instance || !listener || !emitter || !dsp)
        return E_POINTER;
    if (emitter->ChannelCount > 1 && !emitter->pChannelAzimuths)
    {
        // With a zero radius both channels would sit at the emitter's position and get the same
        // pan.
        if (emitter->ChannelRadius == 0.0f)
            emitter->ChannelRadius = 1.0f;
        if (emitter->ChannelCount == 2)
            emitter->pChannelAzimuths = g_stereoAzimuths;
    }
    if (!emitter->pVolumeCurve)
        emitter->pVolumeCurve = &g_flatCurve;
    if (!emitter->pLFECurve)
        emitter->pLFECurve = &g_flatCurve;
    X3DAudioCalculate(
        instance, listener, emitter,
        X3DAUDIO_CALCULATE_MATRIX | X3DAUDIO_CALCULATE_DOPPLER | X3DAUDIO_CALCULATE_EMITTER_ANGLE, dsp);
    return S_OK;
}

// Stops at the first failure, leaving the settings already made on the cue in place.
HRESULT XACT3DApply(const X3DAUDIO_DSP_SETTINGS* dsp, IXACT3Cue* cue)
{
    if (!dsp || !cue)
        return E_POINTER;
    HRESULT hr =
        cue->SetMatrixCoefficients(dsp->SrcChannelCount, dsp->DstChannelCount, dsp->pMatrixCoefficients);
    if (FAILED(hr))
        return hr;
    // The angle is converted from radians to the degrees that "OrientationAngle" uses: pi becomes
    // 180.
    struct
    {
        const char* name;
        float value;
    } vars[] = {
        {"Distance", dsp->EmitterToListenerDistance},
        {"DopplerPitchScalar", dsp->DopplerFactor},
        {"OrientationAngle", dsp->EmitterToListenerAngle * (180.0f / X3DAUDIO_PI)},
    };
    for (const auto& v : vars)
    {
        hr = cue->SetVariable(cue->GetVariableIndex(v.name), v.value);
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}
