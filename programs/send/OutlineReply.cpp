#include "OutlineReply.h"

#include "messaging/Message.h"

namespace zyl::vantrel {

namespace {

// The number of values of field `name` when it has type `type`, else -1.
int32_t Count(const zyl::Message& msg, const char* name, zyl::type_code type)
{
    zyl::type_code found = 0;
    int32_t count = 0;
    if (msg.GetInfo(name, &found, &count) != zyl::kOk || found != type)
        return -1;
    return count;
}

}  // namespace

zyl::Message MakeOutlineRequest(const std::vector<std::pair<const char*, int32_t>>& path,
                                int32_t depth, int32_t limit)
{
    zyl::Message request(zyl::kGetProperty);
    // Fixed names, a fixed property and containers by index: these cannot fail.
    (void)request.AddSpecifier(zyl::kOutlineProperty);
    for (auto step = path.rbegin(); step != path.rend(); ++step)
        (void)request.AddSpecifier(step->first, step->second);
    (void)request.AddInt32("depth", depth);
    (void)request.AddInt32("limit", limit);
    return request;
}

zyl::status_t ReadOutline(const zyl::Message& reply, std::vector<zyl::OutlineNode>* nodes,
                          bool* busy)
{
    nodes->clear();
    if (busy)
        *busy = false;
    zyl::Message outline;
    if (reply.what != zyl::kReply || reply.FindMessage(zyl::kResultField, &outline) != zyl::kOk ||
        outline.what != zyl::kOutlineWhat)
        return zyl::kErrBadData;
    const int32_t size = Count(outline, "name", zyl::kStringType);
    if (size < 1 || Count(outline, "kind", zyl::kStringType) != size ||
        Count(outline, "level", zyl::kInt32Type) != size ||
        Count(outline, "count", zyl::kInt32Type) != size ||
        Count(outline, "complete", zyl::kBoolType) != size)
        return zyl::kErrBadData;
    std::vector<zyl::OutlineNode> read(static_cast<size_t>(size));
    for (int32_t i = 0; i < size; ++i) {
        zyl::OutlineNode& node = read[size_t(i)];
        // The types and lengths are checked above: these find their values.
        (void)outline.FindString("name", i, &node.name);
        (void)outline.FindString("kind", i, &node.kind);
        (void)outline.FindInt32("level", i, &node.level);
        (void)outline.FindInt32("count", i, &node.count);
        (void)outline.FindBool("complete", i, &node.complete);
        const int32_t before = i == 0 ? -1 : read[size_t(i) - 1].level;
        if (node.count < 0 || (i == 0) != (node.level == 0) || node.level < 0 ||
            node.level > before + 1)
            return zyl::kErrBadData;
    }
    *nodes = std::move(read);
    // Optional: only a 'BOOL' true says so; anything else there says nothing.
    bool atWork = false;
    if (busy && outline.FindBool(zyl::kOutlineBusyField, &atWork) == zyl::kOk)
        *busy = atWork;
    return zyl::kOk;
}

}  // namespace zyl::vantrel
