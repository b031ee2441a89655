# SPDX-FileCopyrightText: 2026 The Orvendel developers
# SPDX-License-Identifier: GPL-3.0-or-later

# A program that records until it is killed, for the tests of killed takes.
qt_add_executable(recorder_crash_child ${CMAKE_CURRENT_LIST_DIR}/recorder_crash_child.cpp)
target_link_libraries(recorder_crash_child PRIVATE orvendel_capture)
set_target_properties(recorder_crash_child PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/tests)
foreach(crash_test tst_crash_safety tst_interrupted_files)
    if(TARGET ${crash_test})
        add_dependencies(${crash_test} recorder_crash_child)
    endif()
endforeach()
# The recording branch's timing test drives real elements with GstHarness.
pkg_check_modules(GSTCHECK REQUIRED IMPORTED_TARGET gstreamer-check-1.0)
if(TARGET tst_recording_branch_timing)
    target_link_libraries(tst_recording_branch_timing PRIVATE PkgConfig::GSTCHECK)
endif()

# The sync test measures the files with the analysis of bench/sync.
if(TARGET tst_sync)
    target_sources(tst_sync PRIVATE
        ${PROJECT_SOURCE_DIR}/bench/sync/movie_marks.cpp
        ${PROJECT_SOURCE_DIR}/bench/sync/movie_timecode.cpp
        ${PROJECT_SOURCE_DIR}/bench/sync/sync_figures.cpp)
    target_include_directories(tst_sync PRIVATE ${PROJECT_SOURCE_DIR}/bench/sync)
    # The analysis walks every picture of the files: optimised as in the
    # benchmark, without the test programs' precompiled header, which is
    # built without optimisation.
    set_source_files_properties(
        ${PROJECT_SOURCE_DIR}/bench/sync/movie_marks.cpp
        ${PROJECT_SOURCE_DIR}/bench/sync/movie_timecode.cpp
        ${PROJECT_SOURCE_DIR}/bench/sync/sync_figures.cpp
        TARGET_DIRECTORY tst_sync PROPERTIES COMPILE_OPTIONS -O2 SKIP_PRECOMPILE_HEADERS ON)
endif()

# The Wayland tests' helper programs.
include(${CMAKE_CURRENT_LIST_DIR}/wayland/wayland.cmake)

# The screen reader test runs its probe script from the source tree.
if(TARGET tst_screen_reader)
    target_compile_definitions(tst_screen_reader PRIVATE
        SCREEN_READER_PROBE="${CMAKE_CURRENT_LIST_DIR}/screen_reader_probe.py")
endif()

# The camera listings test reads made-up listings beside the published ones.
if(TARGET tst_camera_listings)
    target_compile_definitions(tst_camera_listings PRIVATE
        ORVENDEL_TEST_LISTINGS="${CMAKE_CURRENT_LIST_DIR}/cameras")
endif()
