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
