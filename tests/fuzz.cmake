# SPDX-FileCopyrightText: 2026 The Orvendel developers
# SPDX-License-Identifier: GPL-3.0-or-later

# libFuzzer targets for the readers of files that come from outside (scene
# files, movies found after a crash), built with clang and the address and
# undefined behaviour sanitizers next to the main build (whatever its
# compiler), and run for a short, bounded time as tests. Skipped cleanly
# where clang cannot build a fuzzer.
find_program(ORVENDEL_FUZZ_CXX NAMES clang++ clang++-16 clang++-15 clang++-14)
pkg_check_modules(ORVENDEL_FUZZ_QT QUIET Qt6Core Qt6Gui)

set(ORVENDEL_FUZZ_OK FALSE)
if(ORVENDEL_FUZZ_CXX AND ORVENDEL_FUZZ_QT_FOUND)
    set(probe_dir ${CMAKE_CURRENT_BINARY_DIR}/fuzz_probe)
    file(MAKE_DIRECTORY ${probe_dir})
    file(WRITE ${probe_dir}/probe.cpp
        "#include <cstdint>\n#include <cstddef>\n"
        "extern \"C\" int LLVMFuzzerTestOneInput(const uint8_t *, size_t) { return 0; }\n")
    execute_process(
        COMMAND ${ORVENDEL_FUZZ_CXX} -fsanitize=fuzzer,address ${probe_dir}/probe.cpp -o ${probe_dir}/probe
        RESULT_VARIABLE probe_result OUTPUT_QUIET ERROR_QUIET)
    if(probe_result EQUAL 0)
        set(ORVENDEL_FUZZ_OK TRUE)
    endif()
endif()
if(ORVENDEL_FUZZ_OK)
    message(STATUS "Fuzzers: ${ORVENDEL_FUZZ_CXX}")
else()
    message(STATUS "Fuzzers: skipped (no clang with libFuzzer, or no Qt pkg-config files)")
endif()

# orvendel_fuzzer(NAME SOURCES files... HEADERS globs... SECONDS n
#                 [DICT file] [CORPUS folder])
# Builds tests/NAME_fuzzer from SOURCES (not part of the default build: the
# test NAME_build builds it when the tests run, so ordinary builds do not pay
# for a sanitizer build) and runs it for SECONDS as the test NAME. New inputs
# go to a corpus in the build tree; the committed seeds are read only.
function(orvendel_fuzzer name)
    if(NOT ORVENDEL_FUZZ_OK)
        return()
    endif()
    cmake_parse_arguments(arg "" "SECONDS;DICT;CORPUS" "SOURCES;HEADERS" ${ARGN})
    file(GLOB headers CONFIGURE_DEPENDS ${arg_HEADERS})
    set(binary ${PROJECT_BINARY_DIR}/tests/${name}_fuzzer)
    add_custom_command(
        OUTPUT ${binary}
        COMMAND ${ORVENDEL_FUZZ_CXX} -std=c++20 -g -O1 -fPIC -fsanitize=fuzzer,address,undefined
                -fno-sanitize-recover=undefined -I${PROJECT_SOURCE_DIR}/src ${ORVENDEL_FUZZ_QT_CFLAGS}
                ${arg_SOURCES} ${ORVENDEL_FUZZ_QT_LDFLAGS} -o ${binary}
        DEPENDS ${arg_SOURCES} ${headers}
        COMMENT "Building the ${name} fuzzer with ${ORVENDEL_FUZZ_CXX}"
        VERBATIM)
    add_custom_target(${name} DEPENDS ${binary})
    add_test(NAME ${name}_build COMMAND ${CMAKE_COMMAND} --build ${PROJECT_BINARY_DIR} --target ${name})
    set_tests_properties(${name}_build PROPERTIES LABELS "fuzz" TIMEOUT 600
        FIXTURES_SETUP ${name}_binary)

    set(work_corpus ${CMAKE_CURRENT_BINARY_DIR}/${name}_corpus)
    file(MAKE_DIRECTORY ${work_corpus})
    set(options -max_total_time=${arg_SECONDS} -max_len=65536 -rss_limit_mb=2048 -timeout=10
        -print_final_stats=1)
    if(arg_DICT)
        list(APPEND options -dict=${arg_DICT})
    endif()
    add_test(NAME ${name} COMMAND ${binary} ${options} ${work_corpus} ${arg_CORPUS})
    set_tests_properties(${name} PROPERTIES LABELS "fuzz" TIMEOUT 120
        FIXTURES_REQUIRED ${name}_binary
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;ASAN_OPTIONS=detect_leaks=1")
endfunction()
