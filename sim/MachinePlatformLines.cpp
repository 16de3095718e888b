// The machine-description lines of the platform beside the consoles and disks: the OEM badging
// pictures, the hand-off blocks and the platform component's timed calls (MachinePlatform.h).
#include "efi/framework/OemBadging.h"
#include "sim/KeyScript.h"
#include "sim/MachinePlatform.h"
#include "sim/VariableText.h"

#include <map>

namespace sim {

namespace {

// A HOB's data is at most this long: its length field has 16 bits.
constexpr size_t MAX_HOB_DATA = 4096;
// The platform acts within the first day of a boot.
constexpr uint64_t MAX_CALL_TIME = 24 * 3600 * SECOND;

bool Fail(std::string* message, std::string text) {
    *message = std::move(text);
    return false;
}

std::optional<uint32_t> Named(const std::map<std::string, uint32_t>& names,
                              const std::string& word) {
    auto found = names.find(word);
    return found == names.end() ? std::nullopt : std::optional<uint32_t>(found->second);
}

const std::map<std::string, uint32_t> FORMATS = {{"bmp", EfiBadgingFormatBMP},
                                                 {"jpeg", EfiBadgingFormatJPEG},
                                                 {"tiff", EfiBadgingFormatTIFF},
                                                 {"gif", EfiBadgingFormatGIF},
                                                 {"unknown", EfiBadgingFormatUnknown}};

const std::map<std::string, uint32_t> PLACEMENTS = {
    {"left-top", EfiBadgingDisplayAttributeLeftTop},
    {"center-top", EfiBadgingDisplayAttributeCenterTop},
    {"right-top", EfiBadgingDisplayAttributeRightTop},
    {"center-right", EfiBadgingDisplayAttributeCenterRight},
    {"right-bottom", EfiBadgingDisplayAttributeRightBottom},
    {"center-bottom", EfiBadgingDisplayAttributeCenterBottom},
    {"left-bottom", EfiBadgingDisplayAttributeLeftBottom},
    {"center-left", EfiBadgingDisplayAttributeCenterLeft},
    {"center", EfiBadgingDisplayAttributeCenter},
    {"custom", EfiBadgingDisplayAttributeCustomized}};

// Reads "PLACEMENT [X Y]" from words[first]; a placement code may also be a number.
bool ReadPlacement(const std::vector<Word>& words, size_t first, uint32_t* placement, uint64_t* x,
                   uint64_t* y) {
    if (first >= words.size()) {
        return false;
    }
    std::optional<uint32_t> named = Named(PLACEMENTS, words[first].text);
    std::optional<uint64_t> number = ParseNumber(words[first].text, 0xFFFFFFFF);
    if (!named && !number) {
        return false;
    }
    *placement = named ? *named : static_cast<uint32_t>(*number);
    if (words.size() == first + 1) {
        return true;
    }
    std::optional<uint64_t> column = ParseNumber(words[first + 1].text, 0xFFFFFFFF);
    std::optional<uint64_t> row =
        words.size() == first + 3 ? ParseNumber(words[first + 2].text, 0xFFFFFFFF) : std::nullopt;
    *x = column.value_or(0);
    *y = row.value_or(0);
    return column && row;
}

// The text of a call, as UTF-16 without its NUL.
bool Text(const Word& word, std::u16string* text) {
    std::optional<std::u16string> units = word.quoted ? ToUtf16(word.text) : std::nullopt;
    *text = units.value_or(u"");
    return units.has_value();
}

bool ReadDrawString(const std::vector<Word>& words, MachinePlatformCall& call) {
    if (words.size() != 9 || !Text(words[3], &call.text)) {
        return false;
    }
    std::optional<uint64_t> values[5];
    for (size_t i = 0; i < 5; i++) {
        values[i] = ParseNumber(words[4 + i].text, i < 2 ? UINT64_MAX : 0xFFFFFFFF);
        if (!values[i]) {
            return false;
        }
    }
    call.x = *values[0];
    call.y = *values[1];
    call.placement = static_cast<uint32_t>(*values[2]);
    call.foreground = static_cast<uint32_t>(*values[3]);
    call.background = static_cast<uint32_t>(*values[4]);
    return true;
}

// "variable NAME GUID ATTRIBUTES DATA..." as the description's own variable line reads it.
bool ReadVariableCall(const std::vector<Word>& words, MachinePlatformCall& call,
                      std::string* message) {
    std::string line;
    for (size_t i = 2; i < words.size(); i++) {
        std::string text = words[i].text;
        if (words[i].quoted) {
            std::string escaped;
            for (char character : text) {
                escaped += character == '"' || character == '\\' ? std::string("\\") + character
                                                                 : std::string(1, character);
            }
            text = "\"" + escaped + "\"";
        }
        line += (line.empty() ? "" : " ") + text;
    }
    MachineError error;
    std::optional<MachineDescription> parsed = ParseMachine(line, &error);
    if (!parsed || parsed->variables.size() != 1) {
        return Fail(message, "at TIME variable: " +
                                 (parsed ? std::string("one variable line") : error.message));
    }
    call.variable = parsed->variables[0];
    return true;
}

bool ReadCallKind(const std::vector<Word>& words, MachinePlatformCall& call, std::string* message) {
    const std::string& kind = words[2].text;
    using Kind = MachinePlatformCall::Kind;
    if (kind == "variable") {
        call.kind = Kind::Variable;
        return ReadVariableCall(words, call, message);
    }
    bool read = false;
    if (kind == "print") {
        call.kind = Kind::Print;
        read = words.size() == 4 && Text(words[3], &call.text);
    } else if (kind == "print-in-place") {
        call.kind = Kind::PrintInPlace;
        std::optional<uint64_t> mode =
            words.size() == 5 ? ParseNumber(words[4].text, UINT64_MAX) : std::nullopt;
        read = mode && Text(words[3], &call.text);
        call.mode = mode.value_or(0);
    } else if (kind == "draw-string") {
        call.kind = Kind::DrawString;
        read = ReadDrawString(words, call);
    } else if (kind == "hide-logo") {
        call.kind = Kind::HideLogo;
        read = words.size() == 3;
    }
    return read || Fail(message, "at takes TIME print \"TEXT\" | print-in-place \"TEXT\" MODE | "
                                 "draw-string \"TEXT\" X Y PLACEMENT FOREGROUND BACKGROUND | "
                                 "hide-logo | variable NAME GUID ATTRIBUTES DATA...");
}

bool ReadGuidHob(const std::vector<Word>& words, MachineHob& hob, std::string* message) {
    std::optional<EFI_GUID> guid = words.size() >= 3 ? ParseGuid(words[2].text) : std::nullopt;
    if (!guid) {
        return Fail(message, "hob guid takes GUID [DATA...]");
    }
    hob.guid = *guid;
    if (words.size() > 3) {
        std::optional<std::vector<uint8_t>> data =
            ParseVariableData(std::vector<Word>(words.begin() + 3, words.end()), message);
        if (!data) {
            return false;
        }
        if (data->size() > MAX_HOB_DATA) {
            return Fail(message, "a HOB holds at most 4096 bytes of data");
        }
        hob.data = std::move(*data);
    }
    return true;
}

bool ReadOtherHob(const std::vector<Word>& words, MachineHob& hob, std::string* message) {
    std::optional<uint64_t> type = words.size() == 4 ? ParseNumber(words[2].text, 0xFFFE) : 0;
    std::optional<uint64_t> length = words.size() == 4 ? ParseNumber(words[3].text, 0xFFF8) : 0;
    if (words.size() != 4 || !type || !length || *length < 8 || *length % 8 != 0) {
        return Fail(message, "hob other takes TYPE LENGTH (8 to 0xFFF8, a multiple of 8)");
    }
    hob.type = static_cast<uint16_t>(*type);
    hob.length = static_cast<uint16_t>(*length);
    return true;
}

} // namespace

bool ReadBadgingLine(MachineDescription& machine, const std::vector<Word>& words,
                     std::string* message) {
    machine.badging = true;
    if (words.size() == 2 && words[1].text == "none") {
        return true;
    }
    MachinePicture picture;
    bool kind = words.size() >= 4 && (words[1].text == "logo" || words[1].text == "badge");
    std::optional<uint32_t> format =
        words.size() >= 4 ? Named(FORMATS, words[3].text) : std::nullopt;
    if (!kind || !format ||
        (words.size() > 4 &&
         !ReadPlacement(words, 4, &picture.placement, &picture.x, &picture.y))) {
        return Fail(message, "badging takes none | logo|badge FILE bmp|jpeg|tiff|gif|unknown "
                             "[PLACEMENT [X Y]]");
    }
    picture.type = words[1].text == "logo" ? BADGING_TYPE_LOGO : BADGING_TYPE_BADGE;
    picture.file = words[2].text;
    picture.format = *format;
    machine.pictures.push_back(std::move(picture));
    return true;
}

bool ReadHobLine(MachineDescription& machine, const std::vector<Word>& words,
                 std::string* message) {
    MachineHob hob;
    const std::string kind = words.size() >= 2 ? words[1].text : "";
    bool read = false;
    if (kind == "guid") {
        hob.kind = MachineHob::Kind::Guid;
        read = ReadGuidHob(words, hob, message);
    } else if (kind == "other") {
        hob.kind = MachineHob::Kind::Other;
        read = ReadOtherHob(words, hob, message);
    } else if (kind == "manufacturing-mode" && words.size() <= 3) {
        hob.kind = MachineHob::Kind::ManufacturingMarker;
        if (words.size() == 3 && !Text(words[2], &hob.marker)) {
            return Fail(message, "hob manufacturing-mode takes an optional quoted MARKER");
        }
        read = true;
    } else if (kind == "end" && words.size() == 2) {
        hob.kind = MachineHob::Kind::End;
        read = true;
    } else {
        return Fail(message, "hob takes guid GUID [DATA...] | other TYPE LENGTH | "
                             "manufacturing-mode [\"MARKER\"] | end");
    }
    if (read) {
        machine.hobs.push_back(std::move(hob));
    }
    return read;
}

bool ReadPlatformCallLine(MachineDescription& machine, const std::vector<Word>& words,
                          std::string* message) {
    std::optional<uint64_t> at =
        words.size() >= 3 ? ParseDuration(words[1].text, MAX_CALL_TIME) : std::nullopt;
    if (!at) {
        return Fail(message, "at takes TIME (such as 2s or 500ms, at most a day) and a call");
    }
    MachinePlatformCall call;
    call.at = *at;
    if (!ReadCallKind(words, call, message)) {
        return false;
    }
    machine.platformCalls.push_back(std::move(call));
    return true;
}

} // namespace sim
