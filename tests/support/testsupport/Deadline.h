// A point in time by which a wait must end. Every wait of the test-support library takes one,
// so that a broken test fails instead of hanging. A duration converts to "that long from now".
#pragma once

#include <chrono>

namespace zyl::test {

class Deadline {
public:
    using Clock = std::chrono::steady_clock;

    template <class Rep, class Period>
    Deadline(std::chrono::duration<Rep, Period> fromNow)  // NOLINT: implicit by design
        : fEnd(Clock::now() + std::chrono::duration_cast<Clock::duration>(fromNow))
    {
    }
    static Deadline At(Clock::time_point end) { return Deadline(end); }

    bool Expired() const { return Clock::now() >= fEnd; }
    // Time left, never negative.
    Clock::duration Remaining() const
    {
        auto left = fEnd - Clock::now();
        return left > Clock::duration::zero() ? left : Clock::duration::zero();
    }
    Clock::time_point End() const { return fEnd; }

private:
    explicit Deadline(Clock::time_point end) : fEnd(end) {}
    Clock::time_point fEnd;
};

}  // namespace zyl::test
