# SPDX-FileCopyrightText: 2026 The Orvendel developers
# SPDX-License-Identifier: GPL-3.0-or-later

# Tests of the benchmarks' own analysis code, compiled in from bench/.
if(TARGET tst_sync_figures)
    target_sources(tst_sync_figures PRIVATE
        ${PROJECT_SOURCE_DIR}/bench/sync/movie_timecode.cpp
        ${PROJECT_SOURCE_DIR}/bench/sync/sync_figures.cpp)
    target_include_directories(tst_sync_figures PRIVATE ${PROJECT_SOURCE_DIR}/bench/sync)
endif()
