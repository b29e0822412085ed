#include "ScriptApplication.h"

#include "ScriptWindow.h"
#include "support/Rect.h"

namespace zyl::vantrel {

namespace {

// Where the browser window's content area opens on the screen (left, top, right, bottom).
const zyl::Rect kBrowserFrame(100, 80, 260, 280);

}  // namespace

ScriptApplication::ScriptApplication() : zyl::Application(kScriptAppSignature)
{
    // The window fills its list before this returns, so nothing shows until the crawl ends.
    ScriptWindow* window = new ScriptWindow(kBrowserFrame);
    window->Show();
}

}  // namespace zyl::vantrel
