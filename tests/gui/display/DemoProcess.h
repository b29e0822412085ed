// The sample application as a test drives it: a real vantrel-demo process in the test's
// private runtime directory, reached over its socket with zyl::Messenger. Scripting helpers
// name views by their path of names from a window's top-level view down ("Main/Counter/Beep").
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "messaging/Messenger.h"
#include "support/Rect.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/Deadline.h"
#include "testsupport/Wait.h"

namespace zyl {
class Message;
}

namespace zyl::test {

// Time-outs of every request the tests send (delivery and reply each).
constexpr int64_t kRequestTimeoutUs = 2'000'000;
// How long the demo may take to start (a sanitizer build is several times slower).
constexpr std::chrono::seconds kStartTimeout{30};
// How long a change made on screen may take to reach the model.
constexpr std::chrono::seconds kSettleTimeout{10};

inline constexpr const char* kMainTitle = "Vantrel Demo";
inline constexpr const char* kNotesTitle = "Demo Notes";

class DemoProcess {
public:
    // Starts the demo with `env` added to the environment (the runtime directory must be set up
    // already) and waits until it answers for both of its windows.
    ::testing::AssertionResult Start(const EnvList& env = {});
    // Asks the demo to quit ('_QRQ') and waits for it to end with status 0.
    ::testing::AssertionResult Quit();

    ChildProcess& Child() { return fChild; }
    Messenger App() const { return Messenger(fChild.Pid()); }

    // Sends `request` and waits for the reply.
    ::testing::AssertionResult Send(const Message& request, Message* reply) const;
    // A request with the specifiers for the view at `path` in `window` under `property`
    // (innermost first, as the protocol stacks them). An empty path addresses the window.
    static Message Request(uint32_t what, const std::string& property, const std::string& window,
                           const std::string& path = "");
    // The same for `property` of item `item` (an index specifier) of the list at `path`.
    static Message ItemRequest(uint32_t what, const std::string& property, int32_t item,
                               const std::string& window, const std::string& path);

    // PGET of `property` and its "result", or nullopt (with the failure reported).
    std::optional<std::string> GetString(const std::string& property, const std::string& window,
                                         const std::string& path = "") const;
    std::optional<int32_t> GetInt32(const std::string& property, const std::string& window,
                                    const std::string& path = "") const;
    std::optional<bool> GetBool(const std::string& property, const std::string& window,
                                const std::string& path = "") const;
    std::optional<Rect> GetRect(const std::string& property, const std::string& window,
                                const std::string& path = "") const;
    // A property of the application object itself.
    std::optional<int32_t> AppInt32(uint32_t what, const std::string& property) const;

    // The view's frame in its window's content coordinates (its frames added up the path).
    std::optional<Rect> ViewInWindow(const std::string& window, const std::string& path) const;

private:
    static void AddViewPath(Message* request, const std::string& window, const std::string& path);
    std::optional<Message> Result(const Message& request) const;
    ChildProcess fChild;
};

}  // namespace zyl::test
