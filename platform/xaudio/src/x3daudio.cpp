// X3DAudio's calculation, done by the layer in the engine's left-handed
// frame: x right, y up, z forward, so right = top x front. Nothing of it is
// handed to OpenAL as a position: the matrix it yields pans each channel of
// a cue, and the Doppler factor becomes the cue's pitch. The handedness of
// OpenAL's own frame therefore never comes into play.
#include "x3daudio.h"

#include "logging.h"

#include <atomic>
#include <cmath>
#include <cstring>

namespace
{

// The handle's layout (X3DAUDIO_HANDLE is an opaque byte array to callers).
struct HandleData
{
    UINT32 magic;
    UINT32 speakerMask;
    UINT32 channels;
    float speedOfSound;
    UINT32 reserved;
};
static_assert(sizeof(HandleData) == X3DAUDIO_HANDLE_BYTESIZE);
constexpr UINT32 kHandleMagic = 0x58334441; // "X3DA"

struct Vec
{
    double x, y, z;
};
Vec V(const X3DAUDIO_VECTOR& v)
{
    return {v.x, v.y, v.z};
}
Vec operator-(Vec a, Vec b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
Vec operator+(Vec a, Vec b)
{
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
Vec operator*(Vec a, double s)
{
    return {a.x * s, a.y * s, a.z * s};
}
double Dot(Vec a, Vec b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
Vec Cross(Vec a, Vec b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double Length(Vec a)
{
    return std::sqrt(Dot(a, a));
}

void LogOnce(std::atomic<bool>& flag, const char* text)
{
    if (!flag.exchange(true))
        LogPrintf(LogLevel::Warning, "X3DAudioCalculate: %s", text);
}

// A distance curve read at a normalised distance: piecewise linear, held
// flat past the last point.
double ReadCurve(const X3DAUDIO_DISTANCE_CURVE* curve, double d)
{
    const X3DAUDIO_DISTANCE_CURVE_POINT* p = curve->pPoints;
    const UINT32 n = curve->PointCount;
    if (d <= p[0].Distance)
        return p[0].DSPSetting;
    for (UINT32 i = 1; i < n; ++i)
        if (d <= p[i].Distance)
        {
            const double span = p[i].Distance - p[i - 1].Distance;
            const double t = span > 0 ? (d - p[i - 1].Distance) / span : 1.0;
            return p[i - 1].DSPSetting + t * (p[i].DSPSetting - p[i - 1].DSPSetting);
        }
    return p[n - 1].DSPSetting;
}

bool CurveValid(const X3DAUDIO_DISTANCE_CURVE* c)
{
    if (!c)
        return true;
    if (!c->pPoints || c->PointCount < 2)
        return false;
    for (UINT32 i = 1; i < c->PointCount; ++i)
        if (c->pPoints[i].Distance < c->pPoints[i - 1].Distance)
            return false;
    return true;
}

// 5.1: constant-power pan between the two neighbouring speakers of the
// ring centre (0), front right (30 degrees), back right (110), back left
// (250), front left (330), azimuths clockwise from the front; the LFE
// channel gets nothing. column[d * stride] is the level on output d (mask
// order: FL, FR, FC, LFE, BL, BR).
void Pan51(double azimuth, double gain, float* column, UINT32 stride)
{
    struct Speaker
    {
        double degrees;
        int output;
    };
    static const Speaker kRing[] = {{0, 2}, {30, 1}, {110, 5}, {250, 4}, {330, 0}, {360, 2}};
    double deg = azimuth * 180.0 / M_PI;
    deg = deg < 0 ? deg + 360.0 : deg;
    for (int d = 0; d < 6; ++d)
        column[d * stride] = 0.0f;
    for (size_t i = 0; i + 1 < sizeof kRing / sizeof kRing[0]; ++i)
        if (deg <= kRing[i + 1].degrees)
        {
            const double t = (deg - kRing[i].degrees) / (kRing[i + 1].degrees - kRing[i].degrees);
            column[kRing[i].output * stride] = static_cast<float>(gain * std::cos(t * 0.5 * M_PI));
            column[kRing[i + 1].output * stride] = static_cast<float>(gain * std::sin(t * 0.5 * M_PI));
            return;
        }
}

} // namespace

HRESULT X3DAudioInitialize(UINT32 speakerChannelMask, float speedOfSound, X3DAUDIO_HANDLE instance)
{
    if (!instance)
        return E_POINTER;
    std::memset(instance, 0, X3DAUDIO_HANDLE_BYTESIZE);
    UINT32 channels = 0;
    if (speakerChannelMask == SPEAKER_STEREO)
        channels = 2;
    else if (speakerChannelMask == SPEAKER_MONO)
        channels = 1;
    else if (speakerChannelMask == SPEAKER_5POINT1)
        channels = 6;
    if (channels == 0 || !(speedOfSound > 0.0f) || !std::isfinite(speedOfSound))
    {
        LogPrintf(LogLevel::Error, "X3DAudioInitialize: unsupported speaker mask 0x%X or speed of sound %g",
                  speakerChannelMask, static_cast<double>(speedOfSound));
        return E_INVALIDARG;
    }
    const HandleData h{kHandleMagic, speakerChannelMask, channels, speedOfSound, 0};
    std::memcpy(instance, &h, sizeof h);
    return S_OK;
}

void X3DAudioCalculate(const X3DAUDIO_HANDLE instance, const X3DAUDIO_LISTENER* listener,
                       const X3DAUDIO_EMITTER* emitter, UINT32 flags, X3DAUDIO_DSP_SETTINGS* dsp)
{
    static std::atomic<bool> badArgs{false};
    if (!instance || !listener || !emitter || !dsp)
        return LogOnce(badArgs, "null argument");
    HandleData h;
    std::memcpy(&h, instance, sizeof h);
    if (h.magic != kHandleMagic)
        return LogOnce(badArgs, "handle not initialised");
    const UINT32 srcCount = emitter->ChannelCount;
    if (listener->pCone || emitter->pCone || srcCount < 1 || srcCount > 2 ||
        dsp->SrcChannelCount != srcCount || dsp->DstChannelCount != h.channels ||
        (srcCount > 1 && !emitter->pChannelAzimuths) ||
        ((flags & X3DAUDIO_CALCULATE_MATRIX) && !dsp->pMatrixCoefficients) ||
        !CurveValid(emitter->pVolumeCurve))
        return LogOnce(badArgs, "arguments do not match the handle's layout (or use a cone)");

    const Vec lPos = V(listener->Position);
    const Vec front = V(listener->OrientFront);
    const Vec top = V(listener->OrientTop);
    const Vec right = Cross(top, front);
    const Vec ePos = V(emitter->Position);
    const Vec toListener = lPos - ePos;
    const double distance = Length(toListener);
    const double scaler = emitter->CurveDistanceScaler > 0 ? emitter->CurveDistanceScaler : 1.0;

    dsp->EmitterToListenerDistance = static_cast<float>(distance);
    dsp->LPFDirectCoefficient = 1.0f;
    dsp->LPFReverbCoefficient = 1.0f;
    dsp->ReverbLevel = 0.0f;
    if ((flags & X3DAUDIO_CALCULATE_DELAY) && dsp->pDelayTimes)
        for (UINT32 d = 0; d < dsp->DstChannelCount; ++d)
            dsp->pDelayTimes[d] = 0.0f;

    if (flags & X3DAUDIO_CALCULATE_MATRIX)
    {
        // Distance gain from the volume curve; without one, full level up to
        // CurveDistanceScaler and inverse distance beyond.
        double gain;
        if (emitter->pVolumeCurve)
            gain = ReadCurve(emitter->pVolumeCurve, distance / scaler);
        else
            gain = distance <= scaler ? 1.0 : scaler / distance;

        const Vec eFront = V(emitter->OrientFront);
        const Vec eRight = Cross(V(emitter->OrientTop), eFront);
        for (UINT32 s = 0; s < srcCount; ++s)
        {
            Vec chPos = ePos;
            if (srcCount > 1)
            {
                const double az = emitter->pChannelAzimuths[s];
                chPos = chPos + (eFront * std::cos(az) + eRight * std::sin(az)) * emitter->ChannelRadius;
            }
            const Vec rel = chPos - lPos;
            const double x = Dot(rel, right);
            const double z = Dot(rel, front);
            const double planar = std::sqrt(x * x + z * z);
            float* column = dsp->pMatrixCoefficients + s;
            if (h.channels == 2)
            {
                // Constant-power pan by the sine of the azimuth: front and
                // back fold onto the same left-right position.
                const double pan = planar > 1e-9 ? x / planar : 0.0;
                const double angle = (pan + 1.0) * 0.25 * M_PI;
                column[0 * srcCount] = static_cast<float>(gain * std::cos(angle));
                column[1 * srcCount] = static_cast<float>(gain * std::sin(angle));
            }
            else if (h.channels == 6)
                Pan51(planar > 1e-9 ? std::atan2(x, z) : 0.0, gain, column, srcCount);
            else
                column[0] = static_cast<float>(gain);
        }
    }

    if (flags & X3DAUDIO_CALCULATE_DOPPLER)
    {
        // Velocities along the line from the emitter to the listener:
        // positive emitter component = approaching, positive listener
        // component = receding. Each is held below the speed of sound.
        const double c = h.speedOfSound;
        double vE = 0.0, vL = 0.0;
        if (distance > 1e-9)
        {
            const Vec u = toListener * (1.0 / distance);
            vE = Dot(V(emitter->Velocity), u) * emitter->DopplerScaler;
            vL = Dot(V(listener->Velocity), u) * emitter->DopplerScaler;
        }
        const double limit = c * 0.99;
        vE = vE > limit ? limit : (vE < -limit ? -limit : vE);
        vL = vL > limit ? limit : (vL < -limit ? -limit : vL);
        dsp->EmitterVelocityComponent = static_cast<float>(vE);
        dsp->ListenerVelocityComponent = static_cast<float>(vL);
        dsp->DopplerFactor = static_cast<float>((c - vL) / (c - vE));
    }

    if (flags & X3DAUDIO_CALCULATE_EMITTER_ANGLE)
    {
        const Vec eFront = V(emitter->OrientFront);
        const double fl = Length(eFront);
        double angle = 0.0;
        if (distance > 1e-9 && fl > 1e-9)
        {
            double cosine = Dot(eFront, toListener) / (fl * distance);
            cosine = cosine > 1 ? 1 : (cosine < -1 ? -1 : cosine);
            angle = std::acos(cosine);
        }
        dsp->EmitterToListenerAngle = static_cast<float>(angle);
    }
}
