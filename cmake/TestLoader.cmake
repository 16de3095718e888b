# The test loader: a small EFI application that tests start to see what a loader hands an image
# (platform/uefi/testloader). Both builds make the same PE32+ file with the same commands, so the
# host tests load exactly the image real firmware would: ${CMAKE_BINARY_DIR}/TestLoader.efi.
find_program(LLD_LINK NAMES lld-link lld-link-14 REQUIRED)

set(TEST_LOADER_IMAGE ${CMAKE_BINARY_DIR}/TestLoader.efi)
set(TEST_LOADER_DIR ${CMAKE_BINARY_DIR}/testloader)
# The runtime's memset and memcpy come along: the compiler calls them for zeroed arrays.
set(TEST_LOADER_SOURCES
    ${PROJECT_SOURCE_DIR}/platform/uefi/testloader/TestLoader.cpp
    ${PROJECT_SOURCE_DIR}/platform/uefi/testloader/DevicePathText.cpp
    ${PROJECT_SOURCE_DIR}/platform/uefi/runtime/Memory.cpp)
set(TEST_LOADER_FLAGS
    --target=x86_64-unknown-windows -std=c++20 ${FREESTANDING_FLAGS} -mno-stack-arg-probe -O2
    -I${PROJECT_SOURCE_DIR})

set(test_loader_objects)
foreach(source ${TEST_LOADER_SOURCES})
    get_filename_component(stem ${source} NAME_WE)
    set(object ${TEST_LOADER_DIR}/${stem}.obj)
    add_custom_command(
        OUTPUT ${object}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${TEST_LOADER_DIR}
        COMMAND ${CMAKE_CXX_COMPILER} ${TEST_LOADER_FLAGS} -MD -MF ${object}.d -c ${source}
                -o ${object}
        DEPENDS ${source}
        DEPFILE ${object}.d
        COMMENT "Compiling ${stem} for the test loader")
    list(APPEND test_loader_objects ${object})
endforeach()

# /Brepro keeps the time stamp out, so that both builds give the same bytes.
add_custom_command(
    OUTPUT ${TEST_LOADER_IMAGE}
    COMMAND ${LLD_LINK} /nologo /nodefaultlib /Brepro /subsystem:efi_application
            /entry:TestLoaderEntry /out:${TEST_LOADER_IMAGE} ${test_loader_objects}
    DEPENDS ${test_loader_objects}
    COMMENT "Linking the test loader")
add_custom_target(test_loader ALL DEPENDS ${TEST_LOADER_IMAGE})
