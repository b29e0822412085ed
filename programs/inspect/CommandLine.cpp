/*
 * Turns a request into one shell line in two layers. RowWord and CommandWord first write the
 * syntax vantrel-send parses, then ShellQuote protects each finished word from the shell, so it
 * must run last and once per word. SendCommandLine joins the results, options before positional
 * words.
 */
#include "CommandLine.h"

#include <cstring>

#include "PropertyList.h"

namespace zyl::vantrel {

std::string ShellQuote(const std::string& word)
{
    static const char kPlain[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-+=:,./@%";
    bool plain = !word.empty();
    for (char c : word) {
        // strchr also finds the terminating zero of kPlain, so a NUL character needs its own test
        // or it would count as plain.
        if (c == '\0' || std::strchr(kPlain, c) == nullptr)
            plain = false;
    }
    if (plain)
        return word;
    // Each inner quote closes the string, adds an escaped quote and reopens it: it's becomes
    // 'it'\''s'. An empty word becomes '', which keeps its place as an argument.
    std::string quoted = "'";
    for (char c : word) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

std::string RowWord(const SpecifierRow& row)
{
    static const char* const kKinds[] = {"",      "direct", "index", "rindex",
                                         "range", "rrange", "name",  "id"};
    // A property containing a colon takes the long form even when direct, since its own colon
    // would read as a separator.
    if (row.kind == 1 && row.property.find(':') == std::string::npos)
        return row.property;
    const char* kind = row.kind >= 1 && row.kind <= 7 ? kKinds[row.kind] : "direct";
    return row.property + ":" + kind + ":" + row.value;
}

std::string CommandWord(uint32_t command)
{
    const std::string word = CommandWords({command});
    if (word.find('\'') == std::string::npos && word.find(' ') == std::string::npos)
        return word;
    // Any other code in single quotes, its four characters.
    std::string code = "'";
    // Highest byte first: 0x41424344 gives ABCD.
    for (int shift = 24; shift >= 0; shift -= 8)
        code += char((command >> shift) & 0xff);
    return code + "'";
}

std::string SendCommandLine(pid_t pid, uint32_t command, const std::vector<SpecifierRow>& rows,
                            const std::vector<DataValue>& data, bool json,
                            const std::vector<SpecifierRow>& at)
{
    std::vector<std::string> positional{std::to_string(pid), CommandWord(command)};
    for (const SpecifierRow& row : rows)
        positional.push_back(RowWord(row));
    std::string line = "vantrel-send";
    if (json)
        line += " --json";
    for (const DataValue& value : data)
        line += " --data " + ShellQuote(FormatDataValue(value));
    for (const SpecifierRow& row : at)
        line += " --at " + ShellQuote(RowWord(row));
    // Tested on the unquoted words, because shell quotes are gone before the program sees a
    // leading dash.
    bool dash = false;
    for (const std::string& word : positional)
        dash = dash || (!word.empty() && word[0] == '-');
    if (dash)
        line += " --";
    for (const std::string& word : positional)
        line += " " + ShellQuote(word);
    return line;
}

}  // namespace zyl::vantrel
