// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "devices/test_sources.h"
#include "platform/capture_failure.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace orvendel {

// What the user asked for on the command line.
struct CommandLine
{
    enum class Mode { window, help, version, sources, record, control, recover, invalid };

    Mode mode = Mode::window;
    bool testSources = false;
    bool mjpegTestSources = false;      // --test-sources=mjpeg
    QStringList testCameraListings;     // --test-camera FILE, in the order given
    QString scenePath;                  // record; window: a scene to open, may be empty
    std::optional<double> seconds;      // record: every file holds this long from its first picture
    std::optional<QString> destination; // record: replaces the scene's recording folder;
                                        // recover: the recording folder to look in
    QString error;                      // invalid: what is wrong
    QStringList controlArguments;       // control: the words after it, for its own parser

    static QString usage();
};

// Parses the arguments after the program name.
CommandLine parseCommandLine(const QStringList &arguments);

// The test sources the command line asks for, with each --test-camera
// listing read; the first listing that cannot be read is the failure.
Result<TestSourceOptions> testSourceOptions(const CommandLine &line);

} // namespace orvendel
