#pragma once

#include "app/menu_enablement.h"

#include <QObject>
#include <QUrl>

#include <functional>

namespace orvendel {

class HelpPages;
class PermissionRepair;
class Studio;

// What the menu bar and its shortcuts call. The views name a command by its
// handler name ("menuOpenPreviews"); every trigger asks the enablement rules
// first, so a shortcut never reaches an operation its menu item would not
// offer.
class MenuController : public QObject
{
    Q_OBJECT
    // Changes whenever something enablement reads may have changed; bindings
    // read it so that they are recomputed.
    Q_PROPERTY(int revision READ revision NOTIFY enablementChanged)

public:
    struct Actions
    {
        std::function<void(const QUrl &)> openFolder; // the desktop's file manager
        std::function<void()> about;
        std::function<void()> quit; // through the quit gating
    };

    MenuController(Studio *studio, HelpPages *help, PermissionRepair *repair, Actions actions,
                   QObject *parent = nullptr);

    int revision() const { return m_revision; }

    Q_INVOKABLE bool isEnabled(const QString &command) const;
    // Returns whether the command ran.
    Q_INVOKABLE bool trigger(const QString &command);
    Q_INVOKABLE void about();
    Q_INVOKABLE void quit();
    // Called as a menu opens: enablement is read afresh, nothing is cached.
    Q_INVOKABLE void refreshEnablement();

    bool isEnabled(MenuCommand command) const;
    bool trigger(MenuCommand command);

signals:
    void enablementChanged();

private:
    void perform(MenuCommand command);

    Studio *m_studio = nullptr;
    HelpPages *m_help = nullptr;
    PermissionRepair *m_repair = nullptr;
    Actions m_actions;
    int m_revision = 0;
};

} // namespace orvendel
