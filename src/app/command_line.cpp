// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/command_line.h"

#include "devices/described_camera.h"

#include <cmath>

namespace orvendel {

QString CommandLine::usage()
{
    return QStringLiteral(
        "Usage:\n"
        "  orvendel [TEST SOURCES] [SCENE]       open the window, with a scene file loaded\n"
        "  orvendel sources [TEST SOURCES]       list cameras, screens and microphones\n"
        "  orvendel record --scene FILE [--seconds N] [--destination DIR] [TEST SOURCES]\n"
        "                                        record one take from a scene file\n"
        "  orvendel control COMMAND              drive the running window (control --help)\n"
        "  orvendel recover [FOLDER]             finish the takes in FOLDER that were cut short\n"
        "  orvendel --help | --version\n"
        "\n"
        "record loads the scene, opens previews, counts down and records until every\n"
        "file holds N seconds from its first picture, or until it receives SIGINT or\n"
        "SIGTERM; every file is finished (and logos burned in) before it exits.\n"
        "Exit status: 0 every file saved, 1 the take ended with warnings, 2 the take\n"
        "could not start.\n"
        "\n"
        "recover finds the takes in FOLDER (default: the Movies folder) whose recording\n"
        "was cut short (a crash, a power cut) and finishes them: each movie is rewritten\n"
        "as a regular movie with the same tracks (the interrupted file is kept in the\n"
        "take's Originals folder), the logos that were due are burned in, and the log\n"
        "and the manifest are completed. record and the window do the same when they\n"
        "start. Takes that ended normally are never touched.\n"
        "Exit status: 0 every take finished (or none to finish), 1 some file could not\n"
        "be finished (it is left as it was and named), 2 FOLDER cannot be read.\n"
        "\n"
        "Options:\n"
        "  --test-sources     add four synthetic cameras and two tone microphones\n"
        "  --test-sources=mjpeg  the same, with cameras that send MJPEG as webcams do\n"
        "  --test-camera FILE add a synthetic camera offering exactly the formats FILE\n"
        "                     lists (the output of v4l2-ctl --list-formats-ext or of\n"
        "                     gst-device-monitor-1.0 Video/Source); may be repeated\n"
        "  --scene FILE       the scene file to record from\n"
        "  --seconds N        every file holds N seconds from its first picture (default: until "
        "told)\n"
        "  --destination DIR  record into DIR instead of the scene's recording folder\n"
        "  -h, --help         show this help\n"
        "  -v, --version      show the version\n");
}

namespace {

// Returns a fresh line, so every flag parsed so far is dropped and only the mode and error remain.
CommandLine invalid(const QString &error)
{
    CommandLine line;
    line.mode = CommandLine::Mode::invalid;
    line.error = error;
    return line;
}

} // namespace

// Only the first word can pick a mode. Without one the mode stays window, and "sources" in a later
// position is read as a scene file name.
CommandLine parseCommandLine(const QStringList &arguments)
{
    CommandLine line;
    QStringList args = arguments;

    if (!args.isEmpty()) {
        const QString &command = args.constFirst();
        if (command == QLatin1String("sources")) {
            line.mode = CommandLine::Mode::sources;
            args.removeFirst();
        } else if (command == QLatin1String("control")) {
            line.mode = CommandLine::Mode::control;
            // Everything after "control", options included, goes unparsed to
            // parseControlArguments; none of the options below apply to it.
            line.controlArguments = args.mid(1);
            return line;
        } else if (command == QLatin1String("record")) {
            line.mode = CommandLine::Mode::record;
            args.removeFirst();
        } else if (command == QLatin1String("recover")) {
            line.mode = CommandLine::Mode::recover;
            args.removeFirst();
        }
    }

    // The window opens one scene file, given as it comes from a file manager:
    // any other word is a file name, and after "--" so is everything.
    bool optionsEnded = false;
    // Returns false both when no scene is taken in this mode and when it has made the line
    // invalid; the caller tells the two apart by the mode.
    auto takeScene = [&](const QString &path) -> bool {
        if (line.mode != CommandLine::Mode::window)
            return false;
        // A second scene word, as in "orvendel a.scene b.scene", makes the whole line invalid.
        if (!line.scenePath.isEmpty()) {
            line = invalid(QStringLiteral("Only one scene file can be opened."));
            return false;
        }
        if (path.isEmpty()) {
            line = invalid(QStringLiteral("The scene file name is empty."));
            return false;
        }
        line.scenePath = path;
        return true;
    };

    for (int i = 0; i < args.size(); ++i) {
        const QString arg = args.at(i);
        // In recover mode, every word that does not start with '-' is the folder, checked before
        // the scene handling. An empty argument does not start with '-', so it is caught here.
        if (line.mode == CommandLine::Mode::recover && !arg.startsWith(QLatin1Char('-'))) {
            if (line.destination)
                return invalid(QStringLiteral("recover takes one folder."));
            if (arg.isEmpty())
                return invalid(QStringLiteral("The folder name is empty."));
            line.destination = arg;
            continue;
        }
        // After "--", even a word such as "-x" goes to takeScene as a file name.
        if (optionsEnded || !arg.startsWith(QLatin1Char('-'))) {
            if (takeScene(arg))
                continue;
            if (line.mode == CommandLine::Mode::invalid)
                return line;
            return invalid(QStringLiteral("Unexpected argument: ") + arg);
        }
        // "--" ends options only in window mode; in any other mode it falls through to "Unknown
        // option".
        if (arg == QLatin1String("--") && line.mode == CommandLine::Mode::window) {
            optionsEnded = true;
            continue;
        }
        // For example, "--scene=a" gives "a", and "--scene a" takes the next word and moves i past
        // it. A trailing "--scene" makes the line invalid and returns nullopt, which the caller
        // returns as is.
        auto value = [&](const QString &name) -> std::optional<QString> {
            const qsizetype eq = arg.indexOf(QLatin1Char('='));
            if (eq > 0)
                return arg.mid(eq + 1);
            if (i + 1 >= args.size()) {
                line = invalid(name + QStringLiteral(" needs a value."));
                return std::nullopt;
            }
            return args.at(++i);
        };
        // The name is the text before the first '=', so "--seconds=5" is matched as "--seconds".
        const QString name = arg.section(QLatin1Char('='), 0, 0);
        // Help and version end parsing at once, so any later arguments, even wrong ones, are never
        // looked at.
        if (arg == QLatin1String("-h") || arg == QLatin1String("--help")) {
            line.mode = CommandLine::Mode::help;
            return line;
        }
        if (arg == QLatin1String("-v") || arg == QLatin1String("--version")) {
            line.mode = CommandLine::Mode::version;
            return line;
        }
        // Only an exact match; any "--test-sources=" with a value goes to the next check.
        if (arg == QLatin1String("--test-sources")) {
            line.testSources = true;
            continue;
        }
        // Any value but "mjpeg" is refused, an empty one included.
        if (name == QLatin1String("--test-sources") && arg.contains(QLatin1Char('='))) {
            if (arg.section(QLatin1Char('='), 1) != QLatin1String("mjpeg"))
                return invalid(QStringLiteral("--test-sources takes no value but mjpeg."));
            line.testSources = true;
            line.mjpegTestSources = true;
            continue;
        }
        if (name == QLatin1String("--test-camera")) {
            auto v = value(name);
            if (!v)
                return line;
            if (v->isEmpty())
                return invalid(QStringLiteral("--test-camera needs a listing file."));
            line.testCameraListings.append(*v);
            continue;
        }
        // --scene, --seconds and --destination apply only in record mode. Anywhere else they reach
        // "Unknown option", so recover takes its folder only as a plain word.
        if (line.mode == CommandLine::Mode::record && name == QLatin1String("--scene")) {
            auto v = value(name);
            if (!v)
                return line;
            line.scenePath = *v;
            continue;
        }
        if (line.mode == CommandLine::Mode::record && name == QLatin1String("--seconds")) {
            auto v = value(name);
            if (!v)
                return line;
            bool ok = false;
            const double seconds = v->toDouble(&ok);
            // For example, "0", "-2", "inf", "nan" and "abc" are refused, and "2.5" is accepted.
            if (!ok || !std::isfinite(seconds) || seconds <= 0)
                return invalid(QStringLiteral("--seconds needs a positive number of seconds."));
            line.seconds = seconds;
            continue;
        }
        if (line.mode == CommandLine::Mode::record && name == QLatin1String("--destination")) {
            auto v = value(name);
            if (!v)
                return line;
            if (v->isEmpty())
                return invalid(QStringLiteral("--destination needs a folder."));
            line.destination = *v;
            continue;
        }
        return invalid(QStringLiteral("Unknown option: ") + arg);
    }

    // Checked after every argument is read, so --scene may come anywhere on the line.
    if (line.mode == CommandLine::Mode::record && line.scenePath.isEmpty())
        return invalid(QStringLiteral("record needs --scene FILE."));
    return line;
}

Result<TestSourceOptions> testSourceOptions(const CommandLine &line)
{
    TestSourceOptions options;
    // Without --test-sources=mjpeg, the test cameras send raw frames.
    options.cameraFormat = line.mjpegTestSources ? TestCameraFormat::mjpeg : TestCameraFormat::raw;
    QStringList ids;
    for (const QString &path : line.testCameraListings) {
        Result<CaptureDevicePtr> camera = describedCamera(path);
        if (!camera)
            return camera.failure();
        // Two listings of one name (two folders) would be one ID: the second is numbered.
        QString id = camera.value()->uniqueID();
        // For example, three listings whose cameras all report "cam" become "cam", "cam-2" and
        // "cam-3", since the suffix is the count of IDs so far plus one.
        if (ids.contains(id)) {
            // The listing is read again so the camera can be rebuilt under the new ID.
            Result<CameraListing> listing = readCameraListing(path);
            if (!listing)
                return listing.failure();
            id += QStringLiteral("-") + QString::number(ids.size() + 1);
            camera = describedCamera(std::move(listing.value()), id);
        }
        ids.append(id);
        options.describedCameras.append(camera.value());
    }
    return options;
}

} // namespace orvendel
