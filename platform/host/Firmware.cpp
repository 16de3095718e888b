#include "platform/host/Firmware.h"

#include "efi/DevicePath.h"
#include "platform/host/ConfigurationTables.h"
#include "platform/host/Events.h"
#include "platform/host/FatalError.h"
#include "platform/host/FrameworkServices.h"
#include "platform/host/ImageServices.h"
#include "platform/host/PortSpace.h"
#include "platform/host/ProtocolDatabase.h"
#include "platform/host/TextConsole.h"
#include "platform/host/TextInput.h"
#include "platform/host/UnicodeCollation.h"
#include "platform/host/VariableStore.h"

namespace host {

namespace {

// UEFI keeps the major version in the upper 16 bits and the minor one, times ten, in the lower:
// 2.7 becomes 0x00020046.
constexpr UINT32 EFI_2_70_REVISION = (2u << 16) | 70u;
constexpr UINT32 HOST_FIRMWARE_REVISION = 0x00010000;
constexpr CHAR16 HOST_FIRMWARE_VENDOR[] = u"Host firmware";

// A closed event is no longer told of protocol arrivals, as UEFI's CloseEvent promises.
EFI_STATUS EFIAPI CloseEventAndRegistrations(EFI_EVENT event) {
    // The registrations go first, while the handle still names an open event.
    Firmware::Current().protocols().unregisterNotifiesFor(event);
    return EventQueue::Current().closeEvent(event);
}

// The CRC is taken last because it covers the whole table, header included. A member changed
// afterwards makes it stale until UpdateTableCrc runs again.
void SetHeader(EFI_TABLE_HEADER* header, UINT64 signature, UINT32 size) {
    *header = {signature, EFI_2_70_REVISION, size, 0, 0};
    UpdateTableCrc(header);
}

} // namespace

// The three tables, filled before anything that calls a service is built.
struct ServiceTables {
    // The system table stores the addresses of its two sibling members, so this object must not be
    // copied or moved once built.
    ServiceTables() {
        fillBootServices();
        FillRuntimeServices(&runtimeServices);
        SetHeader(&runtimeServices.Hdr, EFI_RUNTIME_SERVICES_SIGNATURE,
                  sizeof(EFI_RUNTIME_SERVICES));
        // The table's field is a pointer to non-const characters, hence the cast; the string
        // itself is constant and must not be written through it.
        systemTable.FirmwareVendor = const_cast<CHAR16*>(HOST_FIRMWARE_VENDOR);
        systemTable.FirmwareRevision = HOST_FIRMWARE_REVISION;
        systemTable.BootServices = &bootServices;
        systemTable.RuntimeServices = &runtimeServices;
        SetHeader(&systemTable.Hdr, EFI_SYSTEM_TABLE_SIGNATURE, sizeof(EFI_SYSTEM_TABLE));
    }

    void fillBootServices() {
        InstallPoolServices(&bootServices);
        InstallProtocolServices(&bootServices);
        FillEventServices(&bootServices);
        // Set after FillEventServices, so that the filler cannot put the plain event-queue version
        // back. Closing straight through the queue would leave the protocol database with a
        // registration for a dead event.
        bootServices.CloseEvent = CloseEventAndRegistrations;
        InstallImageServices(&bootServices);
        SetHeader(&bootServices.Hdr, EFI_BOOT_SERVICES_SIGNATURE, sizeof(EFI_BOOT_SERVICES));
    }

    EFI_SYSTEM_TABLE systemTable{};
    EFI_BOOT_SERVICES bootServices{};
    EFI_RUNTIME_SERVICES runtimeServices{};
};

// Members are built top to bottom: the pool and the tables first, the providers that call
// services last, so that those go first on the way down (the keyboard closes its event).
struct Firmware::State {
    explicit State(const FirmwareOptions& options)
        : protocols(pool, &tables.bootServices), machine(events, options.clock),
          variables(options.variableFile), console(options.textModes),
          keyboard(&tables.bootServices), collation("en"), olderCollation("eng") {
        if (!options.graphicsModes.empty()) {
            graphics = std::make_unique<GraphicsOutput>(options.graphicsModes);
        }
    }

    void installDriverImage();
    void installConsoles();
    void installCollation();
    void installGraphics();

    Pool pool;
    ServiceTables tables;
    ConfigurationTables configurationTables{&tables.systemTable};
    ProtocolDatabase protocols;
    PortSpace ports;
    EventQueue events;
    RuntimeMachine machine;
    VariableStore variables;
    TextConsole console;
    TextInput keyboard;
    UnicodeCollation collation;
    UnicodeCollation olderCollation;
    std::unique_ptr<GraphicsOutput> graphics;
    // The installed device-path protocol points at these bytes, so the vector must not be
    // reassigned or resized once the display is on its handle.
    std::vector<uint8_t> graphicsPath;
    EFI_LOADED_IMAGE_PROTOCOL loadedImage{};
    EFI_HANDLE driverImageHandle = nullptr;
    EFI_HANDLE consoleHandle = nullptr;
    EFI_HANDLE keyboardHandle = nullptr;
    EFI_HANDLE collationHandle = nullptr;
    EFI_HANDLE graphicsHandle = nullptr;
    // Last, so that it goes first: its stand-ins free their memory through the pool.
    std::unique_ptr<FrameworkServices> framework;
};

namespace {

// The null handle asks the database to make a new one. A refusal ends the run, so callers use the
// result without a check.
EFI_HANDLE InstallOnNewHandle(ProtocolDatabase& protocols, const EFI_GUID& protocol,
                              VOID* interface) {
    EFI_HANDLE handle = nullptr;
    if (EFI_ERROR(protocols.installProtocolInterface(&handle, &protocol, EFI_NATIVE_INTERFACE,
                                                     interface))) {
        FatalError("the firmware could not install one of its own protocols");
    }
    return handle;
}

// EISA id "PNP0A03", the PCI root bridge; the display controller sits at device 2, function 0,
// where desktop chipsets put their integrated graphics.
constexpr UINT32 PCI_ROOT_HID = 0x0A0341D0;
constexpr UINT8 DISPLAY_DEVICE = 2;
constexpr UINT8 DISPLAY_FUNCTION = 0;

// The node comes by value and its header is completed in that copy. T must begin with a member
// named Header and have no padding, since its raw bytes become the path and its size becomes the
// node's length.
template <typename T>
void AppendNode(std::vector<uint8_t>& path, T node, UINT8 type, UINT8 subType) {
    node.Header.Type = type;
    node.Header.SubType = subType;
    SetDevicePathNodeLength(&node.Header, sizeof(node));
    const auto* bytes = reinterpret_cast<const uint8_t*>(&node);
    path.insert(path.end(), bytes, bytes + sizeof(node));
}

// Builds root bridge, display controller and end node back to back. In the UEFI layout that is 12
// + 6 + 4 = 22 bytes, and a reader steps from node to node by the length in each header.
std::vector<uint8_t> DisplayControllerPath() {
    std::vector<uint8_t> path;
    ACPI_HID_DEVICE_PATH root{};
    root.HID = PCI_ROOT_HID;
    AppendNode(path, root, ACPI_DEVICE_PATH, ACPI_DP);
    PCI_DEVICE_PATH display{};
    display.Device = DISPLAY_DEVICE;
    display.Function = DISPLAY_FUNCTION;
    AppendNode(path, display, HARDWARE_DEVICE_PATH, HW_PCI_DP);
    // The end node written as bytes: type, subtype, then the 16-bit length 4 with its low byte
    // first.
    path.insert(path.end(), {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, 4, 0});
    return path;
}

} // namespace

// DeviceHandle and FilePath stay null here; FrameworkServices::loadFromVolume can fill them later,
// since the database holds the address of this same structure.
void Firmware::State::installDriverImage() {
    loadedImage.Revision = EFI_LOADED_IMAGE_PROTOCOL_REVISION;
    loadedImage.SystemTable = &tables.systemTable;
    loadedImage.ImageCodeType = EfiBootServicesCode;
    loadedImage.ImageDataType = EfiBootServicesData;
    driverImageHandle = InstallOnNewHandle(protocols, EFI_LOADED_IMAGE_PROTOCOL_GUID, &loadedImage);
}

void Firmware::State::installConsoles() {
    consoleHandle =
        InstallOnNewHandle(protocols, EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL_GUID, console.protocol());
    keyboardHandle =
        InstallOnNewHandle(protocols, EFI_SIMPLE_TEXT_INPUT_PROTOCOL_GUID, keyboard.protocol());
    // The console members were still null when the table's CRC was first computed, so it has to be
    // computed again once they are filled.
    EFI_SYSTEM_TABLE& system = tables.systemTable;
    system.ConsoleOutHandle = consoleHandle;
    system.ConOut = console.protocol();
    system.StandardErrorHandle = consoleHandle;
    system.StdErr = console.protocol();
    system.ConsoleInHandle = keyboardHandle;
    system.ConIn = keyboard.protocol();
    UpdateTableCrc(&system.Hdr);
}

void Firmware::State::installCollation() {
    collationHandle =
        InstallOnNewHandle(protocols, EFI_UNICODE_COLLATION_PROTOCOL2_GUID, collation.protocol());
    // This handle is not kept: collationHandle() answers for the newer protocol only, and the
    // older one is found through the database.
    InstallOnNewHandle(protocols, EFI_UNICODE_COLLATION_PROTOCOL_GUID, olderCollation.protocol());
}

// Both protocols go on in one call, so a driver told of the graphics output finds its path.
void Firmware::State::installGraphics() {
    // A second pass would replace graphicsPath while the installed protocol still points into the
    // old buffer.
    if (graphicsHandle != nullptr) {
        return;
    }
    // Stored in the member before data() is taken, because the interface pointer has to outlive
    // this call.
    graphicsPath = DisplayControllerPath();
    std::vector<InterfacePair> pairs = {{&EFI_DEVICE_PATH_PROTOCOL_GUID, graphicsPath.data()},
                                        {&EFI_GRAPHICS_OUTPUT_PROTOCOL_GUID, graphics->protocol()}};
    if (EFI_ERROR(protocols.installMultipleProtocolInterfaces(&graphicsHandle, pairs))) {
        FatalError("the firmware could not install its graphics output");
    }
}

// state_ is set only once the State constructor has returned. Constructors of its members
// therefore must not call a service that goes through Firmware::Current() to its parts, such as
// CloseEvent; the install steps below may.
Firmware::Firmware(const FirmwareOptions& options) : state_(new State(options)) {
    state_->installDriverImage();
    state_->installConsoles();
    state_->installCollation();
    if (hasGraphics() && options.installGraphicsAtStart) {
        state_->installGraphics();
    }
}

Firmware::~Firmware() {
    // Deleted in the destructor's body, while the CurrentInstance base still exists, so a
    // CloseEvent call made by a member on its way down can still find this firmware and its
    // protocol database.
    delete state_;
}

Firmware& Firmware::Current() {
    if (Newest() == nullptr) {
        FatalError("a firmware service was called with no host firmware");
    }
    return *Newest();
}

EFI_SYSTEM_TABLE* Firmware::systemTable() {
    return &state_->tables.systemTable;
}
EFI_BOOT_SERVICES* Firmware::bootServices() {
    return &state_->tables.bootServices;
}
EFI_RUNTIME_SERVICES* Firmware::runtimeServices() {
    return &state_->tables.runtimeServices;
}

PoolStats Firmware::poolStats() const {
    return state_->pool.stats();
}
std::string Firmware::leakReport() const {
    return state_->pool.leakReport();
}
void Firmware::failAllocationsAfter(int64_t count) {
    state_->pool.failAllocationsAfter(count);
}
Pool& Firmware::pool() {
    return state_->pool;
}
ProtocolDatabase& Firmware::protocols() {
    return state_->protocols;
}
ConfigurationTables& Firmware::configurationTables() {
    return state_->configurationTables;
}
EventQueue& Firmware::events() {
    return state_->events;
}
VariableStore& Firmware::variables() {
    return state_->variables;
}
RuntimeMachine& Firmware::machine() {
    return state_->machine;
}

uint64_t Firmware::now() const {
    return state_->events.now();
}
void Firmware::advanceClock(uint64_t units) {
    state_->events.advance(units);
}

TextConsole& Firmware::console() {
    return state_->console;
}
TextInput& Firmware::keyboard() {
    return state_->keyboard;
}
EFI_HANDLE Firmware::consoleHandle() {
    return state_->consoleHandle;
}
EFI_HANDLE Firmware::keyboardHandle() {
    return state_->keyboardHandle;
}
EFI_HANDLE Firmware::collationHandle() {
    return state_->collationHandle;
}

bool Firmware::hasGraphics() const {
    return state_->graphics != nullptr;
}
GraphicsOutput& Firmware::graphics() {
    // The pointer is null on a machine without graphics, so the check must come before the
    // dereference.
    if (!hasGraphics()) {
        FatalError("the machine has no graphics output");
    }
    return *state_->graphics;
}
EFI_HANDLE Firmware::graphicsHandle() {
    return state_->graphicsHandle;
}
void Firmware::installGraphicsOutput() {
    // State::installGraphics dereferences graphics without a check of its own and relies on its
    // callers, here and in the constructor, to have made it.
    if (!hasGraphics()) {
        FatalError("the machine has no graphics output to install");
    }
    state_->installGraphics();
}

FrameworkServices& Firmware::framework() {
    if (!state_->framework) {
        state_->framework = std::make_unique<FrameworkServices>(state_->protocols);
    }
    return *state_->framework;
}

EFI_HANDLE Firmware::driverImageHandle() {
    return state_->driverImageHandle;
}
EFI_LOADED_IMAGE_PROTOCOL* Firmware::driverLoadedImage() {
    return &state_->loadedImage;
}

PortSpace& Firmware::ports() {
    return state_->ports;
}
uint8_t Firmware::cmos(uint8_t index) const {
    return state_->ports.cmos(index);
}
void Firmware::setCmos(uint8_t index, uint8_t value) {
    state_->ports.setCmos(index, value);
}
uint8_t Firmware::postCode() const {
    return state_->ports.postCode();
}

void Firmware::setResetHook(ResetHook hook) {
    state_->machine.setResetHook(std::move(hook));
}

// The order does not matter: the system table holds the addresses of the other two, not their
// contents, so a patch in one table changes that table's CRC alone.
void Firmware::updateTableCrcs() {
    UpdateTableCrc(&state_->tables.systemTable.Hdr);
    UpdateTableCrc(&state_->tables.bootServices.Hdr);
    UpdateTableCrc(&state_->tables.runtimeServices.Hdr);
}

} // namespace host
