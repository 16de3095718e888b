"""The boot manager in OVMF: loaded through the firmware's own LoadImage by the launcher, with the
demo board's firmware volume and forms, and RunBootManager in charge.

Each scenario is one boot; they all run at once. The shell's startup script sets the variables a
scenario starts from, and when the boot manager later starts the shell as a boot option, the same
script dumps the variables the boot manager left (see boot_manager_disk.startup_script).
"""

import os
import tempfile
import time
import unittest

import boot_manager_disk
import disk_image
import firmware_variables as variables
from parallel_boots import build_output, run_boots
from qemu_machine import QemuMachine, VariableStore
from vt100_screen import Vt100Screen

NO_BOOT_DEVICE = "A bootable device has not been detected."
FIRST_MESSAGE = "Demo Desktop Board Firmware  Version DB.0100"
ENTERING_SETUP = "Entering Setup..."
# The board's "Setup" and the byte of its Virtualization check box (0 as the launcher first
# writes the variable); the first question of the Advanced page.
SETUP_GUID = "EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9"
VIRTUALIZATION_OFFSET = 10
# The Main page as bootsim draws it on the demo machine's 100 x 31 console, which is the mode
# setup takes in OVMF too; OVMF's serial terminal sends the arrows of the key hints as ASCII.
GOLDEN_FOLDER = os.path.join(
    os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "..", "tests", "scenarios",
    "golden",
)
MAIN_PAGE_GOLDEN = os.path.join(GOLDEN_FOLDER, "setup-main-100x31.screen")
# F2, Right, Down, Enter: the Advanced page with SATA Mode's list open.
LIST_POPUP_GOLDEN = os.path.join(GOLDEN_FOLDER, "setup-list-popup-100x31.screen")
# A character outside its set, as the degree sign of the fan's prompt, comes as "?".
SERIAL_GLYPHS = {"\u2190": "<", "\u2192": ">", "\u2191": "^", "\u2193": "v", "\u00b0": "?"}
# Setup's key hints and its save question, shown once its Main page is up.
SETUP_UP = "F10  Save and exit"
SAVE_QUESTION = "Save the changes and exit?"
LAUNCHED = "LAUNCHER: running the boot manager"
# The boot menu's footer, the last line it draws before it waits for a key: a key sent once the
# footer shows is the menu's.
BOOT_MENU_FOOTER = "Esc to leave"
SHELL_AGAIN = "BOOT MANAGER STARTED THE SHELL"
# No timer: only a hot key ends the wait, so a key the boot manager missed shows as a boot that
# never goes on (and fails on the harness's time-out) rather than as a race with the clock.
WAIT_FOR_A_KEY = 0xFFFF
RUN_SECONDS = 150

# OVMF's own options on a fresh store with one disk: Boot0000 its setup application, Boot0001
# the disk, Boot0002 its shell. The hot-key boots keep only the shell, so that the boot manager's
# boot attempt lands in the script again; the boot-order boots drop all of them.
DROP_ALL_OPTIONS = boot_manager_disk.DROP_FIRMWARE_OPTIONS
KEEP_ONLY_SHELL = [variables.delete_line("Boot0000"), variables.delete_line("Boot0001")]
# The boot-order boot has a disk with \EFI\BOOT\BOOTX64.EFI, which the firmware would boot
# before its shell; a boot before it puts the shell (Boot0002 with one disk) first in BootOrder.
SHELL_FIRST = [variables.setvar_line("BootOrder", variables.order(0x0002)), "reset -s"]
DUMP_BOOT_FLOW = [
    f"echo {SHELL_AGAIN}",
    variables.dmpstore_line("BootFlow", variables.BOOT_FLOW_GUID),
    "reset -s",
]

DUMP_SETUP = [
    f"echo {SHELL_AGAIN}",
    variables.dmpstore_line("Setup", SETUP_GUID),
    "reset -s",
]

LOADER_PORT, REMOVABLE_PORT = 1, 2
LOADER_FILE = "\\LOADER\\TestLoader.efi"
# Options as the boot-order boot stores them: number, description, path, optional data, active.
BOOT_OPTIONS = [
    (0x80, "Test loader", LOADER_PORT, LOADER_FILE, "status=14 from-boot-order", True),
    (0x81, "Disk only", REMOVABLE_PORT, None, "status=14 via-disk-option", True),
    (0x82, "Not in the order", LOADER_PORT, "\\LOADER\\Missing.efi", "", True),
    (0x83, "Inactive", LOADER_PORT, "\\LOADER\\Missing.efi", "", False),
]
# 0x0099 names no option: the rewrite drops it, keeps 81 before 80, appends the active 82 and
# then the inactive 83.
STORED_ORDER = (0x81, 0x99, 0x80)
REWRITTEN_ORDER = [0x81, 0x80, 0x82, 0x83]


class Scenario:
    def __init__(self, work, name):
        self.work = os.path.join(work, name)
        os.makedirs(self.work)
        self.board = os.path.join(os.path.dirname(self.work), "board")

    def disk(self, timeout_seconds, first_run, second_run=()):
        script = boot_manager_disk.startup_script(first_run, second_run)
        return boot_manager_disk.make_boot_manager_disk(
            self.work, self.board, timeout_seconds, script
        )

    def machine(self, disks, store=None):
        return QemuMachine(disks, run_seconds=RUN_SECONDS, variable_store=store, work=self.work)


class Outcome:
    def __init__(self, machine, **extra):
        self.text = machine.screen.text()
        self.serial = machine.serial_text()
        self.dumped = variables.dumped_variables(self.serial)
        self.__dict__.update(extra)


def option_line(number, description, port, file, options, active):
    path = variables.sata_disk_path(port)
    if file is not None:
        path += variables.file_path_node(file)
    data = variables.utf16z(options) if options else b""
    attributes = variables.LOAD_OPTION_ACTIVE if active else 0
    option = variables.load_option(description, path, data, attributes)
    return variables.setvar_line(f"Boot{number:04X}", option)


def loader_disks(scenario):
    loader = build_output("TestLoader.efi")
    first = disk_image.make_fat_volume(
        os.path.join(scenario.work, "loader.img"), {"LOADER/TestLoader.efi": loader}
    )
    second = disk_image.make_fat_volume(
        os.path.join(scenario.work, "removable.img"), {"EFI/BOOT/BOOTX64.EFI": loader}
    )
    return [first, second]


def boot_order_boot(scenario):
    store = VariableStore(scenario.work)
    run_shell_script(scenario, store, "shellfirst", SHELL_FIRST)
    first_run = DROP_ALL_OPTIONS + [option_line(*option) for option in BOOT_OPTIONS]
    first_run.append(variables.setvar_line("BootOrder", variables.order(*STORED_ORDER)))
    disk = scenario.disk(0, first_run)
    with scenario.machine([disk] + loader_disks(scenario), store) as machine:
        boot_manager_disk.skip_shell_delay(machine)
        machine.wait_for_screen(NO_BOOT_DEVICE)
        machine.quit()
        booted = Outcome(machine)
    reading = [variables.dmpstore_line("BootOrder"), "reset -s"]
    return booted, run_shell_script(scenario, store, "readback", reading)


def run_shell_script(scenario, store, name, lines):
    """One boot of a disk that holds only a startup script; the script ends the boot."""
    script = os.path.join(scenario.work, f"{name}.nsh")
    with open(script, "w", newline="") as text:
        text.write("\r\n".join(lines) + "\r\n")
    disk = disk_image.make_fat_volume(
        os.path.join(scenario.work, f"{name}.img"), {"startup.nsh": script}
    )
    with scenario.machine([disk], store) as machine:
        boot_manager_disk.skip_shell_delay(machine)
        return Outcome(machine, exit_code=machine.wait_for_exit())


def nothing_bootable_boot(scenario):
    disk = scenario.disk(0, DROP_ALL_OPTIONS + [variables.delete_line("BootOrder")])
    with scenario.machine([disk]) as machine:
        boot_manager_disk.skip_shell_delay(machine)
        machine.wait_for_screen(NO_BOOT_DEVICE)
        return Outcome(machine)


def leave_setup(machine):
    """F10 and Yes: setup saves the answers as they are and the boot goes on. Setup takes OVMF's
    100 x 31 mode, wider than the rebuilt screen, so the terminal's transcript is searched."""
    machine.wait_for_text(SETUP_UP)
    machine.send_key("f10")
    machine.wait_for_text(SAVE_QUESTION)
    machine.send_key("ret")


def leave_boot_menu(machine):
    """Enter on the menu's one entry, the shell, which then dumps "BootFlow"."""
    machine.wait_for_text(BOOT_MENU_FOOTER)
    machine.send_key("ret")


def hot_key_boot(scenario, key):
    """Sends `key` once the boot manager runs; its boot attempt then starts the shell, whose
    script dumps "BootFlow" and shuts the machine down."""
    disk = scenario.disk(WAIT_FOR_A_KEY, KEEP_ONLY_SHELL, DUMP_BOOT_FLOW)
    with scenario.machine([disk]) as machine:
        boot_manager_disk.skip_shell_delay(machine)
        machine.wait_for_text(LAUNCHED)
        machine.send_key(key)
        if key == "f2":
            leave_setup(machine)
        if key == "f10":
            leave_boot_menu(machine)
        return Outcome(machine, exit_code=machine.wait_for_exit())


def text_screen_f2_boot(scenario):
    """Tab takes the logo down: the boot-time messages are on the text screen, and F2 adds the
    setup request to them; setup then shows its Main page, and is left again."""
    disk = scenario.disk(WAIT_FOR_A_KEY, KEEP_ONLY_SHELL, DUMP_BOOT_FLOW)
    with scenario.machine([disk]) as machine:
        boot_manager_disk.skip_shell_delay(machine)
        machine.wait_for_text(LAUNCHED)
        machine.send_key("tab")
        machine.wait_for_screen(FIRST_MESSAGE)
        machine.send_key("f2")
        machine.wait_for_screen(ENTERING_SETUP)
        at_request = machine.screen.text()
        # The list of the page's controls is the last frame drawn.
        machine.wait_for_text("System Information")
        in_setup = machine.serial_text()
        leave_setup(machine)
        return Outcome(
            machine, exit_code=machine.wait_for_exit(), at_request=at_request, in_setup=in_setup
        )


def change_virtualization(machine):
    """F2, the Advanced page, its check box's list and the other choice."""
    machine.send_key("f2")
    machine.wait_for_text("System Information")
    for key in ("right", "ret", "down", "ret"):
        machine.send_key(key)
        # Each key once the screen has taken the one before.
        time.sleep(1.5)


def setup_save_boot(scenario):
    """A change in setup saved with F10: the shell the boot attempt then starts reads "Setup"
    back from OVMF's store."""
    disk = scenario.disk(WAIT_FOR_A_KEY, KEEP_ONLY_SHELL, DUMP_SETUP)
    with scenario.machine([disk]) as machine:
        boot_manager_disk.skip_shell_delay(machine)
        machine.wait_for_text(LAUNCHED)
        change_virtualization(machine)
        leave_setup(machine)
        return Outcome(machine, exit_code=machine.wait_for_exit())


def setup_discard_boot(scenario):
    """The same change left with Escape and Yes: discarding asks for a reset, which stops the
    harness's machine; a second boot reads "Setup" back."""
    store = VariableStore(scenario.work)
    disk = scenario.disk(WAIT_FOR_A_KEY, KEEP_ONLY_SHELL, DUMP_SETUP)
    with scenario.machine([disk], store) as machine:
        boot_manager_disk.skip_shell_delay(machine)
        machine.wait_for_text(LAUNCHED)
        change_virtualization(machine)
        machine.send_key("esc")
        machine.wait_for_text("Exit without saving")
        machine.send_key("ret")
        # The harness's machine stops at the reset.
        machine.wait_for_exit()
    reading = [variables.dmpstore_line("Setup", SETUP_GUID), "reset -s"]
    return run_shell_script(scenario, store, "readback", reading)


def read_golden_grid(path):
    """[(text, attributes)] per row of a `bootsim --screen=attr` grid."""
    with open(path, encoding="utf-8") as grid:
        lines = grid.read().split("\n")
    rows = []
    for at in range(0, len(lines) - 2, 3):
        text, foreground, background = lines[at : at + 3]
        attributes = [int(f, 16) | (int(b, 16) << 4) for f, b in zip(foreground, background)]
        rows.append((text, attributes))
    return rows


# The date and time questions show the firmware's own clock, which runs at its own time.
CLOCK_PROMPTS = ("System Date", "System Time")


def clock_value_columns(text):
    """The columns of a clock question's bracketed value on its row, or none."""
    if not any(prompt in text for prompt in CLOCK_PROMPTS) or "[" not in text:
        return range(0)
    return range(text.index("["), text.index("]", text.index("[")) + 1)


def grid_differences(golden, screen):
    """The cells where the rebuilt serial screen ([row][column] of (character, attribute))
    differs from the golden grid, characters and
    attributes; the bottom-right cell, which the screen buffer never sends, and the clock's
    readings are left out."""
    differences = []
    for row, (text, attributes) in enumerate(golden):
        clock = clock_value_columns(text)
        for column, expected in enumerate(text):
            if row == len(golden) - 1 and column == len(text) - 1:
                continue
            if column in clock and screen[row][column][1] == attributes[column]:
                continue
            char, attribute = screen[row][column]
            expected = SERIAL_GLYPHS.get(expected, expected)
            if char != expected or attribute != attributes[column]:
                differences.append(
                    (row, column, expected, hex(attributes[column]), char, hex(attribute))
                )
    return differences


def snapshot(machine):
    """The rebuilt screen's cells once the screen has settled."""
    time.sleep(2)
    return [[(cell.char, cell.attribute) for cell in row] for row in machine.screen.grid]


def setup_grid_boot(scenario):
    """F2 in OVMF, the Main page rebuilt from the serial line on a 100 x 31 terminal; then Right,
    Down and Enter open SATA Mode's list, Escape closes it and F10 leaves."""
    disk = scenario.disk(WAIT_FOR_A_KEY, KEEP_ONLY_SHELL, DUMP_BOOT_FLOW)
    with scenario.machine([disk]) as machine:
        machine.screen = Vt100Screen(100, 31)
        boot_manager_disk.skip_shell_delay(machine)
        machine.wait_for_text(LAUNCHED)
        machine.send_key("f2")
        machine.wait_for_text("System Information")
        main_page = snapshot(machine)
        main_text = machine.screen.text()
        for key in ("right", "down", "ret"):
            machine.send_key(key)
            time.sleep(1.5)
        machine.wait_for_text("RAID")
        list_popup = snapshot(machine)
        list_text = machine.screen.text()
        machine.send_key("esc")
        time.sleep(1.5)
        leave_setup(machine)
        return Outcome(
            machine, exit_code=machine.wait_for_exit(), main_page=main_page, main_text=main_text,
            list_popup=list_popup, list_text=list_text,
        )


# Two options naming the test loader, told apart by their load options; the boot menu lists them
# in boot order.
MENU_OPTIONS = [
    (0x80, "First loader", LOADER_PORT, LOADER_FILE, "status=14 first-entry", True),
    (0x81, "Second loader", LOADER_PORT, LOADER_FILE, "status=14 second-entry", True),
]
SECOND_ENTRY_STARTED = "TESTLOADER: load options status=14 second-entry"
# Keys for the menu, each with the entry that the menu then shows selected, so that the next key
# goes only once the menu has taken this one: it drops a key that comes while another still
# waits. None for the last key, whose outcome the boot shows.
SECOND_ENTRY_KEYS = (("down", "Second loader"), ("ret", None))


def boot_menu_boot(scenario, keys=SECOND_ENTRY_KEYS, started=SECOND_ENTRY_STARTED):
    """F10 in the wait opens the boot menu; by default Down and Enter start its second entry,
    whose loader prints its load options on the serial screen and returns to the menu. The
    menu takes OVMF's 100 x 31 mode, as setup does."""
    first_run = DROP_ALL_OPTIONS + [option_line(*option) for option in MENU_OPTIONS]
    first_run.append(variables.setvar_line("BootOrder", variables.order(0x80, 0x81)))
    disk = scenario.disk(WAIT_FOR_A_KEY, first_run)
    with scenario.machine([disk, loader_disks(scenario)[0]]) as machine:
        machine.screen = Vt100Screen(100, 31)
        boot_manager_disk.skip_shell_delay(machine)
        machine.wait_for_text(LAUNCHED)
        machine.send_key("f10")
        machine.wait_for_text(BOOT_MENU_FOOTER)
        menu = machine.screen.text()
        for key, selected in keys:
            before = machine.screen_attributes(selected) if selected else None
            machine.send_key(key)
            if selected:
                machine.wait_for_redraw(selected, before)
        machine.wait_for_text(started)
        machine.quit()
        return Outcome(machine, menu=menu)


# The Advanced page's fan target (a numeric question, 16 bits at offset 12) and display order (an
# ordered list of three bytes at offset 139).
FAN_TARGET_OFFSET = 12
VIDEO_ORDER_OFFSET = 139
# From Virtualization down to the fan target, 75 typed; down to the display order, its list
# opened, the picked entry moved one down, the list closed.
VALUE_KEYS = ["down"] * 4 + ["7", "5", "ret"] + ["down"] * 2 + ["ret", "minus", "ret"]


def setup_values_boot(scenario):
    """A numeric and an ordered-list change saved with F10: the shell the boot attempt then
    starts reads "Setup" back from OVMF's store."""
    disk = scenario.disk(WAIT_FOR_A_KEY, KEEP_ONLY_SHELL, DUMP_SETUP)
    with scenario.machine([disk]) as machine:
        boot_manager_disk.skip_shell_delay(machine)
        machine.wait_for_text(LAUNCHED)
        machine.send_key("f2")
        machine.wait_for_text("System Information")
        for key in ["right"] + VALUE_KEYS:
            machine.send_key(key)
            time.sleep(1.5)
        leave_setup(machine)
        return Outcome(machine, exit_code=machine.wait_for_exit())


ADMIN_PASSWORD_OFFSET, PASSWORD_FIELD_SIZE = 59, 40
PASSWORD = "adm1n"


def type_keys(machine, text):
    for character in text:
        machine.send_key(character)
        time.sleep(1.0)


def setup_password_boot(scenario):
    """An administrator password set in setup and saved; the next boot asks for it at setup
    entry, refuses a wrong one, and opens setup for the right one."""
    store = VariableStore(scenario.work)
    disk = scenario.disk(WAIT_FOR_A_KEY, KEEP_ONLY_SHELL, DUMP_SETUP)
    with scenario.machine([disk], store) as machine:
        boot_manager_disk.skip_shell_delay(machine)
        machine.wait_for_text(LAUNCHED)
        machine.send_key("f2")
        machine.wait_for_text("System Information")
        for key in ("right", "right", "ret"):
            machine.send_key(key)
            time.sleep(1.5)
        for _ in range(2):
            type_keys(machine, PASSWORD)
            machine.send_key("ret")
            time.sleep(1.5)
        leave_setup(machine)
        saved = Outcome(machine, exit_code=machine.wait_for_exit())
    with scenario.machine([disk], store) as machine:
        boot_manager_disk.skip_shell_delay(machine)
        machine.wait_for_text(LAUNCHED)
        machine.send_key("f2")
        machine.wait_for_text("Enter Password")
        type_keys(machine, "wrong")
        machine.send_key("ret")
        machine.wait_for_text("Invalid Password")
        refused = machine.serial_text()
        machine.send_key("ret")
        time.sleep(1.5)
        type_keys(machine, PASSWORD)
        machine.send_key("ret")
        machine.wait_for_text("System Information")
        machine.quit()
        return saved, Outcome(machine, refused=refused)


def logo_boot(scenario):
    """The logo is up in graphics while the boot manager waits; F7 then ends the wait."""
    disk = scenario.disk(WAIT_FOR_A_KEY, KEEP_ONLY_SHELL, DUMP_BOOT_FLOW)
    dump = os.path.join(scenario.work, "logo.ppm")
    with scenario.machine([disk]) as machine:
        boot_manager_disk.skip_shell_delay(machine)
        machine.wait_for_text(LAUNCHED)
        machine.screendump(dump)
        machine.send_key("f7")
        return Outcome(machine, exit_code=machine.wait_for_exit(), logo=read_ppm(dump))


def read_ppm(path):
    """The width, height and RGB bytes of a binary PPM as QEMU's screendump writes it."""
    with open(path, "rb") as image:
        data = image.read()
    magic, width, height, _, pixels = data.split(maxsplit=4)
    if magic != b"P6":
        raise ValueError(f"{path}: not a binary PPM")
    return int(width), int(height), pixels


def scenarios(work):
    boots = {
        "boot order": boot_order_boot,
        "nothing bootable": nothing_bootable_boot,
        "text screen f2": text_screen_f2_boot,
        "logo": logo_boot,
        "setup save": setup_save_boot,
        "setup grid": setup_grid_boot,
        "setup discard": setup_discard_boot,
        "boot menu": boot_menu_boot,
        "boot menu escape": lambda scenario: boot_menu_boot(
            scenario, keys=(("esc", None),), started="status=14 first-entry"),
        "setup values": setup_values_boot,
        "setup password": setup_password_boot,
    }
    for key in ("f2", "f10", "f12", "f7"):
        boots[key] = lambda scenario, key=key: hot_key_boot(scenario, key)
    return {name: (lambda boot=boot, name=name: boot(Scenario(work, name)))
            for name, boot in boots.items()}


class BootManagerInFirmwareTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.TemporaryDirectory(prefix="qemu-boot-manager-test-")
        boot_manager_disk.compile_board(os.path.join(cls.work.name, "board"))
        cls.boots = run_boots(scenarios(cls.work.name))

    @classmethod
    def tearDownClass(cls):
        cls.work.cleanup()

    def test_boot_order_option_starts_the_loader_with_its_load_options(self):
        booted, _ = self.boots.get("boot order")
        self.assertIn(f"TESTLOADER: file path {LOADER_FILE}", booted.serial)
        self.assertIn("TESTLOADER: load options status=14 from-boot-order", booted.serial)

    def test_option_naming_only_the_disk_boots_the_removable_media_file(self):
        booted, _ = self.boots.get("boot order")
        lines = booted.serial.splitlines()
        at = lines.index("TESTLOADER: load options status=14 via-disk-option")
        self.assertEqual(lines[at - 1], "TESTLOADER: file path \\EFI\\BOOT\\BOOTX64.EFI")

    def test_attempt_that_boots_nothing_ends_in_the_no_boot_device_message(self):
        booted, _ = self.boots.get("boot order")
        self.assertIn(NO_BOOT_DEVICE, booted.text)

    def test_boot_order_as_rewritten_is_in_the_store_after_a_reset(self):
        _, after_reset = self.boots.get("boot order")
        self.assertEqual(after_reset.exit_code, 0, after_reset.text)
        stored = variables.numbers_of(after_reset.dumped["BootOrder"])
        # The firmware appends options of its own at its next start; ours lead.
        self.assertEqual(stored[: len(REWRITTEN_ORDER)], REWRITTEN_ORDER, after_reset.text)

    def test_nothing_bootable_shows_the_message_and_starts_nothing(self):
        outcome = self.boots.get("nothing bootable")
        self.assertIn(NO_BOOT_DEVICE, outcome.text)
        self.assertNotIn("TESTLOADER", outcome.serial)

    def test_f2_shows_the_setup_request_below_the_first_message(self):
        outcome = self.boots.get("text screen f2")
        first = outcome.at_request.find(FIRST_MESSAGE)
        self.assertNotEqual(first, -1, outcome.at_request)
        self.assertGreater(outcome.at_request.find(ENTERING_SETUP), first, outcome.at_request)

    def test_f2_opens_the_main_page_of_setup(self):
        outcome = self.boots.get("text screen f2")
        self.assertIn("Demo Desktop Board Setup", outcome.in_setup)
        self.assertIn("Main  Advanced  Security  Power  Boot  Exit", outcome.in_setup)
        self.assertIn("System Information", outcome.in_setup)
        self.assertEqual(outcome.exit_code, 0, outcome.text)

    def test_the_main_page_in_ovmf_is_the_grid_bootsim_draws(self):
        outcome = self.boots.get("setup grid")
        differences = grid_differences(read_golden_grid(MAIN_PAGE_GOLDEN), outcome.main_page)
        self.assertEqual(differences[:20], [], outcome.main_text)
        differences = grid_differences(read_golden_grid(LIST_POPUP_GOLDEN), outcome.list_popup)
        self.assertEqual(differences[:20], [], outcome.list_text)
        self.assertEqual(outcome.exit_code, 0, outcome.text)

    def test_a_change_saved_in_setup_is_in_the_store(self):
        outcome = self.boots.get("setup save")
        self.assertEqual(outcome.exit_code, 0, outcome.text)
        self.assertIn("Setup", outcome.dumped, outcome.serial[-3000:])
        setup = outcome.dumped["Setup"]
        self.assertEqual(setup[VIRTUALIZATION_OFFSET], 1)
        # The rest as the launcher wrote it: the time-out that waits for a key.
        self.assertEqual(setup[:2], WAIT_FOR_A_KEY.to_bytes(2, "little"))

    def test_a_change_discarded_in_setup_leaves_the_store_alone(self):
        outcome = self.boots.get("setup discard")
        self.assertEqual(outcome.exit_code, 0, outcome.text)
        self.assertIn("Setup", outcome.dumped, outcome.serial[-3000:])
        self.assertEqual(outcome.dumped["Setup"][VIRTUALIZATION_OFFSET], 0)

    def test_the_logo_is_centred_on_the_graphics_screen(self):
        width, height, pixels = self.boots.get("logo").logo
        # The demo logo is a dark blue panel 160 pixels wide; a point inside its left end.
        x, y = width // 2 - 75, height // 2
        red, green, blue = pixels[3 * (y * width + x) : 3 * (y * width + x) + 3]
        self.assertGreater(blue, 40, (red, green, blue))
        self.assertGreater(blue, red + 20, (red, green, blue))

    def test_f2_ends_the_wait_without_a_flow(self):
        outcome = self.boots.get("f2")
        self.assertIn(SHELL_AGAIN, outcome.serial, outcome.text)
        self.assertNotIn("BootFlow", outcome.dumped)
        self.assertEqual(outcome.exit_code, 0)

    def test_hot_keys_set_their_flows(self):
        # (boot, flow the key requests)
        cases = [("f10", 6), ("f12", 0x1001), ("f7", 0x1002)]
        for name, flow in cases:
            with self.subTest(name):
                outcome = self.boots.get(name)
                self.assertIn("BootFlow", outcome.dumped, outcome.text)
                self.assertEqual(outcome.dumped["BootFlow"], flow.to_bytes(4, "little"))

    def test_f10_shows_the_boot_menu_and_enter_starts_its_second_entry(self):
        outcome = self.boots.get("boot menu")
        self.assertIn("Boot Menu", outcome.menu)
        first, second = outcome.menu.find("First loader"), outcome.menu.find("Second loader")
        self.assertNotEqual(first, -1, outcome.menu)
        self.assertGreater(second, first, outcome.menu)
        self.assertIn(SECOND_ENTRY_STARTED, outcome.serial)
        self.assertNotIn("first-entry", outcome.serial)

    def test_escape_in_the_boot_menu_goes_on_with_the_normal_boot(self):
        outcome = self.boots.get("boot menu escape")
        # The normal boot starts the options in BootOrder's order, the first loader first.
        self.assertIn("TESTLOADER: load options status=14 first-entry", outcome.serial)

    def test_a_numeric_and_an_ordered_list_change_saved_are_in_the_store(self):
        outcome = self.boots.get("setup values")
        self.assertEqual(outcome.exit_code, 0, outcome.text)
        self.assertIn("Setup", outcome.dumped, outcome.serial[-3000:])
        setup = outcome.dumped["Setup"]
        fan = setup[FAN_TARGET_OFFSET : FAN_TARGET_OFFSET + 2]
        self.assertEqual(int.from_bytes(fan, "little"), 75)
        self.assertEqual(list(setup[VIDEO_ORDER_OFFSET : VIDEO_ORDER_OFFSET + 3]), [2, 1, 3])

    def test_a_setup_password_is_asked_for_on_the_next_boot_and_a_wrong_one_refused(self):
        saved, next_boot = self.boots.get("setup password")
        self.assertEqual(saved.exit_code, 0, saved.text)
        field = saved.dumped["Setup"][
            ADMIN_PASSWORD_OFFSET : ADMIN_PASSWORD_OFFSET + PASSWORD_FIELD_SIZE
        ]
        self.assertNotEqual(field, bytes(PASSWORD_FIELD_SIZE))
        # Only the one-way form is stored.
        self.assertNotIn(PASSWORD.encode("utf-16-le"), saved.dumped["Setup"])
        self.assertIn("Invalid Password", next_boot.refused)
        self.assertNotIn("System Information", next_boot.refused)
        self.assertNotIn("wrong", next_boot.serial)
        self.assertIn("System Information", next_boot.serial)


if __name__ == "__main__":
    unittest.main()
