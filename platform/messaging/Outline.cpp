#include "messaging/Outline.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <typeindex>
#include <typeinfo>
#include <utility>

#include "messaging/Handler.h"
#include "messaging/LooperInternal.h"
#include "messaging/PropertyInfo.h"

namespace zyl {

namespace {

constexpr const char* kDepthField = "depth";
constexpr const char* kLimitField = "limit";
constexpr const char* kKindPrefix = "suite/vnd.Zyl-";
// What a node costs in the reply beyond its two texts: five value sizes, two NULs, level,
// count and the flag. Counted against kMaxOutlineTextBytes with the texts.
constexpr size_t kNodeOverhead = 5 * 4 + 2 + 4 + 4 + 1;

// Reads an optional int32 field; false when the field is there with another type.
bool ReadOptionalInt(const Message& msg, const char* field, int32_t* value)
{
    if (!msg.HasField(field))
        return true;
    return msg.FindInt32(field, value) == kOk;
}

// Where a window's outline goes: one slot of the application's collection, filled in the
// window's thread. An unanswered request (dropped by a window that closes) fills it with
// 'NONE' when it is destroyed, so the application does not wait for nothing.
struct Collection {
    std::mutex lock;
    std::condition_variable changed;
    // Set when the application stops waiting: a window that comes to a request later finds
    // nobody waiting and skips the work.
    std::atomic<bool> abandoned{false};
    size_t pending = 0;
    std::vector<Message> replies;
    std::vector<bool> answered;
};

class SlotTarget final : public ReplyTarget {
public:
    SlotTarget(std::shared_ptr<Collection> collection, size_t slot)
        : fCollection(std::move(collection)), fSlot(slot)
    {
    }
    ~SlotTarget() override
    {
        if (!fReplied.load())
            (void)Reply(Message(kNoReply));  // the first answer: cannot be refused
    }
    status_t Reply(const Message& reply) override
    {
        if (fReplied.exchange(true))
            return kErrNotAllowed;
        std::lock_guard<std::mutex> guard(fCollection->lock);
        fCollection->replies[fSlot] = reply;
        fCollection->answered[fSlot] = true;
        --fCollection->pending;
        fCollection->changed.notify_all();
        return kOk;
    }
    bool Replied() const override { return fReplied.load() || fCollection->abandoned.load(); }

private:
    std::shared_ptr<Collection> fCollection;
    const size_t fSlot;
    std::atomic<bool> fReplied{false};
};

// Asks every window for its outline at once, and returns what came back within
// kOutlineWindowWait: one reply per window, empty where none came.
std::vector<Message> CollectWindowOutlines(const std::vector<OutlineWindow>& windows,
                                           const OutlineRequest& below)
{
    auto collection = std::make_shared<Collection>();
    collection->replies.resize(windows.size());
    collection->answered.assign(windows.size(), false);
    collection->pending = windows.size();
    for (size_t i = 0; i < windows.size(); ++i) {
        Message request(kGetProperty);
        // A fixed name and two numbers cannot fail.
        (void)request.AddInt32(kDepthField, below.depth);
        (void)request.AddInt32(kLimitField, below.limit);
        (void)request.AddSpecifier(kOutlineProperty);
        request.SetReplyTarget(std::make_shared<SlotTarget>(collection, i));
        internal::HandlerRef ref;
        if (internal::HandlerTable::Get().Find(windows[i].token, &ref) && ref.port)
            // Never waits for room: a full queue is a busy window. On failure the request,
            // and with it its reply target, is destroyed below: the slot gets 'NONE'.
            (void)ref.port->Post(request, windows[i].token);
    }
    const auto deadline = std::chrono::steady_clock::now() + kOutlineWindowWait;
    std::vector<Message> replies;
    {
        // Waiting with the looper locks held could stall a window that needs one of them.
        internal::ScopedLooperUnlock unlocked;
        std::unique_lock<std::mutex> guard(collection->lock);
        collection->changed.wait_until(guard, deadline, [&] { return collection->pending == 0; });
        collection->abandoned.store(true);
        for (size_t i = 0; i < windows.size(); ++i)
            replies.push_back(collection->answered[i] ? std::move(collection->replies[i])
                                                      : Message());
    }
    return replies;
}

}  // namespace

bool IsOutlineRequest(const Message& msg, int32_t kind, const char* property)
{
    return msg.what == kGetProperty && kind == int32_t(kDirectSpecifier) && property &&
           std::strcmp(property, kOutlineProperty) == 0;
}

bool IsOutlineRequest(const Message& msg)
{
    int32_t index = 0;
    int32_t kind = 0;
    const char* property = nullptr;
    return msg.GetCurrentSpecifier(&index, nullptr, &kind, &property) == kOk &&
           IsOutlineRequest(msg, kind, property);
}

status_t ReadOutlineRequest(const Message& msg, OutlineRequest* out, std::string* why)
{
    OutlineRequest request;
    if (!ReadOptionalInt(msg, kDepthField, &request.depth)) {
        *why = "the outline's \"depth\" must be an int32 ('LONG')";
        return kErrBadValue;
    }
    if (!ReadOptionalInt(msg, kLimitField, &request.limit)) {
        *why = "the outline's \"limit\" must be an int32 ('LONG')";
        return kErrBadValue;
    }
    if (request.depth < 0) {
        *why = "the outline's \"depth\" " + std::to_string(request.depth) +
               " is negative: it counts the levels below the object (0 for the object alone)";
        return kErrBadValue;
    }
    if (request.limit < 1) {
        *why = "the outline's \"limit\" " + std::to_string(request.limit) +
               " is below 1: it is the most nodes of the reply, the object included";
        return kErrBadValue;
    }
    request.depth = std::min(request.depth, kMaxOutlineDepth);
    request.limit = std::min(request.limit, kMaxOutlineNodes);
    *out = request;
    return kOk;
}

OutlineBuilder::OutlineBuilder(const OutlineRequest& request)
    : fDepth(request.depth), fLimit(request.limit)
{
}

bool OutlineBuilder::Full() const
{
    return fClosed || Size() >= fLimit;
}

bool OutlineBuilder::Add(OutlineNode node)
{
    const size_t bytes = node.name.size() + node.kind.size() + kNodeOverhead;
    if (!fNodes.empty() && (Full() || fTextBytes + bytes > kMaxOutlineTextBytes)) {
        // Closed for good: a later node in the reply would take the place of this one and
        // so name the wrong object.
        fClosed = true;
        fTruncated = true;
        return false;
    }
    fTextBytes += bytes;
    fNodes.push_back(std::move(node));
    return true;
}

bool OutlineBuilder::AddAndDescend(OutlineNode node)
{
    const int32_t level = node.level;
    const int32_t count = node.count;
    if (!Add(std::move(node)))
        return false;
    if (count == 0)
        return false;
    if (level >= fDepth) {
        fTruncated = true;
        return false;
    }
    return true;
}

status_t OutlineBuilder::Append(const Message& outline, int32_t levelOffset)
{
    type_code type = 0;
    int32_t count = 0;
    if (outline.what != kOutlineWhat || outline.GetInfo("name", &type, &count) != kOk)
        return kErrBadData;
    std::vector<OutlineNode> nodes(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        OutlineNode& node = nodes[size_t(i)];
        if (outline.FindString("name", i, &node.name) != kOk ||
            outline.FindString("kind", i, &node.kind) != kOk ||
            outline.FindInt32("level", i, &node.level) != kOk ||
            outline.FindInt32("count", i, &node.count) != kOk ||
            outline.FindBool("complete", i, &node.complete) != kOk)
            return kErrBadData;
        node.level += levelOffset;
    }
    bool truncated = false;
    if (outline.FindBool("truncated", &truncated) != kOk)
        return kErrBadData;
    for (OutlineNode& node : nodes) {
        if (!Add(std::move(node)))
            return kOk;  // marked truncated
    }
    fTruncated = fTruncated || truncated;
    return kOk;
}

Message OutlineBuilder::Build() const
{
    Message outline(kOutlineWhat);
    // Fixed names and values of their fields' types: no add can fail.
    for (const OutlineNode& node : fNodes)
        (void)outline.AddString("name", node.name);
    for (const OutlineNode& node : fNodes)
        (void)outline.AddString("kind", node.kind);
    for (const OutlineNode& node : fNodes)
        (void)outline.AddInt32("level", node.level);
    for (const OutlineNode& node : fNodes)
        (void)outline.AddInt32("count", node.count);
    for (const OutlineNode& node : fNodes)
        (void)outline.AddBool("complete", node.complete);
    (void)outline.AddBool("truncated", fTruncated);
    return outline;
}

std::string OutlineKind(Handler& handler)
{
    static std::mutex lock;
    static std::map<std::type_index, std::string> kinds;
    const std::type_index type(typeid(handler));
    {
        std::lock_guard<std::mutex> guard(lock);
        auto it = kinds.find(type);
        if (it != kinds.end())
            return it->second;
    }
    Message suites;
    // A handler's suites are fixed tables of its own: they always fit.
    (void)handler.GetSupportedSuites(&suites);
    std::string kind;
    std::string suite;
    for (int32_t i = 0; suites.FindString(kSuitesField, i, &suite) == kOk; ++i) {
        if (suite == kOutlineSuite)
            continue;
        const size_t prefix = std::strlen(kKindPrefix);
        kind = suite.compare(0, prefix, kKindPrefix) == 0 ? suite.substr(prefix) : suite;
        break;
    }
    std::lock_guard<std::mutex> guard(lock);
    kinds.emplace(type, kind);
    return kind;
}

void AnswerApplicationOutline(Message* msg, Handler& application,
                              const std::vector<OutlineWindow>& windows)
{
    AnswerOutline(msg, [&](OutlineBuilder* builder) {
        const auto count = int32_t(windows.size());
        if (!builder->AddAndDescend({application.Name(), OutlineKind(application), 0, count, true}))
            return;
        // Only the windows that can fit are asked, each for no more than the rest allows.
        const size_t asked = std::min(windows.size(), size_t(builder->Remaining()));
        const std::vector<OutlineWindow> ask(windows.begin(), windows.begin() + ptrdiff_t(asked));
        OutlineRequest below;
        below.depth = builder->Depth() - 1;
        below.limit = std::max(1, builder->Remaining());
        const std::vector<Message> replies = CollectWindowOutlines(ask, below);
        for (size_t i = 0; i < ask.size(); ++i) {
            if (builder->Full()) {
                builder->MarkTruncated();
                return;
            }
            Message outline;
            if (replies[i].what == kReply &&
                replies[i].FindMessage(kResultField, &outline) == kOk &&
                builder->Append(outline, 1) == kOk)
                continue;
            (void)builder->Add({ask[i].title, "window", 1, 0, false});
        }
        if (asked < windows.size())
            builder->MarkTruncated();
    });
}

namespace internal {

void ReplyOutlineRefused(Message* msg, const std::string& why)
{
    RefuseRequest(msg, kErrBadValue, why);
}

void ReplyOutline(Message* msg, const OutlineBuilder& builder)
{
    if (!msg->IsSourceWaiting())
        return;
    Message reply(kReply);
    // A result of at most kMaxOutlineNodes nodes and kMaxOutlineTextBytes of text fits in a
    // frame; a sender gone meanwhile cannot be told.
    (void)reply.AddMessage(kResultField, builder.Build());
    (void)msg->SendReply(reply);
}

}  // namespace internal

}  // namespace zyl
