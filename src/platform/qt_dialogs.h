#pragma once

#include "platform/dialogs.h"

namespace orvendel {

class QtDialogs : public Dialogs
{
public:
    std::optional<QString> runOpenPanel(const OpenPanelOptions &options) override;
    std::optional<QString> runSavePanel(const SavePanelOptions &options) override;
    int runAlert(const QString &messageText, const QString &informativeText,
                 const QStringList &buttons) override;
};

} // namespace orvendel
