# A libFuzzer target for the scene reader, built with clang next to the main
# build (whatever its compiler) and run for a short, bounded time as a test.
# Skipped cleanly where clang cannot build a fuzzer.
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

if(NOT ORVENDEL_FUZZ_OK)
    message(STATUS "Scene fuzzer: skipped (no clang with libFuzzer, or no Qt pkg-config files)")
    return()
endif()
message(STATUS "Scene fuzzer: ${ORVENDEL_FUZZ_CXX}")

set(fuzz_sources
    ${CMAKE_CURRENT_SOURCE_DIR}/scene/fuzz_scene.cpp
    ${PROJECT_SOURCE_DIR}/src/scene/saved_scene.cpp
    ${PROJECT_SOURCE_DIR}/src/scene/saved_logo.cpp
    ${PROJECT_SOURCE_DIR}/src/scene/scene_codec.cpp
    ${PROJECT_SOURCE_DIR}/src/scene/scene_validation.cpp
    ${PROJECT_SOURCE_DIR}/src/logo/logo_overlay.cpp
    ${PROJECT_SOURCE_DIR}/src/platform/logging.cpp)
file(GLOB fuzz_headers CONFIGURE_DEPENDS
    ${PROJECT_SOURCE_DIR}/src/scene/*.h ${PROJECT_SOURCE_DIR}/src/logo/*.h
    ${PROJECT_SOURCE_DIR}/src/platform/capture_failure.h)
set(fuzz_binary ${PROJECT_BINARY_DIR}/tests/scene_fuzzer)
add_custom_command(
    OUTPUT ${fuzz_binary}
    COMMAND ${ORVENDEL_FUZZ_CXX} -std=c++20 -g -O1 -fPIC -fsanitize=fuzzer,address,undefined
            -fno-sanitize-recover=undefined -I${PROJECT_SOURCE_DIR}/src ${ORVENDEL_FUZZ_QT_CFLAGS}
            ${fuzz_sources} ${ORVENDEL_FUZZ_QT_LDFLAGS} -o ${fuzz_binary}
    DEPENDS ${fuzz_sources} ${fuzz_headers}
    COMMENT "Building the scene fuzzer with ${ORVENDEL_FUZZ_CXX}"
    VERBATIM)
# Not part of the default build: the test below builds it when it runs, so
# ordinary builds do not pay for a sanitizer build.
add_custom_target(fuzz_scene DEPENDS ${fuzz_binary})
add_test(NAME fuzz_scene_build
    COMMAND ${CMAKE_COMMAND} --build ${PROJECT_BINARY_DIR} --target fuzz_scene)
set_tests_properties(fuzz_scene_build PROPERTIES LABELS "fuzz" TIMEOUT 600
    FIXTURES_SETUP fuzz_scene_binary)

# New inputs go to a corpus in the build tree; the committed seeds are read only.
set(fuzz_work_corpus ${CMAKE_CURRENT_BINARY_DIR}/fuzz_scene_corpus)
file(MAKE_DIRECTORY ${fuzz_work_corpus})
add_test(NAME fuzz_scene
    COMMAND ${fuzz_binary} -max_total_time=20 -max_len=65536 -rss_limit_mb=2048 -timeout=10
            -print_final_stats=1 -dict=${CMAKE_CURRENT_SOURCE_DIR}/scene/fuzz_scene.dict
            ${fuzz_work_corpus} ${CMAKE_CURRENT_SOURCE_DIR}/scene/corpus)
set_tests_properties(fuzz_scene PROPERTIES LABELS "fuzz" TIMEOUT 120
    FIXTURES_REQUIRED fuzz_scene_binary
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;ASAN_OPTIONS=detect_leaks=1")
