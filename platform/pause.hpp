#pragma once
// Waiting: a run told to wait for a busy mark to go looks again every half
// second. The pause goes through this seam, so that a test can do in the
// pause what another process would do meanwhile (remove the mark) without
// the test waiting for real.
#include <chrono>

namespace platform {

class Pause {
public:
    virtual ~Pause() = default;
    virtual void wait(std::chrono::milliseconds time) = 0;
};

// Sleeps for the time asked (a signal that ends the run ends it too).
class RealPause final : public Pause {
public:
    void wait(std::chrono::milliseconds time) override;
};

RealPause& realPause();

}  // namespace platform
