// The browser's application object. Constructing it runs the whole start-up: it creates the
// browser window, whose constructor crawls every running application, and shows the window
// once the crawl has ended. It keeps no pointer to that window; the window deletes itself
// when it closes.
#pragma once

#include "messaging/Application.h"

namespace zyl::vantrel {

// The browser's application signature.
inline constexpr const char* kScriptAppSignature = "application/x-vnd.Zyl-Tarn.Vantrel";

class ScriptApplication : public zyl::Application {
public:
    // Runs in the thread that will run the message loop (the one that calls `main`); the crawl
    // happens here, before the loop starts.
    ScriptApplication();
};

}  // namespace zyl::vantrel
