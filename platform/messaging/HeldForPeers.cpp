/*
 * Keeps one process-wide atomic total, which HeldBytes objects raise and lower as they are made,
 * resized, moved and destroyed.
 */
#include "messaging/HeldForPeers.h"

#include <atomic>
#include <utility>

namespace zyl::internal {

namespace {

std::atomic<size_t> gHeld{0};

}  // namespace

size_t HeldForPeers()
{
    return gHeld.load(std::memory_order_relaxed);
}

HeldBytes::HeldBytes(size_t bytes) : fBytes(bytes)
{
    gHeld.fetch_add(bytes, std::memory_order_relaxed);
}

HeldBytes::~HeldBytes()
{
    gHeld.fetch_sub(fBytes, std::memory_order_relaxed);
}

// The source drops to zero, so its destructor subtracts nothing and the bytes stay counted once.
HeldBytes::HeldBytes(HeldBytes&& other) noexcept : fBytes(std::exchange(other.fBytes, 0)) {}

HeldBytes& HeldBytes::operator=(HeldBytes&& other) noexcept
{
    if (this != &other) {
        gHeld.fetch_sub(fBytes, std::memory_order_relaxed);
        fBytes = std::exchange(other.fBytes, 0);
    }
    return *this;
}

bool HeldBytes::TryGrowTo(size_t bytes)
{
    if (bytes <= fBytes)
        return true;
    const size_t more = bytes - fBytes;
    // Adds first and checks the sum after, so two threads growing at once cannot both slip past
    // the limit. With 127 MiB held, growing from 1 to 3 MiB makes 129, which is undone.
    if (gHeld.fetch_add(more, std::memory_order_relaxed) + more > kMaxHeldForPeers) {
        gHeld.fetch_sub(more, std::memory_order_relaxed);
        return false;
    }
    fBytes = bytes;
    return true;
}

void HeldBytes::ShrinkTo(size_t bytes)
{
    if (bytes >= fBytes)
        return;
    gHeld.fetch_sub(fBytes - bytes, std::memory_order_relaxed);
    fBytes = bytes;
}

}  // namespace zyl::internal
