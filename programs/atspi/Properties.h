// The bridge's scripting, declared once: every property a bridged object answers, with where it
// is answered, the function that answers it, and the suites that list it ('SUIT'). The scripter
// answers a request from the entry of its property; the suites' property info (Suites.h) is
// made from the same entries, so what an object describes is what it answers.
//
// The platform's handler tables (messaging/ScriptSuite.h) pair one entry with one suite of one
// handler class and resolve to Handler objects; a bridged object is a libatspi node whose
// suites follow from its role and interfaces, and one property (say "Frame") is listed in
// several of them with words of its own. Hence an entry type of the bridge's own.
#pragma once

#include <cstdint>
#include <vector>

#include "atspi/Suites.h"
#include "messaging/PropertyInfo.h"

namespace zyl::atspi {

class Scripter;
struct PropertyCall;  // the request being answered (Scripter.cpp)

// The levels at which an entry is answered, as bits.
enum LevelBit : uint32_t {
    kAtApplication = 1u << 0,
    kAtWindow = 1u << 1,
    kAtView = 1u << 2,
    kAtAnyLevel = kAtApplication | kAtWindow | kAtView,
};

// What an entry's answer needs to know of the node before it runs.
enum class FactsNeeded {
    kNone,        // nothing: it is answered without a call to the application
    kRole,        // the role and states, not the interfaces (counting: half of every crawl)
    kInterfaces,  // everything
};

// How one suite lists a property: an entry of that suite's property info.
struct Listing {
    const char* suite;
    uint32_t commands[PropertyEntry::kMaxSlots];
    uint32_t kinds[PropertyEntry::kMaxSlots];
    const char* usage;
    type_code types[PropertyEntry::kMaxSlots];
};

struct BridgeProperty {
    const char* name = "";
    uint32_t levels = 0;  // LevelBit: where it is answered (0: never by this entry)
    FactsNeeded facts = FactsNeeded::kInterfaces;
    // With the facts read: whether the node answers it (nullptr: every node at the levels).
    bool (*answers)(const NodeFacts& facts) = nullptr;
    // The answer; nullptr for an entry answered elsewhere on the way down (Scripter::Resolve).
    void (Scripter::*answer)(PropertyCall& call) = nullptr;
    // A specifier of another kind than direct picks a child and passes the request on to it.
    bool picksChild = false;
    std::vector<Listing> listings;
};

// Every entry, in the order each suite lists its properties.
const std::vector<BridgeProperty>& BridgeProperties();

}  // namespace zyl::atspi
