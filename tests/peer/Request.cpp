/*
 * Turns a received message into plain values that fault rules are tested against and that the
 * request log prints. ReadSpecifiers copies the unresolved part of the specifier stack, innermost
 * first. FindFault walks the rules in order and returns the first that Matches accepts, which
 * checks command, target and specifier path in turn. FormatLogLine renders the same request as
 * text, walking the stack the other way. No state is kept here, but FindFault returns a pointer
 * into the caller's vector, which must stay alive and unchanged while it is used.
 */
#include "Request.h"

#include <algorithm>
#include <cstdio>

#include "messaging/Message.h"

namespace zyl::peer {

std::vector<SpecifierValue> ReadSpecifiers(const Message& msg)
{
    std::vector<SpecifierValue> out;
    int32_t current = -1;
    // Without a current specifier the result is empty: a rule path of `-` accepts it, and the log
    // shows a bare command.
    if (msg.GetCurrentSpecifier(&current) != kOk)
        return out;
    // The bound is inclusive: with current at 1, records 0 and 1 are read and a record 2, already
    // resolved, is left out.
    for (int32_t i = 0; i <= current; ++i) {
        Message record;
        if (msg.FindMessage(kSpecifiersField, i, &record) != kOk)
            break;
        SpecifierValue value;
        value.kind = record.what;
        // A record without a property is logged with an empty one.
        (void)record.FindString(kPropertyField, &value.property);
        // A field that cannot be read stays an empty optional, which equals no pattern value and
        // is logged as `?`.
        int32_t number;
        if (record.FindInt32(kIndexField, &number) == kOk)
            value.index = number;
        if (record.FindInt32(kRangeField, &number) == kOk)
            value.range = number;
        if (record.FindInt32(kIdField, &number) == kOk)
            value.id = uint32_t(number);
        std::string name;
        if (record.FindString(kNameField, &name) == kOk)
            value.name = std::move(name);
        out.push_back(std::move(value));
    }
    return out;
}

namespace {

bool MatchOne(const SpecPattern& pattern, const SpecifierValue& spec)
{
    using Form = SpecPattern::Form;
    // `*` accepts a record before its property is looked at, so one with an empty property passes
    // too.
    if (pattern.form == Form::AnyOne)
        return true;
    if (!GlobMatch(pattern.property, spec.property))
        return false;
    switch (pattern.form) {
    case Form::AnyOne:
    case Form::AnyRun:
    case Form::AnyKind:
        return true;
    case Form::Direct:
        return spec.kind == kDirectSpecifier;
    case Form::Index:
        return spec.kind == kIndexSpecifier && spec.index == pattern.index;
    case Form::ReverseIndex:
        return spec.kind == kReverseIndexSpecifier && spec.index == pattern.index;
    case Form::Range:
        return spec.kind == kRangeSpecifier && spec.index == pattern.index &&
               spec.range == pattern.range;
    case Form::ReverseRange:
        return spec.kind == kReverseRangeSpecifier && spec.index == pattern.index &&
               spec.range == pattern.range;
    case Form::Name:
        return spec.kind == kNameSpecifier && spec.name && GlobMatch(pattern.name, *spec.name);
    case Form::Id:
        return spec.kind == kIdSpecifier && spec.id == pattern.id;
    }
    return false;
}

// Path against stack, both innermost first. `**` takes any run, so this is the usual table
// of "pattern prefix matches stack prefix": no backtracking blow-up with many stars.
bool MatchPath(const std::vector<SpecPattern>& path, const std::vector<SpecifierValue>& specs)
{
    const size_t n = path.size(), m = specs.size();
    // row[j] tells whether the patterns so far match exactly the first j specifiers. Take the path
    // `** Window` and the direct specifiers Title, Window: the row starts as 1 0 0, becomes 1 1 1
    // after `**` and 0 0 1 after `Window`, so row[2] accepts.
    std::vector<char> row(m + 1, 0), next(m + 1, 0);
    row[0] = 1;
    for (size_t i = 0; i < n; ++i) {
        std::fill(next.begin(), next.end(), 0);
        bool run = path[i].form == SpecPattern::Form::AnyRun;
        for (size_t j = 0; j <= m; ++j) {
            // A run takes nothing (row[j]) or one specifier more (next[j - 1]). Any other pattern
            // uses up exactly one, so next[0] stays 0 for it.
            if (run)
                next[j] = row[j] || (j > 0 && next[j - 1]);
            else if (j > 0)
                next[j] = row[j - 1] && MatchOne(path[i], specs[j - 1]);
        }
        row.swap(next);
    }
    return row[m] != 0;
}

}  // namespace

bool Matches(const FaultRule& rule, const RequestInfo& request)
{
    if (rule.command && *rule.command != request.what)
        return false;
    if (rule.target != TargetKind::Any) {
        if (rule.target != request.target)
            return false;
        if (rule.target != TargetKind::App && !GlobMatch(rule.targetName, request.targetName))
            return false;
    }
    // This differs from an empty path with anyPath false, which matches only an empty stack.
    if (rule.anyPath)
        return true;
    return MatchPath(rule.path, request.specifiers);
}

const FaultRule* FindFault(const std::vector<FaultRule>& rules, const RequestInfo& request)
{
    for (const FaultRule& rule : rules)
        if (Matches(rule, request))
            return &rule;
    return nullptr;
}

std::string FourCharText(uint32_t code)
{
    std::string out;
    for (int shift = 24; shift >= 0; shift -= 8) {
        uint8_t c = uint8_t(code >> shift);
        // The backslash is escaped as well, so that a literal one cannot be confused with the
        // start of an escape.
        if (c >= 0x20 && c < 0x7f && c != '\\') {
            out += char(c);
        } else {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        }
    }
    return out;
}

std::string Quote(std::string_view text)
{
    std::string out = "\"";
    for (char ch : text) {
        uint8_t c = uint8_t(ch);
        switch (ch) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            // Bytes from 0x80 up are copied unchanged, which keeps UTF-8 text readable. The test
            // uses the unsigned copy because a signed char would make them negative and so less
            // than 0x20.
            if (c < 0x20 || c == 0x7f) {
                char hex[5];
                std::snprintf(hex, sizeof hex, "\\x%02x", c);
                out += hex;
            } else {
                out += ch;
            }
        }
    }
    out += '"';
    return out;
}

std::string FormatLogLine(const RequestInfo& request)
{
    std::string line;
    switch (request.target) {
    case TargetKind::Window:
        line = "window " + Quote(request.targetName);
        break;
    case TargetKind::View:
        line = "view " + Quote(request.targetName);
        break;
    default:
        line = "app";
        break;
    }
    line += ' ';
    line += FourCharText(request.what);
    for (auto it = request.specifiers.rbegin(); it != request.specifiers.rend(); ++it) {
        line += " | " + std::to_string(it->kind) + " " + Quote(it->property);
        switch (it->kind) {
        case kDirectSpecifier:
            break;
        case kIndexSpecifier:
        case kReverseIndexSpecifier:
            line += " " + (it->index ? std::to_string(*it->index) : std::string("?"));
            break;
        case kRangeSpecifier:
        case kReverseRangeSpecifier:
            line += " " + (it->index ? std::to_string(*it->index) : std::string("?"));
            line += " " + (it->range ? std::to_string(*it->range) : std::string("?"));
            break;
        case kNameSpecifier:
            line += " " + (it->name ? Quote(*it->name) : std::string("?"));
            break;
        case kIdSpecifier:
            line += " " + (it->id ? std::to_string(*it->id) : std::string("?"));
            break;
        default:
            break;  // an unknown kind: only its number and property are known to mean anything
        }
    }
    return line;
}

}  // namespace zyl::peer
