// Replication of entity creation and removal: the 'a' and 'r' commands of
// section B, the sync packet for one peer, received messages and the state
// for a joining client.
#include "entity_manager.h"

#include "logging.h"
#include "net_log_limit.h"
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
    // Every client that joined takes it into its stream; one that joins
    // later learns the outcome from its state message.
    for (auto& [peerId, peer] : m_Peers)
        if (!peer->QueueCommand(command.data, static_cast<int>(command.length)))
            NetLogLimited(NetLogPeer(static_cast<int>(peerId)), LogLevel::Error,
                          "CEntityManager: peer %u keeps %zu entity commands unapplied; it cannot be served",
                          peerId, peer->QueuedCommands());
    return true;
}

CPeerDelivery& CEntityManager::PeerFor(unsigned peer)
{
    std::unique_ptr<CPeerDelivery>& delivery = m_Peers[peer];
    if (!delivery)
    {
        // A peer that did not join through WriteState (a client's server):
        // the commands of this send cycle are its first.
        delivery = std::make_unique<CPeerDelivery>(peer, m_nRole == RoleServer, false);
        for (const EntityCommand& command : m_Outgoing)
            delivery->QueueCommand(command.data, static_cast<int>(command.length));
    }
    return *delivery;
}

const CPeerDelivery* CEntityManager::getPeer(unsigned peer) const
{
    const auto found = m_Peers.find(peer);
    return found == m_Peers.end() ? nullptr : found->second.get();
}

char* CEntityManager::BuildSyncPacket(unsigned peer, uint32_t sequence, int capacity)
{
    CPeerDelivery& delivery = PeerFor(peer);
    if (delivery.Overflowed())
        return nullptr;
    if (capacity > PacketSize)
        capacity = PacketSize;
    // Not cleared: the sender reads only the two sections written below
    // (clearing the whole buffer for each peer cost more than a sixth of a
    // server tick).
    char* packet = new char[PacketSize];
    if (capacity < 8)
    {
        PutU32(packet, 4);
        PutU32(packet + 4, 4);
        return packet;
    }
    // Section B first: commands come before values when the packet is short
    // of room.
    m_SectionB.resize(static_cast<size_t>(capacity));
    char* sectionB = m_SectionB.data();
    int lengthB = 4;
    if (m_nRole == RoleClient)
    {
        // A client's section B tells how many records it carried out.
        PutU32(sectionB, 8);
        PutU32(sectionB + 4, m_nNextCommand - static_cast<uint32_t>(m_Received.size()));
        lengthB = 8;
    }
    else
    {
        lengthB = delivery.WriteCommands(sequence, sectionB, capacity - 4);
    }
    const int lengthA = delivery.WriteVariables(*this, m_Marks, sequence, packet, capacity - lengthB);
    memcpy(packet + lengthA, sectionB, static_cast<size_t>(lengthB));
    return packet;
}

void CEntityManager::ResetData()
{
    CNetworkBase::ResetData();
    m_Marks.Clear();
    m_Outgoing.clear();
}

void CEntityManager::Acknowledge(unsigned peer, uint32_t ack, uint32_t bits)
{
    const auto found = m_Peers.find(peer);
    if (found != m_Peers.end())
        found->second->Acknowledge(ack, bits);
}

void CEntityManager::ForgetPeer(unsigned peer)
{
    m_Peers.erase(peer);
}

bool CEntityManager::ReceiveData(const char* message, int length, int sender)
{
    const uint64_t from = NetLogPeer(sender);
    if (!message || length < MessageHeaderLength + 4)
        return false;
    const uint32_t total = GetU32(message);
    if (total > static_cast<uint32_t>(length) || total < MessageHeaderLength + 4)
    {
        NetLogLimited(from, LogLevel::Warning, "CEntityManager::ReceiveData: total %u in %d received bytes",
                      total, length);
        return false;
    }
    const char* sectionA = message + MessageHeaderLength;
    const uint32_t lengthA = GetU32(sectionA);
    if (lengthA < 4 || lengthA > total - MessageHeaderLength)
    {
        NetLogLimited(from, LogLevel::Warning, "CEntityManager::ReceiveData: section A of %u bytes", lengthA);
        return false;
    }
    // Section B is optional.
    const uint32_t offsetB = MessageHeaderLength + lengthA;
    uint32_t lengthB = 0;
    if (total - offsetB >= 4)
    {
        lengthB = GetU32(message + offsetB);
        if (lengthB < 4 || lengthB > total - offsetB)
        {
            NetLogLimited(from, LogLevel::Warning, "CEntityManager::ReceiveData: section B of %u bytes",
                          lengthB);
            return false;
        }
    }
    // The sections apply apart: a bad one does not keep the other out.
    const auto found = m_Peers.find(static_cast<unsigned>(sender));
    CPeerDelivery* delivery = found == m_Peers.end() ? nullptr : found->second.get();
    const bool takenA = ApplySectionA(sectionA, static_cast<int>(lengthA), sender, delivery);
    const bool takenB = lengthB == 0 || ReceiveCommands(message + offsetB, lengthB, sender);
    return takenA && takenB;
}

bool CEntityManager::ReceiveCommands(const char* section, uint32_t length, int sender)
{
    const uint64_t from = NetLogPeer(sender);
    if (length == 4)
        return true;
    if (length < 8)
    {
        NetLogLimited(from, LogLevel::Warning, "CEntityManager::ReceiveData: section B of %u bytes", length);
        return false;
    }
    const uint32_t number = GetU32(section + 4);
    if (m_nRole == RoleServer)
    {
        // Creation and removal are the server's own decisions; a client
        // only reports how far it got.
        const auto found = m_Peers.find(static_cast<unsigned>(sender));
        if (found != m_Peers.end() && !found->second->CommandsApplied(number))
            NetLogLimited(from, LogLevel::Warning,
                          "CEntityManager::ReceiveData: client %d reports %u commands carried out of %u sent",
                          sender, number, found->second->NextCommandNumber());
        if (length > 8)
            NetLogLimited(from, LogLevel::Warning,
                          "CEntityManager::ReceiveData: entity commands from client %d ignored", sender);
        return true;
    }
    if (m_nRole != RoleClient)
        return true;

    // Checked whole first: a malformed section queues nothing.
    std::vector<ReceivedCommand> commands;
    for (uint32_t at = 8; at < length;)
    {
        const uint8_t kind = static_cast<uint8_t>(section[at]);
        if (kind != CommandCreate && kind != CommandRemove)
        {
            ++at;
            continue;
        }
        if (length - at < RemoveRecordLength)
        {
            NetLogLimited(from, LogLevel::Warning, "CEntityManager::ReceiveData: truncated command");
            return false;
        }
        ReceivedCommand command{};
        command.kind = kind;
        command.id = GetU32(section + at + 1);
        at += RemoveRecordLength;
        if (kind == CommandCreate)
        {
            const char* text = section + at;
            const void* zero = memchr(text, 0, length - at);
            const size_t textLength = zero ? static_cast<size_t>(static_cast<const char*>(zero) - text) : 0;
            if (!zero || textLength >= static_cast<size_t>(ReceivedCommand::TextLength))
            {
                NetLogLimited(from, LogLevel::Warning,
                              "CEntityManager::ReceiveData: create command without its end");
                return false;
            }
            memcpy(command.text, text, textLength);
            command.text[textLength] = 0;
            at += static_cast<uint32_t>(textLength + 1);
        }
        commands.push_back(command);
    }
    // Records are numbered from number on: those queued already are passed
    // over; behind a gap (earlier records were lost) none can be taken yet.
    for (size_t i = 0; i < commands.size(); ++i)
    {
        const uint32_t n = number + static_cast<uint32_t>(i);
        if (n == m_nNextCommand)
        {
            m_Received.push_back(commands[i]);
            ++m_nNextCommand;
        }
        else if (n - m_nNextCommand < 0x80000000u)
        {
            break;
        }
    }
    return true;
}

void CEntityManager::RunReceivedCommands()
{
    // What goes wrong here was caused by the server's commands.
    const CNetLogInput input(NetLogPeer(0));
    while (!m_Received.empty())
    {
        const ReceivedCommand command = m_Received.front();
        m_Received.pop_front();
        if (command.kind == CommandRemove)
            RemoveEntity(command.id);
        else if (!CreateEntity(command.text, command.id))
            NetLogInput(LogLevel::Warning, "CEntityManager: entity %u could not be created", command.id);
    }
}

int CEntityManager::WriteState(unsigned peer, uint32_t sequence, char* buffer, int capacity)
{
    if (!buffer || capacity < 12)
        return 0;
    // The client starts over: its stream begins with these records.
    std::unique_ptr<CPeerDelivery>& slot = m_Peers[peer];
    slot = std::make_unique<CPeerDelivery>(peer, true, true);
    CPeerDelivery& delivery = *slot;
    // Removals first: every map entity that is gone here (its id is below
    // the highest map id; a map entity's id is its slot on the client too).
    // Creations follow; their ids are those of live entities, so no removal
    // can reach what they create.
    char remove[RemoveRecordLength];
    remove[0] = static_cast<char>(CommandRemove);
    for (uint32_t id = 0; id < m_nMapIdEnd; ++id)
        if (!getEntityById(id))
        {
            PutU32(remove + 1, id);
            delivery.QueueCommand(remove, RemoveRecordLength);
        }
    for (int s = 0; s < m_nHighWater; ++s)
    {
        const CBaseEntity* entity = m_Entities[s];
        if (entity && entity->m_pCreateCommand && entity->m_nCreateCommandSize > 0)
            delivery.QueueCommand(entity->m_pCreateCommand, entity->m_nCreateCommandSize);
    }
    // What does not fit follows with the tick messages.
    const int lengthB = delivery.WriteCommands(sequence, buffer + 8, capacity - 8);
    PutU32(buffer, static_cast<uint32_t>(8 + lengthB));
    PutU32(buffer + 4, 4);
    return 8 + lengthB;
}
