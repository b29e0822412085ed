// Opening the Inspector (vantrel-inspect) from the browser on the selected entry: the
// application by its name and the rows of the window and view below it, as the entry's Send
// window would reach them. The Inspector is a program of its own: it is started detached (it
// outlives the browser if the user keeps it) and nothing of it stays in this process.
#pragma once

#include <string>
#include <vector>

#include "messaging/Codes.h"

namespace zyl {
class OutlineListView;
}

namespace zyl::vantrel {

// The Inspector's command line for the selected entry of the browser's outline: "--at" rows
// ("Window:name:TITLE", "View:name:NAME"), then "--" and the application's name. Empty when
// nothing is selected.
std::vector<std::string> InspectorArguments(const zyl::OutlineListView* outline);

// Starts vantrel-inspect with `args`: the one beside this program's executable when there is
// one (a build tree, an installed prefix), else the one on PATH. Waits only for the short-lived
// shell that puts it in the background. kErrIo when it cannot be started.
zyl::status_t LaunchInspector(const std::vector<std::string>& args);

}  // namespace zyl::vantrel
