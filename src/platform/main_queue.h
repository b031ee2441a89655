// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QThread>

#include <functional>
#include <utility>

namespace orvendel {

// Runs fn on a later turn of the main thread's event loop. Safe to call from
// any thread. The call never runs inline, even from the main thread.
inline void onMainQueue(std::function<void()> fn)
{
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(fn), Qt::QueuedConnection);
}

// Like onMainQueue, but the call is dropped when target is gone by the time
// it would run (a weak reference to the receiver).
template <typename T> void onMainQueue(T *target, std::function<void()> fn)
{
    QPointer<T> weak(target);
    onMainQueue([weak, fn = std::move(fn)] {
        if (weak)
            fn();
    });
}

inline bool isMainThread()
{
    return QCoreApplication::instance() &&
           QThread::currentThread() == QCoreApplication::instance()->thread();
}

// Wraps a callback so that it does nothing once target has been destroyed.
// fn receives the target first, then the callback's own arguments.
template <typename T, typename F> auto weakCallback(T *target, F fn)
{
    QPointer<T> weak(target);
    return [weak, fn = std::move(fn)](auto &&...args) {
        if (T *strong = weak.data())
            fn(strong, std::forward<decltype(args)>(args)...);
    };
}

} // namespace orvendel
