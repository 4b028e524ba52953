// CDXUTTimer: a stopwatch on the monotonic clock, in seconds.
//
// A new timer is stopped at time 0. Start runs it (after a Stop, the
// stopped span is left out of GetTime); Stop freezes it; Reset makes time 0
// now and leaves it running. GetElapsedTime returns the seconds since its
// previous call (or since Start/Stop/Reset), never negative; a stopped timer
// reports 0 elapsed.
#pragma once

class CDXUTTimer
{
  public:
    CDXUTTimer();

    void Reset();
    void Start();
    void Stop();
    // Moves a stopped timer forward by 0.1 s.
    void Advance();

    // Seconds on the monotonic clock (not affected by Start/Stop).
    double GetAbsoluteTime() const;
    // Seconds the timer has run.
    double GetTime() const;
    double GetElapsedTime();
    // Any pointer may be null. elapsedTime is GetElapsedTime.
    void GetTimeValues(double* time, double* absoluteTime, float* elapsedTime);

    bool IsStopped() const { return m_bTimerStopped; }

  private:
    // The current instant, frozen while stopped.
    double adjustedNow() const;

    bool m_bTimerStopped;
    double m_fStopTime;        // when stopped, the instant of the Stop
    double m_fLastElapsedTime; // instant of the previous GetElapsedTime
    double m_fBaseTime;        // instant that is time 0
};
