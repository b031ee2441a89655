// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "capture/preview_feed.h"

#include <QImage>
#include <QMutex>
#include <QPointer>
#include <QSize>

#include <functional>
#include <memory>

class QObject;

namespace orvendel {

// Turns the pictures of the feed one view hosts into images of the size the
// view shows them, on a worker thread shared by all previews: never on the
// interface's thread, never in the render step. Only the newest picture
// counts: one that arrives while another waits replaces it, and each
// picture is let go as soon as it has been converted (or replaced), so a
// camera never waits for its buffers on account of the preview.
//
// Thread-safe. The listener (the view) is told on its own thread, by a call
// of converted, that a new image can be taken.
class PreviewConverter : public PreviewSink, public std::enable_shared_from_this<PreviewConverter>
{
public:
    PreviewConverter(QObject *listener, std::function<void()> converted);
    ~PreviewConverter() override;

    PreviewConverter(const PreviewConverter &) = delete;
    PreviewConverter &operator=(const PreviewConverter &) = delete;

    // Any thread: a new picture of the hosted feed.
    void present(std::shared_ptr<const PreviewPicture> picture) override;
    // Interface thread: the size, in device pixels, that pictures are fitted
    // within (the view's size); an empty size converts nothing.
    void setFit(QSize fit);
    // Render thread (or any): the newest image not yet taken, or a null one.
    QImage takeImage();
    // Drops what waits and what was converted but not taken.
    void clear();
    // Interface thread, from the listener's destructor: tells nobody any more.
    void detach();

    // How many pictures came, how many were converted and how many were
    // replaced before their turn (for measurement).
    quint64 receivedCount() const;
    quint64 convertedCount() const;
    quint64 replacedCount() const;

private:
    void convertPending();

    mutable QMutex m_mutex;
    QObject *m_listener = nullptr;
    std::function<void()> m_notify;
    std::shared_ptr<const PreviewPicture> m_pending;
    bool m_scheduled = false;
    QSize m_fit;
    QImage m_latest;
    quint64 m_receivedCount = 0;
    quint64 m_convertedCount = 0;
    quint64 m_replacedCount = 0;
};

} // namespace orvendel
