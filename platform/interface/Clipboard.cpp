/*
 * Hands text to the running display, holding a reference so a concurrent stop cannot destroy it
 * mid-call.
 */
#include "interface/Clipboard.h"

#include "interface/Display.h"

namespace zyl {

status_t SetClipboardText(const std::string& text)
{
    std::shared_ptr<Display> display = CurrentDisplay();
    if (!display)
        return kErrNoInit;
    display->SetClipboard(text);
    return kOk;
}

}  // namespace zyl
