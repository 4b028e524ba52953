// What a network session (net_session.h) uses of the engine besides the
// entity state (net_replication.h): the game module, the physics world, the
// host's progress and message boxes, and the network lock. It is declared
// apart from the session so that the engine object offers it without the
// sockets. The engine object implements it; all calls come on the main
// thread except where noted.
#pragma once

class INetSessionHost
{
  public:
    // The game module's "OnClientConnected" / "OnClientDisconnected",
    // when it exports them.
    virtual void OnClientConnected(int id) = 0;
    virtual void OnClientDisconnected(int id) = 0;
    // Wakes every actor of the physics scene (a joining client gets the
    // state of resting bodies too).
    virtual void WakeAllActors() = 0;
    // The host's progress callback, when it gave one.
    virtual void ReportProgress(float fraction, const char* text) = 0;
    // A message box (no owner window, OK button).
    virtual void ShowMessage(const char* text, const char* caption) = 0;

    // Client join: loads the game of the server's map (state loading,
    // client mode, physics world, the map). The path is confined to the
    // game root's maps folder. False when the game could not start.
    virtual bool BeginClientGame(const char* mapPath) = 0;
    // Receive thread, not holding the network lock: the server went away
    // ("Server has crashed\n" or "Disconnected by remote server\n"); the
    // engine goes idle. The map, physics and socket stay until Disconnect.
    virtual void OnServerLost(const char* text) = 0;
    // The network lock shared by the receive thread and the frame.
    virtual void EnterNetworkLock() = 0;
    virtual void LeaveNetworkLock() = 0;

  protected:
    ~INetSessionHost() = default;
};
