// What a network session sends and takes in: the entity state of one side,
// which the entity manager provides (its networked variables and its
// creation and removal commands). The session calls it on the main thread;
// on a client the receive thread calls all but WriteState, holding the
// network lock.
//
// Delivery survives loss: the state keeps, for each peer, what is due for
// it and under which sequence it went. A variable goes again, with its
// latest value, until a message that carried that value is acknowledged;
// a command goes again until the peer reports it carried out (commands are
// numbered per peer and carried out in order, each once).
#pragma once

#include <cstdint>

class INetReplication
{
  public:
    // A new packet of kNetDatagramBytes holding section A then section B for
    // that peer (0 on a client: the server), at most capacity bytes of
    // sections in all: what is due for the peer, which from then on counts
    // as sent in the message of that sequence. Freed with FreeData. Null
    // when the peer cannot be served any more (its backlog of commands
    // overflowed): the session then drops it. Bytes behind section B are
    // not defined.
    virtual char* BuildSyncPacket(unsigned peer, uint32_t sequence, int capacity) = 0;
    virtual void FreeData(char* packet) = 0;
    // Ends a send pass to every peer: what was marked and recorded for it
    // is cleared (what is due for each peer stays due).
    virtual void ResetData() = 0;
    // The peer completed our message of sequence ack (0: none yet) and, for
    // each bit k of bits, the one of ack - 1 - k.
    virtual void Acknowledge(unsigned peer, uint32_t ack, uint32_t bits) = 0;
    // A client joins: its delivery starts over with every value due and the
    // commands that bring its copy of the map's entities in line with this
    // side's. Writes the state message (total, empty section A, section B;
    // no section C) with as many of those commands as fit in capacity bytes,
    // sent in the message of that sequence; its length, 0 when not even
    // the header fits.
    virtual int WriteState(unsigned peer, uint32_t sequence, char* buffer, int capacity) = 0;
    // The peer is gone; what was due for it is forgotten.
    virtual void ForgetPeer(unsigned peer) = 0;
    // Takes in one completed message from sender (a client's id; 0 on a
    // client). False for a malformed message or section, of which nothing is
    // applied.
    virtual bool ReceiveData(const char* message, int length, int sender) = 0;

  protected:
    ~INetReplication() = default;
};
