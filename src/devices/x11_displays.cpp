// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "devices/x11_displays.h"

#include "devices/device_identity.h"
#include "platform/logging.h"

#include <QByteArray>
#include <QSet>

#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

// Xlib last: its macros (None, Bool, Status, ...) clash with Qt's names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

namespace orvendel {

namespace {

// Number of XOpenDisplay tries in openCaptureDisplay; the waits between them are 10, 20, 30 and 40
// ms, so the retries spend at most 100 ms asleep in all.
constexpr int connectAttempts = 5;

// Deleter for DisplayPtr, so each early return in openCaptureDisplay and x11Displays closes the
// connection it holds.
struct DisplayCloser
{
    void operator()(Display *display) const
    {
        if (display)
            XCloseDisplay(display);
    }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

// Lets a unique_ptr own memory that Xlib allocates, such as property data and atom names, and
// release it with XFree.
template <typename T> struct XFreeDeleter
{
    void operator()(T *p) const
    {
        if (p)
            XFree(p);
    }
};

// Logs why there are no displays, once for each new reason.
void logNoDisplays(const QString &reason)
{
    // Shared by every caller, so concurrent calls log a repeated reason once; only the previous
    // reason is kept, so reasons A, B, A log A twice.
    static std::mutex mutex;
    static QString last;
    std::lock_guard lock(mutex);
    if (reason == last)
        return;
    last = reason;
    qCInfo(lcDiscovery).noquote() << "No displays to capture:" << reason;
}

bool waylandSession()
{
    // Either sign alone counts. The result only chooses the wording of the reason when DISPLAY is
    // unset.
    return qEnvironmentVariable("XDG_SESSION_TYPE") == QLatin1String("wayland") ||
           !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

// The X display to capture from, or none with the reason.
DisplayPtr openCaptureDisplay(QString *reason)
{
    const QByteArray name = qgetenv("DISPLAY");
    if (name.isEmpty()) {
        *reason = waylandSession()
                      ? QStringLiteral("this is a Wayland session without an X display; screen "
                                       "capture through the desktop portal is not supported yet")
                      : QStringLiteral("there is no X display ($DISPLAY is not set)");
        return nullptr;
    }
    // X servers (Xvfb among them) now and then reset a connection made right
    // after another client left; a few quick retries get through.
    DisplayPtr display;
    // Stops at the first connection that opens; the delay grows with the attempt number, and there
    // is none before the first try.
    for (int attempt = 0; attempt < connectAttempts && !display; ++attempt) {
        if (attempt > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(10 * attempt));
        display.reset(XOpenDisplay(name.constData()));
    }
    if (!display) {
        *reason =
            QStringLiteral("the X display %1 cannot be opened").arg(QString::fromLocal8Bit(name));
        return nullptr;
    }
    // These outputs of XQueryExtension are not used; only whether the extension exists matters.
    int opcode = 0, event = 0, error = 0;
    // A display that opened but reports the XWAYLAND extension is still refused; returning nullptr
    // lets the local DisplayPtr close the connection.
    if (XQueryExtension(display.get(), "XWAYLAND", &opcode, &event, &error)) {
        *reason =
            QStringLiteral("the X display %1 is Xwayland on a Wayland session, which shows only "
                           "X11 windows; screen capture through the desktop portal is not "
                           "supported yet")
                .arg(QString::fromLocal8Bit(name));
        return nullptr;
    }
    return display;
}

QByteArray outputEdid(Display *display, RROutput output)
{
    // With only_if_exists True, the atom is 0 when no client has created it, so no output can
    // carry the property and the lookup ends early.
    const Atom edidAtom = XInternAtom(display, RR_PROPERTY_RANDR_EDID, True);
    if (edidAtom == 0)
        return {};
    Atom actualType = 0;
    int format = 0;
    unsigned long items = 0, bytesAfter = 0;
    unsigned char *data = nullptr;
    // The length argument counts 32-bit units, so at most 1024 bytes come back; anything longer is
    // left in bytesAfter and not read.
    if (XRRGetOutputProperty(display, output, edidAtom, 0, 256, False, False, AnyPropertyType,
                             &actualType, &format, &items, &bytesAfter, &data) != Success)
        return {};
    // Taken into ownership before the format check, so a reply of the wrong format is still freed.
    std::unique_ptr<unsigned char, XFreeDeleter<unsigned char>> owned(data);
    if (format != 8 || !data)
        return {};
    // With format 8, items counts bytes, so this copies the raw EDID bytes.
    return QByteArray(reinterpret_cast<const char *>(data), int(items));
}

QString atomName(Display *display, Atom atom)
{
    // Atom 0 has no name: XGetAtomName is not called and the result is an empty QString.
    std::unique_ptr<char, XFreeDeleter<char>> name(atom ? XGetAtomName(display, atom) : nullptr);
    return name ? QString::fromUtf8(name.get()) : QString();
}

QList<X11Display> randrMonitors(Display *display)
{
    QList<X11Display> list;
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    // XRRGetMonitors needs RandR 1.5 or later; a server at 1.4, for example, yields an empty list
    // and x11Displays falls back to the whole screen.
    if (!XRRQueryExtension(display, &eventBase, &errorBase) ||
        !XRRQueryVersion(display, &major, &minor) || (major == 1 && minor < 5) || major < 1)
        return list;

    const Window root = DefaultRootWindow(display);
    int count = 0;
    std::unique_ptr<XRRMonitorInfo, decltype(&XRRFreeMonitors)> monitors(
        XRRGetMonitors(display, root, True, &count), &XRRFreeMonitors);
    // Resources serve only output names and EDIDs; if they cannot be read, monitors are still
    // listed under their atom names.
    std::unique_ptr<XRRScreenResources, decltype(&XRRFreeScreenResources)> resources(
        XRRGetScreenResourcesCurrent(display, root), &XRRFreeScreenResources);
    if (!monitors)
        return list;

    for (int i = 0; i < count; ++i) {
        const XRRMonitorInfo &monitor = monitors.get()[i];
        // The connector: the monitor's first output (its own name for a
        // monitor defined over several outputs).
        QString connector = atomName(display, monitor.name);
        QByteArray edid;
        // Only a monitor's first output supplies the connector name and the EDID.
        if (monitor.noutput > 0 && resources) {
            std::unique_ptr<XRROutputInfo, decltype(&XRRFreeOutputInfo)> info(
                XRRGetOutputInfo(display, resources.get(), monitor.outputs[0]), &XRRFreeOutputInfo);
            if (info && info->name && info->nameLen > 0)
                connector = QString::fromUtf8(info->name, info->nameLen);
            edid = outputEdid(display, monitor.outputs[0]);
        }
        // Example: the third monitor, with no name atom and no output name, becomes "monitor-3".
        if (connector.isEmpty())
            connector = QStringLiteral("monitor-%1").arg(i + 1);
        X11Display entry;
        entry.geometry = QRect(monitor.x, monitor.y, monitor.width, monitor.height);
        entry.displayID = displayIDForConnector(connector);
        entry.name = displayName(connector, edidMonitorName(edid), entry.geometry.size());
        // XRandR's primary flag is an int; any nonzero value becomes true.
        entry.primary = monitor.primary;
        list.append(entry);
    }
    return list;
}

} // namespace

QList<X11Display> x11Displays()
{
    QString reason;
    DisplayPtr display = openCaptureDisplay(&reason);
    if (!display) {
        logNoDisplays(reason);
        return {};
    }

    // Empty both when RandR 1.5 is missing and when it reports no monitors; either way the screen
    // fallback below may apply.
    QList<X11Display> list = randrMonitors(display.get());
    const int screen = DefaultScreen(display.get());
    // The fallback is added only for a screen with a positive width and height; otherwise the
    // result stays empty.
    if (list.isEmpty() && DisplayWidth(display.get(), screen) > 0 &&
        DisplayHeight(display.get(), screen) > 0) {
        // No XRandR 1.5: the whole X screen is the one display.
        const QString connector = QStringLiteral("screen-%1").arg(screen);
        X11Display whole;
        whole.geometry =
            QRect(0, 0, DisplayWidth(display.get(), screen), DisplayHeight(display.get(), screen));
        whole.displayID = displayIDForConnector(connector);
        whole.name = displayName(connector, {}, whole.geometry.size());
        whole.primary = true;
        list.append(whole);
    }

    // Two connectors whose names hash alike: the later one moves on, the
    // same way every time for the same set of connectors.
    QSet<quint32> used;
    for (X11Display &entry : list) {
        // Zero is skipped as well, so no entry keeps the default ID 0. Example: two entries
        // hashing to 7 become 7 and 8, or 7 and 9 if 8 is already taken; the result follows list
        // order.
        while (used.contains(entry.displayID) || entry.displayID == 0)
            ++entry.displayID;
        used.insert(entry.displayID);
    }
    return list;
}

} // namespace orvendel
