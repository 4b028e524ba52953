// path_track and func_tracktrain.
//
// Arrival speed: a node's "speed" is the speed given to a train that
// reaches it. A node with a speed s other than 0 sets the train's speed to
// |s| in its current direction (a node never reverses a train); a node with
// speed 0 leaves the train's speed as it is, and the end of the chain stops
// the train.
#include "tracks.h"

#include "CBasePhysicsModel.h"
#include "IEngine.h"
#include "IEntityGeometry.h"
#include "IModel.h"
#include "IPhysics.h"
#include "NetworkVar.h"
#include "game_math.h"
#include "logging.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

namespace
{
constexpr unsigned kEveryPeer = 0xFFFFFFFFu;

// Reads the leading number of an input's text: "0.25" gives 0.25, while missing data or a word
// such as "fast" gives 0. sscanf also accepts "inf" and "nan", so the finite check keeps those out
// of the train's speed.
float ParameterNumber(const InputData* data)
{
    float value = 0;
    if (!data || std::sscanf(data->parameter, "%f", &value) != 1 || !std::isfinite(value))
        return 0;
    return value;
}

// -1 stands for no entity, and CPathTrack::ById turns it back into null.
int IdOf(const CBaseEntity* entity)
{
    return entity ? static_cast<int>(entity->getID()) : -1;
}

// The rotation of ±π/2 about y, from its quaternion.
xMat34 QuarterTurn(float sign)
{
    // A quaternion holds half the angle, so π/4 here makes a turn of π/2.
    xMat34 r = xMat34::Identity();
    QuatToMatrix(Quat{0, std::sin(sign * 0.78539819f), 0, std::cos(sign * 0.78539819f)}, r);
    return r;
}

xMat34 Rotation(const xMat34& a, const xMat34& b)
{
    xMat34 r = xMat34::Identity();
    MultiplyRotation(r.m, b.m, a.m); // a·b
    return r;
}
} // namespace

CPathTrack::CPathTrack()
    : m_nNext(-1), m_nPrevious(-1), m_nAlternative(-1), m_fSpeed(0),
      m_nOrientation(0), m_szAltPath{}, m_szTarget{}, m_nOrientationType(0), m_pOnPass(nullptr)
{
}

BEGIN_DATAMAP(CPathTrack, CBasePointEntity)
DATAMAP_KEYVALUE("target", DataMapType::String, m_szTarget)
DATAMAP_KEYVALUE("orientationtype", DataMapType::Int, m_nOrientationType)
DATAMAP_KEYVALUE("altpath", DataMapType::String, m_szAltPath)
DATAMAP_KEYVALUE("speed", DataMapType::Float, m_fSpeed)
DATAMAP_OUTPUT("OnPass", m_pOnPass)
END_DATAMAP()

CPathTrack* CPathTrack::ById(int id)
{
    // The sign test comes before the cast because -1 would become a huge unsigned id. Nodes and
    // trains keep ids and look them up at each use, so a deleted node reads as null instead of a
    // stale pointer.
    return id >= 0 ? dynamic_cast<CPathTrack*>(g_pEngine->GetEntity(static_cast<unsigned>(id))) : nullptr;
}

CPathTrack* CPathTrack::ByName(const char* name)
{
    return name && name[0] ? dynamic_cast<CPathTrack*>(g_pEngine->FindEntityByName(name, nullptr)) : nullptr;
}

void CPathTrack::OnInitialize()
{
    CBasePointEntity::OnInitialize();
    // The links are cleared here and not in OnSpawn, because another node's OnSpawn may already
    // have written this node's m_nPrevious by then.
    m_nNext = m_nPrevious = -1;
    // Another value leaves the node's orientation mode at 0.
    if (m_nOrientationType >= 0 && m_nOrientationType <= 2)
        m_nOrientation = m_nOrientationType;
}

void CPathTrack::OnSpawn()
{
    CBaseWorldEntity::OnSpawn();
    CPathTrack* next = ByName(m_szTarget);
    // A node that targets itself keeps -1 as its next and so ends the chain.
    if (next && next != this)
    {
        m_nNext = IdOf(next);
        // A node reached through next's altpath must not replace next's ordinary previous. With A
        // -> B, B's altpath D and D's target B, B keeps A as its previous.
        if (strcmp(next->m_szAltPath, m_szName) != 0)
            next->m_nPrevious = IdOf(this);
    }
    if (CPathTrack* alternative = ByName(m_szAltPath))
    {
        // The alternative gets this node as its previous, so a train backing out of the branch
        // returns here. Two nodes that name each other as alternatives get no previous from this
        // step.
        m_nAlternative = IdOf(alternative);
        if (strcmp(alternative->m_szAltPath, m_szName) != 0)
            alternative->m_nPrevious = IdOf(this);
    }
}

// For A -> B -> C with D as B's alternative: with only AlternativeOn set, B leads forwards to D
// and backwards to A; with AlternativeBackwards as well, forwards to C and backwards to D. An
// alternative that no longer resolves falls back to the plain link.
CPathTrack* CPathTrack::NextFor(float direction) const
{
    const bool on = (m_nSpawnFlags & AlternativeOn) != 0,
               backwards = (m_nSpawnFlags & AlternativeBackwards) != 0;
    CPathTrack* alternative = ById(m_nAlternative);
    if (direction > 0)
        return alternative && on && !backwards ? alternative : ById(m_nNext);
    return alternative && on && backwards ? alternative : ById(m_nPrevious);
}

CFuncTracktrain::CFuncTracktrain()
    : m_nCurrentTrack(-1), m_pPhysicsModel(nullptr), m_pModel(nullptr), m_fStartSpeed(0), m_fInitialSpeed(0),
      m_nVelocityType(0), m_nOrientationType(0), m_fResumeSpeed(0), m_fCurrentSpeed(0), m_fProgress(0),
      m_fDirection(1), m_pSpeedVar(nullptr), m_pProgressVar(nullptr), m_pDirectionVar(nullptr), m_szTarget{}
{
}

BEGIN_DATAMAP(CFuncTracktrain, CBaseWorldEntity)
DATAMAP_KEYVALUE("target", DataMapType::String, m_szTarget)
DATAMAP_KEYVALUE("startspeed", DataMapType::Float, m_fStartSpeed)
DATAMAP_KEYVALUE("speed", DataMapType::Float, m_fInitialSpeed)
DATAMAP_KEYVALUE("velocitytype", DataMapType::Int, m_nVelocityType)
DATAMAP_KEYVALUE("orientationtype", DataMapType::Int, m_nOrientationType)
DATAMAP_NETWORKVAR('c', m_pSpeedVar, m_fCurrentSpeed)
DATAMAP_NETWORKVAR('c', m_pProgressVar, m_fProgress)
DATAMAP_NETWORKVAR('c', m_pDirectionVar, m_fDirection)
DATAMAP_INPUT("Stop", CFuncTracktrain::InputStop)
DATAMAP_INPUT("StartForward", CFuncTracktrain::InputStartForward)
DATAMAP_INPUT("StartBackward", CFuncTracktrain::InputStartBackward)
DATAMAP_INPUT("Toggle", CFuncTracktrain::InputToggle)
DATAMAP_INPUT("Resume", CFuncTracktrain::InputResume)
DATAMAP_INPUT("Reverse", CFuncTracktrain::InputReverse)
DATAMAP_INPUT("SetSpeed", CFuncTracktrain::InputSetSpeed)
DATAMAP_INPUT("SetSpeedDir", CFuncTracktrain::InputSetSpeedDir)
DATAMAP_INPUT("SetSpeedReal", CFuncTracktrain::InputSetSpeedReal)
END_DATAMAP()

void CFuncTracktrain::SetNetworked(float& field, float value, CNetworkVarBase* var)
{
    // An unchanged value is not reported to the peers. The field is set even when there is no
    // network variable.
    if (field == value)
        return;
    field = value;
    if (var)
        var->Mod(kEveryPeer);
}

void CFuncTracktrain::OnInitialize()
{
    CBaseWorldEntity::OnInitialize();
    // "speed" is the speed the train begins with; "startspeed" is the one that the start, toggle
    // and scaling inputs work from.
    SetNetworked(m_fCurrentSpeed, m_fInitialSpeed, m_pSpeedVar);
    SetNetworked(m_fDirection, 1, m_pDirectionVar);
    if (m_pGeometry)
    {
        // The geometry is shifted before the body and the model are built from it, since the body
        // is then placed at m_vOrigin; otherwise the offset would count twice.
        m_pGeometry->SubtractOffset(&m_vOrigin);
        if (IPhysics* physics = Physics())
            m_pPhysicsModel = physics->CreateModel(this, m_pGeometry, true);
        m_pModel = g_pEngine->CreateModelFromGeometry(m_pGeometry, 1, this);
    }
    if (m_pPhysicsModel)
    {
        m_pPhysicsModel->SetPosition(&m_vOrigin);
        m_pPhysicsModel->SetKinematic(true);
        const xMat34 identity = xMat34::Identity();
        m_pPhysicsModel->SetOrientation(identity.rotation());
        const int mask[4] = {2, 0, 0, 0};
        m_pPhysicsModel->SetGroupsMask(mask);
        if (m_pModel)
        {
            xMat34 pose;
            m_pPhysicsModel->GetTransform(&pose);
            m_pModel->SetTransform(&pose);
        }
    }
    else
        LogPrintf(LogLevel::Info, "func_tracktrain \"%s\": no brush body; the train stands still", m_szName);
    SetNetworked(m_fProgress, 0, m_pProgressVar);
}

void CFuncTracktrain::OnSpawn()
{
    CBaseWorldEntity::OnSpawn();
    // A name that finds no path_track gives -1, and OnThink then leaves the train where it is.
    m_nCurrentTrack = IdOf(CPathTrack::ByName(m_szTarget));
}

void CFuncTracktrain::OnRelease()
{
    ReleaseAndForget(m_pPhysicsModel);
    ReleaseAndForget(m_pModel);
}

// The argument's sign is dropped and m_fDirection supplies it, so callers set the direction first:
// -7 while moving forwards gives 7. OnThink relies on speed and direction having the same sign.
void CFuncTracktrain::SetSpeed(float speed)
{
    const float before = m_fCurrentSpeed;
    SetNetworked(m_fCurrentSpeed, std::fabs(speed) * m_fDirection, m_pSpeedVar);
    // A step of zero seconds adds no progress but works out the pose again for the new speed and
    // direction. Starting from rest or stopping skips it.
    if (before != 0 && m_fCurrentSpeed != 0 && before != m_fCurrentSpeed)
        OnThink(0.0f);
    PrintFormatted("TRAIN(%s), speed to %.2f\n", m_szName, static_cast<double>(m_fCurrentSpeed));
}

void CFuncTracktrain::InputStop(InputData*)
{
    SetNetworked(m_fCurrentSpeed, 0, m_pSpeedVar);
}

void CFuncTracktrain::InputStartForward(InputData*)
{
    SetNetworked(m_fDirection, 1, m_pDirectionVar);
    SetSpeed(m_fStartSpeed);
}

void CFuncTracktrain::InputStartBackward(InputData*)
{
    SetNetworked(m_fDirection, -1, m_pDirectionVar);
    SetSpeed(m_fStartSpeed);
}

void CFuncTracktrain::InputToggle(InputData*)
{
    // The speed before the stop is not remembered: a train slowed to 200 by a node restarts at
    // m_fStartSpeed.
    SetSpeed(m_fCurrentSpeed != 0 ? 0 : m_fStartSpeed);
}

void CFuncTracktrain::InputResume(InputData*)
{
    SetNetworked(m_fCurrentSpeed, m_fResumeSpeed, m_pSpeedVar);
}

void CFuncTracktrain::InputReverse(InputData*)
{
    // A standing train only has its direction flipped; its speed stays 0.
    SetNetworked(m_fDirection, m_fDirection == 1 ? -1.0f : 1.0f, m_pDirectionVar);
    SetSpeed(std::fabs(m_fCurrentSpeed));
}

void CFuncTracktrain::InputSetSpeed(InputData* data)
{
    // The factor is not clamped and its sign has no effect: with a start speed of 40, "0.25" gives
    // 10 and "3" gives 120.
    SetSpeed(m_fStartSpeed * ParameterNumber(data));
}

void CFuncTracktrain::InputSetSpeedDir(InputData* data)
{
    const float value = ParameterNumber(data);
    // The sign picks the direction, with 0 counting as forwards, and the size is limited to 1.
    // With a start speed of 40, "-0.5" gives -20 and "3" gives 40.
    SetNetworked(m_fDirection, value >= 0 ? 1.0f : -1.0f, m_pDirectionVar);
    SetSpeed(m_fStartSpeed * Clamp(std::fabs(value), 0, 1));
}

void CFuncTracktrain::InputSetSpeedReal(InputData* data)
{
    SetSpeed(ParameterNumber(data));
}

xMat34 CFuncTracktrain::DirectionFrame(const xVec3& travel) const
{
    xVec3 d = travel.normalized();
    // With this flag a near-vertical travel is laid level: (0,1,0) becomes (1,0,0), so the train
    // does not stand on end.
    if ((m_nSpawnFlags & 1) && std::fabs(d.y) > 0.9f)
        std::swap(d.x, d.y);
    // Travel points at the next node in either direction, so multiplying by -1 when backing keeps
    // the front facing forwards along the chain.
    d = d * m_fDirection;
    // Near the vertical, world up is almost parallel to d and their cross product would vanish, so
    // z takes its place. The signs keep right at +x whether a train heading along +z turns
    // straight up or straight down.
    xVec3 up0(0, 1, 0);
    if (d.y > 0.9f)
        up0 = xVec3(0, 0, -1);
    else if (d.y < -0.9f)
        up0 = xVec3(0, 0, 1);
    const xVec3 right = up0.cross(d);
    const xVec3 up = d.cross(right);
    xMat34 f = xMat34::Identity();
    for (int row = 0; row < 3; ++row)
    {
        f.R(row, 0) = right[row];
        f.R(row, 1) = up[row];
        f.R(row, 2) = d[row];
    }
    return f;
}

void CFuncTracktrain::OnThink(float dt)
{
    // The brush faces +x while DirectionFrame puts travel on z. For travel along +z the frame is
    // the identity, and a then turns +x onto +z.
    static const xMat34 a = QuarterTurn(-1), b = QuarterTurn(1);
    if (CPathTrack* current = CPathTrack::ById(m_nCurrentTrack))
    {
        const xVec3 p0 = current->m_mWorld.translation();
        CPathTrack* next = current->NextFor(m_fDirection);
        xVec3 position = p0;
        xMat34 rotation = m_mLocal;
        // The body's present rotation is the default, kept when the next node has orientation mode
        // 0. With no next node the position stays p0, so the train stands at its current node.
        if (m_pPhysicsModel)
            m_pPhysicsModel->GetTransform(&rotation);
        if (next)
        {
            const xVec3 p1 = next->m_mWorld.translation();
            const float distance = (p1 - p0).length();
            // Speed times direction is positive both ways, so progress grows towards next even
            // when backing. At speed 400 over 10 units, half a second adds 400 * 0.5 / 10 / 40 =
            // 0.5. Nodes at one place would divide by zero.
            if (distance > 0)
                SetNetworked(m_fProgress,
                             m_fProgress + (m_fCurrentSpeed * dt * m_fDirection / distance) / 40.0f,
                             m_pProgressVar);
            position = p0 * (1 - m_fProgress) + p1 * m_fProgress;
            if (next->m_nOrientation != 0)
            {
                xMat34 at = current->m_mWorld;
                if (current->m_nOrientation == 1)
                    at = Rotation(a, DirectionFrame(p1 - p0));
                else if (current->m_nOrientation == 2)
                    at = Rotation(b, current->m_mWorld);
                xMat34 to = Rotation(b, next->m_mWorld);
                if (next->m_nOrientation == 1)
                {
                    const CPathTrack* after = next->NextFor(m_fDirection);
                    to = Rotation(a, DirectionFrame(after ? after->m_mWorld.translation() - p1 : -p1));
                }
                const Quat qa = QuatFromMatrix(at);
                // Type 1 holds the segment's starting rotation all the way; other types blend
                // towards the next node's rotation as progress grows.
                const Quat q = m_nOrientationType == 1 ? qa : Slerp(qa, QuatFromMatrix(to), m_fProgress);
                QuatToMatrix(Normalized(q), rotation);
            }
            if (m_fProgress > 1)
            {
                // Progress and track are moved on before OnPass fires. The overshoot is dropped,
                // so the next frame measures from the new node.
                SetNetworked(m_fProgress, 0, m_pProgressVar);
                m_nCurrentTrack = IdOf(next);
                if (next->m_pOnPass)
                    next->m_pOnPass->Fire(this, nullptr);
                if (next->m_fSpeed != 0)
                    SetNetworked(m_fCurrentSpeed, std::fabs(next->m_fSpeed) * m_fDirection, m_pSpeedVar);
                // Tested last so that the end of the chain overrides the node's own speed. It
                // looks along the direction of travel, so a backing train stops at the first node.
                if (!next->NextFor(m_fDirection))
                    SetNetworked(m_fCurrentSpeed, 0, m_pSpeedVar);
            }
        }
        // Without a body the pose is not written, though progress and the nodes' outputs still
        // run.
        if (m_pPhysicsModel)
        {
            m_pPhysicsModel->MovePosition(&position);
            m_pPhysicsModel->MoveOrientation(rotation.rotation());
            rotation.setTranslation(position);
            m_mLocal = rotation;
        }
    }
    // Only m_mLocal is written above, so the base think has to run before the model takes
    // m_mWorld.
    CBaseWorldEntity::OnThink(dt);
    if (m_pModel)
        m_pModel->SetTransform(&m_mWorld);
}
