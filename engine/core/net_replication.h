// What a network session sends and takes in: the entity state of one side,
// which the entity manager provides (its networked variables and its
// creation and removal commands). The session calls it on the main thread;
// on a client the receive thread calls all but WriteState, holding the
// network lock.
#pragma once

class INetReplication
{
  public:
    // A new packet of kNetDatagramBytes holding section A then section B for
    // that peer (0 on a client: the server), freed with FreeData.
    virtual char* BuildSyncPacket(unsigned client) = 0;
    virtual void FreeData(char* packet) = 0;
    // Ends a send pass to every peer: what was marked and recorded for it
    // is cleared.
    virtual void ResetData() = 0;
    // The whole state message for a joining client (total, section A,
    // section B; no section C) in capacity bytes; its length, 0 when it
    // does not fit.
    virtual int WriteState(char* buffer, int capacity) = 0;
    // Takes in one completed message from sender (a client's id; 0 on a
    // client). False for a malformed message, of which nothing is applied.
    virtual bool ReceiveData(const char* message, int length, int sender) = 0;

  protected:
    ~INetReplication() = default;
};
