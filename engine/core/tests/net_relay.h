// A bad link for the network tests and benchmarks: a relay on loopback
// between a server and its clients. The clients send to the relay's front
// socket; each client gets a back socket of its own towards the server, so
// that the server sees one address per client. Every datagram, in both
// directions and of every kind (handshake datagrams too), may be lost,
// damaged (one bit flipped), repeated or held back behind the next one, by
// a fixed pseudo-random plan with the chances set in Faults.
#pragma once

#include "net_session.h"
#include "net_test_support.h"

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace nettest
{
struct Faults
{
    int lossPercent = 0;
    int flipPercent = 0;
    int repeatPercent = 0;
    int holdPercent = 0; // held back behind the next datagram of its way
};

class Relay
{
  public:
    enum Way
    {
        ToServer = 0,
        ToClient = 1,
    };

    explicit Relay(uint16_t serverPort, uint32_t seed = 20261218u)
        : m_Server(Loopback(serverPort)), m_Random(seed)
    {
        m_Front = OpenBound(&m_Port);
        m_Thread = std::thread([this] { Run(); });
    }
    ~Relay()
    {
        m_Stop = true;
        m_Thread.join();
        closesocket(m_Front);
        for (Peer& p : m_Peers)
            closesocket(p.back);
    }
    Relay(const Relay&) = delete;
    Relay& operator=(const Relay&) = delete;

    uint16_t Port() const { return m_Port; }
    void SetFaults(const Faults& faults)
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        m_Faults = faults;
    }
    // Nothing passes while set (a server or link gone without a word).
    void SetBlackHole(bool on) { m_BlackHole = on; }
    // Drops the next count ready datagrams on their way to the server.
    void DropReadies(int count) { m_DropReadies = count; }
    // Flips one bit of the sequence of the next framed datagram of that
    // way; with reseal its checksum is made to match again (a forgery).
    void FlipSequenceBit(Way way, int bit, bool reseal)
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        m_Flips.push_back(Flip{way, bit, reseal});
    }

    std::atomic<int> lost{0}, flipped{0}, repeated{0}, heldBack{0}, passed{0};

  private:
    struct Peer
    {
        sockaddr_in client;
        SOCKET back;
        std::vector<char> held[2]; // per way
    };
    struct Flip
    {
        Way way;
        int bit;
        bool reseal;
    };

    void Run()
    {
        std::vector<char> buffer(kNetDatagramBytes);
        while (!m_Stop)
        {
            bool idle = true;
            sockaddr_in from{};
            int fromLength = sizeof(from);
            int n = recvfrom(m_Front, buffer.data(), kNetDatagramBytes, 0, reinterpret_cast<sockaddr*>(&from),
                             &fromLength);
            if (n >= 0)
            {
                idle = false;
                Pass(PeerOf(from), ToServer, std::vector<char>(buffer.begin(), buffer.begin() + n));
            }
            for (size_t i = 0; i < m_Peers.size(); ++i)
            {
                n = recvfrom(m_Peers[i].back, buffer.data(), kNetDatagramBytes, 0, nullptr, nullptr);
                if (n < 0)
                    continue;
                idle = false;
                Pass(m_Peers[i], ToClient, std::vector<char>(buffer.begin(), buffer.begin() + n));
            }
            if (idle)
                std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
    }

    Peer& PeerOf(const sockaddr_in& client)
    {
        for (Peer& p : m_Peers)
            if (SameEndpoint(p.client, client))
                return p;
        uint16_t port = 0;
        m_Peers.push_back(Peer{client, OpenBound(&port), {}});
        return m_Peers.back();
    }

    void Send(const Peer& peer, Way way, const std::vector<char>& d)
    {
        ++passed;
        if (way == ToServer)
            sendto(peer.back, d.data(), static_cast<int>(d.size()), 0,
                   reinterpret_cast<const sockaddr*>(&m_Server), sizeof(m_Server));
        else
            sendto(m_Front, d.data(), static_cast<int>(d.size()), 0,
                   reinterpret_cast<const sockaddr*>(&peer.client), sizeof(peer.client));
    }

    unsigned Roll()
    {
        m_Random = m_Random * 1103515245u + 12345u;
        return (m_Random >> 16) & 0x7FFF;
    }

    void Pass(Peer& peer, Way way, std::vector<char> d)
    {
        if (m_BlackHole)
            return;
        if (way == ToServer && m_DropReadies > 0 &&
            ReadClientHandshake(d.data(), static_cast<int>(d.size()), nullptr) == ClientHandshake::Ready)
        {
            --m_DropReadies;
            ++lost;
            return;
        }
        std::lock_guard<std::mutex> guard(m_Lock);
        for (size_t i = 0; i < m_Flips.size(); ++i)
            if (m_Flips[i].way == way && d.size() > static_cast<size_t>(kNetFrameHeaderBytes) + 16)
            {
                d[4 + m_Flips[i].bit / 8] ^= static_cast<char>(1 << (m_Flips[i].bit % 8));
                if (m_Flips[i].reseal)
                    SealDatagram(d.data(), static_cast<int>(d.size()));
                m_Flips.erase(m_Flips.begin() + static_cast<std::ptrdiff_t>(i));
                ++flipped;
                break;
            }
        const Faults f = m_Faults;
        if (static_cast<int>(Roll() % 100) < f.lossPercent)
        {
            ++lost;
            return;
        }
        if (!d.empty() && static_cast<int>(Roll() % 100) < f.flipPercent)
        {
            const unsigned bit = Roll() % (d.size() * 8);
            d[bit / 8] ^= static_cast<char>(1 << (bit % 8));
            ++flipped;
        }
        std::vector<char>& held = peer.held[way];
        if (static_cast<int>(Roll() % 100) < f.holdPercent && held.empty())
        {
            ++heldBack;
            held = d;
            return;
        }
        Send(peer, way, d);
        if (!held.empty())
        {
            Send(peer, way, held);
            held.clear();
        }
        if (static_cast<int>(Roll() % 100) < f.repeatPercent)
        {
            ++repeated;
            // The copy comes late: behind the next datagram of this way.
            if (held.empty())
                held = d;
            else
                Send(peer, way, d);
        }
    }

    sockaddr_in m_Server;
    SOCKET m_Front = INVALID_SOCKET;
    uint16_t m_Port = 0;
    std::vector<Peer> m_Peers;
    std::mutex m_Lock;
    Faults m_Faults;
    std::vector<Flip> m_Flips;
    std::atomic<bool> m_BlackHole{false};
    std::atomic<int> m_DropReadies{0};
    std::atomic<bool> m_Stop{false};
    uint32_t m_Random;
    std::thread m_Thread;
};
} // namespace nettest
