#include "studio/studio.h"
#include "support/fake_media_platform.h"
#include "support/studio_test_peer.h"

#include <QMetaEnum>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

using namespace orvendel;

namespace {

// Items made by a Repeater have no QObject parent, so search the item tree.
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

struct Window
{
    test::FakeMediaPlatform platform;
    Studio studio;
    QQuickView view;

    Window() : studio(services())
    {
        view.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
        view.setInitialProperties({{QStringLiteral("studio"), QVariant::fromValue(&studio)}});
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        view.resize(1040, 900);
        view.setSource(QUrl(QStringLiteral("qrc:/qt/qml/Orvendel/ContentView.qml")));
    }
    StudioServices services()
    {
        StudioServices s;
        s.platform = &platform;
        return s;
    }
    QQuickItem *item(const QString &name) const { return findItem(view.rootObject(), name); }
    // "on", "off" or "—" (absent), as the window's control table reads.
    QString control(const QString &name) const
    {
        QQuickItem *i = item(name);
        if (!i || !i->isVisible())
            return QStringLiteral("—");
        return i->isEnabled() ? QStringLiteral("on") : QStringLiteral("off");
    }
};

} // namespace

class TestContentView : public QObject
{
    Q_OBJECT

private slots:
    void loadsWithoutErrors()
    {
        Window w;
        QVERIFY2(w.view.errors().isEmpty(), qPrintable(w.view.errors().value(0).toString()));
        QVERIFY(w.view.rootObject());
    }

    void controlsFollowThePhase_data()
    {
        QTest::addColumn<QString>("phase");
        // refresh, save scene, load scene, save location, open previews,
        // change setup, record all, cancel countdown, stop
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("idle") << "idle"
                              << QStringList{"on", "on", "on", "on", "on", "—", "—", "—", "—"};
        QTest::newRow("opening") << "opening" << QStringList{"off", "off", "off", "off", "—",
                                                             "—",   "—",   "—",   "—"};
        QTest::newRow("preview") << "preview" << QStringList{"off", "on", "off", "off", "—",
                                                             "on",  "on", "—",   "—"};
        QTest::newRow("countdown")
            << "countdown" << QStringList{"off", "off", "off", "off", "—", "—", "—", "on", "—"};
        QTest::newRow("starting") << "starting" << QStringList{"off", "off", "off", "off", "—",
                                                               "—",   "—",   "—",   "on"};
        QTest::newRow("recording")
            << "recording" << QStringList{"off", "off", "off", "off", "—", "—", "—", "—", "on"};
        QTest::newRow("stopping") << "stopping" << QStringList{"off", "off", "off", "off", "—",
                                                               "—",   "—",   "—",   "off"};
        QTest::newRow("closing") << "closing" << QStringList{"off", "off", "off", "off", "—",
                                                             "—",   "—",   "—",   "—"};
    }

    void controlsFollowThePhase()
    {
        QFETCH(QString, phase);
        QFETCH(QStringList, expected);
        Window w;
        StudioTestPeer{w.studio}.setPhase(phase);
        const QStringList names{"refreshSources", "saveScene",       "loadScene",
                                "saveLocation",   "openPreviews",    "changeSetup",
                                "recordAll",      "cancelCountdown", "stopRecording"};
        QStringList got;
        for (const QString &name : names)
            got << w.control(name);
        QCOMPARE(got, expected);
    }

    void stopButtonReadsSavingWhileStopping()
    {
        Window w;
        StudioTestPeer peer{w.studio};
        peer.setPhase(QStringLiteral("starting"));
        QCOMPARE(w.item("stopRecording")->property("text").toString(),
                 QStringLiteral("\u25a0 Stop recording"));
        peer.setPhase(QStringLiteral("stopping"));
        QCOMPARE(w.item("stopRecording")->property("text").toString(),
                 QStringLiteral("Saving\u2026"));
    }

    void freshCards()
    {
        Window w;
        for (int slot = 0; slot < 5; ++slot) {
            QQuickItem *card = w.item(QStringLiteral("perspectiveCard%1").arg(slot));
            QVERIFY(card);
            auto child = [&](const char *name) {
                return findItem(card, QString::fromLatin1(name));
            };
            QCOMPARE(child("cardTitle")->property("text").toString(),
                     QStringLiteral("PERSPECTIVE 0%1").arg(slot + 1));
            QCOMPARE(child("sourcePicker")->property("currentText").toString(),
                     QStringLiteral("Off"));
            QCOMPARE(child("resolutionPicker")->property("currentText").toString(),
                     QStringLiteral("720p \u00b7 1280 \u00d7 720"));
            QCOMPARE(child("audioPicker")->property("currentText").toString(),
                     QStringLiteral("No audio"));
            QCOMPARE(child("slotState")->property("text").toString(),
                     QStringLiteral("Not selected"));
            QVERIFY(!child("slotWarning")->isVisible());
            QCOMPARE(child("recordingDot")->property("color").value<QColor>(), QColor("grey"));
        }
        // Slot 4 is the left half of the last row, as wide as the others.
        QCOMPARE(w.item("perspectiveCard4")->width(), w.item("perspectiveCard0")->width());
    }

    void unavailableSavedSourceStaysSelected()
    {
        Window w;
        w.studio.setCameraID(1, QStringLiteral("gone-camera"));
        w.studio.setMicID(1, QStringLiteral("gone-mic"));
        QQuickItem *card = w.item(QStringLiteral("perspectiveCard1"));
        QCOMPARE(findItem(card, "sourcePicker")->property("currentText").toString(),
                 QStringLiteral("Unavailable saved source"));
        QCOMPARE(findItem(card, "audioPicker")->property("currentText").toString(),
                 QStringLiteral("Unavailable saved input"));
    }

    void dotIsRedOnlyWhileTheSlotRecords()
    {
        Window w;
        StudioTestPeer peer{w.studio};
        QQuickItem *dot = findItem(w.item("perspectiveCard0"), "recordingDot");
        // The slot's status decides, whatever its text says.
        const QMetaEnum statuses = QMetaEnum::fromType<Studio::SlotStatus>();
        for (int i = 0; i < statuses.keyCount(); ++i) {
            const auto status = Studio::SlotStatus(statuses.value(i));
            if (status == Studio::SlotRecording)
                continue;
            peer.setState(0, QStringLiteral("Recording"), status);
            QCOMPARE(dot->property("color").value<QColor>(), QColor("grey"));
        }
        peer.setState(0, QStringLiteral("Recording"), Studio::SlotRecording);
        QCOMPARE(dot->property("color").value<QColor>(), QColor("red"));
        peer.setState(1, QStringLiteral("Saved: x.mov"), Studio::SlotSaved);
        QCOMPARE(dot->property("color").value<QColor>(), QColor("red"));
        peer.setStates(QStringList(5, QStringLiteral("Recording")));
        QCOMPARE(dot->property("color").value<QColor>(), QColor("grey"));
    }
};

QTEST_MAIN(TestContentView)
#include "tst_content_view.moc"
