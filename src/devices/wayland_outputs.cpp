// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "devices/wayland_outputs.h"

#include "devices/device_identity.h"
#include "platform/logging.h"

#include <QSet>

#include <wayland-client.h>

#include <algorithm>
#include <memory>
#include <mutex>

namespace orvendel {

namespace {

struct DisplayDisconnect
{
    void operator()(wl_display *display) const { wl_display_disconnect(display); }
};
using WlDisplayPtr = std::unique_ptr<wl_display, DisplayDisconnect>;

struct RegistryDestroy
{
    void operator()(wl_registry *registry) const { wl_registry_destroy(registry); }
};
using WlRegistryPtr = std::unique_ptr<wl_registry, RegistryDestroy>;

struct OutputRelease
{
    void operator()(wl_output *output) const
    {
        if (wl_proxy_get_version(reinterpret_cast<wl_proxy *>(output)) >=
            WL_OUTPUT_RELEASE_SINCE_VERSION)
            wl_output_release(output);
        else
            wl_output_destroy(output);
    }
};
using WlOutputPtr = std::unique_ptr<wl_output, OutputRelease>;

struct BoundOutput
{
    WlOutputPtr proxy;
    WaylandOutputFacts facts;
};

struct Listing
{
    std::vector<std::unique_ptr<BoundOutput>> outputs;
};

// The version 4 events (name, description) are what tell outputs apart.
constexpr uint32_t wantedOutputVersion = 4;

void onGeometry(void *data, wl_output *, int32_t x, int32_t y, int32_t, int32_t, int32_t,
                const char *make, const char *model, int32_t transform)
{
    auto *output = static_cast<BoundOutput *>(data);
    output->facts.position = QPoint(x, y);
    output->facts.make = QString::fromUtf8(make ? make : "");
    output->facts.model = QString::fromUtf8(model ? model : "");
    output->facts.transform = transform;
}

void onMode(void *data, wl_output *, uint32_t flags, int32_t width, int32_t height, int32_t)
{
    if (flags & WL_OUTPUT_MODE_CURRENT)
        static_cast<BoundOutput *>(data)->facts.modePixels = QSize(width, height);
}

void onDone(void *, wl_output *) {}
void onScale(void *, wl_output *, int32_t) {}

void onName(void *data, wl_output *, const char *name)
{
    static_cast<BoundOutput *>(data)->facts.name = QString::fromUtf8(name ? name : "");
}

void onDescription(void *, wl_output *, const char *) {}

const wl_output_listener outputListener = {onGeometry, onMode, onDone,
                                           onScale,    onName, onDescription};

void onGlobal(void *data, wl_registry *registry, uint32_t name, const char *interface,
              uint32_t version)
{
    if (qstrcmp(interface, wl_output_interface.name) != 0)
        return;
    auto *listing = static_cast<Listing *>(data);
    auto output = std::make_unique<BoundOutput>();
    const uint32_t bindVersion = std::min(version, wantedOutputVersion);
    output->proxy.reset(static_cast<wl_output *>(
        wl_registry_bind(registry, name, &wl_output_interface, bindVersion)));
    if (!output->proxy)
        return;
    wl_output_add_listener(output->proxy.get(), &outputListener, output.get());
    listing->outputs.push_back(std::move(output));
}

void onGlobalRemove(void *, wl_registry *, uint32_t) {}

const wl_registry_listener registryListener = {onGlobal, onGlobalRemove};

// A monitor's own name is worth showing; placeholders some compositors send are not.
QString monitorModel(const WaylandOutputFacts &facts)
{
    QString model = facts.model.trimmed();
    static const QStringList placeholders = {QStringLiteral("unknown"), QStringLiteral("headless"),
                                             QStringLiteral("virtual"), QStringLiteral("0x0000")};
    if (model.isEmpty() || placeholders.contains(model.toLower()))
        return {};
    return model;
}

void logNoOutputs(const QString &reason)
{
    static std::mutex mutex;
    static QString last;
    std::lock_guard lock(mutex);
    if (reason == last)
        return;
    last = reason;
    qCInfo(lcDiscovery).noquote() << "No Wayland outputs to capture:" << reason;
}

} // namespace

bool isWaylandSession()
{
    return qEnvironmentVariable("XDG_SESSION_TYPE") == QLatin1String("wayland") ||
           !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

QList<WaylandOutput> waylandOutputsFrom(const QList<WaylandOutputFacts> &facts)
{
    QList<WaylandOutput> list;
    int unnamed = 0;
    for (const WaylandOutputFacts &fact : facts) {
        ++unnamed;
        if (fact.modePixels.width() < 1 || fact.modePixels.height() < 1)
            continue;
        WaylandOutput output;
        // Compositors before wl_output version 4 give no connector name.
        output.connector = fact.name.isEmpty() ? QStringLiteral("WL-%1").arg(unnamed) : fact.name;
        const bool quarterTurn = fact.transform % 2 == 1; // 90 and 270, flipped or not
        output.pixelSize = quarterTurn ? fact.modePixels.transposed() : fact.modePixels;
        output.position = fact.position;
        output.displayID = displayIDForConnector(output.connector);
        output.name = displayName(output.connector, monitorModel(fact), output.pixelSize);
        list.append(output);
    }
    auto origin = std::find_if(list.begin(), list.end(),
                               [](const WaylandOutput &o) { return o.position == QPoint(0, 0); });
    if (origin != list.end())
        origin->primary = true;
    else if (!list.isEmpty())
        list.first().primary = true;

    // Two connectors whose names hash alike: the later one moves on, the same
    // way every time for the same set of connectors.
    QSet<quint32> used;
    for (WaylandOutput &output : list) {
        while (used.contains(output.displayID) || output.displayID == 0)
            ++output.displayID;
        used.insert(output.displayID);
    }
    return list;
}

QList<WaylandOutputFacts> queryWaylandOutputs(QString *whyNone)
{
    auto none = [whyNone](const QString &reason) {
        if (whyNone)
            *whyNone = reason;
        return QList<WaylandOutputFacts>();
    };
    if (qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        return none(QStringLiteral("$WAYLAND_DISPLAY is not set"));
    WlDisplayPtr display(wl_display_connect(nullptr));
    if (!display)
        return none(QStringLiteral("the compositor at $WAYLAND_DISPLAY cannot be reached"));
    Listing listing;
    WlRegistryPtr registry(wl_display_get_registry(display.get()));
    wl_registry_add_listener(registry.get(), &registryListener, &listing);
    // The first round trip brings the globals, the second the outputs' events.
    if (wl_display_roundtrip(display.get()) < 0 || wl_display_roundtrip(display.get()) < 0)
        return none(QStringLiteral("the compositor closed the connection"));
    QList<WaylandOutputFacts> facts;
    for (const auto &output : listing.outputs)
        facts.append(output->facts);
    if (facts.isEmpty())
        return none(QStringLiteral("the compositor has no outputs"));
    // Proxies go before the registry, the registry before the display.
    listing.outputs.clear();
    registry.reset();
    return facts;
}

QList<WaylandOutput> waylandOutputs()
{
    QString reason;
    const QList<WaylandOutputFacts> facts = queryWaylandOutputs(&reason);
    if (facts.isEmpty())
        logNoOutputs(reason);
    return waylandOutputsFrom(facts);
}

} // namespace orvendel
