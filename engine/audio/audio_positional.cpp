// CAudio's positional cues: the slot table, the shared emitter, the
// listener that follows the camera, and XACT's cue-stop notifications that
// free slots. The slot table is guarded by m_Lock; cue calls are made
// outside it.
#include "CAudio.h"

#include "xact3d3.h"
#include "xaudio_ogg.h"

namespace
{

X3DAUDIO_VECTOR ToX3D(const xVec3& v)
{
    return {v.x, v.y, v.z};
}

} // namespace

void CAudio::Apply3D(IXACT3Cue* cue)
{
    XACT3DCalculate(m_X3DInstance, &m_Listener, &m_Emitter, &m_DSPSettings);
    XACT3DApply(&m_DSPSettings, cue);
}

void WINAPI CAudio::OnNotification(const XACT_NOTIFICATION* notification)
{
    CAudio* audio = Current();
    if (!audio || !notification || notification->type != XACTNOTIFICATIONTYPE_CUESTOP)
        return;
    std::lock_guard<std::recursive_mutex> lock(audio->m_Lock);
    for (int i = 0; i < audio->m_Slots.getSize(); ++i)
    {
        AudioCueSlot& s = audio->m_Slots[i];
        if (s.cue == notification->cue.pCue)
        {
            s.active = 0;
            s.cueIndex = XACTINDEX_INVALID;
            break;
        }
    }
}

void CAudio::Play3DAudioCue(short cue, const xVec3* position, int* slotOut)
{
    // Nothing to play without XACT or a sound bank: no slot is taken, so a
    // slot can never stay active without a cue to free it.
    if (!m_bXACTReady || !m_pSoundBank || !position)
    {
        if (slotOut)
            *slotOut = -1;
        return;
    }

    int slot = -1;
    IXACT3Cue* previous = nullptr;
    {
        std::lock_guard<std::recursive_mutex> lock(m_Lock);
        for (int i = 0; i < m_Slots.getSize(); ++i)
            if (!m_Slots[i].active)
            {
                slot = i;
                break;
            }
        if (slot < 0)
        {
            if (FAILED(m_Slots.add(AudioCueSlot{})))
            {
                if (slotOut)
                    *slotOut = -1;
                return;
            }
            slot = m_Slots.getSize() - 1;
        }
        AudioCueSlot& s = m_Slots[slot];
        previous = s.cue; // a stopped cue of the slot's former life
        s.active = 1;
        s.cue = nullptr;
        s.cueIndex = XACTINDEX_INVALID;
        // Its first positional update finds it at rest.
        s.position = *position;
        s.previousPosition = *position;
    }
    if (previous)
        previous->Destroy();

    IXACT3Cue* prepared = nullptr;
    if (FAILED(m_pSoundBank->Prepare(static_cast<XACTINDEX>(cue), 0, 0, &prepared)) || !prepared)
    {
        std::lock_guard<std::recursive_mutex> lock(m_Lock);
        m_Slots[slot].active = 0;
        if (slotOut)
            *slotOut = -1;
        return;
    }
    {
        std::lock_guard<std::recursive_mutex> lock(m_Lock);
        m_Slots[slot].cue = prepared;
        m_Slots[slot].cueIndex = static_cast<uint16_t>(cue);
    }
    if (slotOut)
        *slotOut = slot;

    // The shared emitter keeps the velocity of its last calculation: a new
    // cue is heard with it until the next positional update, which gives
    // the cue its own (zero at first: its previous position is its start).
    m_Emitter.Position = ToX3D(*position);
    Apply3D(prepared);
    prepared->Play();
}

void CAudio::Stop3DAudioCue(int slot)
{
    IXACT3Cue* cue = nullptr;
    {
        std::lock_guard<std::recursive_mutex> lock(m_Lock);
        if (slot < 0 || slot >= m_Slots.getSize())
            return;
        cue = m_Slots[slot].cue;
    }
    if (cue)
        cue->Stop(XACT_FLAG_CUE_STOP_RELEASE);
}

void CAudio::UpdatePose(int slot, const xVec3* position)
{
    if (!position)
        return;
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    if (slot >= 0 && slot < m_Slots.getSize())
        m_Slots[slot].position = *position;
}

void CAudio::SetCueVariable(int slot, const char* name, float value)
{
    IXACT3Cue* cue = nullptr;
    {
        std::lock_guard<std::recursive_mutex> lock(m_Lock);
        if (slot < 0 || slot >= m_Slots.getSize())
            return;
        cue = m_Slots[slot].cue;
    }
    if (cue && name)
        cue->SetVariable(cue->GetVariableIndex(name), value);
}

void CAudio::UpdateAudio(float dt, const xVec3* front, const xVec3* top, const xVec3* position)
{
    // Finished music streams go first, whether or not XACT runs; later
    // streams move one place forward.
    for (int i = 0; i < m_Streams.getSize();)
    {
        if (m_Streams[i]->IsPlaying())
        {
            ++i;
            continue;
        }
        delete m_Streams[i];
        m_Streams.removeAt(i);
    }
    if (!m_bXACTReady)
        return;

    if (dt > 0.0f)
        m_fSincePositionalUpdate += dt;
    if (m_nUpdateToggle == 0 && front && top && position)
    {
        m_Listener.OrientFront = ToX3D(*front);
        m_Listener.OrientTop = ToX3D(*top);
        m_Listener.Position = ToX3D(*position);
        // Velocities are the displacement since the last positional update
        // over the time that has passed since then (the steps of every call
        // in between, this one included); with no time passed they keep
        // their values.
        const bool haveStep = m_fSincePositionalUpdate > 0.0;
        const double inverseStep = haveStep ? 1.0 / m_fSincePositionalUpdate : 0.0;
        m_fSincePositionalUpdate = 0.0;
        // The camera's first placement is no motion.
        if (!m_bListenerPlaced)
            m_vPrevListenerPosition = *position;
        m_bListenerPlaced = true;
        if (haveStep)
            m_Listener.Velocity = {
                static_cast<float>((position->x - m_vPrevListenerPosition.x) * inverseStep),
                static_cast<float>((position->y - m_vPrevListenerPosition.y) * inverseStep),
                static_cast<float>((position->z - m_vPrevListenerPosition.z) * inverseStep)};
        {
            std::lock_guard<std::recursive_mutex> lock(m_Lock);
            for (int i = 0; i < m_Slots.getSize(); ++i)
            {
                AudioCueSlot& s = m_Slots[i];
                if (!s.active)
                    continue;
                m_Emitter.Position = ToX3D(s.position);
                if (haveStep)
                    m_Emitter.Velocity = {
                        static_cast<float>((s.position.x - s.previousPosition.x) * inverseStep),
                        static_cast<float>((s.position.y - s.previousPosition.y) * inverseStep),
                        static_cast<float>((s.position.z - s.previousPosition.z) * inverseStep)};
                if (s.cue)
                    Apply3D(s.cue);
                s.previousPosition = s.position;
            }
        }
        m_vPrevListenerPosition = *position;
    }
    m_nUpdateToggle = (m_nUpdateToggle + 1) % 2;
    m_pXACTEngine->DoWork();
}

void CAudio::StopAudio()
{
    int count;
    {
        std::lock_guard<std::recursive_mutex> lock(m_Lock);
        count = m_Slots.getSize();
    }
    for (int i = 0; i < count; ++i)
    {
        IXACT3Cue* cue = nullptr;
        {
            std::lock_guard<std::recursive_mutex> lock(m_Lock);
            if (i < m_Slots.getSize())
                cue = m_Slots[i].cue;
        }
        // Stopped at once, active or not; then freed, since the table
        // forgets the slot and nothing would reach the cue again (freeing
        // also drops the stop's notification, which no slot waits for).
        if (cue)
        {
            cue->Stop(XACT_FLAG_CUE_STOP_IMMEDIATE);
            cue->Destroy();
        }
    }
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    m_Slots.removeAll();
}
