// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

class QTimer;
class QWindow;

namespace orvendel {

// Makes the application window known to the desktop portal's requests as
// their parent (platform/parent_window.h): on X11 its X window ID; on
// Wayland a handle the compositor exports for the window's surface through
// the xdg-foreign protocol (version 2, or version 1 where the compositor has
// only that one, as GNOME 43), where the compositor offers it.
// Elsewhere (offscreen, a compositor without xdg-foreign) the parent stays
// empty and the portal's dialogs simply float. Main thread; nothing here
// waits for the compositor: the handle arrives a moment after the window is
// first shown.
class WindowHandleExport : public QObject
{
    Q_OBJECT

public:
    explicit WindowHandleExport(QWindow *window, QObject *parent = nullptr);
    ~WindowHandleExport() override;

    QString handle() const { return m_handle; }

signals:
    void handleChanged(const QString &handle);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Wayland;

    void windowShown();
    void exportWaylandSurface(void *surface);
    void pollWayland();
    void publish(const QString &handle);

    QPointer<QWindow> m_window;
    QString m_handle;
    std::unique_ptr<Wayland> m_wayland;
    QTimer *m_poll = nullptr;
    int m_polls = 0;
};

} // namespace orvendel
