// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace orvendel {

// The numbers of the audio meter, formatted as C's printf formats them:
// "%.0f" rounds an exact half to the even neighbour (-12.5 reads "-12"),
// which JavaScript's toFixed does not.
class MeterText : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit MeterText(QObject *parent = nullptr) : QObject(parent) {}

    // "≤−60 dB" at or below the floor, else "%.0f dB".
    Q_INVOKABLE static QString average(double average);
    // "Pk —" at or below the floor, else "Pk %.0f".
    Q_INVOKABLE static QString peak(double peak);
};

} // namespace orvendel
