// outline-fixture MODE: an application named "Sheets" that lists the outline suite and answers
// the outline request as no honest application does, which the scripted peer cannot express.
// Each outline request it receives is printed as "request: Outline DEPTH LIMIT" plus the
// specifiers' properties (as added). Ends on the quit request.
//
//   sheet  a window "Book" with one view "Sheet" that claims 2147483647 children and lists
//          none of them, also when asked for on its own (a spreadsheet that will not
//          enumerate its cells);
//   lying  every object claims 3 children and the reply lists 50 at the next level, each of
//          which claims 2147483647 children and lists none.
//   busy   the application claims 2 windows it could not read in time while it was at work:
//          its outline is the application alone, "complete" false, with "busy" true;
//   halted the same without "busy": the application stopped answering while it was read.
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "messaging/Application.h"
#include "messaging/Message.h"
#include "messaging/Outline.h"

namespace {

struct Node {
    const char* name;
    int32_t level;
    int32_t count;
};

class OutlineFixture : public zyl::Application {
public:
    enum class Mode { kSheet, kLying, kBusy, kHalted };

    explicit OutlineFixture(Mode mode)
        : zyl::Application("application/x-vnd.Zyl-Tarn.OutlineFixture"), fMode(mode)
    {
    }

    // Every request is answered here, whatever its specifiers say: it takes them all.
    zyl::Handler* ResolveSpecifier(zyl::Message* msg, int32_t, zyl::Message*, int32_t,
                                   const char*) override
    {
        zyl::TakeSpecifiersBelow(msg);
        return this;
    }

    void MessageReceived(zyl::Message* msg) override
    {
        // Fixed names and short values cannot fail; a sender gone meanwhile cannot be told.
        zyl::Message reply(zyl::kReply);
        if (msg->what == zyl::kGetSupportedSuites) {
            (void)reply.AddString(zyl::kSuitesField, "suite/vnd.Zyl-Tarn.OutlineFixture");
            (void)reply.AddString(zyl::kSuitesField, zyl::kOutlineSuite);
            (void)msg->SendReply(reply);
            return;
        }
        if (msg->what != zyl::kGetProperty) {
            zyl::Application::MessageReceived(msg);
            return;
        }
        std::vector<std::string> properties;
        zyl::Message spec;
        for (int32_t i = 0; msg->FindMessage(zyl::kSpecifiersField, i, &spec) == zyl::kOk; ++i) {
            std::string property;
            (void)spec.FindString(zyl::kPropertyField, &property);
            properties.push_back(property);
        }
        const std::string first = properties.empty() ? "" : properties[0];
        if (first == "Name") {
            (void)reply.AddString(zyl::kResultField, "Sheets");
        } else if (first == zyl::kOutlineProperty) {
            int32_t depth = -1, limit = -1;
            (void)msg->FindInt32("depth", &depth);
            (void)msg->FindInt32("limit", &limit);
            std::string line =
                "request: Outline " + std::to_string(depth) + " " + std::to_string(limit);
            for (size_t i = 1; i < properties.size(); ++i)
                line += " " + properties[i];
            std::printf("%s\n", line.c_str());
            std::fflush(stdout);
            (void)reply.AddMessage(zyl::kResultField, Outline(properties.size() - 1));
        } else {
            reply.what = zyl::kMessageNotUnderstood;
        }
        (void)msg->SendReply(reply);
    }

private:
    // The outline of the object `steps` specifiers below the application.
    zyl::Message Outline(size_t steps) const
    {
        std::vector<Node> nodes;
        const bool unread = fMode == Mode::kBusy || fMode == Mode::kHalted;
        if (unread) {
            nodes = {{"Sheets", 0, 2}};
        } else if (fMode == Mode::kLying) {
            nodes.push_back({steps == 0 ? "Sheets" : "liar", 0, 3});
            for (int i = 0; i < 50; ++i)
                nodes.push_back({"liar", 1, 2147483647});
        } else if (steps == 0) {
            nodes = {{"Sheets", 0, 1}, {"Book", 1, 1}, {"Sheet", 2, 2147483647}};
        } else {
            nodes = {{steps == 1 ? "Book" : "Sheet", 0, steps == 1 ? 1 : 2147483647}};
        }
        zyl::Message outline(zyl::kOutlineWhat);
        for (const Node& node : nodes) {
            (void)outline.AddString("name", node.name);
            (void)outline.AddString("kind", "view");
            (void)outline.AddInt32("level", node.level);
            (void)outline.AddInt32("count", node.count);
            (void)outline.AddBool("complete", !unread);
        }
        (void)outline.AddBool("truncated", !unread);
        if (fMode == Mode::kBusy)
            (void)outline.AddBool(zyl::kOutlineBusyField, true);
        return outline;
    }

    Mode fMode;
};

}  // namespace

int main(int argc, char** argv)
{
    const std::vector<std::pair<const char*, OutlineFixture::Mode>> modes = {
        {"sheet", OutlineFixture::Mode::kSheet},
        {"lying", OutlineFixture::Mode::kLying},
        {"busy", OutlineFixture::Mode::kBusy},
        {"halted", OutlineFixture::Mode::kHalted}};
    const OutlineFixture::Mode* mode = nullptr;
    for (const auto& [name, value] : modes) {
        if (argc == 2 && std::strcmp(argv[1], name) == 0)
            mode = &value;
    }
    if (!mode) {
        std::fprintf(stderr, "usage: outline-fixture sheet|lying|busy|halted\n");
        return 2;
    }
    OutlineFixture app(*mode);
    if (app.InitCheck() != zyl::kOk)
        return 1;
    std::printf("ready\n");
    std::fflush(stdout);
    // It only refuses a loop that already runs.
    (void)app.Run();
    return 0;
}
