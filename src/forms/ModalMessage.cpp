#include "forms/ModalMessage.h"

#include "forms/InputSource.h"

namespace {

constexpr UINT8 MESSAGE_CONTROL_FLAGS = CONTROL_FLAG_VALID;

} // namespace

MessageBox* OpenMessageBox(const void* messageRecord, UINT8 style) {
    if (TheInputSource == nullptr || messageRecord == nullptr) {
        return nullptr;
    }
    UiObject* object = nullptr;
    if (EFI_ERROR(MessageBoxTable.popup.control.object.Create(&object))) {
        return nullptr;
    }
    auto* box = reinterpret_cast<MessageBox*>(object);
    ControlRecord record = {};
    record.handle = OWN_STRINGS_HANDLE;
    record.flags = MESSAGE_CONTROL_FLAGS;
    record.ifrOp = reinterpret_cast<UINTN>(messageRecord);
    if (EFI_ERROR(object->table->Initialize(object, &record))) {
        CloseMessageBox(box);
        return nullptr;
    }
    (void)MessageBoxTableOf(box)->SetButtons(box, style);
    return box;
}

void CloseMessageBox(MessageBox* box) {
    if (box != nullptr) {
        UiObject* object = &box->popup.control.object;
        object->table->Destroy(object, TRUE);
    }
}

void RunMessageBox(MessageBox* box, bool (*done)(EFI_STATUS handled)) {
    UiObject* object = &box->popup.control.object;
    InputSource* source = TheInputSource;
    for (;;) {
        source->table->ConsumeEvent(source);
        object->table->Draw(object);
        (void)source->table->Poll(source);
        if (source->event.kind == EVENT_NONE) {
            continue;
        }
        if (done(object->table->HandleEvent(object, &source->event))) {
            source->table->ConsumeEvent(source);
            return;
        }
    }
}
