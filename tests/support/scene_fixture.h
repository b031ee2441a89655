// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

// One perspective of a scene file as the window saves it, at 720p with the
// logo off; an empty source or audio is "none".
inline QJsonObject scenePerspective(const QString &name, const QString &source,
                                    const QString &audio)
{
    return QJsonObject{
        {"name", name},
        {"sourceID", source},
        {"sourceName", source.isEmpty() ? "Unknown source" : source},
        {"audioID", audio},
        {"audioName", audio.isEmpty() ? "No audio" : audio},
        {"resolution", "720p"},
        {"logo",
         QJsonObject{
             {"name", ""}, {"position", "Top right"}, {"widthFraction", 0.18}, {"enabled", false}}},
    };
}

// Writes a scene file of these perspectives at 720p recording into
// destination; returns path, or empty when it cannot be written.
inline QString writeSceneFile(const QString &path, const QString &destination,
                              const QJsonArray &perspectives)
{
    const QJsonObject scene{{"format", "Tarnwick.Scene"},
                            {"version", 2},
                            {"quality", "720p"},
                            {"destinationPath", destination},
                            {"perspectives", perspectives}};
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(scene).toJson()) < 0)
        return {};
    return path;
}
