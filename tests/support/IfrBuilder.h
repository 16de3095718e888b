// Builds Framework IFR form packages for tests, op by op, each op laid out field by field as the
// Framework IFR records are. Offset() tells where the next op will sit in the package, so a test
// can name the op a control record must point at.
#pragma once

#include "efi/framework/Ifr.h"
#include "tests/support/HiiPackageBuilder.h"

#include <cstdint>
#include <string>

class IfrBuilder {
public:
    IfrBuilder& FormSet(const EFI_GUID& guid, uint16_t title, uint16_t help, uint16_t formClass,
                        uint16_t formSubclass);
    IfrBuilder& EndFormSet();
    IfrBuilder& Form(uint16_t formId, uint16_t title);
    IfrBuilder& EndForm();
    IfrBuilder& Label(uint16_t labelId);
    IfrBuilder& Subtitle(uint16_t token);
    IfrBuilder& Text(uint16_t help, uint16_t text, uint16_t textTwo, uint8_t flags = 0);
    IfrBuilder& Ref(uint16_t formId, uint16_t prompt, uint16_t help = 0);
    IfrBuilder& OneOf(uint16_t questionId, uint8_t width, uint16_t prompt, uint16_t help);
    IfrBuilder& OrderedList(uint16_t questionId, uint8_t maxEntries, uint16_t prompt,
                            uint16_t help);
    IfrBuilder& Option(uint16_t token, uint16_t value, uint8_t flags = 0);
    IfrBuilder& EndOneOf();
    IfrBuilder& CheckBox(uint16_t questionId, uint8_t width, uint16_t prompt, uint16_t help,
                         uint8_t flags);
    IfrBuilder& Numeric(uint16_t questionId, uint8_t width, uint16_t prompt, uint16_t help,
                        uint16_t defaultValue);
    // Three ops of the same code, as a date or a time is laid out.
    IfrBuilder& Date(uint16_t questionId, uint16_t prompt, uint16_t help);
    IfrBuilder& Time(uint16_t questionId, uint16_t prompt, uint16_t help);
    IfrBuilder& Password(uint16_t questionId, uint16_t prompt, uint16_t help);
    IfrBuilder& String(uint16_t questionId, uint16_t prompt, uint16_t help);
    IfrBuilder& VarStore(const EFI_GUID& guid, uint16_t varId, uint16_t size,
                         const std::string& name);
    IfrBuilder& VarStoreSelect(uint16_t varId);
    IfrBuilder& VarStoreSelectPair(uint16_t varId, uint16_t secondaryVarId);
    IfrBuilder& SuppressIf();
    IfrBuilder& GrayOutIf();
    IfrBuilder& InconsistentIf(uint16_t popup);
    IfrBuilder& EqIdVal(uint16_t questionId, uint16_t value);
    IfrBuilder& EndIf();
    IfrBuilder& Raw(const Bytes& bytes);

    // Offset in the package (its 6-byte header included) of the next op.
    size_t Offset() const { return sizeof(EFI_HII_IFR_PACK) + ops_.size(); }
    const Bytes& ops() const { return ops_; }
    Bytes Package() const { return IfrPackage(ops_); }

private:
    IfrBuilder& Op(uint8_t opCode, size_t length);
    void Put8(size_t at, uint8_t value) { ops_[start_ + at] = value; }
    void Put16(size_t at, uint16_t value) { PutUint16(ops_, start_ + at, value); }
    void PutGuid(size_t at, const EFI_GUID& guid);
    IfrBuilder& Question(uint8_t opCode, size_t length, uint16_t questionId, uint8_t width,
                         uint16_t prompt, uint16_t help);

    Bytes ops_;
    size_t start_ = 0;
};

// A form set of `forms` forms (ids 1 to forms), each with one subtitle.
Bytes SimpleFormSet(const EFI_GUID& guid, uint16_t formClass, uint16_t formSubclass, int forms);

// A package with a varstore, a label, a condition block with a varstore select, a one-of with a
// default, a date, a numeric, a reference, and a second form with a check box and a text.
Bytes SampleIfrPackage(const EFI_GUID& formSet, const EFI_GUID& store);
