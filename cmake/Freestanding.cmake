# The flags of src/ and platform/framework/, the same in both builds: no C++ library, no
# exceptions or RTTI, nothing that needs run-time support the firmware does not give.
set(FREESTANDING_FLAGS
    -ffreestanding -fno-exceptions -fno-rtti -fno-threadsafe-statics -mno-red-zone
    -fno-stack-protector -nostdinc++ -Wall -Wextra -Werror=return-type -Wno-unused-parameter)
# On the host, ending a driver run ends its thread by unwinding it (platform/host/DriverRun.cpp),
# which needs unwind tables for the driver's frames too; they hold nothing to free.
if(NOT BOOTMGR_TARGET STREQUAL "uefi")
    list(APPEND FREESTANDING_FLAGS -fasynchronous-unwind-tables)
endif()

# Adds a library of freestanding sources. In the host build it is a static library linked into
# tests and tools; in the uefi build an object library handed to lld-link.
function(add_freestanding_library name)
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${ARGN})
    if(BOOTMGR_TARGET STREQUAL "uefi")
        add_library(${name} OBJECT ${sources})
    else()
        add_library(${name} STATIC ${sources})
    endif()
    target_compile_options(${name} PRIVATE ${FREESTANDING_FLAGS})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/src)
endfunction()
