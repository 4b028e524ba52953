// Files the scene tests write into a scratch game root (the working
// folder): small models built in code, their materials, a map.
#pragma once

#include "MdlFile.h"
#include "render_test_support.h"

#include <cmath>
#include <string>
#include <vector>

// An axis-aligned box of half size h around centre, on palette entry
// `entry`, appended to the sub-part (24 vertices, 12 triangles facing out).
inline void AddBox(SMdlSubPart& part, const xVec3& centre, float h, uint8_t entry)
{
    for (int axis = 0; axis < 3; ++axis)
        for (float sign : {1.0f, -1.0f})
        {
            xVec3 n{0, 0, 0}, u{0, 0, 0}, v{0, 0, 0};
            n[axis] = sign;
            u[(axis + 1) % 3] = 1.0f;
            v[(axis + 2) % 3] = 1.0f;
            const uint16_t base = uint16_t(part.vertices.size());
            const float su[4] = {-1, 1, 1, -1}, sv[4] = {-1, -1, 1, 1};
            for (int i = 0; i < 4; ++i)
            {
                const xVec3 p = centre + (n + u * su[i] + v * sv[i]) * h;
                BASEVERTEX vertex{};
                vertex.x = p.x;
                vertex.y = p.y;
                vertex.z = p.z;
                vertex.nx = n.x;
                vertex.ny = n.y;
                vertex.nz = n.z;
                vertex.u = float(i == 1 || i == 2);
                vertex.v = float(i >= 2);
                part.vertices.push_back(vertex);
                part.weights.push_back(BONEWEIGHTVERTEX{{entry, 0, 0, 0}, {1.0f, 0.0f, 0.0f, 0.0f}});
            }
            // Outward: (p1 - p0) x (p2 - p0) along n (the device's front faces).
            const bool flip = sign < 0.0f;
            const uint16_t quad[6] = {0, uint16_t(flip ? 2 : 1), uint16_t(flip ? 1 : 2),
                                      0, uint16_t(flip ? 3 : 2), uint16_t(flip ? 2 : 3)};
            for (uint16_t i : quad)
                part.indices.push_back(uint16_t(base + i));
        }
}

inline SMdlPose YawPose(const xVec3& position, float radians)
{
    return SMdlPose{position, {0.0f, std::sin(radians * 0.5f), 0.0f, std::cos(radians * 0.5f)}};
}

// A box model of half size h on `bones` bones in a chain (bone k one unit
// above bone k - 1; every bone gets a box), material `material`; animation
// "idle" (1 s, still) and "lift" (length 1 s: the last bone rises two units
// and back); attachment "top" one unit above the last bone.
inline SMdlModel ChainModel(int bones, const char* material, float h = 0.5f)
{
    SMdlModel m;
    m.materials = {material};
    m.slotCount = 1;
    m.skins = {{0}};
    for (int b = 0; b < bones; ++b)
        m.bones.push_back(SMdlBone{"bone" + std::to_string(b), b - 1, YawPose({0, b ? 1.0f : 0.0f, 0}, 0)});
    SMdlAnimation idle;
    idle.name = "idle";
    idle.length = 1.0f;
    m.animations.push_back(idle);
    SMdlAnimation lift;
    lift.name = "lift";
    lift.length = 1.0f;
    if (bones > 0)
    {
        const int last = bones - 1;
        const float y = last ? 1.0f : 0.0f;
        lift.channels.push_back(
            SMdlChannel{last,
                        {SMdlKey{0.0f, YawPose({0, y, 0}, 0)}, SMdlKey{0.5f, YawPose({0, y + 2, 0}, 0)},
                         SMdlKey{1.0f, YawPose({0, y, 0}, 0)}}});
        SMdlAttachment top;
        top.name = "top";
        top.bone = last;
        top.offset = xMat34::Translation(xVec3(0, 1, 0));
        m.attachments.push_back(top);
    }
    m.animations.push_back(lift);
    SMdlSubPart part;
    for (int b = 0; b < std::max(bones, 1); ++b)
    {
        if (bones > 0)
            part.palette.push_back(uint32_t(b));
        AddBox(part, xVec3(0, float(b), 0), h, uint8_t(bones > 0 ? b : 0));
    }
    part.ranges.push_back(
        SMdlRange{0, 0, uint32_t(part.vertices.size()), uint32_t(part.indices.size() / 3), 0});
    m.bodyGroups.push_back(SMdlBodyGroup{"body", {part}});
    ComputeMdlBounds(m);
    return m;
}

inline void WriteModelFile(const std::string& name, const SMdlModel& model)
{
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(WriteMdl(model, bytes, error)) << error;
    WriteFileText(name + ".mdl", std::string(bytes.begin(), bytes.end()));
}
