#pragma once

#include "LibLogger/Source/Logger.h"

// The flow states write to the main log under the front's component name.
#define STATE_LOG(level) SCO_LOG("StateMachineImplementation", level)
