/*
 * Assembles form packages by appending one opcode record after another to a single byte vector. Op
 * starts each regular record zero-filled and remembers its start, and the Put helpers then write
 * fields at offsets relative to that start, so a field that is not written stays zero. Calls chain
 * in the order the records should appear; nothing checks that form sets, forms, one-ofs and
 * conditions are closed, so the caller must add the matching End calls. Package wraps the
 * collected records when the caller is done.
 */
#include "tests/support/IfrBuilder.h"

#include <algorithm>

// Starts a record of `length` bytes and makes it the target of the Put calls that follow. The
// length is stored in one byte, so a record can have at most 255 bytes, and later fields must fit
// inside it because the Put helpers do no bounds check.
IfrBuilder& IfrBuilder::Op(uint8_t opCode, size_t length) {
    start_ = ops_.size();
    ops_.resize(start_ + length, 0);
    Put8(0, opCode);
    Put8(1, static_cast<uint8_t>(length));
    return *this;
}

// Copies the GUID as it lies in memory; the record must already have room for it at `at`.
void IfrBuilder::PutGuid(size_t at, const EFI_GUID& guid) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(&guid);
    std::copy(bytes, bytes + sizeof(guid), ops_.begin() + static_cast<long>(start_ + at));
}

// Writes the head shared by all question records: id at 2, width at 4, prompt at 5 and help at 7.
// Whatever follows from byte 9 on stays zero unless the caller fills it in afterwards, which works
// because start_ still points at this record.
IfrBuilder& IfrBuilder::Question(uint8_t opCode, size_t length, uint16_t questionId, uint8_t width,
                                 uint16_t prompt, uint16_t help) {
    Op(opCode, length);
    Put16(2, questionId);
    Put8(4, width);
    Put16(5, prompt);
    Put16(7, help);
    return *this;
}

IfrBuilder& IfrBuilder::FormSet(const EFI_GUID& guid, uint16_t title, uint16_t help,
                                uint16_t formClass, uint16_t formSubclass) {
    Op(EFI_IFR_FORM_SET_OP, sizeof(EFI_IFR_FORM_SET));
    PutGuid(2, guid);
    Put16(18, title);
    Put16(20, help);
    // Bytes 22 to 29, between the help token and the class, are left zero.
    Put16(30, formClass);
    Put16(32, formSubclass);
    return *this;
}

IfrBuilder& IfrBuilder::EndFormSet() {
    // Closing records consist of the opcode and length bytes alone.
    return Op(EFI_IFR_END_FORM_SET_OP, 2);
}

IfrBuilder& IfrBuilder::Form(uint16_t formId, uint16_t title) {
    Op(EFI_IFR_FORM_OP, sizeof(EFI_IFR_FORM));
    Put16(2, formId);
    Put16(4, title);
    return *this;
}

IfrBuilder& IfrBuilder::EndForm() {
    return Op(EFI_IFR_END_FORM_OP, 2);
}

IfrBuilder& IfrBuilder::Label(uint16_t labelId) {
    Op(EFI_IFR_LABEL_OP, sizeof(EFI_IFR_LABEL));
    Put16(2, labelId);
    return *this;
}

IfrBuilder& IfrBuilder::Subtitle(uint16_t token) {
    Op(EFI_IFR_SUBTITLE_OP, sizeof(EFI_IFR_SUBTITLE));
    Put16(2, token);
    return *this;
}

IfrBuilder& IfrBuilder::Text(uint16_t help, uint16_t text, uint16_t textTwo, uint8_t flags) {
    Op(EFI_IFR_TEXT_OP, sizeof(EFI_IFR_TEXT));
    Put16(2, help);
    Put16(4, text);
    Put16(6, textTwo);
    Put8(8, flags);
    return *this;
}

IfrBuilder& IfrBuilder::Ref(uint16_t formId, uint16_t prompt, uint16_t help) {
    Op(EFI_IFR_REF_OP, sizeof(EFI_IFR_REF));
    Put16(2, formId);
    Put16(4, prompt);
    Put16(6, help);
    return *this;
}

// Opens a block: the Option calls that belong to it come next, then EndOneOf.
IfrBuilder& IfrBuilder::OneOf(uint16_t questionId, uint8_t width, uint16_t prompt, uint16_t help) {
    return Question(EFI_IFR_ONE_OF_OP, sizeof(EFI_IFR_ONE_OF), questionId, width, prompt, help);
}

IfrBuilder& IfrBuilder::OrderedList(uint16_t questionId, uint8_t maxEntries, uint16_t prompt,
                                    uint16_t help) {
    // The maximum number of entries takes the byte that holds the width in other questions.
    return Question(EFI_IFR_ORDERED_LIST_OP, sizeof(EFI_IFR_ORDERED_LIST), questionId, maxEntries,
                    prompt, help);
}

IfrBuilder& IfrBuilder::Option(uint16_t token, uint16_t value, uint8_t flags) {
    Op(EFI_IFR_ONE_OF_OPTION_OP, sizeof(EFI_IFR_ONE_OF_OPTION));
    Put16(2, token);
    Put16(4, value);
    Put8(6, flags);
    return *this;
}

IfrBuilder& IfrBuilder::EndOneOf() {
    return Op(EFI_IFR_END_ONE_OF_OP, 2);
}

IfrBuilder& IfrBuilder::CheckBox(uint16_t questionId, uint8_t width, uint16_t prompt, uint16_t help,
                                 uint8_t flags) {
    Question(EFI_IFR_CHECKBOX_OP, sizeof(EFI_IFR_CHECKBOX), questionId, width, prompt, help);
    // The flags sit directly behind the common question head, which ends at byte 8.
    Put8(9, flags);
    return *this;
}

IfrBuilder& IfrBuilder::Numeric(uint16_t questionId, uint8_t width, uint16_t prompt, uint16_t help,
                                uint16_t defaultValue) {
    Question(EFI_IFR_NUMERIC_OP, sizeof(EFI_IFR_NUMERIC), questionId, width, prompt, help);
    // Bytes 9 to 17 stay zero; only the default is set beyond the common head.
    Put16(18, defaultValue);
    return *this;
}

IfrBuilder& IfrBuilder::Date(uint16_t questionId, uint16_t prompt, uint16_t help) {
    // Each part is 2 bytes wide, so the ids advance by 2: a date at question 4 takes ids 4, 6 and
    // 8, and the next free one is 10.
    for (uint16_t part = 0; part < 3; part++) {
        Question(EFI_IFR_DATE_OP, sizeof(EFI_IFR_DATE), questionId + 2 * part, 2, prompt, help);
    }
    return *this;
}

IfrBuilder& IfrBuilder::Time(uint16_t questionId, uint16_t prompt, uint16_t help) {
    // Parts are 1 byte wide here, so a time at question 4 takes ids 4, 5 and 6.
    for (uint16_t part = 0; part < 3; part++) {
        Question(EFI_IFR_TIME_OP, sizeof(EFI_IFR_TIME), questionId + part, 1, prompt, help);
    }
    return *this;
}

IfrBuilder& IfrBuilder::Password(uint16_t questionId, uint16_t prompt, uint16_t help) {
    // The width byte is fixed at 20, as it is for String.
    return Question(EFI_IFR_PASSWORD_OP, sizeof(EFI_IFR_PASSWORD), questionId, 20, prompt, help);
}

IfrBuilder& IfrBuilder::String(uint16_t questionId, uint16_t prompt, uint16_t help) {
    return Question(EFI_IFR_STRING_OP, sizeof(EFI_IFR_STRING), questionId, 20, prompt, help);
}

IfrBuilder& IfrBuilder::VarStore(const EFI_GUID& guid, uint16_t varId, uint16_t size,
                                 const std::string& name) {
    // The record grows with its name. The extra byte is the terminator, which Op has already
    // zeroed, so the copy below moves just the characters. A long name must still leave the whole
    // record within 255 bytes.
    Op(EFI_IFR_VARSTORE_OP, sizeof(EFI_IFR_VARSTORE) + name.size() + 1);
    PutGuid(2, guid);
    Put16(18, varId);
    Put16(20, size);
    std::copy(name.begin(), name.end(), ops_.begin() + static_cast<long>(start_ + 22));
    return *this;
}

IfrBuilder& IfrBuilder::VarStoreSelect(uint16_t varId) {
    Op(EFI_IFR_VARSTORE_SELECT_OP, sizeof(EFI_IFR_VARSTORE_SELECT));
    Put16(2, varId);
    return *this;
}

IfrBuilder& IfrBuilder::VarStoreSelectPair(uint16_t varId, uint16_t secondaryVarId) {
    Op(EFI_IFR_VARSTORE_SELECT_PAIR_OP, sizeof(EFI_IFR_VARSTORE_SELECT_PAIR));
    Put16(2, varId);
    Put16(4, secondaryVarId);
    return *this;
}

// Opens a condition: the expression comes next, then the records it governs, then EndIf.
IfrBuilder& IfrBuilder::SuppressIf() {
    return Op(EFI_IFR_SUPPRESS_IF_OP, sizeof(EFI_IFR_SUPPRESS));
}

IfrBuilder& IfrBuilder::GrayOutIf() {
    return Op(EFI_IFR_GRAYOUT_IF_OP, sizeof(EFI_IFR_GRAY_OUT));
}

IfrBuilder& IfrBuilder::InconsistentIf(uint16_t popup) {
    Op(EFI_IFR_INCONSISTENT_IF_OP, sizeof(EFI_IFR_INCONSISTENT));
    Put16(2, popup);
    return *this;
}

IfrBuilder& IfrBuilder::EqIdVal(uint16_t questionId, uint16_t value) {
    Op(EFI_IFR_EQ_ID_VAL_OP, sizeof(EFI_IFR_EQ_ID_VAL));
    Put16(2, questionId);
    // The width byte is 1 although the value compared with is stored as 16 bits.
    Put8(4, 1);
    Put16(5, value);
    return *this;
}

IfrBuilder& IfrBuilder::EndIf() {
    return Op(EFI_IFR_END_IF_OP, 2);
}

// Appends the bytes as they are, without adding or checking an opcode or length, so the caller
// supplies complete records.
IfrBuilder& IfrBuilder::Raw(const Bytes& bytes) {
    start_ = ops_.size();
    ops_.insert(ops_.end(), bytes.begin(), bytes.end());
    return *this;
}

Bytes SimpleFormSet(const EFI_GUID& guid, uint16_t formClass, uint16_t formSubclass, int forms) {
    IfrBuilder ifr;
    ifr.FormSet(guid, 0x10, 0x11, formClass, formSubclass);
    // Tokens derive from the form id: form 2 has title 0x22 and subtitle 0x32. Titles and
    // subtitles stay distinct up to 16 forms; the title of form 17 would be 0x31, the subtitle of
    // form 1. With `forms` at 0 the set is empty.
    for (int form = 1; form <= forms; form++) {
        ifr.Form(static_cast<uint16_t>(form), static_cast<uint16_t>(0x20 + form))
            .Subtitle(static_cast<uint16_t>(0x30 + form))
            .EndForm();
    }
    return ifr.EndFormSet().Package();
}

Bytes SampleIfrPackage(const EFI_GUID& formSet, const EFI_GUID& store) {
    IfrBuilder ifr;
    ifr.FormSet(formSet, 0x10, 0x11, 3, 0).VarStore(store, 5, 8, "Store");
    // The select names store 5, declared above, and the condition tests question 0, the very
    // one-of that it encloses.
    ifr.Form(1, 0x20).Label(1).Subtitle(1).SuppressIf().VarStoreSelect(5).EqIdVal(0, 1);
    ifr.OneOf(0, 1, 2, 3).Option(4, 1, EFI_IFR_FLAG_DEFAULT).EndOneOf().EndIf();
    // The date occupies ids 4 to 9, so the numeric starts at 10 and the check box in form 2
    // follows at 12. The reference leads to form 2.
    ifr.Date(4, 5, 6).Numeric(10, 2, 7, 8, 3).Ref(2, 9).EndForm();
    ifr.Form(2, 0x21).CheckBox(12, 1, 1, 2, 1).Text(1, 2, 3).EndForm().EndFormSet();
    return ifr.Package();
}
