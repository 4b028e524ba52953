// Client/server sessions over the framing layer: the server's client table,
// its tick and receive steps, the client's join handshake and receive
// thread, and leaving.
//
// Handshake datagrams travel without the framing header, each behind the
// checksum that every datagram carries (net_framing.h):
//   hello      client -> server  01 01 01 01, u32 nonce
//   refusal    server -> client  "refusereason: server is full." and its zero
//   map reply  server -> client  the server's map path (at most 99
//                                characters) and its zero, u32 the server's
//                                send sequence
//   ready      client -> server  "asd" and its zero, u32 nonce
// The nonce (chosen by the client for each join) and the server's send
// sequence are what retrying the join needs: a repeated or late hello or
// ready of the same join is told apart from a client that started over,
// and the client takes the server's framed datagrams only within the
// sequence window that starts at the map reply's sequence (so no stale
// handshake datagram can pass for one).
//
// Joining: the client sends its hello again, waiting longer each time (100
// ms up to 400 ms, 20 tries, about 7 s), until the server answers; it loads
// the map, sends ready and, until the first framed datagram from the server
// arrives, sends ready again (0.25 s of engine time up to 2 s apart). The
// server answers every hello of a join with the map (at most 32 times) and
// the ready with the state message; what the state message carries is also
// queued for the client, so whatever of it is lost goes again with the tick
// messages until the client has carried it out (net_replication.h).
//
// Everything after the ready datagram is framed messages (net_framing.h);
// the server sends one message per tick to every joined client, and the
// client answers every datagram it takes from the server with one message
// of its own. Each side acknowledges in its framing header the messages it
// completed; the entity state sends again what was lost.
//
// Peers are told apart by IPv4 address and port; a hello with a new nonce
// from a known peer starts its record over (the peer began a new join), one
// with the record's nonce repeats the join's hello. At most 4 records of one
// IPv4 address may wait for their ready. A record that joined is removed
// after 10 s of engine time without a datagram taken from it, a record whose
// join never completed after 60 s, at most one per server frame; a client
// ends its game after 10 s of engine time without a datagram taken from the
// server. The server reads at most 512 datagrams per frame and completes at
// most 4 joins per frame.
//
// Leaving: a client's leave and, when the server stops, the server's leave
// to every joined client are sent three times (a repeat is dropped by the
// sequence rule); a lost leave still ends the peer by the silence rule.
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
constexpr int kNetDatagramsPerFrame = 512;
constexpr int kNetJoinsPerFrame = 4;
constexpr int kNetHalfJoinedPerAddress = 4;
constexpr int kNetMapAnswersPerJoin = 32;
constexpr int kNetHelloTries = 20;
constexpr int kNetLeaveCopies = 3;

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
    uint32_t id;      // from 1, never reused within one server run
    uint32_t nonce;   // of the client's current join
    int mapAnswers;   // map replies sent for this join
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

// Handshake datagrams, checksum included.
constexpr int kNetHelloBytes = kNetChecksumBytes + 8;
constexpr int kNetReadyBytes = kNetChecksumBytes + 8;
NET_API void WriteHello(char (&out)[kNetHelloBytes], uint32_t nonce);
NET_API void WriteReady(char (&out)[kNetReadyBytes], uint32_t nonce);
// What a client's datagram of length bytes is, when it is a hello or ready
// whose checksum matches; *nonce gets its nonce.
enum class ClientHandshake
{
    None,
    Hello,
    Ready,
};
NET_API ClientHandshake ReadClientHandshake(const char* datagram, int length, uint32_t* nonce);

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
    // Tells every joined client that the server leaves, marks every record
    // closed, closes the socket and frees the table.
    void StopServer();
    bool IsTickDue() const { return m_Clock.timeSinceTick >= m_Clock.tickInterval; }
    // Adds one frame step to the engine time and the time since the tick.
    void AdvanceClock(double dt);
    // The statistics report, the send pass, then the next sequence.
    void ServerTick(float frameStep);
    // Reads at most kNetDatagramsPerFrame datagrams, then applies the
    // silence rule.
    void ReceiveFromClients();
    bool AcceptClient(const sockaddr_in& from, uint32_t nonce);
    // Removes the record at index; later records move up.
    void RemoveClient(int index);
    // False when the entity state cannot serve the client any more.
    bool SendSyncMessage(ClientRecord* client);
    void SendToClients();
    int ClientCount() const { return static_cast<int>(m_Clients.size()); }
    const ClientRecord& ClientAt(int index) const { return *m_Clients[static_cast<size_t>(index)]; }
    // Datagrams the last receive step read.
    int DatagramsReadLastFrame() const { return m_DatagramsRead; }

    // Client. Connect runs the handshake and the map load (about 7 s at
    // most without an answer); StartReceiving then starts the receive
    // thread (the engine is running by then), which sends the ready again
    // until the server is heard and applies the silence rule. Disconnect
    // ends the thread, sends the leave message and closes the socket.
    bool Connect(const char* host);
    void StartReceiving();
    void Disconnect();
    bool IsReceiving() const { return m_Receiver != nullptr; }
    // Ends the receive thread and closes the socket without telling the
    // peer; the owner's last call before the host services go away.
    void Shutdown();

    // Adds one datagram to a peer's state: its acknowledgements go to the
    // entity state, a completed message to the entity manager. Taken when
    // the framing took the datagram; leave when the completed message was
    // the peer's leave: the caller ends that peer only after this returns.
    struct Outcome
    {
        bool taken = false;
        bool leave = false;
    };
    Outcome ReceiveDatagram(ReceivedDatagram& datagram, MessageAssembly& assembly);

  private:
    void CloseSocket();
    void HandleHello(int index, const sockaddr_in& from, uint32_t nonce);
    void AnswerWithMap(ClientRecord& client);
    void CompleteJoin(ClientRecord& client);
    int FindClient(const sockaddr_in& from) const;
    int HalfJoinedAt(const sockaddr_in& from) const;
    void ApplySilenceRule();
    void SendLeave(const sockaddr_in& to, const FrameHeader& header);
    static FrameHeader HeaderFor(uint32_t sequence, const MessageAssembly& peer);
    static DWORD WINAPI ClientReceiveThread(LPVOID session);
    void ReceiveFromServer();
    void KeepJoining();
    void EndReceiveThread();
    bool FailConnect(const char* text, const char* caption);
    int AwaitReply(char* reply, int capacity, int waitMs, uint32_t* sequence);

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
    std::unique_ptr<char[]> m_StateBuffer; // a joining client's state message
    int m_DatagramsRead = 0;

    // Client connection: from Connect to Disconnect.
    sockaddr_in m_ServerAddress{};
    std::unique_ptr<MessageAssembly> m_ServerAssembly;
    std::unique_ptr<ReceivedDatagram> m_ClientDatagram;
    std::vector<char> m_ClientMessage; // reassembly output of the receive thread
    uint32_t m_Nonce = 0;
    // Receive thread: whether a framed datagram from the server was taken,
    // and when the ready goes again.
    bool m_bServerHeard = false;
    double m_NextReady = 0.0;
    double m_ReadyWait = 0.0;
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
