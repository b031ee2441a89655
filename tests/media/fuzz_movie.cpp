// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Feeds arbitrary bytes to the readers of movies: as a fragment header on its
// way to the disk (the recording branch repairs those), as a movie index, as
// a file found in a take that was cut short, which recovery inspects and
// finishes, and as a movie whose timecode and creation time are read.
// Whatever the bytes, each step ends in a value or a reason within bounded
// memory, and a repaired header keeps its size.
#include "media/interrupted_movie.h"
#include "media/movie_fragments.h"
#include "media/movie_index.h"
#include "media/quicktime_movie.h"

#include <QCoreApplication>
#include <QFile>
#include <QLoggingCategory>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>
#include <map>

using namespace orvendel;

namespace {

QTemporaryDir *workDir()
{
    static QTemporaryDir dir;
    return &dir;
}

void readIndex(const std::vector<MovieBox> &boxes)
{
    for (const MovieBox &box : boxes) {
        if (box.type == "stbl")
            (void)readSampleTables(box);
        readIndex(box.children);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication app(*argc, *argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*=false"));
    if (!workDir()->isValid())
        std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));

    if (const auto repaired = repairMovieFragmentHeader(bytes);
        repaired && (repaired->size() != bytes.size() || !movieFragmentHeaderComplete(*repaired)))
        std::abort();
    const std::map<quint32, FragmentTrackDefaults> defaults{{1, {512, 0, 0}}, {2, {1024, 0, 0}}};
    (void)movieFragmentSamples(bytes, 0, defaults);
    if (const auto boxes = readMovieBoxes(bytes, 0, bytes.size()))
        readIndex(*boxes);

    const QString source = workDir()->filePath(QStringLiteral("cut-short.mov"));
    const QString target = workDir()->filePath(QStringLiteral("finished.mov"));
    QFile file(source);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        std::abort();
    file.close();
    (void)QuickTimeMovie::readTimecode(source);
    (void)QuickTimeMovie::readCreationTime(source);
    if (InterruptedMovie::stateOf(source) == InterruptedMovie::State::fragmented) {
        const auto finished = InterruptedMovie::finish(source, target);
        if (const QString *reason = std::get_if<QString>(&finished); reason && reason->isEmpty())
            std::abort();
        // What was finished reads as a finished movie.
        if (std::holds_alternative<InterruptedMovie::Finished>(finished) &&
            InterruptedMovie::stateOf(target) != InterruptedMovie::State::regular)
            std::abort();
        QFile::remove(target);
    }
    return 0;
}
