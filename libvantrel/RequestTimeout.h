// The time-outs of the tool's synchronous requests.
#pragma once

#include <cstdint>

namespace zyl::vantrel {

// Both time-outs, delivery and reply, of every synchronous request the tool sends (the crawl,
// the resolution of an entry, a Send): an object that answers nothing costs two seconds.
inline constexpr int64_t kRequestTimeoutUs = 1000000;

}  // namespace zyl::vantrel
