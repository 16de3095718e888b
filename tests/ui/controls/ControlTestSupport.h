// What the question-control tests share: the 80 x 25 screen of UiTest over a variable table of
// sixteen variables ("Var0" ... "Var15") with both value caches built, IFR ops and conditions
// placed in list buffers (so that the readers that stay inside an IFR buffer find them), and a
// recorder of the notify calls a control makes.
#pragma once

#include "boot/ValueCache.h"
#include "core/KeyClasses.h"
#include "efi/SimpleTextInput.h"
#include "efi/framework/FormCallback.h"
#include "forms/FormPackageList.h"
#include "forms/ListBuffers.h"
#include "tests/support/IfrBuilder.h"
#include "tests/support/SetupDataBuilder.h"
#include "tests/support/VariableFixture.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/controls/ReferenceControl.h"

#include <cstring>
#include <vector>

constexpr UINTN CONTROL_TEST_VARIABLES = 16;

// The default scheme's attributes the controls combine (output positions of the colour scheme).
constexpr UINT8 FOCUS_ATTRIBUTE = 0x70 | 0x0F;  // outputs 5 and 6
constexpr UINT8 NORMAL_ATTRIBUTE = 0x70 | 0x01; // outputs 7 and 8
constexpr UINT8 GREYED_ATTRIBUTE = 0x70 | 0x08;

// A form set's callback protocol that records the keys it was called with and the NvRamMap of
// each call's data.
struct RecordingCallback {
    EFI_FORM_CALLBACK_PROTOCOL protocol = {nullptr, nullptr, Callback};
    std::vector<UINT16> keys;
    std::vector<void*> nvRamMaps;

    static EFI_STATUS EFIAPI Callback(EFI_FORM_CALLBACK_PROTOCOL* This, UINT16 key,
                                      EFI_IFR_DATA_ARRAY* data, EFI_HII_CALLBACK_PACKET**) {
        auto* self = reinterpret_cast<RecordingCallback*>(This);
        self->keys.push_back(key);
        self->nvRamMaps.push_back(data != nullptr ? data->NvRamMap : nullptr);
        return EFI_SUCCESS;
    }
};

// One notify call as the control made it, with the payload read during the call.
struct NotifyCall {
    UiObject* object = nullptr;
    NotifyRecord* record = nullptr;
    UINT16 page = 0;
    UINT32 variable = 0;
    UINT32 offset = 0;
    UINT32 width = 0;
    Bytes value;
};

// The IFR of a condition that greys or hides its control while byte 0 of the condition's
// variable is 1.
inline Bytes GreyedWhenSet() {
    IfrBuilder ifr;
    ifr.GrayOutIf().EqIdVal(0, 1);
    return ifr.ops();
}
inline Bytes SuppressedWhenSet() {
    IfrBuilder ifr;
    ifr.SuppressIf().EqIdVal(0, 1);
    return ifr.ops();
}

class ControlTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        SetupDataBuilder builder;
        for (UINTN number = 0; number < CONTROL_TEST_VARIABLES; number++) {
            std::u16string name = u"Var";
            if (number >= 10) {
                name += u'1';
            }
            name += static_cast<char16_t>(u'0' + number % 10);
            builder.variables.push_back({kTestVendor, name, kNvBs, 0});
        }
        AddToSetupData(builder);
        blob_ = builder.Build();
        ASSERT_EQ(IndexSetupData(blob_.data(), blob_.size()), EFI_SUCCESS);
        ASSERT_EQ(BuildValueCache(&CurrentValues, nullptr), EFI_SUCCESS);
        ASSERT_EQ(BuildValueCache(&DefaultValues, nullptr), EFI_SUCCESS);
    }

    void TearDown() override {
        FormPackageList = nullptr;
        FormPackageCount = 0;
        FormPackageHandles = nullptr;
        ReleaseValueCache(&CurrentValues);
        ReleaseValueCache(&DefaultValues);
        ReleaseListBuffers();
        UiTest::TearDown();
    }

    // One installed form set under the HII handle whose callback handle carries the callback,
    // followed by the main page's links, as the browser lists them.
    void InstallFormSet(EFI_HII_HANDLE handle, RecordingCallback& callback) {
        EFI_HANDLE callbackHandle = nullptr;
        ASSERT_EQ(BootServices->InstallProtocolInterface(&callbackHandle,
                                                         &EFI_FORM_CALLBACK_PROTOCOL_GUID,
                                                         EFI_NATIVE_INTERFACE, &callback.protocol),
                  EFI_SUCCESS);
        EFI_IFR_FORM_SET op = {};
        op.Header.OpCode = EFI_IFR_FORM_SET_OP;
        op.Header.Length = sizeof(op);
        op.CallbackHandle = reinterpret_cast<EFI_PHYSICAL_ADDRESS>(callbackHandle);
        formSetPackage_ = IfrPackage(Bytes(reinterpret_cast<const uint8_t*>(&op),
                                           reinterpret_cast<const uint8_t*>(&op) + sizeof(op)));
        links_ = IfrPackage({});
        formPackages_[0] = {};
        formPackages_[0].package = formSetPackage_.data();
        formPackages_[0].handle = handle;
        formPackages_[0].size = formSetPackage_.size();
        formPackages_[1] = {};
        formPackages_[1].package = links_.data();
        formPackages_[1].size = links_.size();
        formPackageHandles_[0] = handle;
        FormPackageList = formPackages_;
        FormPackageCount = 2;
        FormPackageHandles = formPackageHandles_;
    }

    // A fixture adds its list sources or pages here.
    virtual void AddToSetupData(SetupDataBuilder&) {}

    // The condition (possibly empty) followed by the op in one list buffer, as a generated list
    // item holds them; a record of the kind on the variable points at both.
    ControlRecord Record(const Bytes& op, UINT16 kind, UINT32 variable = 0,
                         const Bytes& condition = {}) {
        UINT8* buffer = AllocateListBuffer(condition.size() + op.size(), 0);
        if (!condition.empty()) {
            std::memcpy(buffer, condition.data(), condition.size());
        }
        std::memcpy(buffer + condition.size(), op.data(), op.size());
        ControlRecord record = RecordFor(buffer + condition.size(), OWN_STRINGS_HANDLE, kind);
        record.variable = variable;
        record.condition = condition.empty() ? 0 : reinterpret_cast<UINTN>(buffer);
        return record;
    }

    static void SetValue(ValueCacheEntry* cache, UINTN number, UINTN offset, const Bytes& bytes) {
        Bytes copy = bytes;
        ASSERT_EQ(
            AccessCachedValue(CACHE_ACCESS_WRITE, cache, number, offset, copy.size(), copy.data()),
            EFI_SUCCESS);
    }
    static Bytes Value(UINTN number, UINTN offset, UINTN width) {
        Bytes bytes(width);
        EXPECT_EQ(AccessCachedValue(CACHE_ACCESS_READ, CurrentValues, number, offset, width,
                                    bytes.data()),
                  EFI_SUCCESS);
        return bytes;
    }

    // Creates the control with the class's Create, initialises it with the record and sets the
    // recorder as its notify with the given record (which may be null).
    template <typename Create>
    Control* Make(Create create, const ControlRecord& record, NotifyRecord* notifyRecord,
                  EFI_STATUS expected = EFI_SUCCESS) {
        UiObject* object = nullptr;
        EXPECT_EQ(create(&object), EFI_SUCCESS);
        EXPECT_EQ(object->table->Initialize(object, &record), expected);
        object->table->SetNotify(object, this, Recorder, notifyRecord);
        return reinterpret_cast<Control*>(object);
    }

    static void Destroy(Control* control) {
        control->object.table->Destroy(&control->object, TRUE);
    }

    // While byte 0 of variable 5 is 1, a control greyed by its condition takes no focus and draws
    // in grey, and a hidden one takes no focus and draws nothing. `make` builds and places the
    // control from the condition's IFR; the prompt's cell `column` and the value's cell
    // `valueColumn` on `row` are checked.
    template <typename MakeWithCondition>
    void ExpectGreyedAndHidden(MakeWithCondition make, UINT16 column, UINT16 valueColumn,
                               UINT16 row) {
        SetValue(CurrentValues, 5, 0, {1});
        struct Case {
            const char* name;
            Bytes condition;
            EFI_STATUS drawn;
            UINT8 attribute;
        };
        const Case cases[] = {
            {"greyed", GreyedWhenSet(), DRAWN_GREYED, 0x70 | 0x08},
            {"hidden", SuppressedWhenSet(), EFI_UNSUPPORTED, TEST_BACKGROUND},
        };
        for (const Case& shown : cases) {
            SCOPED_TRACE(shown.name);
            ASSERT_EQ(InitScreenBuffer(TEST_BACKGROUND), EFI_SUCCESS);
            Control* control = make(shown.condition);
            EXPECT_EQ(ControlTableOf(control)->SetFocus(control, 1), EFI_UNSUPPORTED);
            EXPECT_EQ(Draw(control), shown.drawn);
            EXPECT_EQ(AttributeAt(column, row), shown.attribute);
            EXPECT_EQ(AttributeAt(valueColumn, row), shown.attribute);
            Destroy(control);
        }
    }

    static EFI_STATUS Draw(Control* control) {
        return control->object.table->Draw(&control->object);
    }
    static EFI_STATUS Key(Control* control, UINT16 scanCode, CHAR16 character = 0) {
        InputEvent event = KeyEvent(scanCode, character);
        return control->object.table->HandleEvent(&control->object, &event);
    }
    static EFI_STATUS Tick(Control* control) {
        InputEvent event = {EVENT_TICK, 1};
        return control->object.table->HandleEvent(&control->object, &event);
    }

    static void EFIAPI Recorder(void* context, UiObject* object, NotifyRecord* record) {
        auto* test = static_cast<ControlTest*>(context);
        NotifyCall call;
        call.object = object;
        call.record = record;
        // Only the fixture's own records are read: a list passes a pointer to its selection.
        if (record == &test->pageRecord.header) {
            call.page = test->pageRecord.page;
        }
        if (record == &test->valueRecord.header) {
            auto* value = reinterpret_cast<NotifyValueRecord*>(record);
            call.variable = value->variable;
            call.offset = value->offset;
            call.width = value->width;
            const auto* bytes = static_cast<const uint8_t*>(value->value);
            call.value.assign(bytes, bytes + value->width);
        }
        test->calls.push_back(call);
    }

    std::vector<NotifyCall> calls;
    NotifyPageRecord pageRecord = {{NOTIFY_GOTO_FORM, sizeof(NotifyPageRecord)}, 0};
    NotifyValueRecord valueRecord = {{NOTIFY_VALUE, sizeof(NotifyValueRecord)}, 0, 0, 0, nullptr};
    std::vector<uint8_t> blob_;

private:
    Bytes formSetPackage_;
    Bytes links_;
    FormPackageEntry formPackages_[2] = {};
    EFI_HII_HANDLE formPackageHandles_[1] = {};
};
