#pragma once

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
