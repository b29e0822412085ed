// Where the accessibility bus of this display is: the address in AT_SPI_BUS_ADDRESS, else the one
// the session bus's accessibility service (org.a11y.Bus) gives, else the AT_SPI_BUS property of
// the X display's root window.
#pragma once

#include <string>

namespace zyl::atspi {

// The address, or "" when none of the three knows one.
std::string FindAccessibilityBus();

}  // namespace zyl::atspi
