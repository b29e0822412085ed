// The browser's entry point. It takes no arguments and reads no files or settings of its own.

#include "ScriptApplication.h"

int main(int, char**)
{
    using namespace zyl::vantrel;

    {
        ScriptApplication app;
        (void)app.Run();
    }
    // The loop ends when the browser window closes; that is a normal end whatever Run said.
    return 0;
}
