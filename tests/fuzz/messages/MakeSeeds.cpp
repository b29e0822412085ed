// Writes the fuzzers' seed corpus: a few valid flattened messages and property infos that
// reach every value type, nesting, specifiers and full slot lists.
// Usage: fuzz_messages_seeds DIR   (writes DIR/message/* and DIR/propinfo/*)
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "messaging/Message.h"
#include "messaging/Messenger.h"
#include "messaging/PropertyInfo.h"

using namespace zyl;

namespace {

// A failed open leaves the stream in a failed state, so the single test at the end covers it too.
// Binary mode keeps newline bytes as they are.
bool Write(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    return bool(out);
}

std::vector<Message> SampleMessages()
{
    std::vector<Message> list;
    list.emplace_back(kGetProperty);

    // Pushes three specifiers and pops one, so that the corpus also holds a message whose
    // specifiers have been partly consumed.
    Message request(kGetProperty);
    (void)request.AddSpecifier("Name");
    (void)request.AddSpecifier("Window", 0);
    (void)request.AddSpecifier("View", "list");
    (void)request.PopSpecifier();
    list.push_back(request);

    // Two values under kResultField make a field with several values, one of them an empty string.
    // The error value is the lowest int32 plus 5.
    Message reply(kReply);
    (void)reply.AddString(kResultField, "Vantrel");
    (void)reply.AddString(kResultField, "");
    (void)reply.AddInt32(kErrorField, -2147483643);
    (void)reply.AddBool("hidden", false);
    (void)reply.AddRect("frame", Rect(100, 80, 260, 280));
    (void)reply.AddMessenger(kMessengerField, Messenger(4242, 123456789, 7));
    // Starts with a zero byte, so the data survives only if its length is carried along with it.
    const char raw[] = {0, 1, 2, 3};
    (void)reply.AddData("raw", FourCC("abcd"), raw, sizeof raw);
    (void)reply.AddMessage("request", request);
    list.push_back(reply);

    Message deep(FourCC("deep"));
    // Builds from the inside out: each pass wraps the previous message. After 8 passes nine
    // messages are nested, with level 7 outermost and a message without fields at the centre.
    for (int i = 0; i < 8; ++i) {
        Message outer(FourCC("deep"));
        (void)outer.AddInt32("level", i);
        (void)outer.AddMessage("child", deep);
        deep = outer;
    }
    list.push_back(deep);
    return list;
}

std::vector<PropertyInfo> SamplePropertyInfos()
{
    PropertyEntry title;
    title.name = "Title";
    title.commands[0] = kGetProperty;
    title.commands[1] = kSetProperty;
    title.specifiers[0] = kDirectSpecifier;
    title.usage = "the window's title";
    title.types[0] = kStringType;
    PropertyEntry full;
    full.name = "View";
    // Fills every slot, so a reader of these lists cannot count on an unused slot to mark the end.
    // The specifier kinds cycle through 1 to 7, however many slots there are.
    for (int i = 0; i < PropertyEntry::kMaxSlots; ++i) {
        full.commands[i] = uint32_t(i + 1);
        full.specifiers[i] = uint32_t(i % 7 + 1);
        full.types[i] = kMessengerType;
    }
    full.extraData = 0xffffffffu;
    ValueEntry value;
    value.name = "left";
    value.value = 1;
    value.usage = "align";
    // From least to most: nothing at all, one property with partly used slots, then two properties
    // and a value.
    return {PropertyInfo(), PropertyInfo({title}), PropertyInfo({title, full}, {value})};
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    // Taking an error code keeps create_directories from throwing. The code is not looked at: if a
    // directory is missing, Write fails and the program returns 1.
    std::error_code ec;
    std::filesystem::create_directories(dir / "message", ec);
    std::filesystem::create_directories(dir / "propinfo", ec);
    int n = 0;
    for (const Message& m : SampleMessages()) {
        std::string bytes;
        m.Flatten(&bytes);
        if (!Write(dir / "message" / ("seed-" + std::to_string(n++)), bytes))
            return 1;
    }
    // Numbering restarts for each directory: message gets seed-0 to seed-3, propinfo seed-0 to
    // seed-2. A second run overwrites the same names.
    n = 0;
    for (const PropertyInfo& p : SamplePropertyInfos()) {
        std::string bytes;
        p.Flatten(&bytes);
        if (!Write(dir / "propinfo" / ("seed-" + std::to_string(n++)), bytes))
            return 1;
    }
    return 0;
}
