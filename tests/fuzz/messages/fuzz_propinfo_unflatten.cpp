// Unflattens arbitrary bytes as a property info. A refused input must leave it empty; an
// accepted one must flatten back to exactly the input and read back to the same entries.
#include <cstdint>
#include <cstring>
#include <string>

#include "../FuzzCheck.h"
#include "messaging/Message.h"
#include "messaging/PropertyInfo.h"

using namespace zyl;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    PropertyInfo info;
    status_t status = info.Unflatten(kPropertyInfoType, data, size);
    if (status != kOk) {
        FUZZ_CHECK(status == kErrBadData || status == kErrTooLarge);
        FUZZ_CHECK(info.CountProperties() == 0 && info.CountValues() == 0);
        return 0;
    }
    FUZZ_CHECK(uint32_t(info.CountProperties()) <= PropertyInfo::kMaxEntries);
    FUZZ_CHECK(uint32_t(info.CountValues()) <= PropertyInfo::kMaxEntries);
    std::string flat;
    info.Flatten(&flat);
    FUZZ_CHECK(flat.size() == size && std::memcmp(flat.data(), data, size) == 0);
    PropertyInfo again;
    FUZZ_CHECK(again.Unflatten(kPropertyInfoType, flat.data(), flat.size()) == kOk);
    FUZZ_CHECK(again.CountProperties() == info.CountProperties());
    FUZZ_CHECK(again.CountValues() == info.CountValues());
    std::string flatAgain;
    again.Flatten(&flatAgain);
    FUZZ_CHECK(flatAgain == flat);
    // Match every entry against its own name and first listed command and kind. A name with
    // a zero byte inside cannot be named by a C string, so it is skipped.
    for (int32_t i = 0; i < info.CountProperties(); ++i) {
        const PropertyEntry& e = info.Properties()[i];
        if (e.name.find('\0') != std::string::npos)
            continue;
        Message msg(e.commands[0]);
        int32_t found = info.FindMatch(&msg, 0, nullptr, int32_t(e.specifiers[0]), e.name.c_str());
        FUZZ_CHECK(found >= 0 && found <= i);
    }
    return 0;
}
