#pragma once

#include "capture/preview_feed.h"
#include "studio/studio.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace orvendel {

// Makes the studio a QML type of the views' module, so that views declare
// `required property Studio studio` and read its enums (Studio.Preview,
// Studio.SlotRecording). The application creates the one studio.
struct StudioQmlType
{
    Q_GADGET
    QML_FOREIGN(orvendel::Studio)
    QML_NAMED_ELEMENT(Studio)
    QML_UNCREATABLE("The studio is created by the application.")
};

// The type of a recorder's previewFeed, which preview hosts take.
struct PreviewFeedQmlType
{
    Q_GADGET
    QML_FOREIGN(orvendel::PreviewFeed)
    QML_ANONYMOUS
};

} // namespace orvendel
