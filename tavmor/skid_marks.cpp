// The skid marks of one wheel: strips of triangles laid behind the contact
// point, a skid texture while the tyre slides, the surface's track texture
// while it rolls; at most MaxStrips strips, each expiring after
// StripLifetime seconds. The current strip is always the newest one, so
// expiring strips never leave it pointing elsewhere. A strip's record is
// kept even when the engine draws no strips (its geometry is then null).
#include "vehicle_car.h"

#include "IAudio.h"
#include "IEngine.h"

#include <cmath>
#include <cstring>

namespace
{
// Half the mark's width, laid off to each side of the contact point, so a strip is 0.2 wide.
constexpr float kHalfWidth = 0.1f;
// Raises the mark along the surface normal so that it does not coincide with the ground and
// flicker.
constexpr float kLift = 0.01f;

IAudio* Audio()
{
    return g_pEngine ? g_pEngine->GetAudio() : nullptr;
}
} // namespace

// Only zeroes the strip pointers without freeing them, so strips from earlier use must be released
// first. An index or handle of -1 means none.
void WheelVisual::Initialize()
{
    suspensionController = rotationController = attachment = -1;
    segmentTimer = 0;
    skidSound = -1;
    surface = g_pEngine ? g_pEngine->GetSurfacePropIndex("null") : 0;
    model = nullptr;
    std::memset(strips, 0, sizeof(strips));
    currentStrip = -1;
    stripCount = 0;
    skidding = trackFlag = 0;
    IAudio* audio = Audio();
    skidCue = audio ? audio->GetCueIndex("vehicle_skid") : -1;
    lastPoint = xVec3{};
}

void WheelVisual::Release()
{
    // Removing from the end means that no strips have to be shifted.
    while (stripCount > 0)
        RemoveStrip(stripCount - 1);
    if (skidSound >= 0)
        if (IAudio* audio = Audio())
            audio->Stop3DAudioCue(skidSound);
    skidSound = -1;
}

void WheelVisual::RemoveStrip(int index)
{
    if (index < 0 || index >= stripCount)
        return;
    // The geometry pointer lives in the strip, so it is released before the strip is deleted.
    ReleaseAndForget(strips[index]->geometry);
    delete strips[index];
    // Shifting keeps the array ordered from oldest to newest. Removing index 0 of three moves 1
    // and 2 down, clears slot 2 and makes currentStrip 1; removing the last strip makes it -1.
    for (int i = index; i + 1 < stripCount; ++i)
        strips[i] = strips[i + 1];
    strips[--stripCount] = nullptr;
    currentStrip = stripCount - 1;
}

void WheelVisual::AddSegment(SkidStrip& strip, const xVec3& p, const xVec3& n)
{
    // A segment needs two vertices; a strip without room for both is left unchanged.
    if (strip.vertexCount + 2 > SkidStrip::MaxVertices)
        return;
    strip.vertexCount += 2;
    // Taken before lastPoint is overwritten, since it gives the direction and length of travel.
    const xVec3 d = p - strip.lastPoint;
    strip.lastPoint = p;
    const xVec3 side = n.cross(d).normalized();
    // The texture coordinate grows with the square root of the distance: a length of 0.25 adds 5 *
    // 0.5 = 2.5. Both vertices of a pair share u, so either could be read.
    const float u = strip.last[1].u + 5.0f * std::sqrt(d.length());
    strip.last[0] = StaticGeometryVertex::Make(p + side * kHalfWidth + n * kLift, n, u, 0);
    strip.last[1] = StaticGeometryVertex::Make(p - side * kHalfWidth + n * kLift, n, u, 1);
    if (strip.geometry)
    {
        strip.geometry->SetVertexCount(strip.vertexCount);
        // Only the new pair is uploaded: with vertexCount 6 it goes to vertices 4 and 5.
        strip.geometry->SetVertices(strip.last, strip.vertexCount - 2, 2);
    }
}

void WheelVisual::StartStrip(const xVec3& from, const xVec3& p, const xVec3& n, const char* material,
                             int surfaceId, bool slidingNow)
{
    // Drops the oldest strip so that the append below stays inside the array.
    if (stripCount == MaxStrips)
        RemoveStrip(0);
    auto* strip = new SkidStrip{};
    strip->surface = surfaceId;
    strip->skidding = slidingNow ? 1 : 0;
    strip->geometry = g_pEngine->CreateStaticGeometryStrip(SkidStrip::MaxVertices, nullptr);
    // The previous point only supplies the direction; the first pair lies at p.
    const xVec3 side = n.cross(p - from).normalized();
    strip->last[0] = StaticGeometryVertex::Make(p + side * kHalfWidth + n * kLift, n, 0, 0);
    strip->last[1] = StaticGeometryVertex::Make(p - side * kHalfWidth + n * kLift, n, 0, 1);
    strip->vertexCount = 2;
    strip->lastPoint = p;
    if (strip->geometry)
    {
        // One pair forms no triangle, so nothing is drawn yet although vertexCount is 2. The first
        // AddSegment raises both counts to 4.
        strip->geometry->SetVertexCount(0);
        strip->geometry->SetMaterial(material);
        strip->geometry->SetVertices(strip->last, 0, 2);
    }
    strips[stripCount++] = strip;
    currentStrip = stripCount - 1;
}

void WheelVisual::UpdateSkidMarks(float dt, const xVec3& p, const xVec3& n, int surfaceId, bool slidingNow)
{
    IAudio* audio = Audio();
    // 1. Age and expire; the skid sound follows the wheel.
    bool anySkidding = false;
    // RemoveStrip moves the next strip into slot i, so i advances only when nothing was removed.
    for (int i = 0; i < stripCount;)
    {
        strips[i]->age += dt;
        if (strips[i]->age > StripLifetime)
        {
            RemoveStrip(i);
            continue;
        }
        anySkidding = anySkidding || strips[i]->skidding;
        ++i;
    }
    if (anySkidding && skidSound >= 0 && audio)
        audio->UpdatePose(skidSound, &p);

    surface = surfaceId;
    char textures[2 * 260] = {};
    // Compares with the state of the previous call, so skidding may be updated only at the end.
    const bool started = slidingNow && !skidding, stopped = !slidingNow && skidding;
    if (surfaceId >= 0)
    {
        g_pEngine->GetSurfaceTextures(textures, surfaceId);
        // Two 260-character names share the buffer; this terminates each at its last character,
        // 259 and 519.
        textures[259] = textures[519] = 0;
        const char* skid = textures;
        const char* track = textures + 260;
        // Rolling over a surface without a track texture lays no marks.
        if (slidingNow || track[0])
        {
            SkidStrip* newest = stripCount > 0 ? strips[stripCount - 1] : nullptr;
            // One strip has one material, so a change of surface, the start of a slide, or its end
            // on a surface with tracks begins another.
            const bool needNew = !newest || newest->surface != surfaceId || started || (stopped && track[0]);
            if (!needNew)
            {
                segmentTimer += dt;
                // The timer spaces out the pairs, so a strip does not use up its vertices at one
                // pair per call.
                if ((skid[0] || track[0]) && segmentTimer > SegmentInterval)
                {
                    AddSegment(*newest, p, n);
                    segmentTimer = 0;
                }
            }
            else
            {
                if (started && audio && skidCue >= 0)
                {
                    // The old cue is stopped first because the play call overwrites its handle.
                    if (skidSound >= 0)
                        audio->Stop3DAudioCue(skidSound);
                    audio->Play3DAudioCue(skidCue, &p, &skidSound);
                }
                StartStrip(lastPoint, p, n, slidingNow ? skid : track, surfaceId, slidingNow);
            }
        }
    }
    // 6.
    trackFlag = textures[260] ? 1 : 0;
    if (stopped)
    {
        if (skidSound >= 0 && audio)
            audio->Stop3DAudioCue(skidSound);
        // The handle is forgotten even without audio, so no later call uses it.
        skidSound = -1;
    }
    skidding = slidingNow ? 1 : 0;
    // Gives the next call its direction if it has to start a strip.
    lastPoint = p;
}
