// Framework HII 0.92, "Internal Forms Representation": the byte-coded ops of a form package. Every
// op starts with its opcode and its length; the ops follow one another without alignment, so
// every record is packed.
#pragma once

#include "efi/framework/Hii.h"

constexpr UINT8 EFI_IFR_FORM_OP = 0x01;
constexpr UINT8 EFI_IFR_SUBTITLE_OP = 0x02;
constexpr UINT8 EFI_IFR_TEXT_OP = 0x03;
constexpr UINT8 EFI_IFR_GRAPHIC_OP = 0x04;
constexpr UINT8 EFI_IFR_ONE_OF_OP = 0x05;
constexpr UINT8 EFI_IFR_CHECKBOX_OP = 0x06;
constexpr UINT8 EFI_IFR_NUMERIC_OP = 0x07;
constexpr UINT8 EFI_IFR_PASSWORD_OP = 0x08;
constexpr UINT8 EFI_IFR_ONE_OF_OPTION_OP = 0x09;
constexpr UINT8 EFI_IFR_SUPPRESS_IF_OP = 0x0A;
constexpr UINT8 EFI_IFR_END_FORM_OP = 0x0B;
constexpr UINT8 EFI_IFR_HIDDEN_OP = 0x0C;
constexpr UINT8 EFI_IFR_END_FORM_SET_OP = 0x0D;
constexpr UINT8 EFI_IFR_FORM_SET_OP = 0x0E;
constexpr UINT8 EFI_IFR_REF_OP = 0x0F;
constexpr UINT8 EFI_IFR_END_ONE_OF_OP = 0x10;
constexpr UINT8 EFI_IFR_INCONSISTENT_IF_OP = 0x11;
constexpr UINT8 EFI_IFR_EQ_ID_VAL_OP = 0x12;
constexpr UINT8 EFI_IFR_EQ_ID_ID_OP = 0x13;
constexpr UINT8 EFI_IFR_EQ_ID_LIST_OP = 0x14;
constexpr UINT8 EFI_IFR_AND_OP = 0x15;
constexpr UINT8 EFI_IFR_OR_OP = 0x16;
constexpr UINT8 EFI_IFR_NOT_OP = 0x17;
constexpr UINT8 EFI_IFR_END_IF_OP = 0x18;
constexpr UINT8 EFI_IFR_GRAYOUT_IF_OP = 0x19;
constexpr UINT8 EFI_IFR_DATE_OP = 0x1A;
constexpr UINT8 EFI_IFR_TIME_OP = 0x1B;
constexpr UINT8 EFI_IFR_STRING_OP = 0x1C;
constexpr UINT8 EFI_IFR_LABEL_OP = 0x1D;
constexpr UINT8 EFI_IFR_SAVE_DEFAULTS_OP = 0x1E;
constexpr UINT8 EFI_IFR_RESTORE_DEFAULTS_OP = 0x1F;
constexpr UINT8 EFI_IFR_BANNER_OP = 0x20;
constexpr UINT8 EFI_IFR_INVENTORY_OP = 0x21;
constexpr UINT8 EFI_IFR_EQ_VAR_VAL_OP = 0x22;
constexpr UINT8 EFI_IFR_ORDERED_LIST_OP = 0x23;
constexpr UINT8 EFI_IFR_VARSTORE_OP = 0x24;
constexpr UINT8 EFI_IFR_VARSTORE_SELECT_OP = 0x25;
constexpr UINT8 EFI_IFR_VARSTORE_SELECT_PAIR_OP = 0x26;
constexpr UINT8 EFI_IFR_TRUE_OP = 0x27;
constexpr UINT8 EFI_IFR_FALSE_OP = 0x28;
constexpr UINT8 EFI_IFR_GT_OP = 0x29;
constexpr UINT8 EFI_IFR_GE_OP = 0x2A;
constexpr UINT8 EFI_IFR_OEM_DEFINED_OP = 0x2B;
constexpr UINT8 EFI_IFR_LAST_OPCODE = EFI_IFR_OEM_DEFINED_OP;
// Ops a platform defines for itself; only the header is common.
constexpr UINT8 EFI_IFR_OEM_OP = 0xFE;
constexpr UINT8 EFI_IFR_NV_ACCESS_COMMAND = 0xFF;

// Question and option flags.
constexpr UINT8 EFI_IFR_FLAG_DEFAULT = 0x01;
constexpr UINT8 EFI_IFR_FLAG_MANUFACTURING = 0x02;
constexpr UINT8 EFI_IFR_FLAG_INTERACTIVE = 0x04;
constexpr UINT8 EFI_IFR_FLAG_NV_ACCESS = 0x08;
constexpr UINT8 EFI_IFR_FLAG_RESET_REQUIRED = 0x10;
constexpr UINT8 EFI_IFR_FLAG_LATE_CHECK = 0x20;

// Form-set classes (a bit mask) and subclasses.
constexpr UINT16 EFI_NON_DEVICE_CLASS = 0x00;
constexpr UINT16 EFI_DISK_DEVICE_CLASS = 0x01;
constexpr UINT16 EFI_VIDEO_DEVICE_CLASS = 0x02;
constexpr UINT16 EFI_NETWORK_DEVICE_CLASS = 0x04;
constexpr UINT16 EFI_INPUT_DEVICE_CLASS = 0x08;
constexpr UINT16 EFI_ON_BOARD_DEVICE_CLASS = 0x10;
constexpr UINT16 EFI_OTHER_DEVICE_CLASS = 0x20;

constexpr UINT16 EFI_SETUP_APPLICATION_SUBCLASS = 0x00;
constexpr UINT16 EFI_GENERAL_APPLICATION_SUBCLASS = 0x01;
constexpr UINT16 EFI_FRONT_PAGE_SUBCLASS = 0x02;
constexpr UINT16 EFI_SINGLE_USE_SUBCLASS = 0x03;

#pragma pack(push, 1)

struct EFI_IFR_OP_HEADER {
    UINT8 OpCode;
    UINT8 Length;
};
static_assert(sizeof(EFI_IFR_OP_HEADER) == 2);

// CallbackHandle is the EFI handle carrying the form set's EFI_FORM_CALLBACK_PROTOCOL, 0 when
// none; NvDataSize is the size of the form set's "Setup" variable.
struct EFI_IFR_FORM_SET {
    EFI_IFR_OP_HEADER Header;
    EFI_GUID Guid;
    STRING_REF FormSetTitle;
    STRING_REF Help;
    EFI_PHYSICAL_ADDRESS CallbackHandle;
    UINT16 Class;
    UINT16 SubClass;
    UINT16 NvDataSize;
};
static_assert(sizeof(EFI_IFR_FORM_SET) == 36);
static_assert(offsetof(EFI_IFR_FORM_SET, Guid) == 2);
static_assert(offsetof(EFI_IFR_FORM_SET, FormSetTitle) == 18);
static_assert(offsetof(EFI_IFR_FORM_SET, Help) == 20);
static_assert(offsetof(EFI_IFR_FORM_SET, CallbackHandle) == 22);
static_assert(offsetof(EFI_IFR_FORM_SET, Class) == 30);
static_assert(offsetof(EFI_IFR_FORM_SET, SubClass) == 32);
static_assert(offsetof(EFI_IFR_FORM_SET, NvDataSize) == 34);

struct EFI_IFR_END_FORM_SET {
    EFI_IFR_OP_HEADER Header;
};
static_assert(sizeof(EFI_IFR_END_FORM_SET) == 2);

struct EFI_IFR_FORM {
    EFI_IFR_OP_HEADER Header;
    UINT16 FormId;
    STRING_REF FormTitle;
};
static_assert(sizeof(EFI_IFR_FORM) == 6);
static_assert(offsetof(EFI_IFR_FORM, FormTitle) == 4);

struct EFI_IFR_END_FORM {
    EFI_IFR_OP_HEADER Header;
};
static_assert(sizeof(EFI_IFR_END_FORM) == 2);

// Marks a place in a form where a driver can later insert ops with UpdateForm.
struct EFI_IFR_LABEL {
    EFI_IFR_OP_HEADER Header;
    UINT16 LabelId;
};
static_assert(sizeof(EFI_IFR_LABEL) == 4);

struct EFI_IFR_SUBTITLE {
    EFI_IFR_OP_HEADER Header;
    STRING_REF SubTitle;
};
static_assert(sizeof(EFI_IFR_SUBTITLE) == 4);
static_assert(offsetof(EFI_IFR_SUBTITLE, SubTitle) == 2);

// A read-only line: Text on the left and TextTwo in the value column.
struct EFI_IFR_TEXT {
    EFI_IFR_OP_HEADER Header;
    STRING_REF Help;
    STRING_REF Text;
    STRING_REF TextTwo;
    UINT8 Flags;
    UINT16 Key;
};
static_assert(sizeof(EFI_IFR_TEXT) == 11);
static_assert(offsetof(EFI_IFR_TEXT, Text) == 4);
static_assert(offsetof(EFI_IFR_TEXT, TextTwo) == 6);
static_assert(offsetof(EFI_IFR_TEXT, Flags) == 8);
static_assert(offsetof(EFI_IFR_TEXT, Key) == 9);

// Handle names the picture to draw.
struct EFI_IFR_GRAPHIC {
    EFI_IFR_OP_HEADER Header;
    UINT32 Handle;
};
static_assert(sizeof(EFI_IFR_GRAPHIC) == 6);

// A link to another form of the same form set.
struct EFI_IFR_REF {
    EFI_IFR_OP_HEADER Header;
    UINT16 FormId;
    STRING_REF Prompt;
    STRING_REF Help;
    UINT8 Flags;
    UINT16 Key;
};
static_assert(sizeof(EFI_IFR_REF) == 11);
static_assert(offsetof(EFI_IFR_REF, Prompt) == 4);
static_assert(offsetof(EFI_IFR_REF, Help) == 6);
static_assert(offsetof(EFI_IFR_REF, Flags) == 8);
static_assert(offsetof(EFI_IFR_REF, Key) == 9);

// Questions. QuestionId is the byte offset of the answer in the question's variable; Width is
// the answer's size in bytes.
// A one-of is followed by its EFI_IFR_ONE_OF_OPTION records and an EFI_IFR_END_ONE_OF.
struct EFI_IFR_ONE_OF {
    EFI_IFR_OP_HEADER Header;
    UINT16 QuestionId;
    UINT8 Width;
    STRING_REF Prompt;
    STRING_REF Help;
};
static_assert(sizeof(EFI_IFR_ONE_OF) == 9);
static_assert(offsetof(EFI_IFR_ONE_OF, QuestionId) == 2);
static_assert(offsetof(EFI_IFR_ONE_OF, Width) == 4);
static_assert(offsetof(EFI_IFR_ONE_OF, Prompt) == 5);
static_assert(offsetof(EFI_IFR_ONE_OF, Help) == 7);

// Like a one-of, but the answer is a byte array of MaxEntries option values in the user's order.
struct EFI_IFR_ORDERED_LIST {
    EFI_IFR_OP_HEADER Header;
    UINT16 QuestionId;
    UINT8 MaxEntries;
    STRING_REF Prompt;
    STRING_REF Help;
};
static_assert(sizeof(EFI_IFR_ORDERED_LIST) == 9);
static_assert(offsetof(EFI_IFR_ORDERED_LIST, MaxEntries) == 4);
static_assert(offsetof(EFI_IFR_ORDERED_LIST, Prompt) == 5);

struct EFI_IFR_ONE_OF_OPTION {
    EFI_IFR_OP_HEADER Header;
    STRING_REF Option;
    UINT16 Value;
    UINT8 Flags;
    UINT16 Key;
};
static_assert(sizeof(EFI_IFR_ONE_OF_OPTION) == 9);
static_assert(offsetof(EFI_IFR_ONE_OF_OPTION, Option) == 2);
static_assert(offsetof(EFI_IFR_ONE_OF_OPTION, Value) == 4);
static_assert(offsetof(EFI_IFR_ONE_OF_OPTION, Flags) == 6);
static_assert(offsetof(EFI_IFR_ONE_OF_OPTION, Key) == 7);

struct EFI_IFR_END_ONE_OF {
    EFI_IFR_OP_HEADER Header;
};
static_assert(sizeof(EFI_IFR_END_ONE_OF) == 2);

// The answer is 0 or 1; EFI_IFR_FLAG_DEFAULT in Flags makes 1 (checked) the default.
struct EFI_IFR_CHECKBOX {
    EFI_IFR_OP_HEADER Header;
    UINT16 QuestionId;
    UINT8 Width;
    STRING_REF Prompt;
    STRING_REF Help;
    UINT8 Flags;
    UINT16 Key;
};
static_assert(sizeof(EFI_IFR_CHECKBOX) == 12);
static_assert(offsetof(EFI_IFR_CHECKBOX, Flags) == 9);
static_assert(offsetof(EFI_IFR_CHECKBOX, Key) == 10);

struct EFI_IFR_NUMERIC {
    EFI_IFR_OP_HEADER Header;
    UINT16 QuestionId;
    UINT8 Width;
    STRING_REF Prompt;
    STRING_REF Help;
    UINT8 Flags;
    UINT16 Key;
    UINT16 Minimum;
    UINT16 Maximum;
    UINT16 Step;
    UINT16 Default;
};
static_assert(sizeof(EFI_IFR_NUMERIC) == 20);
static_assert(offsetof(EFI_IFR_NUMERIC, Help) == 7);
static_assert(offsetof(EFI_IFR_NUMERIC, Flags) == 9);
static_assert(offsetof(EFI_IFR_NUMERIC, Key) == 10);
static_assert(offsetof(EFI_IFR_NUMERIC, Minimum) == 12);
static_assert(offsetof(EFI_IFR_NUMERIC, Maximum) == 14);
static_assert(offsetof(EFI_IFR_NUMERIC, Step) == 16);
static_assert(offsetof(EFI_IFR_NUMERIC, Default) == 18);

// A date or a time is three numeric records in a row: year, month, day, or hour, minute, second.
typedef EFI_IFR_NUMERIC EFI_IFR_DATE;
typedef EFI_IFR_NUMERIC EFI_IFR_TIME;

// MinSize and MaxSize count characters; Encoding is the owner's choice of how the text is kept.
struct EFI_IFR_PASSWORD {
    EFI_IFR_OP_HEADER Header;
    UINT16 QuestionId;
    UINT8 Width;
    STRING_REF Prompt;
    STRING_REF Help;
    UINT8 Flags;
    UINT16 Key;
    UINT8 MinSize;
    UINT8 MaxSize;
    UINT16 Encoding;
};
static_assert(sizeof(EFI_IFR_PASSWORD) == 16);
static_assert(offsetof(EFI_IFR_PASSWORD, MinSize) == 12);
static_assert(offsetof(EFI_IFR_PASSWORD, MaxSize) == 13);
static_assert(offsetof(EFI_IFR_PASSWORD, Encoding) == 14);

struct EFI_IFR_STRING {
    EFI_IFR_OP_HEADER Header;
    UINT16 QuestionId;
    UINT8 Width;
    STRING_REF Prompt;
    STRING_REF Help;
    UINT8 Flags;
    UINT16 Key;
    UINT8 MinSize;
    UINT8 MaxSize;
};
static_assert(sizeof(EFI_IFR_STRING) == 14);
static_assert(offsetof(EFI_IFR_STRING, MinSize) == 12);
static_assert(offsetof(EFI_IFR_STRING, MaxSize) == 13);

// Buttons that save the current answers as defaults, or restore them.
struct EFI_IFR_SAVE_DEFAULTS {
    EFI_IFR_OP_HEADER Header;
    UINT16 FormId;
    STRING_REF Prompt;
    STRING_REF Help;
    UINT8 Flags;
    UINT16 Key;
};
static_assert(sizeof(EFI_IFR_SAVE_DEFAULTS) == 11);
static_assert(offsetof(EFI_IFR_SAVE_DEFAULTS, Prompt) == 4);
static_assert(offsetof(EFI_IFR_SAVE_DEFAULTS, Key) == 9);

typedef EFI_IFR_SAVE_DEFAULTS EFI_IFR_RESTORE_DEFAULTS;

// A line of inventory information: Text, and TextTwo beside it.
struct EFI_IFR_INVENTORY {
    EFI_IFR_OP_HEADER Header;
    STRING_REF Help;
    STRING_REF Text;
    STRING_REF TextTwo;
};
static_assert(sizeof(EFI_IFR_INVENTORY) == 8);
static_assert(offsetof(EFI_IFR_INVENTORY, Text) == 4);

// Banner text of the front page: Alignment is 0 left, 1 centre, 2 right.
struct EFI_IFR_BANNER {
    EFI_IFR_OP_HEADER Header;
    STRING_REF Title;
    UINT16 LineNumber;
    UINT8 Alignment;
};
static_assert(sizeof(EFI_IFR_BANNER) == 7);
static_assert(offsetof(EFI_IFR_BANNER, Alignment) == 6);

constexpr UINT8 EFI_IFR_BANNER_ALIGN_LEFT = 0;
constexpr UINT8 EFI_IFR_BANNER_ALIGN_CENTER = 1;
constexpr UINT8 EFI_IFR_BANNER_ALIGN_RIGHT = 2;

// Declares a variable the questions after a VARSTORE_SELECT use. The ASCII variable name follows
// the record, NUL-terminated, inside Header.Length.
struct EFI_IFR_VARSTORE {
    EFI_IFR_OP_HEADER Header;
    EFI_GUID Guid;
    UINT16 VarId;
    UINT16 Size;
};
static_assert(sizeof(EFI_IFR_VARSTORE) == 22);
static_assert(offsetof(EFI_IFR_VARSTORE, Guid) == 2);
static_assert(offsetof(EFI_IFR_VARSTORE, VarId) == 18);
static_assert(offsetof(EFI_IFR_VARSTORE, Size) == 20);

struct EFI_IFR_VARSTORE_SELECT {
    EFI_IFR_OP_HEADER Header;
    UINT16 VarId;
};
static_assert(sizeof(EFI_IFR_VARSTORE_SELECT) == 4);

// The first question id of a comparison reads VarId, the second SecondaryVarId.
struct EFI_IFR_VARSTORE_SELECT_PAIR {
    EFI_IFR_OP_HEADER Header;
    UINT16 VarId;
    UINT16 SecondaryVarId;
};
static_assert(sizeof(EFI_IFR_VARSTORE_SELECT_PAIR) == 6);
static_assert(offsetof(EFI_IFR_VARSTORE_SELECT_PAIR, SecondaryVarId) == 4);

// Conditions. A condition op opens a block of comparison and logic ops that ends with the
// questions it governs; EFI_IFR_END_IF closes it.
struct EFI_IFR_SUPPRESS {
    EFI_IFR_OP_HEADER Header;
    UINT8 Flags;
};
static_assert(sizeof(EFI_IFR_SUPPRESS) == 3);

struct EFI_IFR_GRAY_OUT {
    EFI_IFR_OP_HEADER Header;
    UINT8 Flags;
};
static_assert(sizeof(EFI_IFR_GRAY_OUT) == 3);

// Popup is the message shown when the answers make the condition true.
struct EFI_IFR_INCONSISTENT {
    EFI_IFR_OP_HEADER Header;
    STRING_REF Popup;
    UINT8 Flags;
};
static_assert(sizeof(EFI_IFR_INCONSISTENT) == 5);
static_assert(offsetof(EFI_IFR_INCONSISTENT, Popup) == 2);

struct EFI_IFR_HIDDEN {
    EFI_IFR_OP_HEADER Header;
    UINT16 Value;
    UINT16 Key;
};
static_assert(sizeof(EFI_IFR_HIDDEN) == 6);

struct EFI_IFR_END_IF {
    EFI_IFR_OP_HEADER Header;
};
static_assert(sizeof(EFI_IFR_END_IF) == 2);

struct EFI_IFR_EQ_ID_VAL {
    EFI_IFR_OP_HEADER Header;
    UINT16 QuestionId;
    UINT8 Width;
    UINT16 Value;
};
static_assert(sizeof(EFI_IFR_EQ_ID_VAL) == 7);
static_assert(offsetof(EFI_IFR_EQ_ID_VAL, Width) == 4);
static_assert(offsetof(EFI_IFR_EQ_ID_VAL, Value) == 5);

struct EFI_IFR_EQ_ID_ID {
    EFI_IFR_OP_HEADER Header;
    UINT16 QuestionId1;
    UINT8 Width;
    UINT16 QuestionId2;
};
static_assert(sizeof(EFI_IFR_EQ_ID_ID) == 7);
static_assert(offsetof(EFI_IFR_EQ_ID_ID, QuestionId2) == 5);

// ListLength values follow from ValueList on; the record is 7 + 2 x ListLength bytes.
struct EFI_IFR_EQ_ID_LIST {
    EFI_IFR_OP_HEADER Header;
    UINT16 QuestionId;
    UINT8 Width;
    UINT16 ListLength;
    UINT16 ValueList[1];
};
static_assert(sizeof(EFI_IFR_EQ_ID_LIST) == 9);
static_assert(offsetof(EFI_IFR_EQ_ID_LIST, ListLength) == 5);
static_assert(offsetof(EFI_IFR_EQ_ID_LIST, ValueList) == 7);

// Compares a whole variable, named by the decimal text of VariableId, with Value.
struct EFI_IFR_EQ_VAR_VAL {
    EFI_IFR_OP_HEADER Header;
    UINT16 VariableId;
    UINT16 Value;
};
static_assert(sizeof(EFI_IFR_EQ_VAR_VAL) == 6);
static_assert(offsetof(EFI_IFR_EQ_VAR_VAL, Value) == 4);

struct EFI_IFR_AND {
    EFI_IFR_OP_HEADER Header;
};
static_assert(sizeof(EFI_IFR_AND) == 2);

struct EFI_IFR_OR {
    EFI_IFR_OP_HEADER Header;
};
static_assert(sizeof(EFI_IFR_OR) == 2);

struct EFI_IFR_NOT {
    EFI_IFR_OP_HEADER Header;
};
static_assert(sizeof(EFI_IFR_NOT) == 2);

struct EFI_IFR_TRUE {
    EFI_IFR_OP_HEADER Header;
};
static_assert(sizeof(EFI_IFR_TRUE) == 2);

struct EFI_IFR_FALSE {
    EFI_IFR_OP_HEADER Header;
};
static_assert(sizeof(EFI_IFR_FALSE) == 2);

struct EFI_IFR_GT {
    EFI_IFR_OP_HEADER Header;
};
static_assert(sizeof(EFI_IFR_GT) == 2);

struct EFI_IFR_GE {
    EFI_IFR_OP_HEADER Header;
};
static_assert(sizeof(EFI_IFR_GE) == 2);

#pragma pack(pop)
