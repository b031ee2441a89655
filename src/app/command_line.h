#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace orvendel {

// What the user asked for on the command line.
struct CommandLine
{
    enum class Mode { window, help, version, sources, record, recover, invalid };

    Mode mode = Mode::window;
    bool testSources = false;
    QString scenePath;                  // record; window: a scene to open, may be empty
    std::optional<double> seconds;      // record: stop this long after recording began
    std::optional<QString> destination; // record: replaces the scene's recording folder;
                                        // recover: the recording folder to look in
    QString error;                      // invalid: what is wrong

    static QString usage();
};

// Parses the arguments after the program name.
CommandLine parseCommandLine(const QStringList &arguments);

} // namespace orvendel
