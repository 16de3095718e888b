/*
 * Turns the parts held by a SetupDataBuilder into one blob, and reads an indexed blob back for
 * checking. Build makes a single forward pass: it reserves the header and each offset table before
 * the records they describe, then patches them once positions are known, because a record's place
 * depends on everything appended before it. A SetupDataLayout passes through the steps and carries
 * those positions, so pages must be appended before controls and the header can only be filled in
 * last. The walking functions work on the global references instead, and expect a blob to have
 * been indexed first.
 */
#include "tests/support/SetupDataBuilder.h"

#include "efi/RuntimeServices.h"

#include <algorithm>
#include <cstring>

namespace {

// Hands out offsets and never pointers to keep, since any append may move the bytes.
class Writer {
public:
    size_t size() const { return bytes_.size(); }
    std::vector<uint8_t>& bytes() { return bytes_; }

    // Copies the object's bytes as they lie in memory, so T must be a plain record without
    // pointers or owning members.
    template <typename T> size_t Append(const T& value) {
        return AppendBytes(&value, sizeof(value));
    }
    // Returns where the data starts, not where it ends. The source must not lie inside this
    // writer's own buffer, as the insertion may move it.
    size_t AppendBytes(const void* data, size_t length) {
        size_t at = bytes_.size();
        const auto* source = static_cast<const uint8_t*>(data);
        bytes_.insert(bytes_.end(), source, source + length);
        return at;
    }
    // The new bytes are zero, so a slot that is not patched later reads as offset 0.
    size_t Reserve(size_t length) {
        size_t at = bytes_.size();
        bytes_.resize(at + length);
        return at;
    }
    // Overwrites four bytes that must already exist. They are copied rather than assigned because
    // the offset may be odd.
    void Put32(size_t at, uint32_t value) { std::memcpy(&bytes_[at], &value, sizeof(value)); }

private:
    std::vector<uint8_t> bytes_;
};

// An offset table with room for `count` entries; entries are filled with Put32 later.
size_t ReserveTable(Writer& writer, size_t count) {
    // A count word comes first, then one word per entry, so entry i sits at table + 4 + 4 * i. Two
    // entries take 12 bytes; an empty list still gets its four-byte count of 0.
    size_t at = writer.Reserve(4 + 4 * count);
    writer.Put32(at, static_cast<uint32_t>(count));
    return at;
}

// Serves variables and list sources alike, since both are stored in the same record shape. Only
// the meaning of the last two words differs: attributes and id for a variable, flags and kind for
// a list source.
template <typename Named>
void AppendNamed(Writer& writer, const Named& source, uint32_t word96, uint32_t word100) {
    VariableRecord record{};
    std::memcpy(reinterpret_cast<uint8_t*>(&record) + offsetof(VariableRecord, guid), &source.guid,
                sizeof(EFI_GUID));
    // A longer name is cut to leave at least one unit of the zeroed record as its terminator.
    size_t units = std::min(source.name.size(), VARIABLE_NAME_LENGTH - 1);
    std::memcpy(reinterpret_cast<uint8_t*>(&record) + offsetof(VariableRecord, name),
                source.name.data(), units * sizeof(char16_t));
    record.attributes = word96;
    record.id = word100;
    writer.Append(record);
}

// A table of 104-byte named records, offsets measured from the table.
template <typename Named>
size_t AppendNamedTable(Writer& writer, const std::vector<Named>& sources,
                        std::vector<size_t>* where, uint32_t (*word96)(const Named&),
                        uint32_t (*word100)(const Named&)) {
    size_t table = ReserveTable(writer, sources.size());
    for (size_t i = 0; i < sources.size(); i++) {
        // The entry is written before its record is appended, while the writer's size is still the
        // record's start. With two sources the table takes 12 bytes, so the entries are 12 and 12
        // + 104 = 116.
        writer.Put32(table + 4 + 4 * i, static_cast<uint32_t>(writer.size() - table));
        where->push_back(writer.size());
        AppendNamed(writer, sources[i], word96(sources[i]), word100(sources[i]));
    }
    return table;
}

// Stores the record, then the manufacturing value, then the default value, both at the width of
// the longer one. Values {1} and {} give width 1 and the bytes 1, 0.
size_t AppendControl(Writer& writer, const BuilderControl& control) {
    size_t width = std::max(control.manufacturingValue.size(), control.defaultValue.size());
    ControlRecord record = control.record;
    record.valueWidth = static_cast<uint16_t>(width);
    size_t at = writer.Append(record);
    // Zero-filled, so the shorter value is padded at its end.
    std::vector<uint8_t> values(2 * width);
    std::copy(control.manufacturingValue.begin(), control.manufacturingValue.end(), values.begin());
    std::copy(control.defaultValue.begin(), control.defaultValue.end(), values.begin() + width);
    writer.AppendBytes(values.data(), values.size());
    return at;
}

} // namespace

namespace {

// Page records with room for their control offsets, which AppendControls fills.
void AppendPages(Writer& writer, const std::vector<BuilderPage>& pages, SetupDataLayout& where) {
    where.pageTable = ReserveTable(writer, pages.size());
    for (size_t i = 0; i < pages.size(); i++) {
        // A copy takes the count, because the builder's own record must stay unchanged.
        PageRecord record = pages[i].record;
        record.controlCount = static_cast<uint32_t>(pages[i].controls.size());
        // Page offsets count from the start of the blob, unlike the entries of the named and
        // form-set tables.
        writer.Put32(where.pageTable + 4 + 4 * i, static_cast<uint32_t>(writer.size()));
        where.pages.push_back(writer.Append(record));
        // The control offsets follow the page record directly, so page records vary in length with
        // their number of controls.
        writer.Reserve(4 * pages[i].controls.size());
    }
}

// Needs the page positions that AppendPages recorded. The controls of all pages share one area,
// and their positions go into one flat list in page order.
void AppendControls(Writer& writer, const std::vector<BuilderPage>& pages, SetupDataLayout& where) {
    where.controlArea = writer.size();
    for (size_t i = 0; i < pages.size(); i++) {
        for (size_t j = 0; j < pages[i].controls.size(); j++) {
            size_t at = AppendControl(writer, pages[i].controls[j]);
            where.controls.push_back(at);
            // Offsets count from the control area, so the first control gets 0. If it has no
            // values, the second gets sizeof(ControlRecord).
            writer.Put32(where.pages[i] + sizeof(PageRecord) + 4 * j,
                         static_cast<uint32_t>(at - where.controlArea));
        }
    }
}

// Unlike the other tables, only the start of the records is noted in the layout: they have one
// fixed size and lie back to back.
void AppendFormSets(Writer& writer, const std::vector<FormSetRecord>& formSets,
                    SetupDataLayout& where) {
    where.formSetTable = ReserveTable(writer, formSets.size());
    where.formSets = writer.size();
    for (size_t i = 0; i < formSets.size(); i++) {
        writer.Put32(where.formSetTable + 4 + 4 * i,
                     static_cast<uint32_t>(writer.size() - where.formSetTable));
        writer.Append(formSets[i]);
    }
}

// Valid only once every part has been appended, as a position not yet set would go into the header
// as 0.
SetupDataHeader MakeHeader(const EFI_GUID& formSetGuid, const SetupDataLayout& where) {
    SetupDataHeader header{};
    header.formSetGuid = formSetGuid;
    header.defaultTextsOffset = static_cast<uint32_t>(where.defaultTexts);
    header.pageTableOffset = static_cast<uint32_t>(where.pageTable);
    header.controlAreaOffset = static_cast<uint32_t>(where.controlArea);
    header.variableTableOffset = static_cast<uint32_t>(where.variableTable);
    header.formSetCheckOffset = static_cast<uint32_t>(where.formSetCheck);
    header.listSourceTableOffset = static_cast<uint32_t>(where.listSourceTable);
    header.formSetTableOffset = static_cast<uint32_t>(where.formSetTable);
    return header;
}

} // namespace

std::vector<uint8_t> SetupDataBuilder::Build(SetupDataLayout* layout) const {
    SetupDataLayout local;
    // The layout is reset before use; otherwise a caller passing the same one twice would find the
    // old positions still in its lists.
    SetupDataLayout& where = layout != nullptr ? *layout : local;
    where = SetupDataLayout{};
    Writer writer;
    // Holds the header's place at offset 0 until the offsets in it are known.
    writer.Reserve(sizeof(SetupDataHeader));
    where.defaultTexts = writer.Append(defaultTexts);
    AppendPages(writer, pages, where);
    AppendControls(writer, pages, where);
    where.variableTable = AppendNamedTable<BuilderVariable>(
        writer, variables, &where.variables, [](const BuilderVariable& v) { return v.attributes; },
        [](const BuilderVariable& v) { return v.id; });
    // The check table ends where the list-source table starts.
    where.formSetCheck = writer.size();
    // These entries have no count in front of them, so nothing may be appended between them and
    // the list-source table. Without checks both offsets are equal.
    for (const FormSetCheckEntry& check : checks) {
        writer.Append(check);
    }
    where.listSourceTable = AppendNamedTable<BuilderListSource>(
        writer, listSources, &where.listSources, [](const BuilderListSource& s) { return s.flags; },
        [](const BuilderListSource& s) { return s.kind; });
    AppendFormSets(writer, formSets, where);
    SetupDataHeader header = MakeHeader(formSetGuid, where);
    // Replaces the reserved bytes in place, so no recorded offset shifts.
    std::memcpy(writer.bytes().data(), &header, sizeof(header));
    return writer.bytes();
}

// Works on a copy, which is aligned whatever the address of the record.
std::u16string RecordName(const void* record) {
    char16_t name[VARIABLE_NAME_LENGTH];
    std::memcpy(name, static_cast<const uint8_t*>(record) + offsetof(VariableRecord, name),
                sizeof(name));
    size_t length = 0;
    // The length is tested first, so a name that fills the whole field without a terminator ends
    // at the field's edge.
    while (length < VARIABLE_NAME_LENGTH && name[length] != 0) {
        length++;
    }
    return std::u16string(name, length);
}

ControlRecord MakeControl(uint16_t kind, uint32_t variable) {
    ControlRecord record{};
    record.kind = kind;
    record.variable = variable;
    record.flags = CONTROL_FLAG_VALID;
    // Has to be set explicitly, because the zero left by the initializer would mean page 0.
    record.targetPage = TARGET_PAGE_NONE;
    return record;
}

namespace {

// Depends on order as well as content: from 0, the bytes 1, 2 give 133 and 2, 1 give 263. Overflow
// wraps, which is defined for unsigned values.
uint64_t Fold(uint64_t sum, const void* data, size_t length) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < length; i++) {
        sum = sum * 131 + bytes[i];
    }
    return sum;
}

// Reads the name up to its terminator as a reader would, then the whole record, so the name counts
// twice.
uint64_t WalkNamed(uint64_t sum, const VariableRecord* record) {
    for (size_t i = 0; i < VARIABLE_NAME_LENGTH && record->name[i] != 0; i++) {
        sum = sum * 131 + record->name[i];
    }
    return Fold(sum, record, sizeof(*record));
}

uint64_t WalkPages(uint64_t sum) {
    for (UINTN i = 0; i < StoredPageCount(); i++) {
        PageRecord* page = GetStoredPageRecord(i);
        // The size is asked for per record, since control offsets follow a page and two values
        // follow a control.
        sum = Fold(sum, page, PageRecordSize(page));
        for (UINTN j = 0; j < page->controlCount; j++) {
            ControlRecord* control = GetStoredControlRecord(page, j);
            sum = Fold(sum, control, ControlRecordSize(control));
        }
    }
    return sum;
}

} // namespace

uint64_t WalkSetupData() {
    uint64_t sum = WalkPages(0);
    // The current page table is walked separately from the stored one, and only the fixed part of
    // each page is read here.
    for (UINTN i = 0; i < PageCount(); i++) {
        sum = Fold(sum, GetPageRecord(i), sizeof(PageRecord));
    }
    for (UINTN n = 0; n < VariableCount(); n++) {
        sum =
            WalkNamed(sum, reinterpret_cast<VariableRecord*>(TableRecord(CurrentVariableTable, n)));
    }
    for (UINTN i = 0; i < FormSetCount(); i++) {
        sum = Fold(sum, GetFormSetRecord(i), sizeof(FormSetRecord));
    }
    for (UINTN i = 0; i < ListSourceCount(); i++) {
        // The cast holds because list sources share the variable record's layout, as AppendNamed
        // writes them.
        sum = WalkNamed(sum, reinterpret_cast<VariableRecord*>(GetListSourceRecord(i)));
    }
    for (UINTN i = 0; i < FormSetCheckCount(); i++) {
        sum = Fold(sum, GetFormSetCheckEntry(i), sizeof(FormSetCheckEntry));
    }
    if (DefaultTexts != nullptr) {
        sum = Fold(sum, DefaultTexts, sizeof(DefaultTextsRecord));
    }
    return sum;
}

bool SetupDataReferencesCleared() {
    // A new global reference must be added to this list, or a test would not notice that it was
    // left set.
    const void* references[] = {PageBase,
                                CurrentPageTable,
                                ControlArea,
                                CurrentVariableTable,
                                CurrentFormSetTable,
                                FirstFormSetRecord,
                                ListSourceTable,
                                FormSetCheckTable,
                                DefaultTexts,
                                StoredBlob,
                                StoredPageTable,
                                StoredControlArea,
                                StoredVariableTable,
                                StoredFormSetTable,
                                StoredFirstFormSetRecord};
    for (const void* reference : references) {
        if (reference != nullptr) {
            return false;
        }
    }
    return FormSetCheckLength == 0 && StoredBlobSize == 0;
}

namespace {

// Samples differ only in the first word, so each kind of record takes its own range of values.
constexpr EFI_GUID SampleGuid(uint32_t first) {
    return {first, 0x1234, 0x5678, {0x9A, 0xBC, 0xDE, 0xF0, 0x12, 0x34, 0x56, 0x78}};
}

PageRecord SamplePage(uint16_t index, uint16_t formSet, uint16_t formId, uint16_t parent) {
    PageRecord page{};
    page.pageIndex = index;
    page.formSetIndex = formSet;
    page.formId = formId;
    page.parentPage = parent;
    page.titleToken = static_cast<uint16_t>(0x20 + index);
    return page;
}

BuilderControl SampleLink(uint16_t page, uint16_t target) {
    BuilderControl link{MakeControl(CONTROL_KIND_REFERENCE), {}, {}};
    link.record.page = page;
    link.record.targetPage = target;
    link.record.handle = OWN_STRINGS_HANDLE;
    link.record.promptToken = static_cast<uint16_t>(0x30 + target);
    return link;
}

BuilderControl SampleQuestion(uint16_t kind, uint16_t page, uint32_t variable,
                              std::vector<uint8_t> manufacturing, std::vector<uint8_t> defaults) {
    BuilderControl control{MakeControl(kind, variable), std::move(manufacturing),
                           std::move(defaults)};
    control.record.page = page;
    // Taken from the control, because the parameter has already been moved from and may be empty.
    control.record.storageWidth = static_cast<uint16_t>(control.defaultValue.size());
    control.record.ifrOp = 0x40 + kind;
    return control;
}

} // namespace

// Page numbers in the records must match the positions in the list, as links and parents refer to
// them.
SetupDataBuilder SampleSetupData() {
    SetupDataBuilder builder;
    builder.formSetGuid = SampleGuid(0xAAAA0000);
    builder.defaultTexts = {0, 0x10, 0x11};
    builder.pages.push_back({SamplePage(0, 0, 1, 0), {SampleLink(0, 1), SampleLink(0, 2)}});
    builder.pages.push_back(
        {SamplePage(1, 1, 1, 0),
         {SampleQuestion(CONTROL_KIND_ONE_OF, 1, 0, {1}, {0}),
          SampleQuestion(CONTROL_KIND_NUMERIC, 1, 2, {0x34, 0x12}, {0x78, 0x56}),
          SampleQuestion(CONTROL_KIND_SUBTITLE, 1, 0, {}, {})}});
    builder.pages.push_back(
        {SamplePage(2, 1, 2, 1),
         {SampleQuestion(CONTROL_KIND_STRING, 2, 3, {'a', 'b', 'c'}, {'x', 'y', 'z'})}});
    builder.pages[2].record.pageFlags = PAGE_FLAG_SWALLOW_KEYS;
    const char16_t* names[] = {u"Setup", u"Lang",    u"Third",   u"Fourth",        u"Links",
                               u"Sixth", u"Seventh", u"BootOrd", u"LegacyDevOrder"};
    // The ids run from 0x101 for "Setup" to 0x109 for "LegacyDevOrder"; the bound must match the
    // names listed above.
    for (uint32_t number = 0; number < 9; number++) {
        builder.variables.push_back({SampleGuid(0xBBBB0000 + number), names[number],
                                     EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS,
                                     0x101 + number});
    }
    builder.formSets = {{SampleGuid(0xCCCC0000), 1, 0}, {SampleGuid(0xCCCC0001), 2, 3}};
    builder.listSources = {{SampleGuid(0xDDDD0000), u"", 0, LIST_KIND_BOOT_OPTIONS},
                           {SampleGuid(0xDDDD0001), u"\\a.efi|\\b.efi", LIST_FLAG_START_FILE_PATH,
                            LIST_KIND_LANGUAGES}};
    // Each entry ends in the same pair of numbers as the form set at the same position, 1, 0 and
    // 2, 3, so change both lists together.
    builder.checks = {{0x200, 1, 0}, {0x300, 2, 3}};
    return builder;
}
