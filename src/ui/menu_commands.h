// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace orvendel {

// What the main window's menu bar calls: the application's menu commands,
// named by their handler names ("menuOpenPreviews"). The application gives
// the window one as its `menus`.
class MenuCommands : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The application gives the window its menu commands.")
    // Changes whenever something enablement reads may have changed; bindings
    // read it so that they are recomputed.
    Q_PROPERTY(int revision READ revision NOTIFY enablementChanged)

public:
    using QObject::QObject;

    virtual int revision() const = 0;

    Q_INVOKABLE virtual bool isEnabled(const QString &command) const = 0;
    // Returns whether the command ran.
    Q_INVOKABLE virtual bool trigger(const QString &command) = 0;
    Q_INVOKABLE virtual void about() = 0;
    Q_INVOKABLE virtual void quit() = 0;
    // Called as a menu opens: enablement is read afresh, nothing is cached.
    Q_INVOKABLE virtual void refreshEnablement() = 0;

signals:
    void enablementChanged();
};

} // namespace orvendel
