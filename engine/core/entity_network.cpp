// Replication of entity creation and removal: the 'a' and 'r' commands of
// section B, the sync packet for one peer, received messages and the state
// for a joining client.
#include "entity_manager.h"

#include "logging.h"
#include "text_util.h"
#include "wire.h"

#include <cstring>

namespace
{
constexpr uint8_t CommandCreate = 'a';
constexpr uint8_t CommandRemove = 'r';
constexpr int RemoveRecordLength = 5;
// Header of a whole message: total length, then sections.
constexpr int MessageHeaderLength = 4;
} // namespace

bool CEntityManager::Record(uint8_t kind, unsigned id, const char* text)
{
    EntityCommand command{};
    command.target = 0xFFFFFFFFu;
    command.data[0] = static_cast<char>(kind);
    PutU32(command.data + 1, id);
    if (kind == CommandCreate)
    {
        const size_t length = text ? strlen(text) : 0;
        if (length + 6 > static_cast<size_t>(EntityCommand::DataLength))
        {
            LogPrintf(LogLevel::Warning,
                      "CEntityManager: entity %u: text block of %zu bytes too long to announce to clients",
                      id, length);
            return false;
        }
        if (length)
            memcpy(command.data + 5, text, length);
        command.data[5 + length] = 0;
        command.length = static_cast<uint32_t>(length + 6);
    }
    else
        command.length = RemoveRecordLength;
    m_Outgoing.push_back(command);
    return true;
}

char* CEntityManager::BuildSyncPacket(unsigned client)
{
    char* packet = new char[PacketSize]();
    // Section B's length word always fits behind section A.
    const int lengthA = WriteSectionA(client, packet, PacketSize - 4);
    char* sectionB = packet + lengthA;
    int lengthB = 4;
    int dropped = 0;
    for (const EntityCommand& command : m_Outgoing)
    {
        if (command.target != 0xFFFFFFFFu && command.target != client)
            continue;
        if (lengthA + lengthB + static_cast<int>(command.length) > PacketSize)
        {
            ++dropped;
            continue;
        }
        memcpy(sectionB + lengthB, command.data, command.length);
        lengthB += static_cast<int>(command.length);
    }
    PutU32(sectionB, static_cast<uint32_t>(lengthB));
    if (dropped)
        LogPrintf(LogLevel::Warning,
                  "CEntityManager::BuildSyncPacket: %d commands beyond the packet not sent", dropped);
    return packet;
}

void CEntityManager::ResetData()
{
    CNetworkBase::ResetData();
    m_Outgoing.clear();
}

bool CEntityManager::ReceiveData(const char* message, int length, int sender)
{
    if (!message || length < MessageHeaderLength + 4)
        return false;
    const uint32_t total = GetU32(message);
    if (total > static_cast<uint32_t>(length) || total < MessageHeaderLength + 4)
    {
        LogPrintf(LogLevel::Warning, "CEntityManager::ReceiveData: total %u in %d received bytes", total,
                  length);
        return false;
    }
    const char* sectionA = message + MessageHeaderLength;
    const uint32_t lengthA = GetU32(sectionA);
    if (lengthA < 4 || lengthA > total - MessageHeaderLength)
    {
        LogPrintf(LogLevel::Warning, "CEntityManager::ReceiveData: section A of %u bytes", lengthA);
        return false;
    }

    // Section B is optional; when present it is checked whole first.
    std::vector<ReceivedCommand> commands;
    const uint32_t offsetB = MessageHeaderLength + lengthA;
    if (total - offsetB >= 4)
    {
        const char* sectionB = message + offsetB;
        const uint32_t lengthB = GetU32(sectionB);
        if (lengthB < 4 || lengthB > total - offsetB)
        {
            LogPrintf(LogLevel::Warning, "CEntityManager::ReceiveData: section B of %u bytes", lengthB);
            return false;
        }
        for (uint32_t at = 4; at < lengthB;)
        {
            const uint8_t kind = static_cast<uint8_t>(sectionB[at]);
            if (kind != CommandCreate && kind != CommandRemove)
            {
                ++at;
                continue;
            }
            if (lengthB - at < RemoveRecordLength)
            {
                LogPrintf(LogLevel::Warning, "CEntityManager::ReceiveData: truncated command");
                return false;
            }
            ReceivedCommand command{};
            command.kind = kind;
            command.id = GetU32(sectionB + at + 1);
            at += RemoveRecordLength;
            if (kind == CommandCreate)
            {
                const char* text = sectionB + at;
                const void* zero = memchr(text, 0, lengthB - at);
                const size_t textLength =
                    zero ? static_cast<size_t>(static_cast<const char*>(zero) - text) : 0;
                if (!zero || textLength >= static_cast<size_t>(ReceivedCommand::TextLength))
                {
                    LogPrintf(LogLevel::Warning,
                              "CEntityManager::ReceiveData: create command without its end");
                    return false;
                }
                memcpy(command.text, text, textLength);
                command.text[textLength] = 0;
                at += static_cast<uint32_t>(textLength + 1);
            }
            commands.push_back(command);
        }
    }

    if (!CNetworkBase::ReceiveData(sectionA, static_cast<int>(lengthA), sender))
        return false;
    if (commands.empty())
        return true;
    // Creation and removal are the server's own decisions.
    if (m_nRole == RoleServer)
    {
        LogPrintf(LogLevel::Warning,
                  "CEntityManager::ReceiveData: %zu entity commands from client %d ignored", commands.size(),
                  sender);
        return true;
    }
    for (const ReceivedCommand& command : commands)
        m_Received.push_back(command);
    return true;
}

void CEntityManager::RunReceivedCommands()
{
    while (!m_Received.empty())
    {
        const ReceivedCommand command = m_Received.front();
        m_Received.pop_front();
        if (command.kind == CommandRemove)
            RemoveEntity(command.id);
        else if (!CreateEntity(command.text, command.id))
            LogPrintf(LogLevel::Warning, "CEntityManager: entity %u could not be created", command.id);
    }
}

int CEntityManager::WriteState(char* buffer, int capacity)
{
    if (!buffer || capacity < 12)
        return 0;
    int at = 12;
    bool fits = true;
    // Removals first: a slot that is empty, or holds an entity made at run
    // time under another id, once held the map entity whose id is the slot
    // number. Creations follow, so no removal can reach a created entity.
    for (int slot = 0; slot < m_nHighWater && fits; ++slot)
    {
        const CBaseEntity* entity = m_Entities[slot];
        const bool mapEntityGone =
            !entity || (entity->m_pCreateCommand && entity->m_nId != static_cast<unsigned>(slot));
        if (!mapEntityGone)
            continue;
        if (at + RemoveRecordLength > capacity)
        {
            fits = false;
            break;
        }
        buffer[at] = static_cast<char>(CommandRemove);
        PutU32(buffer + at + 1, static_cast<uint32_t>(slot));
        at += RemoveRecordLength;
    }
    for (int slot = 0; slot < m_nHighWater && fits; ++slot)
    {
        const CBaseEntity* entity = m_Entities[slot];
        if (!entity || !entity->m_pCreateCommand || entity->m_nCreateCommandSize <= 0)
            continue;
        if (at + entity->m_nCreateCommandSize > capacity)
        {
            fits = false;
            break;
        }
        memcpy(buffer + at, entity->m_pCreateCommand, static_cast<size_t>(entity->m_nCreateCommandSize));
        at += entity->m_nCreateCommandSize;
    }
    if (!fits)
    {
        LogPrintf(LogLevel::Warning, "CEntityManager::WriteState: state does not fit in %d bytes", capacity);
        return 0;
    }
    PutU32(buffer, static_cast<uint32_t>(at));
    PutU32(buffer + 4, 4);
    PutU32(buffer + 8, static_cast<uint32_t>(at - 8));
    return at;
}
