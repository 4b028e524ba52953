// X3DAudio's calculation against its formulas: panning side in the
// engine's left-handed frame, distance curves, Doppler factor, angle.
#include "x3daudio.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

struct Scene
{
    X3DAUDIO_HANDLE handle{};
    X3DAUDIO_LISTENER listener{};
    X3DAUDIO_EMITTER emitter{};
    X3DAUDIO_DSP_SETTINGS dsp{};
    float matrix[4]{};
    float delays[2]{};
    float azimuths[2] = {3.0f * X3DAUDIO_PI / 2.0f, X3DAUDIO_PI / 2.0f};
    X3DAUDIO_DISTANCE_CURVE_POINT flatPoints[2] = {{0.0f, 1.0f}, {1.0f, 1.0f}};
    X3DAUDIO_DISTANCE_CURVE flat{flatPoints, 2};

    explicit Scene(UINT32 channels)
    {
        EXPECT_EQ(X3DAudioInitialize(SPEAKER_STEREO, 343.5f, handle), S_OK);
        listener.OrientFront = {0, 0, 1};
        listener.OrientTop = {0, 1, 0};
        emitter.OrientFront = {0, 0, 1};
        emitter.OrientTop = {0, 1, 0};
        emitter.ChannelCount = channels;
        emitter.ChannelRadius = 1.0f;
        emitter.pChannelAzimuths = channels > 1 ? azimuths : nullptr;
        emitter.CurveDistanceScaler = 1.0f;
        emitter.pVolumeCurve = &flat;
        emitter.DopplerScaler = 1.0f;
        dsp.pMatrixCoefficients = matrix;
        dsp.pDelayTimes = delays;
        dsp.SrcChannelCount = channels;
        dsp.DstChannelCount = 2;
    }
    void Calc(UINT32 flags = 0x61) { X3DAudioCalculate(handle, &listener, &emitter, flags, &dsp); }
    float Left(UINT32 s = 0) const { return matrix[0 * dsp.SrcChannelCount + s]; }
    float Right(UINT32 s = 0) const { return matrix[1 * dsp.SrcChannelCount + s]; }
};

TEST(X3DAudio, PansToTheSideTheEmitterIsOnInTheLeftHandedFrame)
{
    // Listener facing +z with +y up: +x is to its right. Facing -z it is to
    // its left. Turning the listener must swap the sides.
    struct Case
    {
        X3DAUDIO_VECTOR front;
        X3DAUDIO_VECTOR emitterPos;
        bool right;
    } cases[] = {
        {{0, 0, 1}, {10, 0, 0}, true},  {{0, 0, 1}, {-10, 0, 0}, false}, {{0, 0, -1}, {10, 0, 0}, false},
        {{1, 0, 0}, {0, 0, -10}, true}, {{1, 0, 0}, {0, 0, 10}, false},
    };
    for (const Case& c : cases)
    {
        Scene s(1);
        s.listener.OrientFront = c.front;
        s.emitter.Position = c.emitterPos;
        s.Calc();
        if (c.right)
            EXPECT_GT(s.Right(), 0.99f) << c.emitterPos.x << "," << c.emitterPos.z;
        else
            EXPECT_GT(s.Left(), 0.99f) << c.emitterPos.x << "," << c.emitterPos.z;
        EXPECT_NEAR(s.Left() * s.Left() + s.Right() * s.Right(), 1.0f, 1e-5f);
    }
}

TEST(X3DAudio, CentredEmitterIsEqualPowerAndStereoChannelsSpread)
{
    Scene mono(1);
    mono.emitter.Position = {0, 0, 5};
    mono.Calc();
    EXPECT_NEAR(mono.Left(), std::sqrt(0.5f), 1e-5f);
    EXPECT_NEAR(mono.Right(), std::sqrt(0.5f), 1e-5f);

    // A stereo emitter right in front: its left channel sits to the left.
    Scene st(2);
    st.emitter.Position = {0, 0, 2};
    st.Calc();
    EXPECT_GT(st.Left(0), st.Right(0));
    EXPECT_GT(st.Right(1), st.Left(1));
    EXPECT_NEAR(st.Left(0), st.Right(1), 1e-5f);
}

TEST(X3DAudio, VolumeCurveAndDefaultInverseDistance)
{
    Scene s(1);
    s.emitter.pVolumeCurve = nullptr;
    s.emitter.Position = {0, 0, 4};
    s.Calc();
    // No curve: full level within CurveDistanceScaler, 1/d beyond.
    EXPECT_NEAR(std::hypot(s.Left(), s.Right()), 0.25f, 1e-5f);
    EXPECT_NEAR(s.dsp.EmitterToListenerDistance, 4.0f, 1e-5f);

    X3DAUDIO_DISTANCE_CURVE_POINT pts[] = {{0.0f, 1.0f}, {1.0f, 0.5f}, {2.0f, 0.0f}};
    X3DAUDIO_DISTANCE_CURVE curve{pts, 3};
    s.emitter.pVolumeCurve = &curve;
    s.emitter.CurveDistanceScaler = 10.0f;
    const struct
    {
        float z, gain;
    } cases[] = {{0.0f, 1.0f}, {5.0f, 0.75f}, {10.0f, 0.5f}, {15.0f, 0.25f}, {40.0f, 0.0f}};
    for (const auto& c : cases)
    {
        s.emitter.Position = {0, 0, c.z};
        s.Calc();
        EXPECT_NEAR(std::hypot(s.Left(), s.Right()), c.gain, 1e-5f) << c.z;
    }
}

TEST(X3DAudio, DopplerFactorFollowsTheFormula)
{
    const float c = 343.5f;
    struct Case
    {
        X3DAUDIO_VECTOR emitterVel, listenerVel;
        float expected;
    } cases[] = {
        // emitter at z=100 moving towards the listener at the origin
        {{0, 0, -30}, {0, 0, 0}, c / (c - 30)},
        {{0, 0, 30}, {0, 0, 0}, c / (c + 30)},
        // listener moving towards the emitter
        {{0, 0, 0}, {0, 0, 20}, (c + 20) / c},
        // sideways motion gives no shift
        {{25, 0, 0}, {0, 0, 0}, 1.0f},
    };
    for (const Case& k : cases)
    {
        Scene s(2);
        s.emitter.Position = {0, 0, 100};
        s.emitter.Velocity = k.emitterVel;
        s.listener.Velocity = k.listenerVel;
        s.Calc();
        EXPECT_NEAR(s.dsp.DopplerFactor, k.expected, 1e-4f);
    }
}

TEST(X3DAudio, EmitterAngleAndRejectedArguments)
{
    Scene s(1);
    s.emitter.Position = {0, 0, -10}; // facing +z, listener behind it... at the origin: straight ahead
    s.Calc();
    EXPECT_NEAR(s.dsp.EmitterToListenerAngle, 0.0f, 1e-5f);
    s.emitter.Position = {-10, 0, 0};
    s.Calc();
    EXPECT_NEAR(s.dsp.EmitterToListenerAngle, X3DAUDIO_PI / 2, 1e-5f);

    // A destination count that is not the handle's leaves the output alone.
    s.dsp.DstChannelCount = 6;
    s.dsp.DopplerFactor = -7.0f;
    s.Calc();
    EXPECT_EQ(s.dsp.DopplerFactor, -7.0f);

    X3DAUDIO_HANDLE h;
    EXPECT_EQ(X3DAudioInitialize(0x33, 343.5f, h), E_INVALIDARG); // quad: not a layout of the layer
    EXPECT_EQ(X3DAudioInitialize(SPEAKER_STEREO, 0.0f, h), E_INVALIDARG);
}

// On 5.1 each source channel is panned at constant power between the two
// nearest main speakers (FL -30, FC 0, FR 30, BR 110, BL -110 degrees);
// LFE stays silent. On mono it is taken whole.
TEST(X3DAudio, FivePointOneAndMonoLayouts)
{
    Scene s(1);
    ASSERT_EQ(X3DAudioInitialize(SPEAKER_5POINT1, 343.5f, s.handle), S_OK);
    float wide[6]{};
    s.dsp.pMatrixCoefficients = wide;
    s.dsp.DstChannelCount = 6;
    const double r = 10.0;
    auto at = [&](double degrees)
    {
        const double a = degrees * M_PI / 180.0;
        return X3DAUDIO_VECTOR{static_cast<float>(r * std::sin(a)), 0.0f, static_cast<float>(r * std::cos(a))};
    };
    const double half = std::sqrt(0.5);
    const struct
    {
        double degrees;
        float expected[6]; // FL FR FC LFE BL BR
    } cases[] = {
        {0, {0, 0, 1, 0, 0, 0}},
        {30, {0, 1, 0, 0, 0, 0}},
        {15, {0, static_cast<float>(half), static_cast<float>(half), 0, 0, 0}},
        {-30, {1, 0, 0, 0, 0, 0}},
        {70, {0, static_cast<float>(half), 0, 0, 0, static_cast<float>(half)}},
        {-110, {0, 0, 0, 0, 1, 0}},
        {180, {0, 0, 0, 0, static_cast<float>(half), static_cast<float>(half)}},
    };
    for (const auto& c : cases)
    {
        s.emitter.Position = at(c.degrees);
        s.Calc();
        for (int d = 0; d < 6; ++d)
            EXPECT_NEAR(wide[d], c.expected[d], 1e-5f) << c.degrees << " output " << d;
    }

    ASSERT_EQ(X3DAudioInitialize(SPEAKER_MONO, 343.5f, s.handle), S_OK);
    s.dsp.DstChannelCount = 1;
    s.emitter.Position = at(70);
    s.Calc();
    EXPECT_NEAR(wide[0], 1.0f, 1e-6f);
}

} // namespace
