// The messages that the demo's application object and its windows exchange, and the names of
// its windows and views (the GUI test finds them by these names through the protocol).
#pragma once

#include <cstdint>

#include "messaging/Codes.h"

namespace zyl::demo {

inline constexpr const char* kSignature = "application/x-vnd.Zyl-Tarn.VantrelDemo";

inline constexpr const char* kMainTitle = "Vantrel Demo";
inline constexpr const char* kNotesTitle = "Demo Notes";

// Application -> window.
constexpr uint32_t kBeepsChanged = zyl::FourCC("bpch");  // "count" (int32)
constexpr uint32_t kNotesChanged = zyl::FourCC("ntch");  // "note" (strings, in order)
constexpr uint32_t kLogLine = zyl::FourCC("logl");       // "text": a line for the main log
// Window (or button) -> application.
constexpr uint32_t kBeep = zyl::FourCC("beep");
constexpr uint32_t kResetBeeps = zyl::FourCC("rset");
constexpr uint32_t kAddNote = zyl::FourCC("addn");     // "text"
constexpr uint32_t kDeleteNote = zyl::FourCC("deln");  // "index"
// Buttons -> their own window.
constexpr uint32_t kAddPressed = zyl::FourCC("addp");
constexpr uint32_t kDeletePressed = zyl::FourCC("delp");
// Menu items of the colour field -> the main window; "index" says which colour.
constexpr uint32_t kColourChosen = zyl::FourCC("colr");

}  // namespace zyl::demo
