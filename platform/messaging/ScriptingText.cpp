#include "messaging/ScriptingText.h"

#include "messaging/Application.h"
#include "messaging/Codes.h"
#include "messaging/Handler.h"
#include "messaging/Looper.h"
#include "messaging/Message.h"

namespace zyl::internal {

namespace {

std::string Quoted(const std::string& text)
{
    return "\"" + text + "\"";
}

std::string PropertyName(const char* property)
{
    return property ? Quoted(property) : "(none)";
}

bool IsWindow(const Handler* handler)
{
    Application* app = Application::Current();
    if (!app)
        return false;
    for (Looper* window : app->Windows()) {
        if (window == handler)
            return true;
    }
    return false;
}

}  // namespace

std::string DescribeHandler(const Handler* handler)
{
    return handler ? handler->Describe() : DefaultDescription(nullptr);
}

std::string DefaultDescription(const Handler* handler)
{
    if (!handler)
        return "no handler";  // a text about a handler that is not there is still a text
    const char* kind = "handler";
    if (dynamic_cast<const Application*>(handler))
        kind = "application";
    else if (IsWindow(handler))
        kind = "window";
    else if (dynamic_cast<const Looper*>(handler))
        kind = "looper";
    return std::string("the ") + kind + " " + Quoted(handler->Name());
}

std::string CodeText(uint32_t code)
{
    std::string text = "'";
    for (int shift = 24; shift >= 0; shift -= 8) {
        const unsigned char c = (unsigned char)(code >> shift);
        text.push_back(c >= 0x20 && c < 0x7f ? char(c) : '.');
    }
    text.push_back('\'');
    return text;
}

std::string SpecifierKindText(int32_t kind)
{
    switch (uint32_t(kind)) {
    case kDirectSpecifier:
        return "direct";
    case kIndexSpecifier:
        return "index";
    case kReverseIndexSpecifier:
        return "reverse index";
    case kRangeSpecifier:
        return "range";
    case kReverseRangeSpecifier:
        return "reverse range";
    case kNameSpecifier:
        return "name";
    case kIdSpecifier:
        return "ID";
    default:
        return "kind " + std::to_string(kind);
    }
}

std::string SpecifierText(const Message& record)
{
    std::string property;
    const bool named = record.FindString(kPropertyField, &property) == kOk;
    std::string text = SpecifierKindText(int32_t(record.what)) + " " +
                       (named ? Quoted(property) : "(no property)");
    int32_t number = 0;
    std::string name;
    switch (record.what) {
    case kIndexSpecifier:
    case kReverseIndexSpecifier:
    case kRangeSpecifier:
    case kReverseRangeSpecifier:
        if (record.FindInt32(kIndexField, &number) == kOk)
            text += " = " + std::to_string(number);
        if (record.what >= kRangeSpecifier && record.FindInt32(kRangeField, &number) == kOk)
            text += ", range " + std::to_string(number);
        break;
    case kNameSpecifier:
        if (record.FindString(kNameField, &name) == kOk)
            text += " = " + Quoted(name);
        break;
    case kIdSpecifier:
        if (record.FindInt32(kIdField, &number) == kOk)
            text += " = " + std::to_string(number);
        break;
    default:
        break;
    }
    return text;
}

std::string LeftOverText(const std::string& answerer, const Message& answered,
                         const Message& leftOver)
{
    return SpecifierText(leftOver) + " was not resolved: " + answerer + " answers " +
           SpecifierText(answered) + " and takes no specifier below it";
}

std::string UnsupportedPropertyText(const Handler* handler, const char* property, int32_t /*kind*/)
{
    return "property " + PropertyName(property) + " is not supported by " +
           DescribeHandler(handler);
}

std::string UnsupportedKindText(const Handler* handler, const char* property, int32_t kind)
{
    return "the " + SpecifierKindText(kind) + " specifier is not supported for property " +
           PropertyName(property) + " of " + DescribeHandler(handler);
}

std::string UnsupportedCommandText(const Handler* handler, uint32_t command, const char* property,
                                   int32_t kind)
{
    return "command " + CodeText(command) + " with the " + SpecifierKindText(kind) +
           " specifier is not supported for property " + PropertyName(property) + " of " +
           DescribeHandler(handler);
}

std::string NotUnderstoodText(const Handler* handler, uint32_t what)
{
    return "message " + CodeText(what) + " is not understood by " + DescribeHandler(handler);
}

}  // namespace zyl::internal
