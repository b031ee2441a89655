// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The screen cast portal client against the portal stand-in and a real
// PipeWire daemon: the documented call sequence, grants, refusals, restore
// tokens, the stream ending, and pictures through the descriptor it returns.
#include "devices/pipewire_screen_source.h"
#include "devices/portal_screen_access.h"
#include "devices/screencast_portal.h"
#include "devices/screencast_tokens.h"
#include "integration/wayland/wayland_test_session.h"

#include <QSignalSpy>
#include <QTemporaryDir>

using namespace orvendel;
using namespace orvendel::waylandtest;

namespace {

struct Outcome
{
    std::optional<ScreenCastGrant> grant;
    std::optional<ScreenCastRefusal> refusal;
    QString detail;
};

Outcome openPortal(ScreenCastPortal &portal, const ScreenCastPortal::Options &options)
{
    Outcome outcome;
    QObject::connect(&portal, &ScreenCastPortal::opened,
                     [&outcome](const ScreenCastGrant &grant) { outcome.grant = grant; });
    QObject::connect(&portal, &ScreenCastPortal::refused,
                     [&outcome](ScreenCastRefusal reason, const QString &detail) {
                         outcome.refusal = reason;
                         outcome.detail = detail;
                     });
    portal.open(options);
    waitUntil([&outcome] { return outcome.grant || outcome.refusal; }, 15000);
    return outcome;
}

} // namespace

class TestWaylandPortal : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { ORVENDEL_REQUIRE_SESSION(); }

    // A grant gives a descriptor on which the stream's node shows the moving
    // pattern, and a token; the calls follow the documented order and ask
    // for one monitor, the cursor embedded and persistence until revoked.
    void grantDeliversTheMovingPicture()
    {
        PortalStandIn standIn;
        QVERIFY(standIn.start({QStringLiteral("--producer"), helper("pattern_producer"),
                               QStringLiteral("--monitor"), QStringLiteral("640x480+0+0")}));
        ScreenCastPortal portal;
        const Outcome outcome = openPortal(portal, {});
        QVERIFY2(outcome.grant, qPrintable(outcome.detail));
        QVERIFY(outcome.grant->pipeWireRemote.isValid());
        QVERIFY(!outcome.grant->restoreToken.isEmpty());
        QCOMPARE(outcome.grant->stream.position, QPoint(0, 0));
        QCOMPARE(outcome.grant->stream.size, QSize(640, 480));

        QStringList calls;
        QJsonObject select;
        for (const QJsonObject &entry : standIn.journal()) {
            if (entry.contains(QStringLiteral("call")))
                calls << entry.value(QStringLiteral("call")).toString();
            if (entry.value(QStringLiteral("call")).toString() == QLatin1String("SelectSources"))
                select = entry.value(QStringLiteral("options")).toObject();
        }
        QCOMPARE(calls,
                 QStringList({"CreateSession", "SelectSources", "Start", "OpenPipeWireRemote"}));
        QCOMPARE(select.value(QStringLiteral("types")).toInt(), 1);
        QCOMPARE(select.value(QStringLiteral("multiple")).toBool(true), false);
        QCOMPARE(select.value(QStringLiteral("cursor_mode")).toInt(), 2);
        QCOMPARE(select.value(QStringLiteral("persist_mode")).toInt(), 2);
        QVERIFY(!select.contains(QStringLiteral("restore_token")));
        QCOMPARE(standIn.count(QStringLiteral("event"), QStringLiteral("dialog")), 1);

        NodeReader reader;
        QVERIFY(reader.open(outcome.grant->pipeWireRemote.fileDescriptor(),
                            outcome.grant->stream.nodeID));
        const QImage first = reader.pull();
        QVERIFY(!first.isNull());
        QCOMPARE(first.size(), QSize(640, 480));
        QVERIFY2(meanLuma(first) > 30, qPrintable(QString::number(meanLuma(first))));
        QImage later;
        for (int i = 0; i < 10; ++i)
            later = reader.pull();
        QVERIFY(!later.isNull());
        QVERIFY(barColumn(first) >= 0 && barColumn(later) >= 0);
        QVERIFY(barColumn(first) != barColumn(later));
    }

    // A refusal in the dialog is a denial; no stream was published.
    void refusalIsDenied()
    {
        PortalStandIn standIn;
        QVERIFY(standIn.start({QStringLiteral("--answer"), QStringLiteral("deny"),
                               QStringLiteral("--producer"), helper("pattern_producer")}));
        ScreenCastPortal portal;
        const Outcome outcome = openPortal(portal, {});
        QVERIFY(!outcome.grant);
        QVERIFY(outcome.refusal);
        QCOMPARE(*outcome.refusal, ScreenCastRefusal::denied);
        QCOMPARE(standIn.count(QStringLiteral("call"), QStringLiteral("OpenPipeWireRemote")), 0);
    }

    // The token of one grant opens the same monitor again without a dialog,
    // and the portal's new token replaces it.
    void tokenOpensWithoutAsking()
    {
        PortalStandIn standIn;
        QVERIFY(standIn.start({QStringLiteral("--producer"), helper("pattern_producer")}));
        QString token;
        {
            ScreenCastPortal portal;
            const Outcome first = openPortal(portal, {});
            QVERIFY2(first.grant, qPrintable(first.detail));
            token = first.grant->restoreToken;
        }
        ScreenCastPortal portal;
        ScreenCastPortal::Options options;
        options.restoreToken = token;
        const Outcome second = openPortal(portal, options);
        QVERIFY2(second.grant, qPrintable(second.detail));
        QCOMPARE(standIn.count(QStringLiteral("event"), QStringLiteral("dialog")), 1);
        QCOMPARE(standIn.count(QStringLiteral("event"), QStringLiteral("restored")), 1);
        QVERIFY(!second.grant->restoreToken.isEmpty());
        QVERIFY(second.grant->restoreToken != token);
    }

    // The user stops sharing from the system's indicator: the session ends
    // and the client says so once.
    void endedStreamIsReported()
    {
        PortalStandIn standIn;
        QVERIFY(standIn.start({QStringLiteral("--producer"), helper("pattern_producer")}));
        ScreenCastPortal portal;
        QSignalSpy ended(&portal, &ScreenCastPortal::ended);
        const Outcome outcome = openPortal(portal, {});
        QVERIFY2(outcome.grant, qPrintable(outcome.detail));
        standIn.endStreams();
        QVERIFY(waitUntil([&ended] { return ended.count() > 0; }, 5000));
        QTest::qWait(100);
        QCOMPARE(ended.count(), 1);
    }

    // No portal on the bus: unavailable, at once.
    void noPortalIsUnavailable()
    {
        ScreenCastPortal portal;
        const Outcome outcome = openPortal(portal, {});
        QVERIFY(outcome.refusal);
        QCOMPARE(*outcome.refusal, ScreenCastRefusal::unavailable);
    }

    // Closing while the dialog is up takes the dialog down and reports nothing.
    void closeDuringTheFlowIsQuiet()
    {
        PortalStandIn standIn;
        QVERIFY(standIn.start({QStringLiteral("--producer"), helper("pattern_producer")}));
        ScreenCastPortal portal;
        QSignalSpy opened(&portal, &ScreenCastPortal::opened);
        QSignalSpy refused(&portal, &ScreenCastPortal::refused);
        portal.open({});
        portal.close();
        QTest::qWait(300);
        QCOMPARE(opened.count(), 0);
        QCOMPARE(refused.count(), 0);
    }

    // The permission step: a grant stores the display's token and is kept for
    // the recorder; with the token a second opening asks nothing; a denial
    // forgets the token; an untaken grant is let go.
    void accessStoresTokensAndKeepsGrants()
    {
        QTemporaryDir dir;
        auto tokens = std::make_shared<ScreenCastTokens>(dir.filePath(QStringLiteral("s.ini")));
        PortalScreenAccess access(tokens);
        access.setKeepLimit(300);
        QVERIFY(!access.hasToken(5));

        auto openOnce = [&access] {
            std::optional<std::pair<PortalScreenCastPtr, std::optional<ScreenCastRefusal>>> result;
            access.open(5, [&result](PortalScreenCastPtr cast,
                                     std::optional<ScreenCastRefusal> refusal, const QString &) {
                result = std::make_pair(std::move(cast), refusal);
            });
            waitUntil([&result] { return result.has_value(); }, 15000);
            return result;
        };

        PortalStandIn standIn;
        QVERIFY(standIn.start({QStringLiteral("--producer"), helper("pattern_producer")}));
        auto first = openOnce();
        QVERIFY(first && first->first && !first->second);
        QVERIFY(access.hasToken(5));
        QVERIFY(first->first->pipeWireFd() >= 0);
        access.keep(5, std::move(first->first));
        QVERIFY(access.take(5));
        QVERIFY(!access.take(5));

        auto second = openOnce();
        QVERIFY(second && second->first);
        QCOMPARE(standIn.count(QStringLiteral("event"), QStringLiteral("dialog")), 1);
        access.keep(5, std::move(second->first));
        // Let go once the limit passed: the portal session is closed.
        QVERIFY(waitUntil(
            [&standIn] {
                return standIn.count(QStringLiteral("call"), QStringLiteral("Session.Close")) >= 2;
            },
            3000));
        QVERIFY(!access.take(5));

        standIn.stop();
        QVERIFY(standIn.start({QStringLiteral("--answer"), QStringLiteral("deny")}));
        // A fresh stand-in knows no token: it asks, and the user refuses.
        auto third = openOnce();
        QVERIFY(third && !third->first);
        QCOMPARE(third->second, std::optional(ScreenCastRefusal::denied));
        QVERIFY(!access.hasToken(5));
    }

    // The application's own source element reads the portal's stream: the
    // moving pattern, and the last picture again while nothing changes.
    void screenSourceReadsThePortalStream()
    {
        PortalStandIn standIn;
        QVERIFY(standIn.start({QStringLiteral("--producer"), helper("pattern_producer")}));
        QTemporaryDir dir;
        PortalScreenAccess access(
            std::make_shared<ScreenCastTokens>(dir.filePath(QStringLiteral("s.ini"))));
        PortalScreenCastPtr cast;
        bool answered = false;
        access.open(3,
                    [&](PortalScreenCastPtr c, std::optional<ScreenCastRefusal>, const QString &) {
                        cast = std::move(c);
                        answered = true;
                    });
        QVERIFY(waitUntil([&answered] { return answered; }, 15000));
        QVERIFY(cast);
        NodeReader reader;
        const GstElementPtr source = makePipeWireScreenSource(*cast, "screen");
        QVERIFY(reader.open(source.get()));
        const QImage first = reader.pull();
        QImage later;
        for (int i = 0; i < 10; ++i)
            later = reader.pull();
        QVERIFY(!first.isNull() && !later.isNull());
        QVERIFY2(meanLuma(first) > 30, qPrintable(QString::number(meanLuma(first))));
        QVERIFY(barColumn(first) != barColumn(later));
    }

    // Tokens are kept per display, replaced by the newest, and forgotten.
    void tokensAreStoredPerDisplay()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("settings.ini"));
        ScreenCastTokens tokens(file);
        tokens.store(7, QStringLiteral("a"));
        tokens.store(8, QStringLiteral("b"));
        tokens.store(7, QStringLiteral("c"));
        ScreenCastTokens reread(file);
        QCOMPARE(reread.token(7), QStringLiteral("c"));
        QCOMPARE(reread.token(8), QStringLiteral("b"));
        reread.forget(8);
        QCOMPARE(tokens.token(8), QString());
        tokens.store(7, QString());
        QCOMPARE(reread.token(7), QString());
    }
};

int main(int argc, char **argv)
{
    return runInSession<TestWaylandPortal>(argc, argv);
}

#include "tst_wayland_portal.moc"
