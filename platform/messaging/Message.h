// A message: a 32-bit what code and named, typed fields kept in insertion order.
// Each field holds one or more values of a single type. Specifiers live in the field
// "specifiers" (nested messages); the index of the current specifier is kept beside the
// fields. A message is a value type: copies are deep, and it is not shared between threads
// without external synchronisation. Copies never carry the reply target of a delivered
// request (only the original can answer); moves do.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

#include "messaging/Codes.h"
#include "support/Rect.h"

namespace zyl {

class Messenger;
class ReplyTarget;

class Message {
public:
    // Reader limits for Unflatten. Each stops a hostile peer from making us allocate or
    // recurse without bound.
    static constexpr int kMaxNesting = 64;  // stops stack exhaustion via deep nesting
    static constexpr size_t kMaxFlattenedSize =
        16u << 20;  // one frame's payload: bounds what a peer makes us hold

    uint32_t what = 0;

    Message();
    explicit Message(uint32_t what);
    Message(const Message& other);
    Message(Message&& other) noexcept;
    Message& operator=(const Message& other);
    Message& operator=(Message&& other) noexcept;
    ~Message();

    // Adding values. Adding to an existing name appends a value; the type must match
    // (kErrBadType otherwise). Names must be non-empty (kErrBadValue otherwise).
    [[nodiscard]] status_t AddString(const char* name, std::string_view value);
    [[nodiscard]] status_t AddInt32(const char* name, int32_t value);
    [[nodiscard]] status_t AddBool(const char* name, bool value);
    [[nodiscard]] status_t AddRect(const char* name, const Rect& value);
    [[nodiscard]] status_t AddMessage(const char* name, const Message& value);
    [[nodiscard]] status_t AddMessenger(const char* name, const Messenger& value);
    // Any other type travels as raw bytes with its type code.
    [[nodiscard]] status_t AddData(const char* name, type_code type, const void* data, size_t size);

    // Finding values. Each returns kOk only when a value of that type is at that index:
    // kErrNameNotFound for no such field, kErrBadType for another type, kErrBadIndex for
    // an index past the field's values. Out-parameters are untouched on failure.
    [[nodiscard]] status_t FindString(const char* name, int32_t index, const char** value) const;
    [[nodiscard]] status_t FindString(const char* name, int32_t index, std::string* value) const;
    [[nodiscard]] status_t FindInt32(const char* name, int32_t index, int32_t* value) const;
    [[nodiscard]] status_t FindBool(const char* name, int32_t index, bool* value) const;
    [[nodiscard]] status_t FindRect(const char* name, int32_t index, Rect* value) const;
    [[nodiscard]] status_t FindMessage(const char* name, int32_t index, Message* value) const;
    [[nodiscard]] status_t FindMessenger(const char* name, int32_t index, Messenger* value) const;
    // The raw bytes of a value; for types with a fixed encoding (strings, int32, ...) the
    // bytes are the value's flattened form. The pointer lives as long as the field is unchanged.
    [[nodiscard]] status_t FindData(const char* name, type_code type, int32_t index,
                                    const void** data, ssize_t* size) const;

    // Index-0 shorthands.
    [[nodiscard]] status_t FindString(const char* name, const char** value) const
    {
        return FindString(name, 0, value);
    }
    [[nodiscard]] status_t FindString(const char* name, std::string* value) const
    {
        return FindString(name, 0, value);
    }
    [[nodiscard]] status_t FindInt32(const char* name, int32_t* value) const
    {
        return FindInt32(name, 0, value);
    }
    [[nodiscard]] status_t FindBool(const char* name, bool* value) const
    {
        return FindBool(name, 0, value);
    }
    [[nodiscard]] status_t FindRect(const char* name, Rect* value) const
    {
        return FindRect(name, 0, value);
    }
    [[nodiscard]] status_t FindMessage(const char* name, Message* value) const
    {
        return FindMessage(name, 0, value);
    }
    [[nodiscard]] status_t FindMessenger(const char* name, Messenger* value) const
    {
        return FindMessenger(name, 0, value);
    }

    // Replaces value `index` of an existing field of the same type.
    [[nodiscard]] status_t ReplaceString(const char* name, int32_t index, std::string_view value);
    [[nodiscard]] status_t ReplaceInt32(const char* name, int32_t index, int32_t value);

    [[nodiscard]] status_t RemoveName(const char* name);
    void MakeEmpty();  // removes every field and the specifier index; keeps `what`
    bool IsEmpty() const;
    bool HasField(const char* name) const;

    // Field enumeration. `type` may be kAnyType to count or list fields of every type.
    int32_t CountNames(type_code type) const;
    // The index-th field among those of `type`: its name (valid while the field exists),
    // type code and number of values. kErrBadIndex past the end.
    [[nodiscard]] status_t GetInfo(type_code type, int32_t index, const char** name,
                                   type_code* foundType, int32_t* count) const;
    [[nodiscard]] status_t GetInfo(const char* name, type_code* foundType, int32_t* count) const;

    // Specifiers. A request's target is named by a stack of specifier records; the one
    // added last is on top and is resolved first.
    [[nodiscard]] status_t AddSpecifier(const char* property);                    // direct
    [[nodiscard]] status_t AddSpecifier(const char* property, int32_t index);     // index
    [[nodiscard]] status_t AddSpecifier(const char* property, const char* name);  // name
    [[nodiscard]] status_t AddSpecifier(const Message& specifier);  // prepared record, copied
    bool HasSpecifiers() const;
    // The receiver's view of the current specifier: its position in "specifiers", a copy
    // of the record, its kind and its property. kErrBadScriptSyntax when none is left.
    [[nodiscard]] status_t GetCurrentSpecifier(int32_t* index, Message* specifier = nullptr,
                                               int32_t* what = nullptr,
                                               const char** property = nullptr) const;
    // Moves to the next specifier down the stack (the receiver has consumed one level).
    [[nodiscard]] status_t PopSpecifier();
    // Re-arms the specifier stack so that resolution starts again from the top.
    void RewindSpecifiers();

    // Replies. A message that arrived through the platform and expects an answer carries a
    // reply target. SendReply answers once (later calls return kErrNotAllowed); a received
    // request that is destroyed unanswered is answered with 'NONE' automatically.
    bool IsSourceWaiting() const;  // a reply is still expected
    bool WasDelivered() const;     // arrived through the platform rather than being built here
    [[nodiscard]] status_t SendReply(const Message& reply);
    [[nodiscard]] status_t SendReply(uint32_t what);

    // Readable rendering: every field with every value, rectangles and messengers included.
    std::string ToString() const;
    void PrintToStream() const;  // ToString() and a newline to standard output

    // Flattening: one versioned format with fixed (little-endian) byte order, described in
    // docs/wire-format.md. Unflatten trusts nothing: on any malformed input it returns
    // kErrBadData or kErrTooLarge and leaves the message empty.
    size_t FlattenedSize() const;
    void Flatten(std::string* out) const;  // appends to *out
    [[nodiscard]] status_t Unflatten(const void* data, size_t size);

    // Platform plumbing: the transport attaches the reply target of a delivered request.
    void SetReplyTarget(std::shared_ptr<ReplyTarget> target);
    std::shared_ptr<ReplyTarget> TakeReplyTarget();

private:
    struct Field;
    struct Impl;
    // Null until the first change: an empty message costs no allocation, and a moved-from
    // message is simply empty.
    std::unique_ptr<Impl> fImpl;

    Impl& Mut();
    const Impl& Get() const;
    Field* FindField(const char* name);
    const Field* FindField(const char* name) const;
    [[nodiscard]] status_t AddValue(const char* name, type_code type, const void* data,
                                    size_t size);
    // Reads one flattened message of nesting level `depth` (1 = outermost). With `nested`
    // set, every nested message is checked too, down to kMaxNesting; without it (bytes that
    // this process already checked or wrote itself) only this level is read. `out` may be
    // null to check without keeping anything.
    [[nodiscard]] static status_t Parse(const uint8_t* data, size_t size, int depth, bool nested,
                                        Message* out);
    [[nodiscard]] static status_t CheckValue(type_code type, const uint8_t* data, size_t size,
                                             int depth, bool nested);
    void Render(std::string* out, int indent) const;
};

// Where a delivered request's answer goes. Implemented by the transport (a connection to a
// remote sender) and by local synchronous sends. The destructor of an unanswered target
// sends 'NONE'. Thread-safe: any thread may reply once.
class ReplyTarget {
public:
    virtual ~ReplyTarget() = default;
    // Sends `reply` to the waiting sender; returns kErrNotAllowed after the first call.
    [[nodiscard]] virtual status_t Reply(const Message& reply) = 0;
    virtual bool Replied() const = 0;
};

}  // namespace zyl
