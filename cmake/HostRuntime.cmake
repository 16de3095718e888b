# How the host build's programs link its libraries. Each of the ~180 test, fuzz, tool and benchmark
# programs would otherwise carry its own static copy of the instrumented driver and firmware
# stand-in, 20 to 45 MB apiece, several gigabytes in all. With BOOTMGR_SHARED_RUNTIME the
# simulator library is built as one shared library that holds every library below it, and each
# program links that; the build then fits in a small fraction of the disk. The release build
# keeps static links, which the benchmarks' instruction counts were taken with.
option(BOOTMGR_SHARED_RUNTIME "Link the host programs against one shared library" OFF)
if(BOOTMGR_SHARED_RUNTIME)
    set(CMAKE_POSITION_INDEPENDENT_CODE ON)
endif()

# Links an executable against the libraries it names, or against the shared runtime that holds
# them all.
function(link_host target)
    if(BOOTMGR_SHARED_RUNTIME)
        target_link_libraries(${target} PRIVATE simlib)
    else()
        target_link_libraries(${target} PRIVATE ${ARGN})
    endif()
endfunction()

# Test programs take their main() from GoogleTest; in the shared runtime, GoogleTest itself is
# inside the runtime, and only the archive with main() is linked beside it, so that the program
# holds no second copy of GoogleTest's registry.
function(link_host_test target)
    if(BOOTMGR_SHARED_RUNTIME)
        target_link_libraries(${target} PRIVATE simlib $<TARGET_FILE:GTest::gtest_main>)
    else()
        target_link_libraries(${target} PRIVATE test_support GTest::gtest_main)
    endif()
endfunction()

# Makes the shared library `target` hold the whole of each static library named, with the include
# directories and definitions their users need.
function(embed_static_libraries target)
    set(archives)
    foreach(library ${ARGN})
        list(APPEND archives $<TARGET_FILE:${library}>)
        target_include_directories(${target} PUBLIC
            $<TARGET_PROPERTY:${library},INTERFACE_INCLUDE_DIRECTORIES>)
        target_compile_definitions(${target} PUBLIC
            $<TARGET_PROPERTY:${library},INTERFACE_COMPILE_DEFINITIONS>)
    endforeach()
    target_link_options(${target} PRIVATE -Wl,--whole-archive ${archives} -Wl,--no-whole-archive)
    # Link options are not link inputs to CMake: build the archives first, relink when they change.
    add_dependencies(${target} ${ARGN})
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${archives})
endfunction()
