// Client/server sessions over the framing layer: the server's client table,
// its tick and receive steps, the client's join handshake and receive
// thread, and leaving.
//
// Handshake datagrams travel without the framing header:
//   hello      client -> server  01 01 01 01
//   refusal    server -> client  "refusereason: server is full." and its zero (30 bytes)
//   map reply  server -> client  the server's map path (at most 99 characters) and its zero
//   ready      client -> server  "asd" and its zero
// Everything after the ready datagram is framed messages (net_framing.h);
// the server answers the ready datagram with the state dump of its
// entities, then sends one message per tick to every joined client, and the
// client answers every datagram from the server with one message of its own.
//
// Repeats: the framing delivers a repeated datagram again, and the
// server's state dump and its next tick message share a sequence number,
// so the sequence cannot tell a repeat from a new message. A client drops
// a message from the server that is byte for byte one it already took
// under the same sequence (the server sends at most those two per
// sequence): a late repeat of the state dump cannot bring back an entity
// that the tick after it removed. Beyond that, the entity manager takes no
// create for an id that is live, so no repeat ever makes a second entity.
//
// Peers are told apart by IPv4 address and port; a hello from a known peer
// replaces its record (the peer started over). A record that joined is
// removed after 10 s of engine time without a datagram, a record whose
// join never completed after 60 s, at most one per server frame.
//
// CNetSession is the engine object's network member; the engine lends it
// the services it needs through INetSessionHost and the entity manager its
// state through INetReplication.
#pragma once

#include "net_framing.h"
#include "net_replication.h"
#include "net_session_host.h"

#include "windows.h"

#include <atomic>
#include <memory>
#include <vector>

constexpr uint16_t kNetServerPort = 27016;
constexpr uint16_t kNetClientPort = 27015;
constexpr int kNetHandshakeBytes = 256;
constexpr double kNetSilenceLimitSeconds = 10.0;
constexpr double kNetJoinLimitSeconds = 60.0;
constexpr int kNetStatisticsChars = 259;
constexpr int kNetMapPathChars = 99;

enum class JoinState : uint32_t
{
    Waiting = 0, // the hello was answered with the map path
    Joined = 1,  // gets every tick message
    Closed = 2,  // the server stopped
};

// The server's record of one client; lives from its hello to its removal.
struct ClientRecord
{
    MessageAssembly assembly;
    uint8_t active;
    JoinState joinState;
    sockaddr_in address;
    uint32_t id; // from 1, never reused within one server run
};

// Times of the network run, advanced by the frame. engineTime is read by
// the client's receive thread.
struct NetClock
{
    double tickInterval = 0.0;
    double timeSinceTick = 0.0;
    std::atomic<double> engineTime{0.0};
    uint32_t sendSequence = 0;
};

class NET_API CNetSession
{
  public:
    CNetSession(INetSessionHost& host, INetReplication& replication);
    ~CNetSession();
    CNetSession(const CNetSession&) = delete;
    CNetSession& operator=(const CNetSession&) = delete;

    // Ports to bind (host order); defaults 27016 and 27015. A client port
    // of 0 binds any free port.
    void SetPorts(uint16_t serverPort, uint16_t clientPort);
    NetClock& Clock() { return m_Clock; }
    const NetClock& Clock() const { return m_Clock; }

    // Server. BeginServer empties the client table and resets the last id,
    // the clock and the sequence; mapPath (bounded to 99 characters) is
    // what joining clients are told.
    void BeginServer(const char* mapPath, int maxClients, double tickInterval);
    bool OpenServerSocket();
    // Marks every record closed, closes the socket and frees the table.
    void StopServer();
    bool IsTickDue() const { return m_Clock.timeSinceTick >= m_Clock.tickInterval; }
    // Adds one frame step to the engine time and the time since the tick.
    void AdvanceClock(double dt);
    // The statistics report, the send pass, then the next sequence.
    void ServerTick(float frameStep);
    // Drains the socket, then applies the silence rule.
    void ReceiveFromClients();
    bool AcceptClient(const sockaddr_in& from);
    // Removes the record at index; later records move up.
    void RemoveClient(int index);
    void SendSyncMessage(ClientRecord* client);
    void SendToClients();
    int ClientCount() const { return static_cast<int>(m_Clients.size()); }
    const ClientRecord& ClientAt(int index) const { return *m_Clients[static_cast<size_t>(index)]; }

    // Client. Connect runs the handshake and the map load (about 1.1 s at
    // most without an answer); StartReceiving then starts the receive
    // thread (the engine is running by then). Disconnect ends the thread,
    // sends the leave message and closes the socket.
    bool Connect(const char* host);
    void StartReceiving();
    void Disconnect();
    bool IsReceiving() const { return m_Receiver != nullptr; }
    // Ends the receive thread and closes the socket without telling the
    // peer; the owner's last call before the host services go away.
    void Shutdown();

    // Adds one datagram to a peer's state; a completed message goes to the
    // entity manager. True when the message was the peer's leave: the
    // caller ends that peer only after this returns.
    bool ReceiveDatagram(ReceivedDatagram& datagram, MessageAssembly& assembly);

  private:
    void CloseSocket();
    void CompleteJoin(ClientRecord& client);
    int FindClient(const sockaddr_in& from) const;
    void ApplySilenceRule();
    static DWORD WINAPI ClientReceiveThread(LPVOID session);
    void ReceiveFromServer();
    void EndReceiveThread();
    bool FailConnect(const char* text, const char* caption);
    bool IsRepeatFromServer(uint32_t sequence, const std::vector<char>& message);

    INetSessionHost& m_Host;
    INetReplication& m_Replication;
    uint16_t m_ServerPort = kNetServerPort;
    uint16_t m_ClientPort = kNetClientPort;
    SOCKET m_Socket = INVALID_SOCKET;
    NetClock m_Clock;
    std::vector<char> m_Message;  // reassembly output on the main thread (server)
    std::vector<char> m_Outgoing; // message being sent (server frame or receive thread)

    // Server run: from BeginServer to StopServer.
    std::vector<std::unique_ptr<ClientRecord>> m_Clients;
    int m_MaxClients = 0;
    uint32_t m_LastId = 0;
    char m_MapPath[kNetMapPathChars + 1] = {};
    std::unique_ptr<ReceivedDatagram> m_ServerDatagram;

    // Client connection: from Connect to Disconnect.
    sockaddr_in m_ServerAddress{};
    std::unique_ptr<MessageAssembly> m_ServerAssembly;
    std::unique_ptr<ReceivedDatagram> m_ClientDatagram;
    std::vector<char> m_ClientMessage; // reassembly output of the receive thread
    // Server messages taken under m_DeliveredSequence (receive thread).
    std::vector<std::vector<char>> m_Delivered;
    uint32_t m_DeliveredSequence = 0;
    HANDLE m_Receiver = nullptr;
    std::atomic<bool> m_StopReceiving{false};
};

// Whether two peers are one: the same IPv4 address and port.
inline bool SameEndpoint(const sockaddr_in& a, const sockaddr_in& b)
{
    return a.sin_addr.s_addr == b.sin_addr.s_addr && a.sin_port == b.sin_port;
}

// Whether a map path from the network names a file under the game root's
// maps folder; the check resolves it as a file open would.
NET_API bool IsMapPathConfined(const char* path);
