// What the machine's platform provides beside its consoles and disks: the display adapter, the
// Framework protocols a board's firmware carries (console control, warning log, data hub, status
// code, JPEG decoder, OEM badging), the hand-off blocks of the earlier boot phase, the POST-code
// latch, and a platform component that acts at given virtual times. Its description lines:
//   badging none                         an OEM badging protocol without pictures
//   badging logo|badge FILE FORMAT [PLACEMENT [X Y]]
//                                        a picture of it: FORMAT bmp, jpeg, tiff, gif, unknown;
//                                        PLACEMENT left-top ... center, custom, or a number
//   hob guid GUID [DATA...]              a GUID-extension HOB with the data items of `variable`
//   hob other TYPE LENGTH                a HOB of another type, zero-filled
//   hob manufacturing-mode ["MARKER"]    the manufacturing-defaults marker HOB here
//   hob end                              an end-of-list HOB here; those after it are past the end
//   at TIME print "TEXT"                 PrintBootMessage
//   at TIME print-in-place "TEXT" MODE   PrintBootMessageInPlace
//   at TIME draw-string "TEXT" X Y PLACEMENT FOREGROUND BACKGROUND
//                                        DrawGraphicsString
//   at TIME hide-logo                    HideBootLogo
//   at TIME variable NAME GUID ATTRIBUTES DATA...
//                                        SetVariable, as a `variable` line writes it
// The HOB list is the phase-handoff HOB, the manufacturing marker of `manufacturing-mode`, the
// `hob` lines in their order, and the end. The timed calls run in a timer notification at
// TPL_CALLBACK, TIME after each start of the machine.
#pragma once

#include "platform/host/Firmware.h"
#include "sim/BootLog.h"
#include "sim/Machine.h"
#include "sim/Tokens.h"

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

bool ReadBadgingLine(MachineDescription& machine, const std::vector<Word>& words,
                     std::string* message);
bool ReadHobLine(MachineDescription& machine, const std::vector<Word>& words, std::string* message);
bool ReadPlatformCallLine(MachineDescription& machine, const std::vector<Word>& words,
                          std::string* message);

// Reads the badging pictures' files, relative to the description's folder; false with a message
// when one cannot be read.
bool LoadMachinePictures(MachineDescription& machine, std::string* message);

// The graphics modes for the firmware's options.
std::vector<host::GraphicsMode> GraphicsModesOf(const MachineDescription& machine);

class MachinePlatform {
public:
    // Installs through the driver's service globals, which must point at the firmware; the
    // status codes the platform receives and what the platform component does go to the log.
    MachinePlatform(host::Firmware& firmware, const MachineDescription& machine, BootLog& log);
    ~MachinePlatform();
    MachinePlatform(const MachinePlatform&) = delete;
    MachinePlatform& operator=(const MachinePlatform&) = delete;

private:
    struct TimedCall {
        MachinePlatform* platform;
        const MachinePlatformCall* call;
        EFI_EVENT event;
    };

    void installHobList(host::Firmware& firmware, const MachineDescription& machine);
    void installBadging(host::Firmware& firmware, const MachineDescription& machine);
    void scheduleCalls(host::Firmware& firmware, const MachineDescription& machine);
    static VOID EFIAPI CallDue(EFI_EVENT event, VOID* context);
    EFI_STATUS call(const MachinePlatformCall& call);

    host::Firmware& firmware_;
    BootLog& log_;
    std::vector<uint64_t> hobList_;
    std::vector<TimedCall> calls_;
};

} // namespace sim
