// The engine's part of a session as the engine object plays it, around a
// real entity manager of the test classes: the manager's entity state (the
// session's INetReplication, counted), the network lock, and a record of
// the game module's connect and disconnect calls. A session is made with
// the host twice: CNetSession session{host, host}.
#pragma once

#include "net_session.h"
#include "net_test_support.h"

#include "entity_test_classes.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace nettest
{
class ManagerHost : public INetSessionHost, public INetReplication
{
  public:
    explicit ManagerHost(uint32_t role) : manager(MakeManager(role)) {}

    char* BuildSyncPacket(unsigned peer, uint32_t sequence, int capacity) override
    {
        return manager->BuildSyncPacket(peer, sequence, capacity);
    }
    void FreeData(char* packet) override { manager->FreeData(packet); }
    void ResetData() override { manager->ResetData(); }
    void Acknowledge(unsigned peer, uint32_t ack, uint32_t bits) override { manager->Acknowledge(peer, ack, bits); }
    int WriteState(unsigned peer, uint32_t sequence, char* buffer, int capacity) override
    {
        return manager->WriteState(peer, sequence, buffer, capacity);
    }
    void ForgetPeer(unsigned peer) override { manager->ForgetPeer(peer); }
    bool ReceiveData(const char* message, int length, int sender) override
    {
        ++messages;
        const bool taken = manager->ReceiveData(message, length, sender);
        if (afterReceive)
            afterReceive();
        return taken;
    }
    void OnClientConnected(int id) override { Note("connected " + std::to_string(id)); }
    void OnClientDisconnected(int id) override { Note("disconnected " + std::to_string(id)); }
    void WakeAllActors() override {}
    void ReportProgress(float, const char*) override {}
    void ShowMessage(const char* text, const char* caption) override
    {
        Note(std::string("message ") + caption + ": " + text);
    }
    // A join's map load: with loadMap set, the manager starts over and loadMap
    // fills it as the map would; without, the manager keeps what it holds.
    bool BeginClientGame(const char*) override
    {
        std::lock_guard<std::recursive_mutex> guard(lock);
        if (loadMap)
        {
            manager->RemoveAllEntities();
            loadMap(*manager);
        }
        return true;
    }
    void OnServerLost(const char* text) override { Note(std::string("lost ") + text); }
    void EnterNetworkLock() override { lock.lock(); }
    void LeaveNetworkLock() override { lock.unlock(); }

    // The client's frame share of the manager: received commands run here.
    void Think()
    {
        std::lock_guard<std::recursive_mutex> guard(lock);
        manager->Think(0.01f);
    }
    bool Has(const std::string& call)
    {
        std::lock_guard<std::mutex> guard(m_CallsLock);
        for (const std::string& c : m_Calls)
            if (c == call)
                return true;
        return false;
    }

    std::unique_ptr<CEntityManager> manager;
    std::recursive_mutex lock;
    std::atomic<int> messages{0};
    // Runs on the receiving thread after each message, holding the lock on
    // a client.
    std::function<void()> afterReceive;
    std::function<void(CEntityManager&)> loadMap;

  private:
    void Note(const std::string& call)
    {
        std::lock_guard<std::mutex> guard(m_CallsLock);
        m_Calls.push_back(call);
    }
    std::mutex m_CallsLock;
    std::vector<std::string> m_Calls;
};

} // namespace nettest
