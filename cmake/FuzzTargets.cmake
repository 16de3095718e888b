# Fuzz targets in the test run. Each target gets two tests: a short seeded run of fresh inputs,
# and a replay of its seed corpus (made at build time from the demo board, see FuzzSeeds) and of
# the findings saved under tests/fuzz/findings/<target>, which must all run clean. Campaigns of
# minutes per target are run by hand (README, "Fuzzing").
set(FUZZ_SEEDS_DIR ${CMAKE_BINARY_DIR}/fuzz-seeds)
set(FUZZ_FINDINGS_DIR ${PROJECT_SOURCE_DIR}/tests/fuzz/findings)

function(add_fuzz_tests name)
    add_test(NAME fuzz_${name} COMMAND ${name} -runs=20000 -seed=1 -max_len=8192)
    set(corpora ${FUZZ_SEEDS_DIR}/${name})
    if(EXISTS ${FUZZ_FINDINGS_DIR}/${name})
        list(APPEND corpora ${FUZZ_FINDINGS_DIR}/${name})
    endif()
    # -runs=0 runs every input of the corpora once and nothing more; the seeds come first, so
    # that nothing is ever written into the saved findings.
    add_test(NAME fuzz_${name}_replay COMMAND ${name} -runs=0 ${corpora})
endfunction()
