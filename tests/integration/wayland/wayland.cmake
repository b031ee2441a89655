# SPDX-FileCopyrightText: 2026 The Orvendel developers
# SPDX-License-Identifier: GPL-3.0-or-later

# Helper programs of the Wayland tests: a PipeWire node with a moving pattern
# (needs libpipewire-0.3) and a compositor that only publishes outputs.
pkg_check_modules(ORVENDEL_TEST_PIPEWIRE IMPORTED_TARGET libpipewire-0.3)
pkg_check_modules(ORVENDEL_TEST_WAYLAND_SERVER IMPORTED_TARGET wayland-server)
set(wayland_test_dir ${CMAKE_CURRENT_LIST_DIR})
set(wayland_helpers)
if(ORVENDEL_TEST_PIPEWIRE_FOUND)
    add_executable(pattern_producer ${wayland_test_dir}/pattern_producer.c)
    target_link_libraries(pattern_producer PRIVATE PkgConfig::ORVENDEL_TEST_PIPEWIRE)
    list(APPEND wayland_helpers pattern_producer)
endif()
if(ORVENDEL_TEST_WAYLAND_SERVER_FOUND)
    add_executable(fake_outputs_compositor ${wayland_test_dir}/fake_outputs_compositor.c)
    target_link_libraries(fake_outputs_compositor PRIVATE PkgConfig::ORVENDEL_TEST_WAYLAND_SERVER)
    list(APPEND wayland_helpers fake_outputs_compositor)
endif()
foreach(helper IN LISTS wayland_helpers)
    set_target_properties(${helper} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/tests)
    # C helpers: the pipewire headers are not -Wextra clean in every release.
    target_compile_options(${helper} PRIVATE -Wno-missing-field-initializers)
endforeach()
foreach(test IN ITEMS tst_wayland_portal tst_wayland_capture tst_wayland_window tst_wayland_discovery
        tst_pipewire_camera tst_still_screen)
    if(TARGET ${test})
        if(wayland_helpers)
            add_dependencies(${test} ${wayland_helpers})
        endif()
        target_link_libraries(${test} PRIVATE PkgConfig::GST)
        target_compile_definitions(${test} PRIVATE ORVENDEL_WAYLAND_TEST_DIR="${wayland_test_dir}")
    endif()
endforeach()
