"""Rebuilds the firmware's text screen from the VT100 stream of its serial console.

The firmware's terminal sends the screen as cursor moves, colour changes and characters; a test
wants to read the screen as the user sees it: a grid of characters, each with the UEFI text
attribute it was drawn with. Box characters arrive as single bytes of the PC character set.
"""

ESC = 0x1B

# ANSI colour numbers in UEFI order: ANSI counts red before blue, UEFI counts blue first.
ANSI_TO_UEFI_COLOUR = (0, 4, 2, 6, 1, 5, 3, 7)
UEFI_BRIGHT = 0x08
DEFAULT_ATTRIBUTE = 0x07  # light grey on black, the terminal's state after a reset


class Cell:
    __slots__ = ("char", "attribute")

    def __init__(self, char=" ", attribute=DEFAULT_ATTRIBUTE):
        self.char = char
        self.attribute = attribute


class Vt100Screen:
    """Feed it bytes in any chunks; read rows, text and attributes at any time."""

    def __init__(self, columns=80, rows=25):
        self.columns = columns
        self.rows = rows
        self.grid = [[Cell() for _ in range(columns)] for _ in range(rows)]
        self.row = 0
        self.column = 0
        self.foreground = 7
        self.background = 0
        self.bold = False
        self.pending = bytearray()  # an escape sequence not yet complete
        self._transcript = []  # every character drawn, lines as sent, colours left out
        self._joined = ""

    @property
    def attribute(self):
        foreground = self.foreground | (UEFI_BRIGHT if self.bold else 0)
        return foreground | (self.background << 4)

    def feed(self, data):
        for byte in data:
            if self.pending:
                self._escape_byte(byte)
            elif byte == ESC:
                self.pending.append(byte)
            else:
                self._plain_byte(byte)

    def transcript(self):
        """All text the terminal drew, in the order it came, lines ending in a line feed."""
        if len(self._joined) != len(self._transcript):
            self._joined = "".join(self._transcript)
        return self._joined

    def row_text(self, row):
        return "".join(cell.char for cell in self.grid[row])

    def text(self):
        return "\n".join(self.row_text(row).rstrip() for row in range(self.rows))

    def find(self, needle):
        """The (row, column) of the first occurrence of `needle` on the screen, or None."""
        for row in range(self.rows):
            column = self.row_text(row).find(needle)
            if column >= 0:
                return row, column
        return None

    def attribute_at(self, row, column):
        return self.grid[row][column].attribute

    def _plain_byte(self, byte):
        if byte == 0x0D:
            self.column = 0
        elif byte == 0x0A:
            self._transcript.append("\n")
            self._line_feed()
        elif byte == 0x08:
            self.column = max(0, self.column - 1)
        elif byte >= 0x20 and byte != 0x7F:
            char = bytes([byte]).decode("cp437")
            self._transcript.append(char)
            self._put(char)

    def _put(self, char):
        if self.column >= self.columns:
            self.column = 0
            self._line_feed()
        cell = self.grid[self.row][self.column]
        cell.char = char
        cell.attribute = self.attribute
        self.column += 1

    def _line_feed(self):
        if self.row + 1 < self.rows:
            self.row += 1
            return
        self.grid.pop(0)
        self.grid.append([Cell() for _ in range(self.columns)])

    def _escape_byte(self, byte):
        self.pending.append(byte)
        if len(self.pending) == 2 and byte != ord("["):
            self.pending.clear()  # a two-byte escape: nothing on the grid changes
            return
        if len(self.pending) > 2 and 0x40 <= byte <= 0x7E:
            sequence = bytes(self.pending)
            self.pending.clear()
            self._control_sequence(sequence[2:-1].decode("ascii", "replace"), chr(byte))
        elif len(self.pending) > 32:
            self.pending.clear()  # garbage, not a sequence the terminal sends

    def _control_sequence(self, parameters, final):
        private = parameters.startswith("?")
        numbers = _numbers(parameters.lstrip("?"))
        if private:
            return  # cursor visibility and the like
        if final == "H" or final == "f":
            self._move(numbers)
        elif final == "J":
            self._erase_display(numbers[0] if numbers else 0)
        elif final == "K":
            self._erase_line(numbers[0] if numbers else 0)
        elif final == "m":
            self._select_graphic_rendition(numbers or [0])
        elif final in "ABCD":
            self._relative_move(final, numbers[0] if numbers else 1)

    def _move(self, numbers):
        row = numbers[0] if len(numbers) > 0 and numbers[0] > 0 else 1
        column = numbers[1] if len(numbers) > 1 and numbers[1] > 0 else 1
        self.row = min(row, self.rows) - 1
        self.column = min(column, self.columns) - 1

    def _relative_move(self, final, count):
        if final == "A":
            self.row = max(0, self.row - count)
        elif final == "B":
            self.row = min(self.rows - 1, self.row + count)
        elif final == "C":
            self.column = min(self.columns - 1, self.column + count)
        else:
            self.column = max(0, self.column - count)

    def _erase_display(self, mode):
        if mode != 2:
            self._erase_line(mode)
        rows = range(self.rows)
        if mode == 0:
            rows = range(self.row + 1, self.rows)
        elif mode == 1:
            rows = range(0, self.row)
        for row in rows:
            self._blank(row, 0, self.columns)

    def _erase_line(self, mode):
        start, end = (self.column, self.columns)
        if mode == 1:
            start, end = (0, self.column + 1)
        elif mode == 2:
            start, end = (0, self.columns)
        self._blank(self.row, start, min(end, self.columns))

    def _blank(self, row, start, end):
        for column in range(start, end):
            self.grid[row][column] = Cell(" ", self.attribute)

    def _select_graphic_rendition(self, numbers):
        for number in numbers:
            if number == 0:
                self.foreground, self.background, self.bold = 7, 0, False
            elif number == 1:
                self.bold = True
            elif number == 22:
                self.bold = False
            elif 30 <= number <= 37:
                self.foreground = ANSI_TO_UEFI_COLOUR[number - 30]
            elif 40 <= number <= 47:
                self.background = ANSI_TO_UEFI_COLOUR[number - 40]
            elif 90 <= number <= 97:
                self.foreground = ANSI_TO_UEFI_COLOUR[number - 90]
                self.bold = True


def _numbers(parameters):
    numbers = []
    for field in parameters.split(";") if parameters else []:
        numbers.append(int(field) if field.isdigit() else 0)
    return numbers
