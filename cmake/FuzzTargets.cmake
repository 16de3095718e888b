# Fuzz targets in the test run. Each target gets two tests: a short seeded run of fresh inputs,
# and a replay of its seed corpus (made at build time from the demo board, see FuzzSeeds) and of
# the findings saved under tests/fuzz/findings/<target>, which must all run clean. Campaigns of
# minutes per target are run by hand (README, "Fuzzing").
set(FUZZ_SEEDS_DIR ${CMAKE_BINARY_DIR}/fuzz-seeds)
set(FUZZ_FINDINGS_DIR ${PROJECT_SOURCE_DIR}/tests/fuzz/findings)

# A target whose every input stands up a machine of its own runs fewer fresh inputs.
set(FUZZ_SHORT_RUNS 20000)
set(FUZZ_SHORT_RUNS_OwnVolumeFuzz 1500)

function(add_fuzz_tests name)
    set(runs ${FUZZ_SHORT_RUNS})
    if(DEFINED FUZZ_SHORT_RUNS_${name})
        set(runs ${FUZZ_SHORT_RUNS_${name}})
    endif()
    add_test(NAME fuzz_${name} COMMAND ${name} -runs=${runs} -seed=1 -max_len=8192)
    set(corpora ${FUZZ_SEEDS_DIR}/${name})
    if(EXISTS ${FUZZ_FINDINGS_DIR}/${name})
        list(APPEND corpora ${FUZZ_FINDINGS_DIR}/${name})
    endif()
    # -runs=0 runs every input of the corpora once and nothing more; the seeds come first, so
    # that nothing is ever written into the saved findings.
    add_test(NAME fuzz_${name}_replay COMMAND ${name} -runs=0 ${corpora})
endfunction()

# The seed corpora, made afresh from the demo board whenever its files or the generator change.
if(BOOTMGR_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    add_executable(FuzzSeeds ${PROJECT_SOURCE_DIR}/tests/fuzz/seeds/FuzzSeeds.cpp)
    target_link_libraries(FuzzSeeds PRIVATE simlib)
    file(GLOB FUZZ_SEED_INPUTS CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/boards/demo/*)
    add_custom_command(
        OUTPUT ${FUZZ_SEEDS_DIR}/stamp
        COMMAND ${CMAKE_COMMAND} -E rm -rf ${FUZZ_SEEDS_DIR}
        COMMAND FuzzSeeds ${PROJECT_SOURCE_DIR}/boards/demo ${TEST_LOADER_IMAGE} ${FUZZ_SEEDS_DIR}
        COMMAND ${CMAKE_COMMAND} -E touch ${FUZZ_SEEDS_DIR}/stamp
        DEPENDS FuzzSeeds test_loader ${FUZZ_SEED_INPUTS}
        COMMENT "Fuzz seed corpora from the demo board")
    add_custom_target(fuzz_seeds ALL DEPENDS ${FUZZ_SEEDS_DIR}/stamp)
endif()
