// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

namespace orvendel {

// Local paths as URLs for QML. A path is not URL text: "#", "?" and "%" in a
// folder name are part of the name, so the URL is built from the path by
// Qt, never by gluing "file://" to it.
class LocalFiles : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit LocalFiles(QObject *parent = nullptr) : QObject(parent) {}

    // The file URL of an absolute local path; an empty URL for an empty path.
    Q_INVOKABLE static QUrl url(const QString &path)
    {
        return path.isEmpty() ? QUrl() : QUrl::fromLocalFile(path);
    }
};

} // namespace orvendel
