# SPDX-FileCopyrightText: 2026 The Orvendel developers
# SPDX-License-Identifier: GPL-3.0-or-later

# The scene reader, fed arbitrary bytes as a scene file.
orvendel_fuzzer(fuzz_scene
    SOURCES
        ${CMAKE_CURRENT_SOURCE_DIR}/scene/fuzz_scene.cpp
        ${PROJECT_SOURCE_DIR}/src/scene/saved_scene.cpp
        ${PROJECT_SOURCE_DIR}/src/scene/saved_logo.cpp
        ${PROJECT_SOURCE_DIR}/src/scene/scene_codec.cpp
        ${PROJECT_SOURCE_DIR}/src/scene/scene_validation.cpp
        ${PROJECT_SOURCE_DIR}/src/logo/logo_overlay.cpp
        ${PROJECT_SOURCE_DIR}/src/platform/logging.cpp
        ${PROJECT_SOURCE_DIR}/src/format/take_format.cpp
    HEADERS
        ${PROJECT_SOURCE_DIR}/src/scene/*.h ${PROJECT_SOURCE_DIR}/src/logo/*.h
        ${PROJECT_SOURCE_DIR}/src/format/*.h
        ${PROJECT_SOURCE_DIR}/src/platform/capture_failure.h
    SECONDS 20
    DICT ${CMAKE_CURRENT_SOURCE_DIR}/scene/fuzz_scene.dict
    CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/scene/corpus)
