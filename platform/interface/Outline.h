// The outline request answered by windows and views, from the view tree, in the window's
// thread (messaging/Outline.h has the request, the reply and the application's part). A
// window's children are its top-level views, a view's children its child views, each
// listed with its internal name and the kind of its most derived suite.
#pragma once

#include "messaging/Message.h"

namespace zyl {

class View;
class Window;

// Answer `msg` if it is an outline request ('PGET' of the direct "Outline") and return
// true; return false, touching nothing, for any other message. In the window's thread.
bool AnswerWindowOutline(Message* msg, Window* window);
bool AnswerViewOutline(Message* msg, View* view);

}  // namespace zyl
