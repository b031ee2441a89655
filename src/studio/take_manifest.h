#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace orvendel {

// One perspective of a take as the manifest lists it; every member is text.
struct TakeManifestPerspective
{
    QString file;
    QString logo;
    QString logoPosition;
    QString logoWidthFraction;
    QString microphone;
    QString resolution;
    QString source;
    QString sourceType;
    QString viewName;
};

// "Take.json": four top-level members, nine per perspective, keys sorted at
// every level, pretty-printed, UTF-8.
QByteArray takeManifestJson(const QString &created,
                            const QList<TakeManifestPerspective> &perspectives);

// The shortest decimal text that reads back to the same double; a whole
// number keeps one decimal (1 is "1.0", 0.18 is "0.18").
QString shortestDecimalText(double value);

} // namespace orvendel
