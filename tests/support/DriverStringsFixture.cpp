/*
 * Registers English strings in the host HII database and stores the resulting handle in
 * DriverStringsHandle.
 */
#include "tests/support/DriverStringsFixture.h"

#include "core/Globals.h"
#include "platform/host/FrameworkServices.h"
#include "tests/support/HiiPackageBuilder.h"

EFI_STATUS InstallDriverStrings(host::Firmware& firmware,
                                const std::vector<std::optional<std::u16string>>& strings) {
    EFI_HII_PROTOCOL* hii = firmware.framework().installHiiDatabase();
    PackageList list({StringRun({{u"eng", u"English", strings}})});
    return hii->NewPack(hii, list.get(), &DriverStringsHandle);
}

EFI_STATUS InstallSetupRequestString(host::Firmware& firmware) {
    // Nine entries make token 8 the last; tokens 0 to 7 get empty texts, which differs from having
    // no text.
    std::vector<std::optional<std::u16string>> strings(9, u"");
    strings[8] = u"Entering Setup...";
    return InstallDriverStrings(firmware, strings);
}
