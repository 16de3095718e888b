// The driver keeps its state in globals, as firmware drivers do; every test starts from the state
// the driver has when it is loaded.
#pragma once

void ResetDriverGlobals();
