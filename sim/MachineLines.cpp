#include "sim/MachineLines.h"

#include "platform/host/RealTimeClock.h"
#include "sim/FormCallbackDriver.h"
#include "sim/MachineLegacy.h"
#include "sim/MachinePlatform.h"

#include <cstdio>

namespace sim {

namespace {

struct LineKind {
    const char* name;
    MachineLineReader reader;
};

constexpr LineKind LINE_KINDS[] = {
    {"clock", ReadClockLine}, {"bbs-entry", ReadBbsEntryLine}, {"badging", ReadBadgingLine},
    {"hob", ReadHobLine},     {"at", ReadPlatformCallLine},
    {"form-callback-driver", ReadFormCallbackDriverLine},
};

} // namespace

MachineLineReader FindMachineLineReader(std::string_view kind) {
    for (const LineKind& line : LINE_KINDS) {
        if (kind == line.name) {
            return line.reader;
        }
    }
    return nullptr;
}

bool ReadClockLine(MachineDescription& machine, const std::vector<Word>& words,
                   std::string* message) {
    unsigned year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    char end = 0;
    bool read =
        words.size() == 3 &&
        std::sscanf(words[1].text.c_str(), "%4u-%2u-%2u%c", &year, &month, &day, &end) == 3 &&
        std::sscanf(words[2].text.c_str(), "%2u:%2u:%2u%c", &hour, &minute, &second, &end) == 3;
    EFI_TIME time{};
    time.Year = static_cast<UINT16>(year);
    time.Month = static_cast<UINT8>(month);
    time.Day = static_cast<UINT8>(day);
    time.Hour = static_cast<UINT8>(hour);
    time.Minute = static_cast<UINT8>(minute);
    time.Second = static_cast<UINT8>(second);
    time.TimeZone = EFI_UNSPECIFIED_TIMEZONE;
    if (!read || !host::IsValidTime(time)) {
        *message = "clock takes a date and time that exist: YYYY-MM-DD HH:MM:SS (1900 to 9999)";
        return false;
    }
    machine.clock = time;
    return true;
}

} // namespace sim
