/*
 * Acts as a driver that publishes a small sensors form set and logs each callback made on it. The
 * constructor first installs the callback protocol, because the handle this yields must be written
 * into the form set's IFR before the package list goes to the HII database. Afterwards control
 * arrives only through the static Callback, which finds its object from the protocol pointer and
 * picks a handler by key. A valid refresh advances that reading's counter and stores the new text
 * under its string token; a question callback is only logged.
 */
#include "sim/FormCallbackDriver.h"

#include "efi/framework/Ifr.h"
#include "platform/host/Firmware.h"
#include "platform/host/FrameworkServices.h"
#include "tests/support/HiiPackageBuilder.h"
#include "tests/support/IfrBuilder.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

namespace sim {

namespace {

const EFI_GUID SENSORS_FORM_SET = {
    0x5E4A41C2, 0x7D1B, 0x4C3E, {0x9A, 0x60, 0x2B, 0x8F, 0x11, 0xD4, 0x6C, 0x01}};

// The driver's strings; tokens 0 and 1 name the language.
enum Token : uint16_t {
    TITLE = 2,
    HELP,
    FORM_TITLE,
    SUBTITLE,
    TEMPERATURE,
    TEMPERATURE_VALUE,
    TEMPERATURE_HELP,
    FAN_SPEED,
    FAN_SPEED_VALUE,
    FAN_SPEED_HELP,
    FAN_CONTROL,
    FAN_CONTROL_HELP,
    FAN_AUTOMATIC,
    FAN_FULL,
    // Sizes the string table (16 entries here), so a new token belongs above this line.
    TOKEN_COUNT
};

LanguageStrings Strings() {
    LanguageStrings strings;
    // Each token is an index into this vector, so it must reach its full size before the
    // assignments. A token that gets no assignment here would show as an empty string.
    strings.strings.resize(TOKEN_COUNT);
    strings.strings[0] = u"eng";
    strings.strings[1] = u"English";
    strings.strings[TITLE] = u"Sensors";
    strings.strings[HELP] = u"Readings of the board's sensors.";
    strings.strings[FORM_TITLE] = u"Sensors";
    strings.strings[SUBTITLE] = u"Live Readings";
    strings.strings[TEMPERATURE] = u"CPU Temperature";
    strings.strings[TEMPERATURE_VALUE] = u"40 C";
    strings.strings[TEMPERATURE_HELP] = u"Read from the processor's sensor while the page is open.";
    strings.strings[FAN_SPEED] = u"System Fan";
    strings.strings[FAN_SPEED_VALUE] = u"1200 RPM";
    strings.strings[FAN_SPEED_HELP] = u"Read from the fan's tachometer while the page is open.";
    strings.strings[FAN_CONTROL] = u"Fan Control";
    strings.strings[FAN_CONTROL_HELP] = u"The driver hears of every change at once.";
    strings.strings[FAN_AUTOMATIC] = u"Automatic";
    strings.strings[FAN_FULL] = u"Full Speed";
    return strings;
}

// A text op and an option op both end in their 16-bit key.
void EndWithKey(IfrBuilder& ifr, uint16_t key) {
    // The key is patched into the last two bytes of everything built so far, so this has to be
    // called directly after the op it is meant for. The builder is then replaced by a fresh one
    // holding the patched bytes, and building goes on from there.
    Bytes ops = ifr.ops();
    PutUint16(ops, ops.size() - 2, key);
    ifr = IfrBuilder();
    ifr.Raw(ops);
}

// One form: the two readings, refreshed on every tick (interactive texts), and the fan question
// at byte 0 of the form set's own "Setup" variable.
Bytes SensorsIfr(EFI_HANDLE callbackHandle) {
    IfrBuilder ifr;
    ifr.FormSet(SENSORS_FORM_SET, TITLE, HELP, 0x10, 0x88).Form(1, FORM_TITLE).Subtitle(SUBTITLE);
    ifr.Text(TEMPERATURE_HELP, TEMPERATURE, TEMPERATURE_VALUE, EFI_IFR_FLAG_INTERACTIVE);
    EndWithKey(ifr, SENSOR_TEMPERATURE_KEY);
    ifr.Text(FAN_SPEED_HELP, FAN_SPEED, FAN_SPEED_VALUE, EFI_IFR_FLAG_INTERACTIVE);
    EndWithKey(ifr, SENSOR_FAN_SPEED_KEY);
    ifr.OneOf(0, 1, FAN_CONTROL, FAN_CONTROL_HELP)
        .Option(FAN_AUTOMATIC, 0, EFI_IFR_FLAG_DEFAULT | EFI_IFR_FLAG_INTERACTIVE);
    // The first option gets its key before the second is added, as only the final op can be
    // patched. Both options share one key, so a callback tells the choices apart by its data, not
    // by its key.
    EndWithKey(ifr, SENSOR_FAN_CONTROL_KEY);
    ifr.Option(FAN_FULL, 1, EFI_IFR_FLAG_INTERACTIVE);
    EndWithKey(ifr, SENSOR_FAN_CONTROL_KEY);
    ifr.EndOneOf().EndForm().EndFormSet();
    Bytes ops = ifr.ops();
    // Widened to 64 bits so that the copy below fills the field whatever the host's pointer size.
    // The form set op comes first in the buffer, so the field's offset in the op is also its
    // offset in the buffer; memcpy avoids an unaligned store.
    uint64_t handle = reinterpret_cast<uintptr_t>(callbackHandle);
    std::memcpy(ops.data() + offsetof(EFI_IFR_FORM_SET, CallbackHandle), &handle, sizeof(handle));
    return IfrPackage(ops);
}

// What the browser hands over when it refreshes an information text: the text's variable
// (when asked for), one entry, and the entry naming the string to refresh.
struct RefreshEntry {
    uint16_t handle;
    uint16_t token;
};
struct RefreshData {
    void* nvRamMap;
    uint32_t entryCount;
    const RefreshEntry* entry;
};
// An 8-byte pointer, a 4-byte count, 4 bytes of padding and an 8-byte pointer make 24, with the
// entry pointer at 16. refresh casts the browser's data to this layout, so a build with other
// sizes must stop here.
static_assert(sizeof(RefreshData) == 24 && offsetof(RefreshData, entry) == 16);

std::string Hex(const uint8_t* bytes, size_t count) {
    std::string text;
    // Room for a space, two digits and the terminator.
    char part[4];
    for (size_t i = 0; i < count; i++) {
        std::snprintf(part, sizeof(part), i == 0 ? "%02x" : " %02x", bytes[i]);
        text += part;
    }
    return text;
}

// The format must take exactly two unsigned values. Output beyond 95 characters is cut.
std::string Format(const char* format, unsigned a, unsigned b) {
    char text[96];
    std::snprintf(text, sizeof(text), format, a, b);
    return text;
}

// Bytes of an entry's data the log shows; a longer entry is counted.
constexpr size_t LOGGED_DATA_BYTES = 32;

} // namespace

// Each early return leaves installed_ false, whether the machine lacks the driver or a step
// failed; only the failures write to the log.
FormCallbackDriver::FormCallbackDriver(host::Firmware& firmware, const MachineDescription& machine,
                                       BootLog& log)
    : log_(&log) {
    if (!machine.formCallbackDriver) {
        return;
    }
    // Both members are filled in before the protocol is installed, since a callback needs the
    // driver pointer. The firmware is given the address of this member, so the object must stay
    // where it is while callbacks can arrive.
    protocol_.callback = {nullptr, nullptr, Callback};
    protocol_.driver = this;
    hii_ = firmware.framework().installHiiDatabase();
    // A null handle asks the firmware to create a new one, which then carries only this protocol.
    EFI_HANDLE callbackHandle = nullptr;
    if (EFI_ERROR(firmware.bootServices()->InstallProtocolInterface(
            &callbackHandle, &EFI_FORM_CALLBACK_PROTOCOL_GUID, EFI_NATIVE_INTERFACE,
            &protocol_.callback))) {
        log.Add("form-callback driver: the callback protocol could not be installed");
        return;
    }
    PackageList list({StringRun({Strings()}), SensorsIfr(callbackHandle)});
    // The handle filled in here is the one refresh later compares with the handle the browser
    // names.
    if (EFI_ERROR(hii_->NewPack(hii_, list.get(), &handle_))) {
        log.Add("form-callback driver: the HII database refused the form set");
        return;
    }
    installed_ = true;
}

EFI_STATUS EFIAPI FormCallbackDriver::Callback(EFI_FORM_CALLBACK_PROTOCOL* This, UINT16 KeyValue,
                                               EFI_IFR_DATA_ARRAY* Data,
                                               EFI_HII_CALLBACK_PACKET** Packet) {
    // The cast holds because callback is the first member of Protocol, so both share one address.
    // Moving that member would break it.
    FormCallbackDriver* self = reinterpret_cast<Protocol*>(This)->driver;
    // The packet pointer is optional; when given, it is cleared to say that no packet comes back.
    if (Packet != nullptr) {
        *Packet = nullptr;
    }
    // Any key other than the two readings goes to question, so an unexpected key still leaves a
    // log line.
    if (KeyValue == SENSOR_TEMPERATURE_KEY || KeyValue == SENSOR_FAN_SPEED_KEY) {
        self->refresh(KeyValue, Data);
    } else {
        self->question(KeyValue, Data);
    }
    return EFI_SUCCESS;
}

void FormCallbackDriver::refresh(uint16_t key, const EFI_IFR_DATA_ARRAY* data) {
    const auto* record = reinterpret_cast<const RefreshData*>(data);
    // The logged opcode is a constant, because a refresh entry carries only a handle and a token.
    std::string line = Format("form callback key 0x%04x opcode 0x%02x", key, EFI_IFR_TEXT_OP);
    if (record == nullptr || record->entryCount != 1 || record->entry == nullptr) {
        log_->Add(line + " data none");
        return;
    }
    RefreshEntry entry = *record->entry;
    line += Format(" data handle 0x%04x token 0x%04x", entry.handle, entry.token);
    uint16_t own = key == SENSOR_TEMPERATURE_KEY ? TEMPERATURE_VALUE : FAN_SPEED_VALUE;
    // Both the handle and the token must match: the temperature key may only replace
    // TEMPERATURE_VALUE, and the fan key FAN_SPEED_VALUE.
    if (entry.handle != handle_ || entry.token != own) {
        log_->Add(line + " (not this driver's reading)");
        return;
    }
    // The counter moves only after the checks above, so a rejected refresh does not skip a value
    // in the cycle.
    std::u16string reading = nextReading(key);
    STRING_REF token = entry.token;
    EFI_STATUS status =
        hii_->NewString(hii_, nullptr, handle_, &token, const_cast<CHAR16*>(reading.c_str()));
    // Narrowing each UTF-16 unit to a char loses nothing, as the readings hold only ASCII.
    log_->Add(line + " -> " + std::string(reading.begin(), reading.end()) +
              (EFI_ERROR(status) ? " (not stored)" : ""));
}

void FormCallbackDriver::question(uint16_t key, const EFI_IFR_DATA_ARRAY* data) {
    std::string line =
        Format("form callback key 0x%04x entries %u", key, data != nullptr ? data->EntryCount : 0);
    if (data == nullptr || data->EntryCount == 0) {
        log_->Add(line);
        return;
    }
    // Only the first entry is shown, though the line above gives the count of all of them. Its
    // fields are read as bytes at their offsets.
    const auto* bytes = reinterpret_cast<const uint8_t*>(data);
    const uint8_t* entry = bytes + offsetof(EFI_IFR_DATA_ARRAY, Data);
    size_t length = entry[offsetof(EFI_IFR_DATA_ENTRY, Length)];
    // Length includes the entry's header, which is subtracted to get the data size. The comparison
    // keeps a length shorter than the header from wrapping round to a huge count.
    size_t count = length > offsetof(EFI_IFR_DATA_ENTRY, Data)
                       ? length - offsetof(EFI_IFR_DATA_ENTRY, Data)
                       : 0;
    line += Format(" opcode 0x%02x length %u", entry[offsetof(EFI_IFR_DATA_ENTRY, OpCode)],
                   static_cast<unsigned>(length));
    const uint8_t* value = entry + offsetof(EFI_IFR_DATA_ENTRY, Data);
    // With 40 data bytes, for example, 32 are printed and " ..." marks the rest.
    line += " data " + Hex(value, count < LOGGED_DATA_BYTES ? count : LOGGED_DATA_BYTES);
    log_->Add(line + (count > LOGGED_DATA_BYTES ? " ..." : ""));
}

// Each reading moves through a small cycle, one step per refresh.
std::u16string FormCallbackDriver::nextReading(uint16_t key) {
    char text[32];
    if (key == SENSOR_TEMPERATURE_KEY) {
        // The counter goes up before it is used, so the first refresh gives 41 C, the seventh 47 C
        // and the eighth 40 C again. The string table starts at 40 C, so the first refresh visibly
        // changes the text.
        std::snprintf(text, sizeof(text), "%u C", 40 + ++temperatureRefreshes_ % 8);
    } else {
        // Runs 1240, 1280, 1320, 1360, 1200 RPM and repeats.
        std::snprintf(text, sizeof(text), "%u RPM", 1200 + 40 * (++fanRefreshes_ % 5));
    }
    std::string narrow = text;
    return std::u16string(narrow.begin(), narrow.end());
}

bool ReadFormCallbackDriverLine(MachineDescription& machine, const std::vector<Word>& words,
                                std::string* message) {
    // The directive itself is the first word, so a size of one means no arguments.
    if (words.size() != 1) {
        *message = "form-callback-driver takes no arguments";
        return false;
    }
    machine.formCallbackDriver = true;
    return true;
}

} // namespace sim
