// Private plumbing between windows and the display code: the table of live windows that
// PostInput reaches, and the decoding of input messages.
#pragma once

#include <cstdint>

namespace zyl {

class Message;
class Window;
struct InputEvent;

// A window is in the table from its construction to the start of its destruction; PostInput
// posts only to windows in it, under the table's lock, so it never touches a window that goes.
void RegisterWindow(Window* window);
void UnregisterWindow(Window* window);

// Reads an input message back into an event; false if it is malformed.
bool DecodeInput(const Message& msg, InputEvent* event);

}  // namespace zyl
