// Device-path matching of the host handle database on arbitrary bytes: the first input byte
// splits the rest into an installed path and a caller's path. Both sit in zeroed buffers as
// large as any walk may reach, so a crash or a sanitizer report is a fault of the walk itself.
#include "platform/host/DevicePathMatch.h"
#include "platform/host/Pool.h"
#include "platform/host/ProtocolDatabase.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

constexpr EFI_GUID FUZZ_PROTOCOL = {0xF0220000, 0x0001, 0x0002, {1, 2, 3, 4, 5, 6, 7, 8}};

std::vector<uint8_t> Padded(const uint8_t* data, size_t size) {
    std::vector<uint8_t> buffer(host::MAX_DEVICE_PATH_SIZE + 8, 0);
    std::copy(data, data + std::min(size, host::MAX_DEVICE_PATH_SIZE), buffer.begin());
    return buffer;
}

EFI_DEVICE_PATH_PROTOCOL* AsPath(std::vector<uint8_t>& bytes) {
    return reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL*>(bytes.data());
}

void CheckMatch(std::vector<uint8_t>& installed, std::vector<uint8_t>& query) {
    std::optional<size_t> prefixSize = host::DevicePathInstanceSize(AsPath(installed));
    std::optional<size_t> querySize = host::DevicePathInstanceSize(AsPath(query));
    std::optional<size_t> matched = host::MatchDevicePathPrefix(AsPath(installed), AsPath(query));
    if (matched &&
        (!prefixSize || !querySize || *matched != *prefixSize || *matched > *querySize)) {
        std::abort();
    }
}

void CheckLocate(std::vector<uint8_t>& installed, std::vector<uint8_t>& query) {
    host::Pool pool;
    EFI_BOOT_SERVICES services{};
    host::ProtocolDatabase database(pool, &services);
    EFI_HANDLE handle = nullptr;
    database.installProtocolInterface(&handle, &EFI_DEVICE_PATH_PROTOCOL_GUID, EFI_NATIVE_INTERFACE,
                                      AsPath(installed));
    database.installProtocolInterface(&handle, &FUZZ_PROTOCOL, EFI_NATIVE_INTERFACE, nullptr);
    EFI_DEVICE_PATH_PROTOCOL* remaining = AsPath(query);
    EFI_HANDLE device = nullptr;
    EFI_STATUS status = database.locateDevicePath(&FUZZ_PROTOCOL, &remaining, &device);
    auto consumed = reinterpret_cast<uint8_t*>(remaining) - query.data();
    if (status == EFI_SUCCESS && (device != handle || consumed < 0 ||
                                  static_cast<size_t>(consumed) > host::MAX_DEVICE_PATH_SIZE)) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    size_t split = std::min<size_t>(data[0], size - 1);
    std::vector<uint8_t> installed = Padded(data + 1, split);
    std::vector<uint8_t> query = Padded(data + 1 + split, size - 1 - split);
    CheckMatch(installed, query);
    CheckLocate(installed, query);
    return 0;
}
