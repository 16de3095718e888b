# The uefi build: the same driver sources as PE32+ images for real firmware. Every image is
# linked with /nodefaultlib so that a call into a C or C++ library fails the link.
find_program(LLD_LINK NAMES lld-link lld-link-14 REQUIRED)
find_package(Python3 REQUIRED COMPONENTS Interpreter)
enable_testing()

add_compile_options(--target=x86_64-unknown-windows -mno-stack-arg-probe -O2)

add_freestanding_library(driver src/*.cpp)
include(cmake/BoardSettings.cmake OPTIONAL)
add_freestanding_library(uefi_runtime platform/uefi/runtime/*.cpp)
# The Framework stand-ins are compiled here as they will run in the companion driver.
add_freestanding_library(framework platform/framework/*.cpp)
include(cmake/Font.cmake)

set(DRIVER_IMAGE ${CMAKE_BINARY_DIR}/BootManager.efi)
add_custom_command(
    OUTPUT ${DRIVER_IMAGE}
    COMMAND ${LLD_LINK} /nologo /nodefaultlib /subsystem:efi_boot_service_driver
            /entry:DriverEntry /out:${DRIVER_IMAGE} $<TARGET_OBJECTS:driver>
            $<TARGET_OBJECTS:uefi_runtime>
    DEPENDS driver uefi_runtime $<TARGET_OBJECTS:driver> $<TARGET_OBJECTS:uefi_runtime>
    COMMAND_EXPAND_LISTS
    COMMENT "Linking the boot manager driver")
add_custom_target(driver_image ALL DEPENDS ${DRIVER_IMAGE})

# Subsystem 11 is EFI_BOOT_SERVICE_DRIVER.
add_test(NAME driver_image_is_boot_service_driver
         COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tools/check_pe.py ${DRIVER_IMAGE}
                 --subsystem 11)

include(cmake/TestLoader.cmake)
# Subsystem 10 is EFI_APPLICATION.
add_test(NAME test_loader_is_application
         COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tools/check_pe.py ${TEST_LOADER_IMAGE}
                 --subsystem 10)

# The companion driver and the launcher that start the boot manager in real firmware
# (platform/uefi/companion, platform/uefi/launcher). Each image carries its own copy of the
# service globals and memory routines (and the companion the string routines the Framework
# stand-ins use, and the JPEG decoder its decoder protocol serves), and neither links the boot
# manager's code.
add_freestanding_library(companion platform/uefi/companion/*.cpp src/core/Globals.cpp
                         src/core/Memory.cpp src/console/Strings.cpp src/logo/Jpeg*.cpp)
add_freestanding_library(launcher platform/uefi/launcher/*.cpp src/core/Globals.cpp
                         src/core/Memory.cpp)

# Links a PE32+ image from object libraries: link_efi_image(<file> <subsystem> <entry> <libs>...).
function(link_efi_image image subsystem entry)
    set(objects)
    foreach(library ${ARGN})
        list(APPEND objects $<TARGET_OBJECTS:${library}>)
    endforeach()
    add_custom_command(
        OUTPUT ${CMAKE_BINARY_DIR}/${image}
        COMMAND ${LLD_LINK} /nologo /nodefaultlib /subsystem:${subsystem} /entry:${entry}
                /out:${CMAKE_BINARY_DIR}/${image} ${objects}
        DEPENDS ${ARGN} ${objects}
        COMMAND_EXPAND_LISTS
        COMMENT "Linking ${image}")
    get_filename_component(stem ${image} NAME_WE)
    add_custom_target(${stem}_image ALL DEPENDS ${CMAKE_BINARY_DIR}/${image})
endfunction()

link_efi_image(Companion.efi efi_boot_service_driver CompanionEntry companion framework
               uefi_runtime)
link_efi_image(BootManagerLauncher.efi efi_application LauncherEntry launcher uefi_runtime)
# The same launcher as a Driver#### option, which the firmware loads only as a driver image.
link_efi_image(BootManagerLauncherDriver.efi efi_boot_service_driver LauncherEntry launcher
               uefi_runtime)
add_test(NAME companion_image_is_boot_service_driver
         COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tools/check_pe.py
                 ${CMAKE_BINARY_DIR}/Companion.efi --subsystem 11)
add_test(NAME launcher_is_application
         COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tools/check_pe.py
                 ${CMAKE_BINARY_DIR}/BootManagerLauncher.efi --subsystem 10)
add_test(NAME launcher_driver_is_boot_service_driver
         COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tools/check_pe.py
                 ${CMAKE_BINARY_DIR}/BootManagerLauncherDriver.efi --subsystem 11)

# QEMU tests (platform/uefi/qemu): the images of this build in OVMF under QEMU. The modules named
# test_qemu_* start machines; the others check the harness offline. The boot manager's boots
# also need the demo board compiled by the host build's `boardc`.
set(BOOTMGR_BOARDC ${PROJECT_SOURCE_DIR}/build/host/tools/boardc/boardc
    CACHE FILEPATH "boardc of a host build, for the board files the QEMU tests boot with")
set(QEMU_TESTS ${PROJECT_SOURCE_DIR}/platform/uefi/qemu/run_tests.sh)
add_test(NAME qemu_harness_offline COMMAND ${QEMU_TESTS} ${CMAKE_BINARY_DIR} "test_[!q]*.py")
add_test(NAME qemu_harness_in_firmware
         COMMAND ${QEMU_TESTS} ${CMAKE_BINARY_DIR} "test_qemu_harness.py")
add_test(NAME qemu_boot_manager
         COMMAND ${QEMU_TESTS} ${CMAKE_BINARY_DIR} "test_qemu_boot_manager.py")
# Debian's kernel booted by the boot manager, with efibootmgr in its initramfs.
add_test(NAME qemu_linux COMMAND ${QEMU_TESTS} ${CMAKE_BINARY_DIR} "test_qemu_linux.py")
set_tests_properties(qemu_boot_manager qemu_linux PROPERTIES ENVIRONMENT
                     "BOOTMGR_BOARDC=${BOOTMGR_BOARDC}")
set_tests_properties(qemu_harness_in_firmware qemu_boot_manager PROPERTIES TIMEOUT 400)
set_tests_properties(qemu_linux PROPERTIES TIMEOUT 700)
