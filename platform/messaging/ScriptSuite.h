// A handler's scripting suite, declared once as a table: each property's name, the specifier
// kinds it takes, its usage text and value types, what a specifier of it resolves to, and the
// code that answers each command it takes. The same table resolves a request's specifier
// (ResolveSpecifier), answers it (MessageReceived) and describes the suite in 'SUIT' replies
// (GetSupportedSuites), so the description cannot drift from what the handler does: the
// commands a 'SUIT' reply lists for a property are exactly those it has an answer for.
//
// A handler class keeps one table (a static member function, Suite()) and takes its scripting
// methods (ResolveSpecifier, MessageReceived, GetSupportedSuites) from Scripted, below: they
// read the table first and pass the rest on to the class's base.
//
//     class Box : public Scripted<Box, View> { ... static const ScriptSuite<Box>& Suite(); };
//
// A request no table takes ends in Handler, which refuses it with the texts of
// ScriptingText.h (unknown property, kind not listed, command not taken). Used in the thread
// of the handler's looper only, as the three methods are.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "messaging/Codes.h"
#include "messaging/Handler.h"
#include "messaging/Message.h"
#include "messaging/PropertyInfo.h"

namespace zyl {

// The request a property's code is given: the message and its current specifier.
struct ScriptRequest {
    Message* msg = nullptr;
    int32_t index = -1;  // the current specifier's position in "specifiers"
    int32_t kind = 0;    // its kind
    const char* property = "";
    // The record itself; only read when answering a kind other than direct.
    const Message* specifier = nullptr;
};

// How a suite treats a specifier of a property it knows with a kind none of the property's
// entries takes (the first entry of the property that says other than kPassOn decides).
enum class OtherKinds {
    kPassOn,   // passed on to the base class's resolution (which takes 'SUIT' anyway)
    kRefuse,   // refused at once, 'SUIT' included, as a kind the property does not take
    kResolve,  // resolved to this handler and refused when answered, as for a command
    kPick,     // given to this entry's resolve, which refuses them with its own reason
};

// Sends 'RPLY' with "result" = `value`: a short text or a number, which a reply always holds.
// A sender gone meanwhile cannot be told.
void ReplyScriptResult(Message* msg, const std::string& value);
void ReplyScriptResult(Message* msg, int32_t value);

// How a table's functions take the request.
using ScriptArg = const ScriptRequest&;

// One property entry of a suite. Lists end at the first 0; the kinds are the direct specifier
// alone unless the entry lists others (or none: `.kinds = {}`).
template <class H>
struct ScriptProperty {
    using Answer = void (*)(H&, const ScriptRequest&);
    const char* name = "";
    uint32_t kinds[PropertyEntry::kMaxSlots] = {kDirectSpecifier};
    const char* usage = "";
    type_code types[PropertyEntry::kMaxSlots] = {};
    // What a specifier of this property resolves to: the next handler (after popping the
    // specifier), this handler, or nullptr after replying. None: this handler, whatever the
    // command (one it does not take is refused when answered, after the check for left-over
    // specifiers), or only for the commands it answers when `ownCommandsOnly` is set.
    Handler* (*resolve)(H&, const ScriptRequest&) = nullptr;
    bool ownCommandsOnly = false;
    OtherKinds otherKinds = OtherKinds::kPassOn;
    // Run before any command is answered; false when it has refused the request itself.
    bool (*check)(H&, const ScriptRequest&) = nullptr;
    // The answers, one per command; the 'SUIT' entry lists the commands that have one.
    Answer get = nullptr;      // 'PGET'
    Answer set = nullptr;      // 'PSET'
    Answer create = nullptr;   // 'PCRT'
    Answer remove = nullptr;   // 'PDEL'
    Answer count = nullptr;    // 'PCNT'
    Answer execute = nullptr;  // 'PEXE'
    Answer suites = nullptr;   // 'SUIT'
    // A command without an answer above: true when this has replied; false leaves the request
    // to the handler's base class, which refuses it as not taken.
    bool (*other)(H&, const ScriptRequest&) = nullptr;
};

namespace internal {

// The parts of a suite that do not depend on the handler's class.
bool KindListed(const uint32_t (&kinds)[PropertyEntry::kMaxSlots], int32_t kind);
// Replies 'MNOT' with "error" and "message" if the sender waits.
void RefuseRequest(Message* msg, status_t error, const std::string& text);
// The kind refusal of OtherKinds::kRefuse, naming `handler`.
void RefuseKind(Message* msg, const Handler& handler, const char* property, int32_t kind);
// Reads the current specifier of `msg` into `request` (not the record); false without one.
bool CurrentRequest(Message* msg, ScriptRequest* request);
// The suite's description, flattened once, as a 'SUIT' reply carries it.
std::string FlattenSuite(const std::vector<PropertyEntry>& entries);
[[nodiscard]] status_t AddFlatSuite(Message* data, const char* suite, const std::string& flat);

}  // namespace internal

template <class H>
class ScriptSuite {
public:
    using Property = ScriptProperty<H>;

    ScriptSuite(const char* name, std::vector<Property> properties)
        : fName(name), fProperties(std::move(properties))
    {
        for (const Property& p : fProperties)
            fEntries.push_back(Describe(p));
        fFlat = internal::FlattenSuite(fEntries);
    }

    const char* Name() const { return fName; }

    // True if one of the entries is named `property`.
    bool Knows(const char* property) const
    {
        for (const Property& p : fProperties) {
            if (property && std::strcmp(p.name, property) == 0)
                return true;
        }
        return false;
    }

    // One step of resolution. True when this suite takes the current specifier, with *next
    // what it resolves to (nullptr: replied); false leaves it to the base class.
    bool Resolve(H& handler, Message* msg, int32_t index, const Message* specifier, int32_t kind,
                 const char* property, Handler** next) const
    {
        if (!property)
            return false;
        const ScriptRequest request{msg, index, kind, property, specifier};
        const Property* other = nullptr;
        bool kindListed = false;
        for (const Property& p : fProperties) {
            if (std::strcmp(p.name, property) != 0)
                continue;
            if (!other && p.otherKinds != OtherKinds::kPassOn)
                other = &p;
            if (!internal::KindListed(p.kinds, kind))
                continue;
            kindListed = true;
            if (p.resolve) {
                *next = p.resolve(handler, request);
                return true;
            }
            if (p.ownCommandsOnly && !AnswerFor(p, msg->what))
                continue;
            *next = &handler;
            return true;
        }
        // A listed kind with a command its entries do not take is the base's to refuse.
        if (!other || kindListed)
            return false;
        *next = nullptr;
        if (other->otherKinds == OtherKinds::kRefuse)
            internal::RefuseKind(msg, handler, property, kind);
        else if (other->otherKinds == OtherKinds::kPick && other->resolve)
            *next = other->resolve(handler, request);
        else
            *next = &handler;
        return true;
    }

    // Answers `msg` if its current specifier names a property of this suite, with a kind and
    // a command that one of its entries takes; false leaves it to the base class.
    bool Answer(H& handler, Message* msg) const
    {
        ScriptRequest request;
        if (!internal::CurrentRequest(msg, &request))
            return false;
        Message record;
        for (const Property& p : fProperties) {
            if (std::strcmp(p.name, request.property) != 0 ||
                !internal::KindListed(p.kinds, request.kind))
                continue;
            if (!request.specifier && request.kind != int32_t(kDirectSpecifier)) {
                int32_t index = 0;
                // The current specifier was just read.
                (void)msg->GetCurrentSpecifier(&index, &record);
                request.specifier = &record;
            }
            if (p.check && !p.check(handler, request))
                return true;
            if (const typename Property::Answer answer = AnswerFor(p, msg->what)) {
                answer(handler, request);
                return true;
            }
            if (p.other && p.other(handler, request))
                return true;
        }
        return false;
    }

    // Adds the suite's name to "suites" and its description to "info".
    [[nodiscard]] status_t AddTo(Message* data) const
    {
        return internal::AddFlatSuite(data, fName, fFlat);
    }
    // The same with `more` entries after the table's, for a handler whose properties are
    // partly made at run time.
    [[nodiscard]] status_t AddTo(Message* data, const std::vector<PropertyEntry>& more) const
    {
        std::vector<PropertyEntry> entries = fEntries;
        entries.insert(entries.end(), more.begin(), more.end());
        return internal::AddFlatSuite(data, fName, internal::FlattenSuite(entries));
    }

private:
    // The answers by command, in the order 'SUIT' lists the commands.
    static constexpr struct {
        uint32_t command;
        typename Property::Answer Property::*answer;
    } kSlots[] = {
        {kGetProperty, &Property::get},           {kSetProperty, &Property::set},
        {kCreateProperty, &Property::create},     {kDeleteProperty, &Property::remove},
        {kCountProperties, &Property::count},     {kExecuteProperty, &Property::execute},
        {kGetSupportedSuites, &Property::suites},
    };

    static typename Property::Answer AnswerFor(const Property& p, uint32_t command)
    {
        for (const auto& slot : kSlots) {
            if (slot.command == command)
                return p.*slot.answer;
        }
        return nullptr;
    }

    static PropertyEntry Describe(const Property& p)
    {
        PropertyEntry entry;
        entry.name = p.name;
        int slot = 0;
        for (const auto& answer : kSlots) {
            if (p.*answer.answer)
                entry.commands[slot++] = answer.command;
        }
        for (int i = 0; i < PropertyEntry::kMaxSlots; ++i) {
            entry.specifiers[i] = p.kinds[i];
            entry.types[i] = p.types[i];
        }
        entry.usage = p.usage;
        return entry;
    }

    const char* fName;
    std::vector<Property> fProperties;
    std::vector<PropertyEntry> fEntries;  // what 'SUIT' says of them
    std::string fFlat;
};

// The scripting methods of a handler class H derived from Base, read from H's tables: H::Suite()
// and, when H has one, H::OutlineSuite() (resolved and answered before H::Suite(), listed after
// it). What neither takes goes on to Base. H befriends this class, so its tables stay private.
template <class H, class Base>
class Scripted : public Base {
public:
    using Base::Base;

    Handler* ResolveSpecifier(Message* msg, int32_t index, Message* specifier, int32_t what,
                              const char* property) override
    {
        H& self = static_cast<H&>(*this);
        Handler* next = nullptr;
        const ScriptSuite<H>* outline = Outline();
        if ((outline && outline->Resolve(self, msg, index, specifier, what, property, &next)) ||
            H::Suite().Resolve(self, msg, index, specifier, what, property, &next))
            return next;
        return Base::ResolveSpecifier(msg, index, specifier, what, property);
    }

    void MessageReceived(Message* msg) override
    {
        H& self = static_cast<H&>(*this);
        const ScriptSuite<H>* outline = Outline();
        if (!(outline && outline->Answer(self, msg)) && !H::Suite().Answer(self, msg))
            Base::MessageReceived(msg);
    }

    [[nodiscard]] status_t GetSupportedSuites(Message* data) override
    {
        status_t status = H::Suite().AddTo(data);
        if (const ScriptSuite<H>* outline = Outline(); outline && status == kOk)
            status = outline->AddTo(data);
        return status != kOk ? status : Base::GetSupportedSuites(data);
    }

private:
    static const ScriptSuite<H>* Outline()
    {
        if constexpr (requires { H::OutlineSuite(); })
            return &H::OutlineSuite();
        else
            return nullptr;
    }
};

}  // namespace zyl
