// X3DAudio as this system uses it: a listener and an emitter in the
// engine's left-handed frame (x right, y up, z forward), giving a panning
// matrix, the Doppler factor and the emitter's distance and angle.
// Computed by the layer itself; the result drives cues played on OpenAL.
#pragma once

#include "audiodefs.h"
#include "winerror.h"

#define X3DAUDIO_HANDLE_BYTESIZE 20
typedef BYTE X3DAUDIO_HANDLE[X3DAUDIO_HANDLE_BYTESIZE];

#define X3DAUDIO_PI 3.141592654f
#define X3DAUDIO_2PI 6.283185307f

#define X3DAUDIO_CALCULATE_MATRIX 0x00000001
#define X3DAUDIO_CALCULATE_DELAY 0x00000002
#define X3DAUDIO_CALCULATE_LPF_DIRECT 0x00000004
#define X3DAUDIO_CALCULATE_LPF_REVERB 0x00000008
#define X3DAUDIO_CALCULATE_REVERB 0x00000010
#define X3DAUDIO_CALCULATE_DOPPLER 0x00000020
#define X3DAUDIO_CALCULATE_EMITTER_ANGLE 0x00000040

typedef struct X3DAUDIO_VECTOR
{
    float x, y, z;
} X3DAUDIO_VECTOR;

typedef struct X3DAUDIO_DISTANCE_CURVE_POINT
{
    float Distance;   // normalised: world distance / CurveDistanceScaler
    float DSPSetting; // the value at that distance
} X3DAUDIO_DISTANCE_CURVE_POINT;

typedef struct X3DAUDIO_DISTANCE_CURVE
{
    X3DAUDIO_DISTANCE_CURVE_POINT* pPoints; // ascending distances, first at 0
    UINT32 PointCount;
} X3DAUDIO_DISTANCE_CURVE;

// Cones are not supported: pCone must be null wherever it appears.
typedef struct X3DAUDIO_CONE X3DAUDIO_CONE;

typedef struct X3DAUDIO_LISTENER
{
    X3DAUDIO_VECTOR OrientFront; // unit length, orthogonal to OrientTop
    X3DAUDIO_VECTOR OrientTop;
    X3DAUDIO_VECTOR Position;
    X3DAUDIO_VECTOR Velocity; // units per second
    X3DAUDIO_CONE* pCone;
} X3DAUDIO_LISTENER;

typedef struct X3DAUDIO_EMITTER
{
    X3DAUDIO_CONE* pCone;
    X3DAUDIO_VECTOR OrientFront;
    X3DAUDIO_VECTOR OrientTop;
    X3DAUDIO_VECTOR Position;
    X3DAUDIO_VECTOR Velocity;
    float InnerRadius;       // must be 0
    float InnerRadiusAngle;  // must be 0
    UINT32 ChannelCount;     // 1 or 2
    float ChannelRadius;     // distance of each channel from Position
    float* pChannelAzimuths; // per channel, radians clockwise from OrientFront; needed when ChannelCount > 1
    X3DAUDIO_DISTANCE_CURVE* pVolumeCurve; // null: inverse distance beyond CurveDistanceScaler
    X3DAUDIO_DISTANCE_CURVE* pLFECurve;
    X3DAUDIO_DISTANCE_CURVE* pLPFDirectCurve;
    X3DAUDIO_DISTANCE_CURVE* pLPFReverbCurve;
    X3DAUDIO_DISTANCE_CURVE* pReverbCurve;
    float CurveDistanceScaler;
    float DopplerScaler;
} X3DAUDIO_EMITTER;

typedef struct X3DAUDIO_DSP_SETTINGS
{
    float* pMatrixCoefficients; // in: SrcChannelCount x DstChannelCount floats
    float* pDelayTimes;         // in: may be null; with X3DAUDIO_CALCULATE_DELAY, DstChannelCount zeros
    UINT32 SrcChannelCount;     // in: must equal the emitter's ChannelCount
    UINT32 DstChannelCount;     // in: must equal the speaker mask's channel count
    float LPFDirectCoefficient;
    float LPFReverbCoefficient;
    float ReverbLevel;
    float DopplerFactor;          // pitch ratio, 1 = no shift
    float EmitterToListenerAngle; // radians, between the emitter's front and the way to the listener
    float EmitterToListenerDistance;
    float EmitterVelocityComponent;  // towards the listener, after DopplerScaler
    float ListenerVelocityComponent; // away from the emitter, after DopplerScaler
} X3DAUDIO_DSP_SETTINGS;

static_assert(sizeof(X3DAUDIO_VECTOR) == 12);
static_assert(offsetof(X3DAUDIO_DSP_SETTINGS, LPFDirectCoefficient) == 24);

// SpeakerChannelMask: SPEAKER_MONO, SPEAKER_STEREO or SPEAKER_5POINT1 (the
// layouts the layer mixes to); SpeedOfSound in world units per second, > 0.
// Returns E_INVALIDARG otherwise and leaves the handle unusable.
HRESULT X3DAudioInitialize(UINT32 SpeakerChannelMask, float SpeedOfSound, X3DAUDIO_HANDLE Instance);

// Matrix layout: the level of source channel s in destination channel d is
// pMatrixCoefficients[d * SrcChannelCount + s], destinations in speaker
// mask order (0 is left, or the one channel of mono). Each source channel
// keeps its power: a mono destination takes it whole, stereo pans it by
// the sine of its azimuth (front and back alike), 5.1 between the two
// nearest of the five main speakers (none to LFE).
// A call whose arguments do not match the handle's layout (or uses a cone)
// logs once and leaves pDSPSettings unchanged.
void X3DAudioCalculate(const X3DAUDIO_HANDLE Instance, const X3DAUDIO_LISTENER* pListener,
                       const X3DAUDIO_EMITTER* pEmitter, UINT32 Flags, X3DAUDIO_DSP_SETTINGS* pDSPSettings);
