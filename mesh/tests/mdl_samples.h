// Models built in code for the library's tests: a two-bone arm with every
// table of the format filled.
#pragma once

#include "MdlFile.h"

#include <cmath>

// A unit quaternion about y by `radians`.
inline SMdlPose PoseAboutY(const xVec3& position, float radians)
{
    return SMdlPose{position, {0.0f, std::sin(radians * 0.5f), 0.0f, std::cos(radians * 0.5f)}};
}

// A quad of two triangles in the xy plane (z = 0), from x0 to x1 and y0 to
// y1, facing -z, weighed fully on palette entry `entry`.
inline void AddQuad(SMdlSubPart& part, float x0, float x1, float y0, float y1, uint8_t entry)
{
    const uint16_t base = uint16_t(part.vertices.size());
    const float xs[4] = {x0, x1, x1, x0}, ys[4] = {y0, y0, y1, y1};
    for (int i = 0; i < 4; ++i)
    {
        BASEVERTEX v{};
        v.x = xs[i];
        v.y = ys[i];
        v.nz = -1.0f;
        v.u = float(i == 1 || i == 2);
        v.v = float(i >= 2);
        part.vertices.push_back(v);
        part.weights.push_back(BONEWEIGHTVERTEX{{entry, 0, 0, 0}, {1.0f, 0.0f, 0.0f, 0.0f}});
    }
    for (uint16_t i : {0, 3, 2, 0, 2, 1})
        part.indices.push_back(uint16_t(base + i));
}

// "root" at the origin and "arm" one unit up the x axis from it. The
// animation "swing" (2 s) turns the arm a quarter turn about y and lifts it
// one unit by t = 1 s, and back at 2 s; "idle" holds the bind pose. The
// controller "bend" turns the arm about z by 0 to 90 degrees; the
// attachment "tip" sits one unit further along the arm. Two skins of one
// slot; two levels of detail from 40 units: the first body group has a
// quad per level (level 0: the root's quad and the arm's, level 1: one
// quad over both).
inline SMdlModel ArmModel()
{
    SMdlModel m;
    m.materials = {"test/red", "test/blue"};
    m.slotCount = 1;
    m.skins = {{0}, {1}};
    m.lodDistances = {40.0f};
    m.bones.push_back(SMdlBone{"root", -1, PoseAboutY({0, 0, 0}, 0.0f)});
    m.bones.push_back(SMdlBone{"arm", 0, PoseAboutY({1, 0, 0}, 0.0f)});
    SMdlAnimation idle;
    idle.name = "idle";
    idle.length = 1.0f;
    m.animations.push_back(idle);
    SMdlAnimation swing;
    swing.name = "swing";
    swing.length = 2.0f;
    swing.channels.push_back(SMdlChannel{1,
                                         {SMdlKey{0.0f, PoseAboutY({1, 0, 0}, 0.0f)},
                                          SMdlKey{1.0f, PoseAboutY({1, 1, 0}, 1.5707964f)},
                                          SMdlKey{2.0f, PoseAboutY({1, 0, 0}, 0.0f)}}});
    m.animations.push_back(swing);
    m.controllers.push_back(
        SMdlController{"bend", 1, EMdlControllerKind::Rotate, {0, 0, 1}, 0.0f, 1.5707964f});
    SMdlAttachment tip;
    tip.name = "tip";
    tip.bone = 1;
    tip.offset = xMat34::Translation(xVec3(1, 0, 0));
    m.attachments.push_back(tip);

    SMdlSubPart near;
    near.minLod = 0;
    near.maxLod = 0;
    near.palette = {0, 1};
    AddQuad(near, -0.5f, 0.5f, -0.5f, 0.5f, 0);
    AddQuad(near, 0.5f, 1.5f, -0.5f, 0.5f, 1);
    near.ranges.push_back(SMdlRange{0, 0, 8, 4, 0});
    SMdlSubPart far;
    far.minLod = 1;
    far.maxLod = 7;
    far.palette = {0};
    AddQuad(far, -0.5f, 1.5f, -0.5f, 0.5f, 0);
    far.ranges.push_back(SMdlRange{0, 0, 4, 2, 0});
    m.bodyGroups.push_back(SMdlBodyGroup{"body", {near, far}});
    ComputeMdlBounds(m);
    return m;
}
