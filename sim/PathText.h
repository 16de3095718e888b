// Device paths written as text in a machine description, nodes joined by '/':
//   pci(DEVICE,FUNCTION)            hardware PCI node
//   nvme(NAMESPACE)                 NVMe namespace, EUI-64 zero
//   usb(PORT,INTERFACE)             USB node
//   sata(PORT)                      SATA node, no multiplier, LUN 0
//   mac(AABBCCDDEEFF)               MAC address, interface type 1 (Ethernet)
//   hd(NUMBER,gpt,GUID,START,SIZE)  hard-drive node with a GPT partition signature
//   hd(NUMBER,mbr,SIGNATURE,START,SIZE)
//   file(\PATH\NAME)                file-path node
//   bbs(TYPE)                       BBS node with an empty description
// An end-entire node is added after the last node.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

std::optional<std::vector<uint8_t>> ParseDevicePathText(std::string_view text,
                                                        std::string* message);

} // namespace sim
