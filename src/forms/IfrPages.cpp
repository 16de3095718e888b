#include "forms/IfrPages.h"

#include "core/Memory.h"
#include "forms/FormPackageList.h"
#include "forms/IfrControls.h"
#include "forms/RuntimeTables.h"

IfrBuildState IfrBuild;

namespace {

constexpr UINTN PAGE_BUFFER_STEP = 128;
// The temporary page starts as a 32-byte header; its first control offset goes to offset 28.
constexpr UINTN PAGE_BUFFER_START = 32;
// The eighth link of the main page is preceded by a second repeat of record 0.
constexpr UINTN MAIN_PAGE_DOUBLE_REPEAT_LINKS = 7;

// What one walk over a form's ops needs to know beside the op itself.
struct FormWalk {
    UINTN k;
    IfrSpan span;
    GrowingBuffer* page;
};

PageRecord* PageHeader(GrowingBuffer* page) {
    return reinterpret_cast<PageRecord*>(page->bytes);
}

void AddControlOffset(GrowingBuffer* page, UINT32 offset) {
    // The count goes up only when the offset was stored. The header is fetched after the append,
    // since growing the buffer may move its bytes.
    if (AppendToBuffer(page, &offset, sizeof(offset), PAGE_BUFFER_STEP)) {
        PageHeader(page)->controlCount++;
    }
}

// A link needs its reference op in the main-page links; when they have no room left (or could not
// be allocated) the form set gets no link rather than one whose op points nowhere. A form set
// whose stored first page linked it already (it is rebuilt because its package changed) keeps
// that one link, which the renumbering leads to its rebuilt page: a second would take the room
// of a form set that has no stored pages.
void AddMainPageLink(UINTN k, UINT16 p) {
    if (PackageLinked(k)) {
        return;
    }
    const UINT8* linkOp = AppendMainPageLinkOp(k);
    if (linkOp == nullptr) {
        return;
    }
    UINT32 repeat = 0;
    AppendMainPage(&repeat, sizeof(repeat));
    if (TableBuilder.mainPageLinkCount == MAIN_PAGE_DOUBLE_REPEAT_LINKS) {
        AppendMainPage(&repeat, sizeof(repeat));
    }
    ControlRecord link = {};
    link.handle = FormPackageList[k].handle;
    link.kind = CONTROL_KIND_REFERENCE;
    link.flags = CONTROL_FLAG_VALID;
    link.targetPage = p;
    link.ifrOp = reinterpret_cast<UINTN>(linkOp);
    UINT32 offset = AppendControlRecord(&link, sizeof(link));
    AppendMainPage(&offset, sizeof(offset));
    TableBuilder.mainPageLinkCount++;
}

// The ops after `offset` up to the next label or the end of the form set.
UINT16 CountLabelSpan(IfrSpan span, UINTN offset) {
    UINT16 count = 0;
    IfrOp op = {};
    for (; ReadIfrOp(span, offset, &op); offset += op.length) {
        // An end-form op does not stop the count, so a form's last label also counts ops of the
        // forms behind it.
        if (op.opCode == EFI_IFR_LABEL_OP || op.opCode == EFI_IFR_END_FORM_SET_OP) {
            break;
        }
        count++;
    }
    return count;
}

// Offset 0 in the token table means the op has no such token.
UINT16 TokenAt(const IfrOp& op, UINTN offset) {
    return offset != 0 ? IfrWord(op, offset) : 0;
}

// Copies the current IfrBuild state into the record, so that state must be up to date before the
// call: HandleOp opens a condition first, and StepOver raises the op index only afterwards.
void MakeControl(const FormWalk& walk, UINTN offset, const IfrOp& op, UINT16 kind,
                 UINT16 targetPage) {
    IfrControlValues values = ReadIfrControlValues(walk.span, offset, op);
    UINT8 bytes[IFR_CONTROL_RECORD_MAX] = {};
    auto* record = reinterpret_cast<ControlRecord*>(bytes);
    record->handle = FormPackageList[walk.k].handle;
    record->variable = IfrBuild.currentVariable;
    record->conditionVariable = IfrBuild.savedConditionVariable;
    record->conditionVariable2 = IfrBuild.savedConditionVariable2;
    record->kind = kind;
    record->page = PageHeader(walk.page)->pageIndex;
    record->targetPage = targetPage;
    record->flags = values.flags;
    record->refreshTicks = values.refreshTicks;
    record->helpToken = TokenAt(op, IfrHelpTokenOffset(op.opCode));
    record->labelIndex = IfrBuild.labelCount;
    record->opIndex = IfrBuild.opIndex;
    record->labelSpan = IfrBuild.labelSpan;
    record->ifrOp = kind == CONTROL_KIND_INCONSISTENT ? 0 : reinterpret_cast<UINTN>(op.bytes);
    record->condition = reinterpret_cast<UINTN>(IfrBuild.conditionStart);
    record->storageWidth = record->valueWidth = values.width;
    record->promptToken = TokenAt(op, IfrPromptTokenOffset(op.opCode));
    StoreIfrControlValues(record, values);
    AddControlOffset(walk.page, AppendControlRecord(record, ControlRecordSize(record)));
}

// A single select sets the question variable and A but leaves B as it was; a pair also sets B.
void SelectVariables(const IfrOp& op) {
    IfrBuild.currentVariable = IfrBuild.variableA =
        LookupVarStore(IfrWord(op, offsetof(EFI_IFR_VARSTORE_SELECT, VarId)));
    if (op.opCode == EFI_IFR_VARSTORE_SELECT_PAIR_OP) {
        IfrBuild.variableB =
            LookupVarStore(IfrWord(op, offsetof(EFI_IFR_VARSTORE_SELECT_PAIR, SecondaryVarId)));
    }
}

// A condition op opens a block unless one is open. The variables its comparisons read are those
// a varstore select right after it names.
void OpenCondition(const FormWalk& walk, UINTN offset, const IfrOp& op) {
    // A further condition op inside an open block keeps the start and the variables of the op that
    // opened it.
    if (IfrBuild.conditionOpen) {
        return;
    }
    IfrOp next = {};
    if (ReadIfrOp(walk.span, offset + op.length, &next)) {
        // Both words are read before the opcode is looked at: IfrWord gives 0 on an op too short
        // for them, and the values are used only for a select op.
        UINT16 varId = IfrWord(next, offsetof(EFI_IFR_VARSTORE_SELECT_PAIR, VarId));
        UINT16 secondary = IfrWord(next, offsetof(EFI_IFR_VARSTORE_SELECT_PAIR, SecondaryVarId));
        if (next.opCode == EFI_IFR_VARSTORE_SELECT_OP) {
            IfrBuild.variableA = LookupVarStore(varId);
        } else if (next.opCode == EFI_IFR_VARSTORE_SELECT_PAIR_OP) {
            IfrBuild.variableA = LookupVarStore(varId);
            IfrBuild.variableB = LookupVarStore(secondary);
        }
    }
    IfrBuild.savedConditionVariable = IfrBuild.variableA;
    IfrBuild.savedConditionVariable2 = IfrBuild.variableB;
    IfrBuild.conditionOpen = true;
    IfrBuild.conditionStart = op.bytes;
}

// The default case passes the category on as the control kind, which works because the two share
// their numbers there.
void HandleOp(const FormWalk& walk, UINTN offset, const IfrOp& op) {
    UINT16 category = IfrCategory(op.opCode);
    switch (category) {
    case IFR_CATEGORY_NONE:
        return;
    case CONTROL_KIND_REFERENCE:
        // The target comes from the form map, which already covers forms further on in the
        // package; a form id it does not hold gives page 0.
        MakeControl(walk, offset, op, category,
                    PageOfForm(IfrWord(op, offsetof(EFI_IFR_REF, FormId))));
        return;
    case IFR_CATEGORY_CHECKBOX:
        MakeControl(walk, offset, op, CONTROL_KIND_ONE_OF, TARGET_PAGE_NONE);
        return;
    case IFR_CATEGORY_VARSTORE_SELECT:
    case IFR_CATEGORY_VARSTORE_SELECT_PAIR:
        SelectVariables(op);
        return;
    case IFR_CATEGORY_VARSTORE:
        AddVarStore(op);
        return;
    case IFR_CATEGORY_INCONSISTENT:
        OpenCondition(walk, offset, op);
        MakeControl(walk, offset, op, CONTROL_KIND_INCONSISTENT, TARGET_PAGE_NONE);
        return;
    case IFR_CATEGORY_CONDITION_START:
        OpenCondition(walk, offset, op);
        return;
    case IFR_CATEGORY_CONDITION_END:
        IfrBuild.conditionOpen = false;
        IfrBuild.conditionStart = nullptr;
        return;
    default:
        MakeControl(walk, offset, op, category, TARGET_PAGE_NONE);
        return;
    }
}

// Bytes from the op to the next one to handle, counting the ops stepped over in the op index.
UINTN StepOver(IfrSpan span, UINTN offset, const IfrOp& op) {
    UINT16 category = IfrCategory(op.opCode);
    if (category == CONTROL_KIND_DATE || category == CONTROL_KIND_TIME) {
        IfrBuild.opIndex += 2;
        return 3 * static_cast<UINTN>(op.length);
    }
    // A check box shares the one-of's category but is never followed by options: its flags and
    // key at offset 9 may happen to read like an option op.
    bool listed = op.opCode == EFI_IFR_ONE_OF_OP || op.opCode == EFI_IFR_ORDERED_LIST_OP;
    UINTN options = listed ? CountIfrOptions(span, offset + IFR_OPTIONS_OFFSET) : 0;
    if (options == 0) {
        IfrBuild.opIndex++;
        return op.length;
    }
    IfrBuild.opIndex += static_cast<UINT16>(2 + options);
    return IFR_OPTIONS_OFFSET * (1 + options) + sizeof(EFI_IFR_END_ONE_OF);
}

} // namespace

UINTN BuildFormPage(UINTN k, const UINT8* ops, UINTN length, GrowingBuffer* page) {
    if (length == 0) {
        return sizeof(EFI_IFR_END_FORM);
    }
    FormWalk walk = {k, IfrSpan{ops, length}, page};
    UINTN offset = 0;
    IfrOp op = {};
    while (ReadIfrOp(walk.span, offset, &op)) {
        if (op.opCode == EFI_IFR_END_FORM_OP) {
            IfrBuild.opIndex++;
            return offset + sizeof(EFI_IFR_END_FORM);
        }
        if (op.opCode == EFI_IFR_LABEL_OP) {
            IfrBuild.labelCount++;
            // Op indices restart behind each label. After a label, a text, a one-of with three
            // options and a numeric get indices 0, 1 and 6.
            IfrBuild.opIndex = 0;
            IfrBuild.labelSpan = CountLabelSpan(walk.span, offset + op.length);
            offset += op.length;
            continue;
        }
        HandleOp(walk, offset, op);
        offset += StepOver(walk.span, offset, op);
    }
    return offset;
}

namespace {

struct FormSetInfo {
    EFI_GUID guid;
    UINT16 formClass;
    UINT16 formSubclass;
};

bool ReadFormSetInfo(const UINT8* package, FormSetInfo* info) {
    IfrOp formSet = {};
    IfrSpan span = {package + IFR_PACKAGE_HEADER_SIZE, sizeof(EFI_IFR_FORM_SET)};
    if (!ReadIfrOp(span, 0, &formSet) ||
        !IfrGuid(formSet, offsetof(EFI_IFR_FORM_SET, Guid), &info->guid)) {
        return false;
    }
    info->formClass = IfrWord(formSet, offsetof(EFI_IFR_FORM_SET, Class));
    info->formSubclass = IfrWord(formSet, offsetof(EFI_IFR_FORM_SET, SubClass));
    return true;
}

// One page per form: its header, then the controls BuildFormPage finds; the bytes consumed after
// the form op.
UINTN BuildPage(UINTN k, const FormSetInfo& info, const IfrOp& form, IfrSpan rest) {
    GrowingBuffer page = {};
    PageRecord header = {};
    header.handle = FormPackageList[k].handle;
    header.formSetIndex = AddFormSet(&info.guid, info.formClass, info.formSubclass);
    header.formId = IfrWord(form, offsetof(EFI_IFR_FORM, FormId));
    header.titleToken = IfrWord(form, offsetof(EFI_IFR_FORM, FormTitle));
    // BuildFormMap counted from the same start, so page and map numbers have to stay in step. If
    // the first page is 5 and its form refers to the form behind it, that form gets page 6 and
    // ParentPageOf(6) gives 5.
    header.pageIndex = NextPageIndex();
    header.parentPage = ParentPageOf(header.pageIndex);
    UINT8 start[PAGE_BUFFER_START] = {};
    CopyBytes(start, &header, sizeof(header));
    if (!AppendToBuffer(&page, start, sizeof(start), PAGE_BUFFER_STEP)) {
        // Claiming the rest as consumed puts WalkFormSet at the end of the ops, so no further form
        // of this set is built.
        return rest.size;
    }
    // The buffer holds 32 bytes but counts as filled to 28, so the first control offset lands in
    // the last four. A page with one control or none is 32 bytes long, one with two is 36.
    page.used = sizeof(PageRecord);
    UINTN consumed = BuildFormPage(k, rest.bytes, rest.size, &page);
    UINTN size = page.used > PAGE_BUFFER_START ? page.used : PAGE_BUFFER_START;
    AppendPage(page.bytes, size);
    ReleaseBuffer(&page);
    return consumed;
}

// Every question and condition of the form set reads its "Setup" variable until a varstore select
// names another; varstore id 0 maps to it.
void StartFormSet(UINTN k, const FormSetInfo& info) {
    FormPackageList[k].built = 1;
    UINT32 s = 0;
    if (!FindSetupVariable(&info.guid, &s)) {
        s = CreateSetupVariable(&info.guid);
    }
    IfrBuild.currentVariable = IfrBuild.variableA = IfrBuild.variableB = s;
    IfrBuild.savedConditionVariable = IfrBuild.savedConditionVariable2 = s;
    // The node for id 0 goes into an empty map: lookups take the first match, so a varstore that
    // declares id 0 later does not replace it.
    ReleaseVarStoreMap();
    AppendVarStoreNode(0, s);
}

void EndFormSet() {
    IfrBuild.opIndex = 0;
    IfrBuild.labelCount = 0;
    ReleaseFormMap();
}

// The ops after the form-set op: varstores, and a page for each form.
void WalkFormSet(UINTN k, const FormSetInfo& info, IfrSpan ops) {
    IfrOp op = {};
    UINTN offset = 0;
    while (ReadIfrOp(ops, offset, &op) && op.opCode != EFI_IFR_END_FORM_SET_OP) {
        offset += op.length;
        if (op.opCode == EFI_IFR_VARSTORE_OP) {
            AddVarStore(op);
        } else if (op.opCode == EFI_IFR_FORM_OP) {
            // The form does not inherit the condition address or label span of the one before,
            // while label count and op index run on.
            IfrBuild.conditionStart = nullptr;
            IfrBuild.labelSpan = 0;
            offset += BuildPage(k, info, op, IfrTail(ops, offset));
            IfrOp next = {};
            if (ReadIfrOp(ops, offset, &next) && next.opCode == EFI_IFR_END_FORM_SET_OP) {
                EndFormSet();
                return;
            }
        }
    }
}

} // namespace

void BuildFormSetPages(UINTN k) {
    if (FormPackageList == nullptr || k >= FormPackageCount) {
        return;
    }
    const FormPackageEntry& entry = FormPackageList[k];
    FormSetInfo info = {};
    if (!IfrPackageWellFormed(entry.package, entry.size) ||
        !ReadFormSetInfo(entry.package, &info)) {
        return;
    }
    IfrSpan ops = IfrTail(IfrSpan{entry.package, entry.size}, IFR_FORM_SET_OPS_OFFSET);
    IfrOp first = {};
    // An empty form set is left before StartFormSet, so it gets no built flag, no variable and no
    // main-page link.
    if (!ReadIfrOp(ops, 0, &first) || first.opCode == EFI_IFR_END_FORM_SET_OP) {
        return;
    }
    StartFormSet(k, info);
    UINT16 p = NextPageIndex();
    // The map needs a pass of its own before any page is built, because a reference may name a
    // form whose page comes later.
    BuildFormMap(ops, p);
    AddMainPageLink(k, p);
    WalkFormSet(k, info, ops);
    ReleaseFormMap();
    ReleaseVarStoreMap();
}
