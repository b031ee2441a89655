// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "platform/dialogs.h"

#include <QList>
#include <QStringList>

#include <deque>
#include <optional>

namespace orvendel::test {

// Scripted answers for panels and alerts; records every request.
class FakeDialogs : public Dialogs
{
public:
    struct Alert
    {
        QString messageText;
        QString informativeText;
        QStringList buttons;
    };

    // Popped one per panel; a null QString, or no answer left, is a cancel.
    QStringList openAnswers;
    QStringList saveAnswers;
    std::deque<int> alertAnswers; // empty: the first button

    QList<OpenPanelOptions> openRequests;
    QList<SavePanelOptions> saveRequests;
    QList<Alert> alerts;

    std::optional<QString> runOpenPanel(const OpenPanelOptions &options) override
    {
        openRequests.append(options);
        const QString answer = openAnswers.isEmpty() ? QString() : openAnswers.takeFirst();
        if (answer.isNull())
            return std::nullopt;
        return answer;
    }
    std::optional<QString> runSavePanel(const SavePanelOptions &options) override
    {
        saveRequests.append(options);
        const QString answer = saveAnswers.isEmpty() ? QString() : saveAnswers.takeFirst();
        if (answer.isNull())
            return std::nullopt;
        return answer;
    }
    int runAlert(const QString &messageText, const QString &informativeText,
                 const QStringList &buttons) override
    {
        alerts.append({messageText, informativeText, buttons});
        if (alertAnswers.empty())
            return firstButton;
        const int answer = alertAnswers.front();
        alertAnswers.pop_front();
        return answer;
    }
};

} // namespace orvendel::test
