# SPDX-FileCopyrightText: 2026 The Orvendel developers
# SPDX-License-Identifier: GPL-3.0-or-later

# The movie readers, fed arbitrary bytes as fragment headers, indexes and
# files found in takes cut short (also read for their timecode and creation
# time). Seeds: two fragment headers (one with the muxer's missing sample
# sizes) and a small take killed after its first fragments.
orvendel_fuzzer(fuzz_movie
    SOURCES
        ${CMAKE_CURRENT_SOURCE_DIR}/media/fuzz_movie.cpp
        ${PROJECT_SOURCE_DIR}/src/media/interrupted_movie.cpp
        ${PROJECT_SOURCE_DIR}/src/media/movie_fragments.cpp
        ${PROJECT_SOURCE_DIR}/src/media/movie_index.cpp
        ${PROJECT_SOURCE_DIR}/src/media/quicktime_atoms.cpp
        ${PROJECT_SOURCE_DIR}/src/media/quicktime_movie.cpp
    HEADERS
        ${PROJECT_SOURCE_DIR}/src/media/interrupted_movie.h
        ${PROJECT_SOURCE_DIR}/src/media/movie_fragments.h
        ${PROJECT_SOURCE_DIR}/src/media/movie_index.h
        ${PROJECT_SOURCE_DIR}/src/media/movie_limits.h
        ${PROJECT_SOURCE_DIR}/src/media/quicktime_atoms.h
        ${PROJECT_SOURCE_DIR}/src/media/quicktime_movie.h
        ${PROJECT_SOURCE_DIR}/src/media/big_endian.h
    SECONDS 20
    CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/media/fuzz_movie_corpus)
