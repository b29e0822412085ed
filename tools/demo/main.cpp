// vantrel-demo: a sample scriptable application with two windows and a suite of its own
// (docs/demo.md). It runs on the screen, or without one when ZYL_DISPLAY=headless.
#include <cstdio>

#include "DemoApp.h"

int main()
{
    demo::DemoApp app;
    if (app.InitCheck() != zyl::kOk) {
        std::fprintf(stderr, "vantrel-demo: cannot start: %s\n", zyl::StatusText(app.InitCheck()));
        return 1;
    }
    app.Run();
    return 0;
}
