// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/window_handle_export.h"

#include "platform/logging.h"
#include "platform/parent_window.h"

#include <QEvent>
#include <QGuiApplication>
#include <QTimer>
#include <QWindow>
#include <qpa/qplatformnativeinterface.h>

#include <wayland-client.h>

#include "xdg-foreign-unstable-v1-client-protocol.h"
#include "xdg-foreign-unstable-v2-client-protocol.h"

#include <cstring>

namespace orvendel {

namespace {

// How often, and how many times, the export's answer is looked for: the
// compositor answers within a round trip; one that has not after two
// seconds is not going to.
constexpr int pollIntervalMs = 10;
// 200 polls at 10 ms apart make about two seconds before giving up.
constexpr int pollLimit = 200;

} // namespace

// Our own objects on Qt's Wayland connection, on an event queue of our own,
// so that Qt's dispatching never sees them and ours never sees Qt's. Qt's
// connection reads every event from the socket; we dispatch our queue.
struct WindowHandleExport::Wayland
{
    wl_display *display = nullptr;
    wl_event_queue *queue = nullptr;
    // Objects created through this proxy wrapper send their events to queue instead of to Qt's
    // default queue.
    wl_display *wrapper = nullptr; // the display, on our queue
    wl_registry *registry = nullptr;
    wl_callback *globalsDone = nullptr;
    // Version 2 where the compositor offers it, version 1 otherwise: the
    // handle means the same to the portal.
    zxdg_exporter_v2 *exporter = nullptr;
    zxdg_exported_v2 *exported = nullptr;
    zxdg_exporter_v1 *exporterV1 = nullptr;
    zxdg_exported_v1 *exportedV1 = nullptr;
    wl_surface *surface = nullptr;
    bool globalsKnown = false;
    QString handle;

    // Destroys the exported objects before their exporters and the proxies before the queue they
    // deliver to, then flushes so that the destroy requests reach the compositor.
    ~Wayland()
    {
        if (exported)
            zxdg_exported_v2_destroy(exported);
        if (exporter)
            zxdg_exporter_v2_destroy(exporter);
        if (exportedV1)
            zxdg_exported_v1_destroy(exportedV1);
        if (exporterV1)
            zxdg_exporter_v1_destroy(exporterV1);
        if (globalsDone)
            wl_callback_destroy(globalsDone);
        if (registry)
            wl_registry_destroy(registry);
        if (wrapper)
            wl_proxy_wrapper_destroy(wrapper);
        if (queue)
            wl_event_queue_destroy(queue);
        if (display)
            wl_display_flush(display);
    }

    // Called for each global the compositor announces; it binds the first exporter of each version
    // at version 1 of that interface.
    static void global(void *data, wl_registry *registry, uint32_t name, const char *interface,
                       uint32_t)
    {
        auto *self = static_cast<Wayland *>(data);
        if (!self->exporter && std::strcmp(interface, zxdg_exporter_v2_interface.name) == 0) {
            self->exporter = static_cast<zxdg_exporter_v2 *>(
                wl_registry_bind(registry, name, &zxdg_exporter_v2_interface, 1));
        } else if (!self->exporterV1 &&
                   std::strcmp(interface, zxdg_exporter_v1_interface.name) == 0) {
            self->exporterV1 = static_cast<zxdg_exporter_v1 *>(
                wl_registry_bind(registry, name, &zxdg_exporter_v1_interface, 1));
        }
    }
    // Removal of a global is ignored.
    static void globalRemoved(void *, wl_registry *, uint32_t) {}
    static constexpr wl_registry_listener registryListener{&global, &globalRemoved};

    // Fires once the sync is answered, which happens after every global has been announced, so any
    // exporter the compositor offers is bound by now.
    static void done(void *data, wl_callback *callback, uint32_t)
    {
        auto *self = static_cast<Wayland *>(data);
        // A callback fires only once; it is destroyed here and its pointer cleared, so the
        // destructor does not destroy it a second time.
        wl_callback_destroy(callback);
        self->globalsDone = nullptr;
        self->globalsKnown = true;
        if (!self->surface)
            return;
        // Version 2 is preferred; the handle arrives later as an event on the exported object.
        if (self->exporter) {
            self->exported = zxdg_exporter_v2_export_toplevel(self->exporter, self->surface);
            zxdg_exported_v2_add_listener(self->exported, &exportedListener, self);
        } else if (self->exporterV1) {
            self->exportedV1 = zxdg_exporter_v1_export(self->exporterV1, self->surface);
            zxdg_exported_v1_add_listener(self->exportedV1, &exportedV1Listener, self);
        }
        // Sends the export request now instead of at some later flush.
        wl_display_flush(self->display);
    }
    static constexpr wl_callback_listener doneListener{&done};

    static void exportedHandle(void *data, zxdg_exported_v2 *, const char *handle)
    {
        // Stores the handle; pollWayland sees that it is no longer empty.
        static_cast<Wayland *>(data)->handle = QString::fromUtf8(handle);
    }
    static void exportedV1Handle(void *data, zxdg_exported_v1 *, const char *handle)
    {
        static_cast<Wayland *>(data)->handle = QString::fromUtf8(handle);
    }
    static constexpr zxdg_exported_v2_listener exportedListener{&exportedHandle};
    static constexpr zxdg_exported_v1_listener exportedV1Listener{&exportedV1Handle};
};

WindowHandleExport::WindowHandleExport(QWindow *window, QObject *parent)
    : QObject(parent), m_window(window)
{
    if (!window)
        return;
    window->installEventFilter(this);
    // A window that is already shown gets no new Expose event, so it is handled here as well.
    if (window->isExposed())
        windowShown();
}

// Clears the portal's parent only while it still holds this object's handle, so a parent set by
// someone else stays.
WindowHandleExport::~WindowHandleExport()
{
    if (!m_handle.isEmpty() && portalParentWindow() == m_handle)
        setPortalParentWindow(QString());
}

bool WindowHandleExport::eventFilter(QObject *watched, QEvent *event)
{
    // Only Expose events that leave the window exposed count; hiding a window also sends Expose.
    if (watched == m_window && event->type() == QEvent::Expose && m_window->isExposed())
        windowShown();
    // The base result is returned, so the window still receives the event.
    return QObject::eventFilter(watched, event);
}

void WindowHandleExport::windowShown()
{
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("xcb")) {
        // X11 uses the window ID in hexadecimal: winId 0x3a00007 gives "x11:3a00007".
        publish(QStringLiteral("x11:") + QString::number(m_window->winId(), 16));
        return;
    }
    // Any other platform, offscreen for one, publishes nothing.
    if (!platform.startsWith(QLatin1String("wayland")))
        return;
    QPlatformNativeInterface *native = QGuiApplication::platformNativeInterface();
    if (!native)
        return;
    void *surface = native->nativeResourceForWindow("surface", m_window);
    // Qt gives the window a new surface when it is shown again after being
    // hidden: a handle exported for the old one means nothing any more.
    if (surface && (!m_wayland || m_wayland->surface != surface))
        exportWaylandSurface(surface);
}

void WindowHandleExport::exportWaylandSurface(void *surface)
{
    // This is Qt's own display connection; our objects use it, but on a queue of their own.
    auto *display = static_cast<wl_display *>(
        QGuiApplication::platformNativeInterface()->nativeResourceForIntegration("wl_display"));
    if (!display)
        return;
    // A new Wayland replaces any previous one, and the old one's destructor destroys the objects
    // made for the old surface.
    m_wayland = std::make_unique<Wayland>();
    m_wayland->display = display;
    m_wayland->surface = static_cast<wl_surface *>(surface);
    m_wayland->queue = wl_display_create_queue(display);
    m_wayland->wrapper = static_cast<wl_display *>(wl_proxy_create_wrapper(display));
    wl_proxy_set_queue(reinterpret_cast<wl_proxy *>(m_wayland->wrapper), m_wayland->queue);
    // Created through the wrapper, so the registry's events and the sync's done event go to our
    // queue.
    m_wayland->registry = wl_display_get_registry(m_wayland->wrapper);
    wl_registry_add_listener(m_wayland->registry, &Wayland::registryListener, m_wayland.get());
    // The sync's done event marks the end of the initial announcement of globals.
    m_wayland->globalsDone = wl_display_sync(m_wayland->wrapper);
    wl_callback_add_listener(m_wayland->globalsDone, &Wayland::doneListener, m_wayland.get());
    wl_display_flush(display);
    // The timer is created once and reused for later surfaces; the poll count starts again from
    // zero.
    if (!m_poll) {
        m_poll = new QTimer(this);
        m_poll->setInterval(pollIntervalMs);
        connect(m_poll, &QTimer::timeout, this, &WindowHandleExport::pollWayland);
    }
    m_polls = 0;
    m_poll->start();
}

void WindowHandleExport::pollWayland()
{
    if (!m_wayland) {
        m_poll->stop();
        return;
    }
    // Dispatches only the events that Qt's connection has already read from the socket into our
    // queue; it never reads the socket and never blocks.
    wl_display_dispatch_queue_pending(m_wayland->display, m_wayland->queue);
    if (!m_wayland->handle.isEmpty()) {
        m_poll->stop();
        publish(QStringLiteral("wayland:") + m_wayland->handle);
        return;
    }
    // Once every global is known and neither exporter is bound, the compositor has no xdg-foreign,
    // so polling stops without waiting out the two seconds.
    if (m_wayland->globalsKnown && !m_wayland->exporter && !m_wayland->exporterV1) {
        m_poll->stop();
        qCInfo(lcApp) << "The compositor exports no window handles (no xdg-foreign): the "
                         "desktop's dialogs are not attached to the window";
        return;
    }
    if (++m_polls >= pollLimit) {
        m_poll->stop();
        qCInfo(lcApp) << "The compositor did not export the window's handle";
    }
}

void WindowHandleExport::publish(const QString &handle)
{
    // Repeated exposes that yield the same handle publish it only once.
    if (handle == m_handle)
        return;
    m_handle = handle;
    setPortalParentWindow(handle);
    qCInfo(lcApp).noquote() << "Window handle for the desktop's dialogs:" << handle;
    emit handleChanged(handle);
}

} // namespace orvendel
