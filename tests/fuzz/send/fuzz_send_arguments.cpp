// vantrel-send's command line: the input is argv[1..], one argument per line. Whatever the
// parser accepts builds messages (the request with its rows and --data values, the messenger
// request of the --at rows) that survive flattening and unflattening unchanged, and whose JSON
// is a valid document. A refused command line gives a reason.
#include <cstdint>
#include <string>
#include <vector>

#include "../FuzzCheck.h"
#include "MessageBuilder.h"
#include "MessageJson.h"
#include "MessengerRequest.h"
#include "PropDump.h"
#include "SendArguments.h"
#include "messaging/Codes.h"
#include "messaging/Message.h"

namespace {

using namespace zyl::vantrel;

// More arguments than any command line needs: keeps one input from taking long.
constexpr size_t kMaxArguments = 256;

void CheckRoundTrip(const zyl::Message& msg)
{
    std::string flat;
    msg.Flatten(&flat);
    FUZZ_CHECK(flat.size() == msg.FlattenedSize());
    zyl::Message back;
    FUZZ_CHECK(back.Unflatten(flat.data(), flat.size()) == zyl::kOk);
    std::string again;
    back.Flatten(&again);
    FUZZ_CHECK(again == flat);
    FUZZ_CHECK(back.what == msg.what);
    FUZZ_CHECK(DumpMessage(back, kDumpWhatAsCommand, 0) == DumpMessage(msg, kDumpWhatAsCommand, 0));

    const std::string text = JsonText(MessageToJson(back, kDumpWhatAsCommand), false);
    FUZZ_CHECK(!Json::parse(text, nullptr, false).is_discarded());
    FUZZ_CHECK(!Json::parse(JsonText(MessageToJson(back, kDumpWhatAsCommand), true), nullptr, false)
                    .is_discarded());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace zyl::vantrel;

    std::vector<std::string> args;
    std::string current;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == '\n') {
            args.push_back(current);
            current.clear();
            if (args.size() == kMaxArguments)
                return 0;
        } else {
            current.push_back(char(data[i]));
        }
    }
    if (size > 0)
        args.push_back(current);

    SendArguments parsed;
    std::string error;
    if (ParseSendArguments(args, &parsed, &error) != zyl::kOk) {
        FUZZ_CHECK(!error.empty());
        return 0;
    }
    if (parsed.help || parsed.version)
        return 0;
    FUZZ_CHECK(parsed.tree || parsed.hasTarget);
    FUZZ_CHECK(!(parsed.raw && parsed.json));
    if (parsed.hasTarget)
        FUZZ_CHECK((parsed.pid > 0) != !parsed.appName.empty());

    std::string badRow;
    zyl::Message message;
    BuildScriptingMessage(&message, parsed.command, parsed.rows, &badRow);
    FUZZ_CHECK(message.what == parsed.command);
    for (const DataValue& value : parsed.data) {
        // Every value of one command line has one type, so the field takes each of them.
        FUZZ_CHECK(AddDataValue(&message, zyl::kDataField, value) == zyl::kOk);
    }
    CheckRoundTrip(message);

    if (!parsed.at.empty()) {
        std::string badAtRow;
        const zyl::Message request = MessengerRequest(parsed.at, &badAtRow);
        FUZZ_CHECK(request.what == zyl::kGetProperty && request.HasSpecifiers());
        CheckRoundTrip(request);
    }
    return 0;
}
