// The display library's side of the factory the interface library declares: it alone knows
// the backends.
#include <cstring>

#include "interface/Display.h"

namespace zyl {

status_t CreateDisplay(const char* choice, std::unique_ptr<Display>* display)
{
    if (choice && std::strcmp(choice, "headless") == 0) {
        *display = CreateHeadlessDisplay();
        return kOk;
    }
    return CreateFltkDisplay(display);
}

}  // namespace zyl
