#include "core/machine.h"

// Placeholder until the joystick poll lands.
void CEmuApp::pollJoystick() {}
