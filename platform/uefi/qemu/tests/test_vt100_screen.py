"""The screen rebuilt from VT100 bytes, fed as the firmware's terminal sends them."""

import unittest

from vt100_screen import Vt100Screen

ESC = "\x1b"


def screen_after(text, columns=80, rows=25):
    screen = Vt100Screen(columns, rows)
    screen.feed(text.encode("latin-1"))
    return screen


class PlacementTest(unittest.TestCase):
    # (what, bytes sent, row, column, text expected there)
    CASES = [
        ("plain text from the corner", "Boot", 0, 0, "Boot"),
        ("cursor position is one-based", f"{ESC}[3;5HX", 2, 4, "X"),
        ("leading zeros as the terminal sends them", f"{ESC}[08;01HMenu", 7, 0, "Menu"),
        ("missing numbers mean 1", f"{ESC}[;HA", 0, 0, "A"),
        ("positions past the edge stay on screen", f"{ESC}[99;99HZ", 24, 79, "Z"),
        ("carriage return and line feed", "ab\r\ncd", 1, 0, "cd"),
        ("backspace overwrites", "ab\x08c", 0, 0, "ac"),
        ("a line that runs over wraps", "x" * 80 + "y", 1, 0, "y"),
        ("cursor right", f"{ESC}[2;1H{ESC}[3CQ", 1, 3, "Q"),
        ("a box character is one byte of the PC set", "\xc4\xb3\xda", 0, 0, "─│┌"),
        ("a two-byte escape draws nothing", f"{ESC}cA", 0, 0, "A"),
        ("private modes draw nothing", f"{ESC}[?25lA", 0, 0, "A"),
        ("a screen-mode change draws nothing", f"{ESC}[=3hA", 0, 0, "A"),
    ]

    def test_text_lands_where_the_terminal_puts_it(self):
        for what, sent, row, column, expected in self.CASES:
            with self.subTest(what):
                screen = screen_after(sent)
                self.assertEqual(screen.row_text(row)[column : column + len(expected)], expected)

    def test_bytes_fed_one_at_a_time_give_the_same_screen(self):
        sent = f"{ESC}[2J{ESC}[0m{ESC}[33m{ESC}[44m{ESC}[10;20HHello{ESC}[1mWorld".encode()
        whole = Vt100Screen()
        whole.feed(sent)
        pieces = Vt100Screen()
        for byte in sent:
            pieces.feed(bytes([byte]))
        self.assertEqual(pieces.text(), whole.text())
        self.assertEqual(pieces.attribute_at(9, 24), whole.attribute_at(9, 24))

    def test_line_feed_on_the_last_row_scrolls(self):
        screen = screen_after("top\r\n" + "\r\n" * 24 + "bottom", rows=25)
        self.assertEqual(screen.row_text(24).rstrip(), "bottom")
        self.assertIsNone(screen.find("top"))

    def test_find_gives_row_and_column(self):
        screen = screen_after(f"{ESC}[12;30HNo boot device")
        self.assertEqual(screen.find("boot device"), (11, 32))
        self.assertIsNone(screen.find("setup"))


class AttributeTest(unittest.TestCase):
    # (what, SGR parameters, UEFI attribute: foreground | background << 4)
    CASES = [
        ("reset is light grey on black", "0", 0x07),
        ("ANSI red is UEFI red", "0;31;40", 0x04),
        ("ANSI blue is UEFI blue", "0;34;40", 0x01),
        ("ANSI yellow is UEFI brown", "0;33;40", 0x06),
        ("ANSI cyan is UEFI cyan", "0;36;40", 0x03),
        ("black on light grey", "0;30;47", 0x70),
        ("bold is the bright half", "0;1;37;44", 0x1F),
        ("bright foreground numbers", "0;93;41", 0x4E),
        ("normal intensity clears bold", "1;22;32", 0x02),
    ]

    def test_colours_map_to_uefi_attributes(self):
        for what, parameters, attribute in self.CASES:
            with self.subTest(what):
                screen = screen_after(f"{ESC}[{parameters}mX")
                self.assertEqual(screen.attribute_at(0, 0), attribute)

    def test_separate_sequences_combine_as_the_terminal_sends_them(self):
        screen = screen_after(f"{ESC}[0m{ESC}[1m{ESC}[33m{ESC}[44mX{ESC}[0mY")
        self.assertEqual(screen.attribute_at(0, 0), 0x1E)
        self.assertEqual(screen.attribute_at(0, 1), 0x07)


class EraseTest(unittest.TestCase):
    def test_clear_screen_blanks_with_the_current_background(self):
        screen = screen_after(f"junk{ESC}[5;5Hmore{ESC}[0;37;44m{ESC}[2J")
        self.assertEqual(screen.text().strip(), "")
        self.assertEqual(screen.attribute_at(24, 79), 0x17)

    def test_erase_to_end_of_line_keeps_what_is_before_the_cursor(self):
        screen = screen_after(f"abcdef{ESC}[1;3H{ESC}[K")
        self.assertEqual(screen.row_text(0).rstrip(), "ab")

    def test_erase_below_keeps_the_rows_above(self):
        screen = screen_after(f"one\r\ntwo\r\nthree{ESC}[2;1H{ESC}[J")
        self.assertEqual(screen.text().strip(), "one")


# The start of a firmware menu as its terminal sent it in a real run, two box characters added.
MENU_STREAM = (
    b"\x1b[2J\x1b[01;01H\x1b[=3h\x1b[0m\x1b[37m\x1b[40m\x1b[08;31H<Standard English>"
    b"\x1b[0m\x1b[30m\x1b[47m\x1b[08;49H         \x1b[08;01H   \x1b[08;04HSelect Language"
    b"\x1b[0m\x1b[34m\x1b[47m\x1b[09;01H   \x1b[10;02H>\x1b[10;04HDevice Manager\xc4\xb3\r\n"
)


class MalformedInputTest(unittest.TestCase):
    def test_every_cut_and_every_flipped_byte_leaves_a_whole_screen(self):
        streams = [MENU_STREAM[:end] for end in range(len(MENU_STREAM))]
        for at in range(len(MENU_STREAM)):
            flipped = bytearray(MENU_STREAM)
            flipped[at] ^= 0xFF
            streams.append(bytes(flipped))
        for index, stream in enumerate(streams):
            screen = Vt100Screen()
            screen.feed(stream)
            with self.subTest(stream=index):
                self.assertEqual(len(screen.grid), 25)
                self.assertTrue(all(len(row) == 80 for row in screen.grid))
                self.assertTrue(0 <= screen.row < 25 and 0 <= screen.column <= 80)

    def test_the_sample_itself_rebuilds_as_drawn(self):
        screen = Vt100Screen()
        screen.feed(MENU_STREAM)
        self.assertEqual(screen.find("Select Language"), (7, 3))
        self.assertEqual(screen.attribute_at(7, 3), 0x70)  # black on light grey
        self.assertEqual(screen.attribute_at(7, 30), 0x07)
        self.assertEqual(screen.find("Device Manager─│"), (9, 3))
        self.assertEqual(screen.attribute_at(9, 3), 0x71)  # blue on light grey

    CASES = [
        ("escape at the very end", f"A{ESC}"),
        ("sequence cut before its final byte", f"A{ESC}[12;"),
        ("garbage parameters", f"A{ESC}[x;y;zH"),
        ("an endless parameter run", f"A{ESC}[" + "1;" * 100 + "m"),
        ("control bytes", "A\x00\x01\x7f\x07"),
        ("huge numbers", f"A{ESC}[99999999999;99999999999H"),
    ]

    def test_no_input_breaks_the_screen(self):
        for what, sent in self.CASES:
            with self.subTest(what):
                screen = screen_after(sent)
                self.assertEqual(screen.grid[0][0].char, "A")
                self.assertEqual(len(screen.grid), 25)
                self.assertTrue(all(len(row) == 80 for row in screen.grid))


if __name__ == "__main__":
    unittest.main()
