# The built-in HII font: GNU Unifont's glyphs for the ranges the screens use, turned into a C++
# source of the `framework` library at build time. Builds without that library skip it.
if(NOT TARGET framework)
    return()
endif()

find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(UNIFONT_HEX "/usr/share/unifont/unifont.hex" CACHE FILEPATH
    "GNU Unifont hex file (Debian package unifont)")
if(NOT EXISTS ${UNIFONT_HEX})
    message(FATAL_ERROR "The built-in font needs GNU Unifont's hex file at ${UNIFONT_HEX} "
                        "(install the Debian package unifont, or set UNIFONT_HEX)")
endif()

set(FONT_GENERATOR ${PROJECT_SOURCE_DIR}/tools/font/make_glyphs.py)
set(FONT_SOURCE ${CMAKE_BINARY_DIR}/generated/FontGlyphs.cpp)
add_custom_command(
    OUTPUT ${FONT_SOURCE}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated
    COMMAND ${Python3_EXECUTABLE} ${FONT_GENERATOR} ${UNIFONT_HEX} ${FONT_SOURCE}
    DEPENDS ${FONT_GENERATOR} ${UNIFONT_HEX}
    COMMENT "Generating the built-in HII font from GNU Unifont")
target_sources(framework PRIVATE ${FONT_SOURCE})
