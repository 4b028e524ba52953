// The graph's streaming thread: reads the film ahead of its clock, keeps
// the sound a little ahead of what is heard, and presents each picture at
// its time. The clock starts when the thread does and is the film's own
// (seconds since Run): a picture decoded late is shown at once, never
// dropped, and the next ones keep to the clock.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace dshow
{

class CMediaReader;
class CVideoRenderer;
class CSoundOutput;

class CStreamPump
{
  public:
    // What one play uses; reader is required, the other two may be null
    // (a film without picture or without sound). Called on the streaming
    // thread when the film has played to its end (not after Stop).
    struct SParts
    {
        CMediaReader* reader = nullptr;
        CVideoRenderer* renderer = nullptr;
        CSoundOutput* sound = nullptr;
        std::function<void()> completed;
    };

    CStreamPump() = default;
    ~CStreamPump() { Stop(); }
    CStreamPump(const CStreamPump&) = delete;
    CStreamPump& operator=(const CStreamPump&) = delete;

    // Starts the thread (after a Stop if one runs).
    void Start(const SParts& parts);
    // Asks the thread to end and joins it; every wait inside the thread
    // ends on this request. Harmless when none runs.
    void Stop();

  private:
    void Main();
    // Waits until the clock reaches the given time, or Stop; false on Stop.
    bool WaitUntil(double filmSeconds);
    double Clock() const;

    SParts m_parts;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    std::chrono::steady_clock::time_point m_start;
};

} // namespace dshow
