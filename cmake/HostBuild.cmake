# The host build: the driver on the Linux firmware stand-in, with its tests, tools and benchmarks.
enable_testing()
find_package(GTest REQUIRED)
include(cmake/HostRuntime.cmake)

if(BOOTMGR_SANITIZE)
    # -fno-sanitize=vptr: the driver is built without RTTI.
    add_compile_options(-fsanitize=address,undefined -fno-sanitize=vptr
                        -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
endif()
add_compile_options(-g)

add_freestanding_library(driver src/*.cpp)
include(cmake/BoardSettings.cmake OPTIONAL)
add_freestanding_library(framework platform/framework/*.cpp)
target_link_libraries(framework PUBLIC driver)
include(cmake/Font.cmake)
include(cmake/TestLoader.cmake)
if(BOOTMGR_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    # Coverage feedback for the fuzz targets, which link these libraries.
    target_compile_options(driver PRIVATE -fsanitize=fuzzer-no-link)
    target_compile_options(framework PRIVATE -fsanitize=fuzzer-no-link)
endif()

include(cmake/FuzzTargets.cmake)
add_subdirectory(platform/host)
if(BOOTMGR_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    # The firmware stand-in parses outside input of its own (partitions, FAT, PE32+ images, the
    # variable file, device-path matches), which the fuzz targets reach only with its coverage.
    target_compile_options(hostfw PRIVATE -fsanitize=fuzzer-no-link)
endif()
add_subdirectory(tools)
add_subdirectory(tests)
add_subdirectory(sim)
if(EXISTS ${PROJECT_SOURCE_DIR}/bench/CMakeLists.txt)
    add_subdirectory(bench)
endif()
