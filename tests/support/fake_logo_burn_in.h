// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "studio/logo_burn_in.h"

#include <QFileInfo>
#include <QMap>
#include <QStringList>

#include <memory>
#include <optional>
#include <utility>

namespace orvendel::test {

// A logo burn-in driven by the test: it records what it is asked, by file
// name ("apply Host.mov", "follow Host.mov", "finish Host.mov", "abandon
// Host.mov"), and the test reports each burn-in's progress and outcome
// whenever it likes.
class FakeLogoBurnIn : public LogoBurnIn
{
public:
    QStringList calls;
    // Whether follow() gives a follow (otherwise the logo waits for the end).
    bool canFollow = false;

    void apply(const QString &path, const LogoOverlay &logo, Completion completion,
               Progress progress) override
    {
        calls << QStringLiteral("apply ") + QFileInfo(path).fileName();
        start(path, logo, std::move(completion), std::move(progress));
    }

    std::unique_ptr<Follow> follow(const QString &path, const LogoOverlay &logo) override
    {
        if (!canFollow)
            return {};
        calls << QStringLiteral("follow ") + QFileInfo(path).fileName();
        return std::make_unique<FakeFollow>(this, path, logo);
    }

    // ---- The test's side -------------------------------------------------
    bool running(const QString &fileName) const { return m_running.contains(fileName); }
    // The logo a running burn-in was given.
    LogoOverlay logo(const QString &fileName) const { return m_running.value(fileName).logo; }
    void progress(const QString &fileName, double fraction)
    {
        if (const auto it = m_running.constFind(fileName); it != m_running.cend() && it->progress)
            it->progress(fraction);
    }
    // Ends the burn-in: with no failure the logo version is in place.
    void complete(const QString &fileName, std::optional<QString> failure = std::nullopt)
    {
        if (Running running = m_running.take(fileName); running.completion)
            running.completion(std::move(failure));
    }

private:
    struct Running
    {
        LogoOverlay logo;
        Completion completion;
        Progress progress;
    };

    class FakeFollow final : public Follow
    {
    public:
        FakeFollow(FakeLogoBurnIn *owner, QString path, LogoOverlay logo)
            : m_owner(owner), m_path(std::move(path)), m_logo(std::move(logo))
        {}
        ~FakeFollow() override
        {
            if (!m_ended)
                abandon();
        }
        void finish(Completion completion, Progress progress) override
        {
            m_ended = true;
            m_owner->calls << QStringLiteral("finish ") + QFileInfo(m_path).fileName();
            m_owner->start(m_path, m_logo, std::move(completion), std::move(progress));
        }
        void abandon() override
        {
            m_ended = true;
            m_owner->calls << QStringLiteral("abandon ") + QFileInfo(m_path).fileName();
        }

    private:
        FakeLogoBurnIn *m_owner;
        QString m_path;
        LogoOverlay m_logo;
        bool m_ended = false;
    };

    void start(const QString &path, const LogoOverlay &logo, Completion completion,
               Progress progress)
    {
        m_running.insert(QFileInfo(path).fileName(),
                         Running{logo, std::move(completion), std::move(progress)});
    }

    QMap<QString, Running> m_running;
};

} // namespace orvendel::test
