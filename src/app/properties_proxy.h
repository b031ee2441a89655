// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QDBusAbstractInterface>
#include <QStringList>
#include <QVariantMap>

namespace orvendel {

// The standard properties interface of one remote object, for its change
// signal: connecting to PropertiesChanged subscribes to it on the bus.
class PropertiesProxy : public QDBusAbstractInterface
{
    Q_OBJECT

public:
    PropertiesProxy(const QString &service, const QString &path, const QDBusConnection &bus,
                    QObject *parent = nullptr)
        : QDBusAbstractInterface(service, path, "org.freedesktop.DBus.Properties", bus, parent)
    {}

signals:
    void PropertiesChanged(const QString &interface, const QVariantMap &changed,
                           const QStringList &invalidated);
};

} // namespace orvendel
