// The run-time tables of the demo board under callgrind: the board's compiled setup data indexed,
// then one of its form sets (or all of them) installed in the HII database as its driver would,
// and BuildRuntimeTables counted alone. The program prints the pages and variables built.
//
// Usage: DemoBoardTablesBench COMPILED_BOARD_DIR FORMSET|all
//   COMPILED_BOARD_DIR is what `boardc --board boards/demo --out DIR` wrote.
#include "core/Globals.h"
#include "forms/RuntimeTables.h"
#include "forms/SetupData.h"
#include "platform/host/Firmware.h"
#include "platform/host/FrameworkServices.h"
#include "tests/support/HiiPackageBuilder.h"

#include <valgrind/callgrind.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

const char* const FORM_SETS[] = {"Main", "Advanced", "Security",    "Power",
                                 "Boot", "Exit",     "PlatformInfo"};

Bytes ReadFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

bool Install(EFI_HII_PROTOCOL* hii, const std::filesystem::path& board, const std::string& name) {
    PackageList list({ReadFile(board / (name + ".strings")), ReadFile(board / (name + ".ifr"))});
    EFI_HII_HANDLE handle = 0;
    return !EFI_ERROR(hii->NewPack(hii, list.get(), &handle));
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s COMPILED_BOARD_DIR FORMSET|all\n", argv[0]);
        return 2;
    }
    const std::filesystem::path board = argv[1];
    const std::string wanted = argv[2];
    host::Firmware firmware;
    SetServiceGlobals(firmware.driverImageHandle(), firmware.systemTable());
    EFI_HII_PROTOCOL* hii = firmware.framework().installHiiDatabase();
    Bytes blob = ReadFile(board / "SetupData.bin");
    if (EFI_ERROR(IndexSetupData(blob.data(), blob.size()))) {
        std::fprintf(stderr, "%s: the setup data does not index\n", argv[1]);
        return 1;
    }
    for (const char* name : FORM_SETS) {
        if ((wanted == "all" || wanted == name) && !Install(hii, board, name)) {
            std::fprintf(stderr, "%s: the packages of %s do not install\n", argv[1], name);
            return 1;
        }
    }
    CALLGRIND_TOGGLE_COLLECT;
    EFI_STATUS status = BuildRuntimeTables();
    CALLGRIND_TOGGLE_COLLECT;
    if (EFI_ERROR(status)) {
        std::fprintf(stderr, "BuildRuntimeTables failed: %#llx\n",
                     static_cast<unsigned long long>(status));
        return 1;
    }
    std::printf("%u %u\n", PageCount(), VariableCount());
    ResetSetupData();
    return 0;
}
