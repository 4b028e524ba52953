/*
 * Measures seconds on the steady clock, with a base that can be paused and restarted. While
 * stopped, adjustedNow yields the frozen stop time, so GetTime stands still. GetElapsedTime
 * returns the span since m_fLastElapsedTime and moves that mark up to the present. A new timer
 * begins stopped.
 */
#include "DXUTTimer.h"

#include <chrono>

namespace
{

double Now()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

CDXUTTimer::CDXUTTimer()
{
    const double now = Now();
    m_bTimerStopped = true;
    m_fStopTime = now;
    m_fLastElapsedTime = now;
    m_fBaseTime = now;
}

double CDXUTTimer::adjustedNow() const
{
    return m_bTimerStopped ? m_fStopTime : Now();
}

void CDXUTTimer::Reset()
{
    const double now = adjustedNow();
    m_fBaseTime = now;
    m_fLastElapsedTime = now;
    m_fStopTime = 0.0;
    m_bTimerStopped = false;
}

void CDXUTTimer::Start()
{
    const double now = Now();
    // Shifting the base by the paused span hides it: base 4, stopped at 10 and started at 15 gives
    // base 9, so GetTime still reads 6.
    if (m_bTimerStopped)
        m_fBaseTime += now - m_fStopTime;
    m_fStopTime = 0.0;
    m_fLastElapsedTime = now;
    m_bTimerStopped = false;
}

void CDXUTTimer::Stop()
{
    if (m_bTimerStopped)
        return;
    const double now = Now();
    m_fStopTime = now;
    m_fLastElapsedTime = now;
    m_bTimerStopped = true;
}

void CDXUTTimer::Advance()
{
    if (m_bTimerStopped)
        m_fStopTime += 0.1;
}

double CDXUTTimer::GetAbsoluteTime() const
{
    return Now();
}

double CDXUTTimer::GetTime() const
{
    return adjustedNow() - m_fBaseTime;
}

double CDXUTTimer::GetElapsedTime()
{
    const double now = adjustedNow();
    double elapsed = now - m_fLastElapsedTime;
    m_fLastElapsedTime = now;
    return elapsed < 0.0 ? 0.0 : elapsed;
}

void CDXUTTimer::GetTimeValues(double* time, double* absoluteTime, float* elapsedTime)
{
    const double now = adjustedNow();
    if (time)
        *time = now - m_fBaseTime;
    if (absoluteTime)
        *absoluteTime = Now();
    // Called even when elapsedTime is null, so the interval is used up either way.
    const double elapsed = GetElapsedTime();
    if (elapsedTime)
        *elapsedTime = static_cast<float>(elapsed);
}
