/*
 * Runs one machine to its final outcome, starting it again after a reset. Simulate prepares the
 * images, pictures and variable file, then calls RunOnce until a start ends otherwise or the reset
 * limit is passed. Variables travel between starts through the file, the clock through Carried,
 * and the log and script position through objects that outlive a start. Within a start, hooks on
 * keyboard, setup, images and time end the run through EndWith, which records the outcome in the
 * state behind Active and does not return. Conclude prefers that record to the way the driver run
 * itself ended.
 */
#include "sim/Simulator.h"

#include "bootflow/SetupEntry.h"
#include "core/DriverEntry.h"
#include "core/Globals.h"
#include "efi/platform/BootManagerProtocol.h"
#include "platform/host/DriverRun.h"
#include "platform/host/Firmware.h"
#include "platform/host/FrameworkServices.h"
#include "platform/host/TextConsole.h"
#include "platform/host/TextInput.h"
#include "platform/host/VariableStore.h"
#include "sim/FormCallbackDriver.h"
#include "sim/MachineImages.h"
#include "sim/MachineLegacy.h"
#include "sim/MachinePlatform.h"
#include "sim/ScriptedKeys.h"
#include "sim/TextScreenPicture.h"
#include "tests/support/DriverGlobals.h"
#include "tests/support/HiiPackageBuilder.h"
#include "tools/boardc/BoardCompiler.h"
#include "tools/boardc/Manifest.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <unistd.h>

namespace sim {

namespace {

// How a run ended, when the simulator rather than the firmware ended it.
struct Stop {
    Outcome outcome = Outcome::Failed;
    std::string reason;
};

// What the driver thread reports back; the run waits on it.
struct RunState {
    const SimulationOptions* options = nullptr;
    BootLog* log = nullptr;
    ScriptedKeys* keys = nullptr;
    // Counts within one start only, because RunOnce builds a new RunState each time.
    int setupEntries = 0;
    // Stays empty when the driver run ended by itself, by a halt or a reset for instance.
    std::optional<Stop> stop;
};

// Lets callbacks that carry no state of their own, and EndSimulation, reach the start in progress.
// It points at a local of RunOnce and EndWith dereferences it unchecked, so EndWith may be called
// only while the driver runs.
RunState* Active = nullptr;

constexpr int MAX_SETUP_ENTRIES = 16;

[[noreturn]] void EndWith(Outcome outcome, const std::string& reason) {
    // Must be stored before EndRun, since nothing after that call is reached.
    Active->stop = Stop{outcome, reason};
    host::EndRun(host::RunEnd::Ended, reason);
}

// The text must lie within one screen line; a phrase wrapped over two rows is not found. An empty
// text matches the first line.
bool ScreenHolds(host::Firmware& firmware, const std::string& text) {
    for (const std::string& line : firmware.console().screenLines()) {
        if (line.find(text) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// Runs whenever the driver finds no key: time moves on, due keys arrive, stop conditions end
// the run once the screen shows what they wait for. (The time limit is the hang watch's.)
void KeyboardDry(host::Firmware& firmware, RunState& state) {
    const SimulationOptions& options = *state.options;
    if (options.liveInput) {
        options.liveInput(firmware);
    } else {
        // Each fruitless look for a key costs a millisecond of virtual time, so a polling driver
        // brings the script's delays to an end: a key due after 500 ms comes after at most about
        // 500 looks.
        firmware.advanceClock(MILLISECOND);
        state.keys->feed(firmware);
    }
    if (options.stopWhen == StopWhen::ScreenText && ScreenHolds(firmware, options.stopText)) {
        EndWith(Outcome::ScreenText, "the screen shows \"" + options.stopText + "\"");
    }
    // Live input has to be excluded: the script is not fed there, so an empty one would count as
    // finished and end the session once KEY_GAP had passed with no key waiting.
    if (options.stopWhen == StopWhen::Idle && !options.liveInput &&
        state.keys->waitingAfterScript(firmware)) {
        EndWith(Outcome::Idle, "the script is over and the driver waits for a key");
    }
}

// The signal comes while setup entry is prepared, before any page is up: a run that waits for
// setup ends here, with the entry's screen as it stands.
VOID EFIAPI SetupEntered(EFI_EVENT, VOID* context) {
    auto* state = static_cast<RunState*>(context);
    state->log->Add("setup entered");
    if (state->options->stopWhen == StopWhen::Setup) {
        EndWith(Outcome::Setup, "setup entered");
    }
    // Every failed boot attempt goes back through setup; a loop that never waits for a key
    // would spin for ever without letting virtual time pass.
    if (++state->setupEntries > MAX_SETUP_ENTRIES) {
        EndWith(Outcome::Looping, "every boot attempt failed back into setup");
    }
}

// The event keeps the address of `state` as its context, so the state must live as long as the
// driver can signal. Without the event the run goes on, but neither the setup stop nor the loop
// check can take effect.
void WatchSetupEntry(host::Firmware& firmware, RunState& state) {
    EFI_EVENT event = nullptr;
    VOID* registration = nullptr;
    EFI_BOOT_SERVICES* services = firmware.bootServices();
    if (EFI_ERROR(
            services->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, SetupEntered, &state, &event))) {
        return;
    }
    services->RegisterProtocolNotify(&SETUP_ENTERED_PROTOCOL_GUID, event, &registration);
}

void PresetVariables(host::Firmware& firmware, const MachineDescription& machine) {
    for (const MachineVariable& variable : machine.variables) {
        firmware.variables().setVariable(variable.name.c_str(), &variable.guid, variable.attributes,
                                         variable.data.size(), variable.data.data());
    }
    // Leaves the log empty, so that the presets are not taken for writes made during the run.
    firmware.variables().clearWriteLog();
}

// The database has to exist before the form packages go into it, and they are all in place before
// the driver is loaded. Loading does not run the driver's entry; StartBootManager does that later.
// On failure `reason` says which step refused.
bool InstallBoard(host::Firmware& firmware, const Board& board, std::string* reason) {
    host::FrameworkServices& framework = firmware.framework();
    EFI_HII_PROTOCOL* hii = framework.installHiiDatabase();
    framework.installPrint();
    for (const auto& [strings, forms] : board.formPackages) {
        PackageList list({strings, forms});
        EFI_HII_HANDLE handle = 0;
        if (EFI_ERROR(hii->NewPack(hii, list.get(), &handle))) {
            *reason = "the HII database refused a form package of the board";
            return false;
        }
    }
    if (!framework.loadFromVolume(firmware.driverLoadedImage(), board.volume, board.driverFile)) {
        *reason = "the board's firmware volume does not hold the driver's file";
        return false;
    }
    return true;
}

void Observe(SimulationOptions::RunPoint point) {
    if (Active->options->observe) {
        Active->options->observe(point, host::Firmware::Current());
    }
}

// Takes no arguments because RunDriver calls it, so it finds its machine through Firmware::Current
// and Active. The entry must come first: it is expected to publish the protocol looked up next.
// EndWith does not return, so bootManager is not used after a failed lookup.
void StartBootManager() {
    Observe(SimulationOptions::RunPoint::DriverEntry);
    EFI_HANDLE image = host::Firmware::Current().driverImageHandle();
    EFI_STATUS status = DriverEntry(image, host::Firmware::Current().systemTable());
    if (EFI_ERROR(status)) {
        EndWith(Outcome::Failed, "the driver's entry failed");
    }
    BOOT_MANAGER_PROTOCOL* bootManager = nullptr;
    if (EFI_ERROR(BootServices->LocateProtocol(&BOOT_MANAGER_PROTOCOL_GUID, nullptr,
                                               reinterpret_cast<VOID**>(&bootManager)))) {
        EndWith(Outcome::Failed, "the driver published no boot-manager interface");
    }
    bootManager->RunBootManager();
}

// The graphics screen while it shows graphics; otherwise the text screen as the board's
// graphics console would draw it.
void SavePng(host::Firmware& firmware, const std::string& path, SimulationResult* result) {
    bool graphics = ShowsGraphics(firmware);
    // Set before saving is tried, so it tells which screen was chosen even when pngSaved ends up
    // false.
    result->pngText = !graphics;
    if (graphics) {
        result->pngSaved = firmware.graphics().savePng(path);
        return;
    }
    Picture picture =
        DrawTextScreen(ConsoleGrid(firmware.console()), firmware.framework().installHiiDatabase());
    result->pngSaved = SavePicturePng(picture, path);
}

void Capture(host::Firmware& firmware, const SimulationOptions& options, SimulationResult* result) {
    if (!options.pngFile.empty()) {
        SavePng(firmware, options.pngFile, result);
    }
    // One result passes through all starts, so pixels captured before a reset must be dropped;
    // otherwise an old logo would be reported beside a text screen.
    result->graphics = {};
    if (ShowsGraphics(firmware)) {
        const host::GraphicsOutput& graphics = firmware.graphics();
        result->graphics = {graphics.width(), graphics.height(), graphics.frame()};
    }
    host::TextConsole& console = firmware.console();
    // Rows are appended below, so without clearing, a 25-row screen would hold 50 rows after one
    // reset.
    result->screen.clear();
    result->attributes.clear();
    for (uint32_t row = 0; row < console.rows(); row++) {
        result->screen.push_back(console.rowText(row));
        std::vector<uint8_t> attributes;
        for (uint32_t column = 0; column < console.columns(); column++) {
            attributes.push_back(console.attributeAt(column, row));
        }
        result->attributes.push_back(std::move(attributes));
    }
    result->variables = firmware.variables().variables();
}

// What one start of the machine hands the next: whether the store is still to be preset, and
// the time the battery-backed clock has reached.
struct Carried {
    // True for the first start at most; RunOnce clears it once the driver has run.
    bool fresh = true;
    EFI_TIME clock{};
};

host::FirmwareOptions FirmwareOptionsFor(const SimulationOptions& options, const Carried& carried) {
    host::FirmwareOptions firmwareOptions;
    firmwareOptions.clock = carried.clock;
    firmwareOptions.variableFile = options.variableFile;
    // Drops whatever modes the options come with, leaving exactly those of the machine description
    // in its order.
    firmwareOptions.textModes.clear();
    for (const auto& [columns, rows] : options.machine.textModes) {
        firmwareOptions.textModes.push_back({columns, rows});
    }
    firmwareOptions.graphicsModes = GraphicsModesOf(options.machine);
    return firmwareOptions;
}

// The seams the simulator watches: variable writes and image starts for the log and the end
// of a boot, legacy boots, setup entry and the keyboard running dry.
void WatchSeams(host::Firmware& firmware, RunState& state, MachineLegacy& legacy) {
    state.log->SetImageStarting([] { Observe(SimulationOptions::RunPoint::ImageStart); });
    state.log->SetImageReturned([](EFI_STATUS status) {
        const SimulationOptions& options = *Active->options;
        // With continueAfterImage set the boot manager carries on after a successful image, unless
        // the run is to stop at Booted, which wins. An image that returns an error does not end
        // the run in either case.
        bool goOn = options.continueAfterImage && options.stopWhen != StopWhen::Booted;
        if (!EFI_ERROR(status) && !goOn) {
            EndWith(Outcome::Booted, "a started image returned success");
        }
    });
    // A legacy boot ends the run whatever continueAfterImage says.
    legacy.SetBooted(
        [](const std::string& device) { EndWith(Outcome::Booted, "legacy boot of " + device); });
    WatchSetupEntry(firmware, state);
    // The hook holds references to locals of RunOnce, which therefore takes it off again after the
    // run.
    firmware.keyboard().setDryHook([&firmware, &state] { KeyboardDry(firmware, state); });
}

void Conclude(const host::RunResult& run, const RunState& state, SimulationResult* result) {
    if (state.stop) {
        result->outcome = state.stop->outcome;
        result->reason = state.stop->reason;
    } else {
        // Any end other than a halt counts as a failure here, since resets have been dealt with
        // before this is called.
        result->outcome = run.end == host::RunEnd::Halted ? Outcome::Halted : Outcome::Failed;
        result->reason = run.reason;
    }
    state.log->Add(std::string(OutcomeName(result->outcome)) + ": " + result->reason);
}

// One start of the machine, up to its reset, halt, boot or stop; true when it was a reset.
bool RunOnce(const Board& board, const SimulationOptions& options, const MachineImages& images,
             Carried& carried, BootLog& log, ScriptedKeys& keys, SimulationResult* result) {
    // The driver's globals live in this process and would otherwise carry values from the previous
    // start into the next.
    ResetDriverGlobals();
    host::Firmware firmware(FirmwareOptionsFor(options, carried));
    // Follows both the reset of the globals and the building of the firmware, whose handle and
    // table it hands out.
    SetServiceGlobals(firmware.driverImageHandle(), firmware.systemTable());
    log.Attach(firmware);
    if (carried.fresh) {
        PresetVariables(firmware, options.machine);
    } else if (!firmware.variables().loadMessage().empty()) {
        // Stops before the driver runs, so that a damaged store is reported instead of being used
        // or overwritten with presets.
        result->outcome = Outcome::Failed;
        result->reason = "the variable file is damaged (" + firmware.variables().loadMessage() +
                         "); --fresh starts from the machine description";
        return false;
    }
    // Set from the description at each start, so unlike the variables, CMOS values the driver
    // changed do not outlast a reset.
    for (const auto& [index, value] : options.machine.cmos) {
        firmware.setCmos(index, value);
    }
    MachineStorage storage(firmware, images);
    MachineLegacy legacy(firmware, options.machine, storage.devices(), log);
    MachinePlatform platform(firmware, options.machine, log);
    // The new firmware has its own clock. A later time left from the previous start would make
    // feed's unsigned difference wrap round and release the next key at once.
    keys.restart(firmware.now());
    RunState state{&options, &log, &keys, 0, std::nullopt};
    Active = &state;
    WatchSeams(firmware, state, legacy);
    HangLimits limits = options.hang;
    // A live session may wait for a person as long as it likes, so only scripted runs keep the
    // time limit.
    limits.virtualTime = options.liveInput ? UINT64_MAX : options.timeLimit;
    HangWatch hangWatch(limits, [](Overrun overrun, const std::string& reason) {
        EndWith(overrun == Overrun::Hung ? Outcome::Hung : Outcome::TimeLimit, reason);
    });
    // With watching off, the time limit is not enforced either, as it is part of the same limits.
    if (limits.watch) {
        hangWatch.Attach(firmware);
    }
    if (!InstallBoard(firmware, board, &result->reason)) {
        result->outcome = Outcome::Failed;
        // The screen is captured here too, so a board that could not be installed still gives a
        // complete result.
        Capture(firmware, options, result);
        return false;
    }
    FormCallbackDriver formCallbackDriver(firmware, options.machine, log);
    host::RunResult run = host::RunDriver(StartBootManager);
    // The watch and the keyboard hook end runs through EndWith, which has no run to end from here
    // on, so both come off before the firmware is used further.
    hangWatch.Detach();
    firmware.keyboard().setDryHook(nullptr);
    (void)firmware.runtimeServices()->GetTime(&carried.clock, nullptr);
    // The variable file now holds what the driver saved; presetting again would overwrite it.
    carried.fresh = false;
    Capture(firmware, options, result);
    Active = nullptr;
    // Outcome and reason are left alone on a reset: the next start fills them in, or Simulate does
    // at the reset limit.
    if (run.end == host::RunEnd::Reset) {
        log.Add("reset (" + run.reason + ")");
        return true;
    }
    Conclude(run, state, result);
    return false;
}

} // namespace

SimulationResult Simulate(const Board& board, const SimulationOptions& givenOptions) {
    SimulationResult result;
    // The early returns need only a reason, because a new result already has the outcome Failed.
    std::optional<MachineImages> images = MakeMachineImages(givenOptions.machine, &result.reason);
    if (!images) {
        return result;
    }
    // A reset must find the variables again, so they always live in a file.
    SimulationOptions options = givenOptions;
    if (!LoadMachinePictures(options.machine, &result.reason)) {
        return result;
    }
    bool temporary = options.variableFile.empty();
    if (temporary) {
        // The process id keeps simulator processes running side by side from sharing one store.
        options.variableFile = (std::filesystem::temp_directory_path() /
                                ("bootsim-" + std::to_string(getpid()) + ".vars"))
                                   .string();
    }
    Carried carried;
    carried.fresh = temporary || options.fresh || !std::filesystem::exists(options.variableFile);
    carried.clock = options.machine.clock.value_or(host::DefaultStartTime());
    // The firmware is given this path on a fresh start too, so an old file must go first or its
    // variables could mix with the presets.
    if (carried.fresh) {
        std::filesystem::remove(options.variableFile);
    }
    // Both live outside the loop, so one log covers all starts and the script goes on where the
    // reset interrupted it.
    BootLog log(options.log);
    ScriptedKeys keys(options.keys, log);
    while (RunOnce(board, options, *images, carried, log, keys, &result)) {
        // With the default limit of 8, eight resets are followed by another start and the ninth
        // ends the run, leaving resets at 9.
        if (++result.resets > options.resetLimit) {
            result.outcome = Outcome::ResetLimit;
            result.reason = "the machine kept resetting";
            break;
        }
    }
    result.log = log.Format();
    if (temporary) {
        std::filesystem::remove(options.variableFile);
    }
    return result;
}

std::optional<Board> LoadBoard(const std::string& folder, std::string* message) {
    boardc::BoardDiagnostics diagnostics;
    std::optional<std::vector<boardc::BoardOutput>> outputs =
        boardc::CompileBoard(folder, &diagnostics);
    std::ifstream file(std::filesystem::path(folder) / "board.manifest");
    std::ostringstream text;
    text << file.rdbuf();
    // Parsed only when the board compiled. Both steps report into the same diagnostics, so the
    // message below serves either failure.
    std::optional<boardc::Manifest> manifest =
        outputs ? boardc::ParseManifest("board.manifest", text.str(), &diagnostics) : std::nullopt;
    if (!outputs || !manifest) {
        *message = diagnostics.Format();
        return std::nullopt;
    }
    std::map<std::string, std::vector<uint8_t>> named;
    for (boardc::BoardOutput& output : *outputs) {
        // Moves the bytes out, so `outputs` must not be read for them afterwards.
        named[output.name] = std::move(output.bytes);
    }
    Board board{manifest->driverFile, named["BootManager.fv"], {}};
    // Walks the manifest and not the map, which sorts by name and would lose the installation
    // order. A form set called Main takes the outputs Main.strings and Main.ifr.
    for (const boardc::ManifestFormSet& formSet : manifest->formSets) {
        board.formPackages.emplace_back(named[formSet.name + ".strings"],
                                        named[formSet.name + ".ifr"]);
    }
    return board;
}

void EndSimulation(Outcome outcome, const std::string& reason) {
    EndWith(outcome, reason);
}

// The display is checked first, so a machine without one counts as showing text whatever its
// console mode says.
bool ShowsGraphics(host::Firmware& firmware) {
    return firmware.hasGraphics() &&
           firmware.framework().consoleControlMode() == EfiConsoleControlScreenGraphics;
}

std::string DemoBoardFolder() {
    return SourceFolder() + "/boards/demo";
}

std::string SourceFolder() {
    // A macro fixed at build time, so the path does not follow a source tree that is moved later.
    return BOOTSIM_SOURCE_DIR;
}

const char* OutcomeName(Outcome outcome) {
    switch (outcome) {
    case Outcome::Booted:
        return "booted";
    case Outcome::Halted:
        return "halted";
    case Outcome::Setup:
        return "setup";
    case Outcome::ScreenText:
        return "screen";
    case Outcome::TimeLimit:
        return "time limit";
    case Outcome::ResetLimit:
        return "reset limit";
    case Outcome::Looping:
        return "looping";
    case Outcome::Quit:
        return "quit";
    case Outcome::Idle:
        return "idle";
    case Outcome::Hung:
        return "hung";
    // Leaves the switch for the return below, which also covers a value outside the enumeration;
    // the result is thus never null.
    case Outcome::Failed:
        break;
    }
    return "failed";
}

} // namespace sim
