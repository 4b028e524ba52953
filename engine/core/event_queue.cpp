// The output event queue: delayed calls of named inputs, run once per frame
// at the start of the entity manager's Think.
//
// A queued event is a copy of its connection. Events with a delay above 0
// are put back at the tail with dt subtracted; the pass ends at the first
// put-back event or when the queue is empty, so delay-0 chains queued by
// handlers complete in the pass that queued them. A pass executes at most
// MaxEventsPerPass events: a cycle of delay-0 connections cannot hold the
// frame, its remaining events run in the following passes.
#include "entity_manager.h"

#include "logging.h"
#include "text_util.h"

#include <algorithm>
#include <cstring>

void CEntityManager::AddEvent(CBaseEntity* activator, CBaseEntity* caller, Output* connection,
                              const char* parameter)
{
    if (!connection)
        return;
    if (connection->onlyOnce && connection->fired)
        return;
    auto* event = new Output(*connection);
    event->activator = activator;
    event->caller = caller;
    if (parameter)
        CopyText(event->parameter, parameter);
    QueuedEvent queued{};
    queued.event = event;
    queued.hasActivator = activator != nullptr;
    queued.activatorId = activator ? activator->m_nId : 0;
    queued.hasCaller = caller != nullptr;
    queued.callerId = caller ? caller->m_nId : 0;
    m_EventQueue.push_back(queued);
    connection->fired = 1;
}

bool CEntityManager::CallInput(CBaseEntity* entity, const char* input, InputData* data)
{
    if (!entity || !input)
        return false;
    const int slot = getSlot(entity->m_nId);
    if (slot < 0 || slot >= MaxEntities || m_Entities[slot] != entity)
        return false;
    const EntityInputHandler handler = findInput(m_Bindings[slot], input);
    if (!handler)
        return false;
    BeginCall(entity->m_nId);
    (entity->*handler)(data);
    EndCall();
    return true;
}

void CEntityManager::RunEventQueue(float dt)
{
    const Output* firstPutBack = nullptr;
    int executed = 0;
    while (!m_EventQueue.empty())
    {
        QueuedEvent queued = m_EventQueue.front();
        if (queued.event == firstPutBack)
            break;
        m_EventQueue.pop_front();
        Output* event = queued.event;
        if (event->delay > 0.0f)
        {
            event->delay -= dt;
            m_EventQueue.push_back(queued);
            if (!firstPutBack)
                firstPutBack = event;
            continue;
        }
        if (executed >= MaxEventsPerPass)
        {
            m_EventQueue.push_front(queued);
            if (!m_bWarnedEventLimit)
                LogPrintf(LogLevel::Warning,
                          "CEntityManager::Think: more than %d events in one pass (a cycle of "
                          "connections without delay?); the rest wait for the next frame",
                          MaxEventsPerPass);
            m_bWarnedEventLimit = true;
            break;
        }
        ++executed;

        // Handlers may search by name themselves: keep this event's targets.
        const int count = FindEntitiesByName(event->target);
        CBaseEntity* targets[MaxFound];
        unsigned targetIds[MaxFound];
        for (int i = 0; i < count; ++i)
        {
            targets[i] = m_Entities[m_FoundSlots[i]];
            targetIds[i] = targets[i]->m_nId;
        }
        CBaseEntity* const activator = event->activator;
        CBaseEntity* const caller = event->caller;
        for (int i = count - 1; i >= 0; --i)
        {
            // Skip a target that an earlier call of this event removed.
            if (getEntityById(targetIds[i]) != targets[i])
                continue;
            // Entities the event came from may be gone by now.
            event->activator =
                queued.hasActivator && getEntityById(queued.activatorId) == activator ? activator : nullptr;
            event->caller = queued.hasCaller && getEntityById(queued.callerId) == caller ? caller : nullptr;
            CallInput(targets[i], event->inputName, event);
        }
        delete event;
    }
}

bool CEntityManager::IsExecuting(unsigned id) const
{
    return std::find(m_Executing.begin(), m_Executing.end(), id) != m_Executing.end();
}

void CEntityManager::BeginCall(unsigned id)
{
    m_Executing.push_back(id);
}

void CEntityManager::EndCall()
{
    if (m_Executing.empty())
        return;
    const unsigned id = m_Executing.back();
    m_Executing.pop_back();
    // The call may have renamed the entity.
    ReindexName(id);
    // An outer call of the same entity is still running: the removal waits
    // for it.
    if (IsExecuting(id))
        return;
    for (auto pending = m_PendingRemovals.begin(); pending != m_PendingRemovals.end(); ++pending)
        if (pending->id == id && pending->whenCallReturns)
        {
            m_PendingRemovals.erase(pending);
            RemoveEntity(id);
            return;
        }
}
