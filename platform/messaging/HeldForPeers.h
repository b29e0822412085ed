// The memory a process holds on behalf of its peers, under one budget: the receive buffers of
// the server's connections, the requests read from them and waiting in loopers' queues, and
// the request each paused connection holds until its queue has room. Requests are counted at
// their flattened size (what came over the wire), from the moment they are read until the
// looper has handled them. Private to the messaging library (tests may use it).
//
// Threading: every function is safe in any thread; one HeldBytes is used by one thread at a
// time (it moves with what it counts).
#pragma once

#include <cstddef>

namespace zyl::internal {

// Everything held for peers together. Past it, a connection whose frame needs a larger
// receive buffer is not read (its partial-frame limit still runs, so the one that waited
// longest is dropped first), while requests already read go on to their loopers and others'
// small requests go on being read. Room for several maximal requests at once, yet the whole
// application stays well under a quarter of a GiB whatever its peers send.
constexpr size_t kMaxHeldForPeers = 128u << 20;

// What is held now.
size_t HeldForPeers();

// Bytes counted against the budget while the object lives.
class HeldBytes {
public:
    HeldBytes() = default;
    // Counts `bytes` whatever the budget says: they are held already.
    explicit HeldBytes(size_t bytes);
    ~HeldBytes();
    HeldBytes(HeldBytes&& other) noexcept;
    HeldBytes& operator=(HeldBytes&& other) noexcept;
    HeldBytes(const HeldBytes&) = delete;
    HeldBytes& operator=(const HeldBytes&) = delete;

    // Counts up to `bytes` in all unless that would take the total past the budget (false
    // then, and nothing changes). Never less than what is counted already.
    [[nodiscard]] bool TryGrowTo(size_t bytes);
    // Gives back what is counted beyond `bytes`.
    void ShrinkTo(size_t bytes);
    size_t Size() const { return fBytes; }

private:
    size_t fBytes = 0;
};

}  // namespace zyl::internal
