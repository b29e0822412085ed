// count-fixture WINDOWS VIEWS: an application whose window count and view counts are whatever
// the command line says, 0 and negative numbers included, which no honest application gives.
// Its name is "Counts"; window w is titled "Window w" and view v is named "view v". Each
// request it receives is printed as "request: WHAT PROPERTY..." (the specifiers as added).
// Ends on the quit request.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "messaging/Application.h"
#include "messaging/Message.h"

namespace {

class CountFixture : public zyl::Application {
public:
    CountFixture(int32_t windows, int32_t views)
        : zyl::Application("application/x-vnd.Zyl-Tarn.CountFixture"), fWindows(windows),
          fViews(views)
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
        if (msg->what != zyl::kGetProperty && msg->what != zyl::kCountProperties) {
            zyl::Application::MessageReceived(msg);
            return;
        }
        std::vector<std::string> properties;
        std::vector<int32_t> indexes;
        zyl::Message spec;
        for (int32_t i = 0; msg->FindMessage(zyl::kSpecifiersField, i, &spec) == zyl::kOk; ++i) {
            std::string property;
            int32_t index = -1;
            // A field missing from a record reads as empty or -1, which answers 'MNOT'.
            (void)spec.FindString(zyl::kPropertyField, &property);
            (void)spec.FindInt32(zyl::kIndexField, &index);
            properties.push_back(property);
            indexes.push_back(index);
        }
        std::string line = "request: ";
        line += msg->what == zyl::kGetProperty ? "PGET" : "PCNT";
        for (const std::string& p : properties)
            line += " " + p;
        std::printf("%s\n", line.c_str());
        std::fflush(stdout);

        // Fixed names and short values cannot fail; a sender gone meanwhile cannot be told.
        zyl::Message reply(zyl::kReply);
        const std::string first = properties.empty() ? "" : properties[0];
        if (msg->what == zyl::kGetProperty && first == "Name")
            (void)reply.AddString(zyl::kResultField, "Counts");
        else if (msg->what == zyl::kCountProperties && first == "Window")
            (void)reply.AddInt32(zyl::kResultField, fWindows);
        else if (msg->what == zyl::kGetProperty && first == "Title" && indexes.size() == 2)
            (void)reply.AddString(zyl::kResultField, "Window " + std::to_string(indexes[1]));
        else if (msg->what == zyl::kCountProperties && first == "View")
            (void)reply.AddInt32(zyl::kResultField, fViews);
        else if (msg->what == zyl::kGetProperty && first == "InternalName" && indexes.size() == 3)
            (void)reply.AddString(zyl::kResultField, "view " + std::to_string(indexes[1]));
        else
            reply.what = zyl::kMessageNotUnderstood;
        (void)msg->SendReply(reply);
    }

private:
    int32_t fWindows;
    int32_t fViews;
};

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: count-fixture WINDOWS VIEWS\n");
        return 2;
    }
    CountFixture app(std::atoi(argv[1]), std::atoi(argv[2]));
    if (app.InitCheck() != zyl::kOk)
        return 1;
    std::printf("ready\n");
    std::fflush(stdout);
    // It only refuses a loop that already runs.
    (void)app.Run();
    return 0;
}
