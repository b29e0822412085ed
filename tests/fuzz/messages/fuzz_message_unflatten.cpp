// Unflattens arbitrary bytes as a message. A refused input must leave the message empty; an
// accepted one must flatten back to exactly the input (the format has one encoding for each
// message), read back again, and survive every accessor.
#include <cstdint>
#include <cstring>
#include <string>

#include "../FuzzCheck.h"
#include "messaging/Message.h"
#include "messaging/Messenger.h"

namespace {

using namespace zyl;

// Reads every value through the typed finds and walks nested messages, as a receiver would.
void Exercise(const Message& m, int depth)
{
    // The outermost message has depth 1. Unflatten has to refuse deeper nesting, so this check
    // also bounds the recursion.
    FUZZ_CHECK(depth <= Message::kMaxNesting);
    const int32_t fields = m.CountNames(kAnyType);
    for (int32_t i = 0; i < fields; ++i) {
        const char* name = nullptr;
        type_code type = 0;
        int32_t count = 0;
        FUZZ_CHECK(m.GetInfo(kAnyType, i, &name, &type, &count) == kOk);
        // An accepted message may not hold a field without values or with an empty name.
        FUZZ_CHECK(count > 0 && name && *name);
        for (int32_t k = 0; k < count; ++k) {
            const void* data = nullptr;
            // Starts at -1 so that a find which reports success without setting the size is
            // caught.
            ssize_t size = -1;
            FUZZ_CHECK(m.FindData(name, type, k, &data, &size) == kOk && size >= 0);
            switch (type) {
            case kStringType: {
                const char* s = nullptr;
                FUZZ_CHECK(m.FindString(name, k, &s) == kOk);
                // The terminator must lie within the reported size, so even an empty string takes
                // at least one byte.
                FUZZ_CHECK(std::memchr(s, 0, size_t(size)) != nullptr);
                break;
            }
            case kInt32Type: {
                int32_t v;
                FUZZ_CHECK(m.FindInt32(name, k, &v) == kOk);
                break;
            }
            case kBoolType: {
                bool v;
                FUZZ_CHECK(m.FindBool(name, k, &v) == kOk);
                break;
            }
            case kRectType: {
                Rect v;
                FUZZ_CHECK(m.FindRect(name, k, &v) == kOk);
                break;
            }
            case kMessengerType: {
                Messenger v;
                FUZZ_CHECK(m.FindMessenger(name, k, &v) == kOk);
                break;
            }
            case kMessageType: {
                Message nested;
                FUZZ_CHECK(m.FindMessage(name, k, &nested) == kOk);
                Exercise(nested, depth + 1);
                break;
            }
            default:
                // Other types have no typed find here; the FindData check above is all they get.
                break;
            }
        }
    }
    // Valid indexes run from 0 to fields - 1, so the first one past them must be refused, even
    // with no place to store results.
    FUZZ_CHECK(m.GetInfo(kAnyType, fields, nullptr, nullptr, nullptr) == kErrBadIndex);
    // Popping changes the message, so the walk uses a copy. Each pop must bring the loop nearer
    // its end, or the input would show as a time-out.
    Message walk(m);
    int32_t index = -1;
    Message spec;
    int32_t what = 0;
    const char* property = nullptr;
    while (walk.GetCurrentSpecifier(&index, &spec, &what, &property) == kOk) {
        FUZZ_CHECK(property != nullptr);
        FUZZ_CHECK(walk.PopSpecifier() == kOk);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Starts with a field of its own, so the checks show whether Unflatten replaces the old
    // content. A leftover would make a refused message non-empty, or an accepted one differ from
    // its input.
    Message m(1);
    (void)m.AddInt32("stale", 1);
    status_t status = m.Unflatten(data, size);
    if (status != kOk) {
        // Only these two errors are expected; a refusal with any other code counts as a failure.
        FUZZ_CHECK(status == kErrBadData || status == kErrTooLarge);
        FUZZ_CHECK(m.IsEmpty());
        return 0;
    }
    std::string flat;
    m.Flatten(&flat);
    // The size computed in advance must match the bytes really written.
    FUZZ_CHECK(flat.size() == m.FlattenedSize());
    FUZZ_CHECK(flat.size() == size && std::memcmp(flat.data(), data, size) == 0);
    // Begins empty, unlike m, so equal bytes also show that the result does not depend on what the
    // message held before.
    Message again;
    FUZZ_CHECK(again.Unflatten(flat.data(), flat.size()) == kOk);
    std::string flatAgain;
    again.Flatten(&flatAgain);
    FUZZ_CHECK(flatAgain == flat);
    Exercise(m, 1);
    FUZZ_CHECK(!m.ToString().empty());
    return 0;
}
