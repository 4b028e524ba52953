// The engine's part of a session as the engine object plays it, around a
// real entity manager of the test classes: the manager's entity state (the
// session's INetReplication, counted), the network lock, and a record of
// the game module's connect and disconnect calls. A session is made with
// the host twice: CNetSession session{host, host}.
#pragma once

#include "net_session.h"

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

    char* BuildSyncPacket(unsigned client) override { return manager->BuildSyncPacket(client); }
    void FreeData(char* packet) override { manager->FreeData(packet); }
    void ResetData() override { manager->ResetData(); }
    int WriteState(char* buffer, int capacity) override { return manager->WriteState(buffer, capacity); }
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
    bool BeginClientGame(const char*) override { return true; }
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

  private:
    void Note(const std::string& call)
    {
        std::lock_guard<std::mutex> guard(m_CallsLock);
        m_Calls.push_back(call);
    }
    std::mutex m_CallsLock;
    std::vector<std::string> m_Calls;
};

// Polls until done() holds, for about two seconds at most.
template <typename F> bool Eventually(F done)
{
    for (int i = 0; i < 2000; ++i)
    {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
}
} // namespace nettest
