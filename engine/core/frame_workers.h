// The workers that compute one step beside each physics sub-step of the
// frame (the particle update). The frame starts them at most once before
// each sub-step's entity work and collects them once after it; Wait is
// called only after a Start of the same frame.
#pragma once

class CFrameWorkers
{
  public:
    virtual ~CFrameWorkers() = default;
    // Hands every worker the step and signals the shared "start" event.
    virtual void Start(float step) = 0;
    // Waits, without time-out, for every worker's "done" event and resets
    // it; then resets "start" and signals "go".
    virtual void Wait() = 0;
};
