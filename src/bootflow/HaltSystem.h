// The end of a boot that must not go on, after failed passwords: the text consoles are let go and
// the processor stops until the machine is powered off.
#pragma once

[[noreturn]] void HaltSystem();
