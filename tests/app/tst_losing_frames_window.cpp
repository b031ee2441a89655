// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The window while a view loses frames and after the take: the card's red
// warning line, the status line naming the view, the dot still red, and the
// saved file's state with its counts. With ORVENDEL_SCREENSHOT_DIR set, the
// window is also saved there as PNG files for a look.
#include "support/take_rig.h"

#include <QDir>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

using namespace orvendel;
using namespace orvendel::test;

namespace {

using Kind = RecorderEvent::Kind;

// Searches the visual item tree depth first by objectName and returns the first match in
// pre-order. A null root or no match gives null.
QQuickItem *findItem(QQuickItem *root, const QString &name)
{
    if (!root)
        return nullptr;
    if (root->objectName() == name)
        return root;
    for (QQuickItem *child : root->childItems()) {
        if (QQuickItem *found = findItem(child, name))
            return found;
    }
    return nullptr;
}

// Lists the rig's sources and names views 0 and 1 "Host" and "Screen", so the status line can name
// "Screen". The studio is passed as an initial property before setSource, so the QML has it from
// creation.
struct Window
{
    TakeRig rig;
    QQuickView view;

    Window()
    {
        rig.listSources();
        rig.studio->setViewName(0, QStringLiteral("Host"));
        rig.studio->setViewName(1, QStringLiteral("Screen"));
        view.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
        view.setInitialProperties({{QStringLiteral("studio"), QVariant::fromValue(rig.studio)}});
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        view.resize(1280, 1000);
        view.setSource(QUrl(QStringLiteral("qrc:/qt/qml/Orvendel/ContentView.qml")));
    }
    QQuickItem *item(const QString &name) const { return findItem(view.rootObject(), name); }
    // Looks only inside the card named perspectiveCard plus the view number, so items with the
    // same name in other cards cannot match. A missing card gives null.
    QQuickItem *inCard(int view, const QString &name) const
    {
        return findItem(item(QStringLiteral("perspectiveCard%1").arg(view)), name);
    }
    // A null item yields an empty string, so a missing item fails the comparison instead of
    // crashing it.
    QString text(QQuickItem *i) const { return i ? i->property("text").toString() : QString(); }
    // Without ORVENDEL_SCREENSHOT_DIR this returns at once; only then is the window shown and
    // grabbed.
    void shoot(const QString &name)
    {
        const QString folder = qEnvironmentVariable("ORVENDEL_SCREENSHOT_DIR");
        if (folder.isEmpty())
            return;
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QVERIFY(view.grabWindow().save(QDir(folder).filePath(name)));
    }
};

} // namespace

class TestLosingFramesWindow : public QObject
{
    Q_OBJECT

private slots:
    void theWindowSaysSo()
    {
        Window w;
        // On failure the message shows the first QML load error.
        QVERIFY2(w.view.errors().isEmpty(), qPrintable(w.view.errors().value(0).toString()));
        w.rig.openWith({QStringLiteral("cam0"), QStringLiteral("cam1")});
        w.rig.countdownToStart();
        for (int view : {0, 1})
            w.rig.rec(view)->fire(Kind::recording, QStringLiteral("Recording"));
        w.rig.rec(1)->fire(Kind::losingFrames, QStringLiteral("Losing frames: 40%"));

        QQuickItem *warning = w.inCard(1, QStringLiteral("viewWarning"));
        QVERIFY(warning);
        QVERIFY(warning->isVisible());
        QCOMPARE(w.text(warning),
                 QStringLiteral("Losing frames: this computer is not keeping up."));
        QVERIFY(!w.inCard(0, QStringLiteral("viewWarning"))->isVisible());
        QCOMPARE(w.text(w.item(QStringLiteral("statusMessage"))),
                 QStringLiteral("Screen is losing frames: this computer is not keeping up. Close "
                                "other programs, or record fewer views or a smaller size."));
        // Losing frames changes neither the state text nor the dot, which stays red.
        QCOMPARE(w.text(w.inCard(1, QStringLiteral("viewState"))), QStringLiteral("Recording"));
        QCOMPARE(w.inCard(1, QStringLiteral("recordingDot"))->property("color").value<QColor>(),
                 QColor("red"));
        w.shoot(QStringLiteral("losing-frames.png"));

        // Once the view keeps up again and the take stops, card 1's warning changes to the
        // past-tense note rather than disappearing.
        w.rig.rec(1)->fire(Kind::keepingUp, QStringLiteral("Keeping up again"));
        w.rig.studio->stop();
        for (int view : {0, 1})
            w.rig.rec(view)->fire(Kind::captureEnded, QStringLiteral("Capture ended: fine"));
        w.rig.rec(0)->fireFinal(Kind::saved, QStringLiteral("Saved: Host.mov"),
                                FileSummary{450, 450, 0, 0, 33, {}});
        w.rig.rec(1)->fireFinal(Kind::saved, QStringLiteral("Saved: Screen.mov"),
                                FileSummary{450, 450, 36, 0, 400, {}});
        QCOMPARE(w.text(w.inCard(1, QStringLiteral("viewState"))),
                 QStringLiteral("Saved: Screen.mov · 36 of 450 pictures repeated"));
        QCOMPARE(w.text(w.inCard(0, QStringLiteral("viewState"))),
                 QStringLiteral("Saved: Host.mov"));
        QCOMPARE(w.text(w.inCard(1, QStringLiteral("viewWarning"))),
                 QStringLiteral("Lost frames earlier in this take. See RecordingLog.txt."));
        QCOMPARE(w.text(w.item(QStringLiteral("statusMessage"))),
                 QStringLiteral("Take ended with warnings. Check per-view messages and "
                                "RecordingLog.txt in the take folder."));
        w.shoot(QStringLiteral("after-the-take.png"));
    }
};

QTEST_MAIN(TestLosingFramesWindow)
#include "tst_losing_frames_window.moc"
