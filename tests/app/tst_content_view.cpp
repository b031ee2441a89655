// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "studio/studio.h"
#include "support/fake_media_platform.h"
#include "support/studio_test_peer.h"
#include "support/take_rig.h"

#include <QAccessible>
#include <QDesktopServices>
#include <QDir>
#include <QMetaEnum>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <vector>

using namespace orvendel;

namespace {

// Items made by a Repeater have no QObject parent, so search the item tree.
QQuickItem *findItem(QQuickItem *root, const QString &name)
{
    // A null root, as when the QML failed to load and rootObject() is null, yields nullptr, so
    // callers get a failed check rather than a crash inside the search.
    if (!root)
        return nullptr;
    // The search is depth-first and checks the item itself before its children, so with duplicate
    // object names the first one met in child order wins.
    if (root->objectName() == name)
        return root;
    // childItems() walks the visual item tree, which holds Repeater delegates that have no QObject
    // parent.
    for (QQuickItem *child : root->childItems()) {
        if (QQuickItem *found = findItem(child, name))
            return found;
    }
    return nullptr;
}

// Bundles a fake media platform, a Studio on it, and a view of ContentView.qml bound to that
// studio. Declaration order matters: platform is built before studio, so services() can hand out
// its address. Members are destroyed in reverse order, so the view goes before the studio it
// displays.
struct Window
{
    test::FakeMediaPlatform platform;
    Studio studio;
    QQuickView view;

    Window() : studio(services())
    {
        // Lets the Orvendel QML module resolve from the compiled-in resources.
        view.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
        // Initial properties reach the root object only when setSource creates it, so this must
        // come before setSource.
        view.setInitialProperties({{QStringLiteral("studio"), QVariant::fromValue(&studio)}});
        // The root follows the view's size, so the fixed 1040 × 900 gives a repeatable layout for
        // width checks such as the card widths in freshCards.
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        view.resize(1040, 900);
        // Loading from qrc happens during this call, so errors() and rootObject() are ready as
        // soon as the constructor returns.
        view.setSource(QUrl(QStringLiteral("qrc:/qt/qml/Orvendel/ContentView.qml")));
    }
    StudioServices services()
    {
        // Only the platform is set; every other service keeps its default.
        StudioServices s;
        s.platform = &platform;
        return s;
    }
    // Searches again from the root on each call, so it returns null if the view failed to load or
    // the item does not exist.
    QQuickItem *item(const QString &name) const { return findItem(view.rootObject(), name); }
    // "on", "off" or "—" (absent), as the window's control table reads.
    QString control(const QString &name) const
    {
        // A missing item and a hidden one both read as "—". isVisible() also counts hidden
        // ancestors, so a control inside a hidden row is absent too.
        QQuickItem *i = item(name);
        if (!i || !i->isVisible())
            return QStringLiteral("—");
        // isEnabled() also reflects disabled ancestors, so a locked parent reads "off" for every
        // control it holds.
        return i->isEnabled() ? QStringLiteral("on") : QStringLiteral("off");
    }
};

// Collects the URLs the window asks the desktop to open.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    // URLs in the order the handler received them.
    QList<QUrl> urls;
public slots:
    // The slot name must match the method name "open" passed to QDesktopServices::setUrlHandler.
    void open(const QUrl &url) { urls << url; }
};

} // namespace

class TestContentView : public QObject
{
    Q_OBJECT

private slots:
    void loadsWithoutErrors()
    {
        Window w;
        // value(0) gives an empty QQmlError when the list is empty, so the message is built safely
        // even when the check passes.
        QVERIFY2(w.view.errors().isEmpty(), qPrintable(w.view.errors().value(0).toString()));
        QVERIFY(w.view.rootObject());
    }

    // The window-level controls per phase, before and after a first take:
    // the lifecycle row with the spinner, "Show take folder" (present and
    // enabled in every phase once a take has started) and the take timer
    // (shown whenever `started` is set).
    void controlsFollowThePhase_data()
    {
        // Phase name as the studio's phase setter takes it.
        QTest::addColumn<QString>("phase");
        QTest::addColumn<bool>("afterATake");
        // One entry per control, in the order of the names list in controlsFollowThePhase.
        QTest::addColumn<QStringList>("expected");
        // refresh, save scene, load scene, save location, open previews,
        // change setup, record all, cancel countdown, stop, spinner,
        // "Releasing cameras…"
        const struct
        {
            const char *phase;
            QStringList controls;
        } phases[] = {
            {"idle", {"on", "on", "on", "on", "on", "—", "—", "—", "—", "—", "—"}},
            {"opening", {"off", "off", "off", "off", "—", "—", "—", "—", "—", "—", "—"}},
            {"preview", {"off", "on", "off", "off", "—", "on", "on", "—", "—", "—", "—"}},
            {"countdown", {"off", "off", "off", "off", "—", "—", "—", "on", "—", "—", "—"}},
            {"starting", {"off", "off", "off", "off", "—", "—", "—", "—", "on", "—", "—"}},
            {"recording", {"off", "off", "off", "off", "—", "—", "—", "—", "on", "—", "—"}},
            {"stopping", {"off", "off", "off", "off", "—", "—", "—", "—", "off", "—", "—"}},
            {"closing", {"off", "off", "off", "off", "—", "—", "—", "—", "—", "on", "on"}},
        };
        // Each phase yields two rows that share its first eleven entries. Without a take, the last
        // two entries are "—". After a take, both are "on". For example, "idle after a take"
        // expects five "on", six "—", then "on", "on".
        for (const auto &p : phases) {
            // Then "Show take folder" and the take timer.
            QTest::addRow("%s", p.phase)
                << QString::fromLatin1(p.phase) << false << (p.controls + QStringList{"—", "—"});
            QTest::addRow("%s after a take", p.phase)
                << QString::fromLatin1(p.phase) << true << (p.controls + QStringList{"on", "on"});
        }
    }

    // Reads all thirteen window-level controls in one pass. Comparing whole lists shows every
    // mismatch in a single failure message.
    void controlsFollowThePhase()
    {
        QFETCH(QString, phase);
        QFETCH(bool, afterATake);
        QFETCH(QStringList, expected);
        Window w;
        StudioTestPeer peer{w.studio};
        // A last-take path and a start time stand in for a finished take. The path does not have
        // to exist for these checks.
        if (afterATake) {
            peer.setLastTake(QStringLiteral("/tmp/Orvendel_2026-01-01_10-00-00_ABCDEF"));
            peer.setStarted(QDateTime::currentDateTime());
        }
        // The phase is set last, so the controls react to it with the take data already in place.
        peer.setPhase(phase);
        // The order must match the table columns above: the eleven lifecycle entries, then "Show
        // take folder" and the take timer.
        const QStringList names{"refreshSources",   "saveScene",        "loadScene",
                                "saveLocation",     "openPreviews",     "changeSetup",
                                "recordAll",        "cancelCountdown",  "stopRecording",
                                "releasingSpinner", "releasingCameras", "showTakeFolder",
                                "takeTimer"};
        // Collects "on", "off" or "—" for each name, in the order of names.
        QStringList got;
        for (const QString &name : names)
            got << w.control(name);
        QCOMPARE(got, expected);
    }

    // One button serves both phases. Only its label changes, from the stop sign to "Saving…" once
    // stopping.
    void stopButtonReadsSavingWhileStopping()
    {
        Window w;
        StudioTestPeer peer{w.studio};
        // Starting already shows the stop button, as the phase table above expects.
        peer.setPhase(QStringLiteral("starting"));
        QCOMPARE(w.item("stopRecording")->property("text").toString(),
                 QStringLiteral("\u25a0 Stop recording"));
        peer.setPhase(QStringLiteral("stopping"));
        QCOMPARE(w.item("stopRecording")->property("text").toString(),
                 QStringLiteral("Saving\u2026"));
    }

    // Checks what each of the five cards shows on a studio nobody has touched.
    void freshCards()
    {
        Window w;
        // Cards are numbered 0 to 4 in object names but titled from 1 with a leading zero: card 0
        // reads "PERSPECTIVE 01".
        for (int view = 0; view < 5; ++view) {
            QQuickItem *card = w.item(QStringLiteral("perspectiveCard%1").arg(view));
            QVERIFY(card);
            // The lambda captures card by reference, so each loop pass searches inside the current
            // card.
            auto child = [&](const char *name) {
                return findItem(card, QString::fromLatin1(name));
            };
            QCOMPARE(child("cardTitle")->property("text").toString(),
                     QStringLiteral("PERSPECTIVE 0%1").arg(view + 1));
            QCOMPARE(child("sourcePicker")->property("currentText").toString(),
                     QStringLiteral("Off"));
            QCOMPARE(child("resolutionPicker")->property("currentText").toString(),
                     QStringLiteral("720p \u00b7 1280 \u00d7 720"));
            QCOMPARE(child("audioPicker")->property("currentText").toString(),
                     QStringLiteral("No audio"));
            QCOMPARE(child("viewState")->property("text").toString(),
                     QStringLiteral("Not selected"));
            QVERIFY(!child("viewWarning")->isVisible());
            // Grey is the not-recording colour; dotIsRedOnlyWhileTheViewRecords checks red.
            QCOMPARE(child("recordingDot")->property("color").value<QColor>(), QColor("grey"));
        }
        // View 4 is the left half of the last row, as wide as the others.
        QCOMPARE(w.item("perspectiveCard4")->width(), w.item("perspectiveCard0")->width());
    }

    // Inside the cards: names and logos while the setup is editable; the
    // pickers only while nothing is held.
    void cardControlsFollowThePhase_data()
    {
        QTest::addColumn<QString>("phase");
        QTest::addColumn<QStringList>("expected"); // name, source, resolution, logo, audio
        // Idle: everything in the card is editable.
        QTest::newRow("idle") << "idle" << QStringList{"on", "on", "on", "on", "on"};
        QTest::newRow("opening") << "opening" << QStringList{"off", "off", "off", "off", "off"};
        // Preview: the view name and logo stay editable while source, resolution and audio are
        // held by the open previews.
        QTest::newRow("preview") << "preview" << QStringList{"on", "off", "off", "on", "off"};
        QTest::newRow("countdown") << "countdown" << QStringList{"off", "off", "off", "off", "off"};
        QTest::newRow("recording") << "recording" << QStringList{"off", "off", "off", "off", "off"};
        QTest::newRow("closing") << "closing" << QStringList{"off", "off", "off", "off", "off"};
    }

    // Every one of the five cards must show the same enabled pattern for the phase.
    void cardControlsFollowThePhase()
    {
        QFETCH(QString, phase);
        QFETCH(QStringList, expected);
        Window w;
        // A temporary peer is enough. The phase stays on the studio after the peer is gone.
        StudioTestPeer{w.studio}.setPhase(phase);
        for (int view = 0; view < 5; ++view) {
            QQuickItem *card = w.item(QStringLiteral("perspectiveCard%1").arg(view));
            QStringList got;
            // The same order as the expected column: name, source, resolution, logo, audio.
            for (const char *name :
                 {"viewName", "sourcePicker", "resolutionPicker", "logoControls", "audioPicker"})
                got << (findItem(card, QString::fromLatin1(name))->isEnabled() ? "on" : "off");
            QCOMPARE(got, expected);
        }
    }

    // A card is told only about its own view: writes to another view change
    // none of its properties.
    void aCardFollowsOnlyItsOwnView()
    {
        // Watches every own notifying property of card 1, then writes only to view 0 and expects
        // silence.
        Window w;
        QQuickItem *card = w.item(QStringLiteral("perspectiveCard1"));
        // QSignalSpy is a QObject and cannot be copied or moved, so the vector holds it through
        // unique_ptr.
        std::vector<std::pair<QString, std::unique_ptr<QSignalSpy>>> spies;
        const QMetaObject *meta = card->metaObject();
        // Starting at propertyOffset() skips properties inherited from the card's base types, so
        // only the card's own properties are spied.
        for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
            const QMetaProperty property = meta->property(i);
            // A property without a notify signal cannot be spied and is left out.
            if (property.hasNotifySignal())
                spies.emplace_back(QString::fromLatin1(property.name()),
                                   std::make_unique<QSignalSpy>(card, property.notifySignal()));
        }
        // Names of the properties whose spy fired at least once, in declaration order.
        const auto changed = [&spies] {
            QStringList names;
            for (const auto &[name, spy] : spies) {
                if (spy->count() > 0)
                    names << name;
            }
            return names;
        };
        // More than 20 spies proves the loop found the card's properties, so the empty result
        // below cannot pass by watching nothing.
        QVERIFY(spies.size() > 20);

        // Four kinds of change on view 0: state and status, name, camera and logo switch. None of
        // them may reach card 1.
        StudioTestPeer{w.studio}.setState(0, QStringLiteral("Recording"), Studio::ViewRecording);
        w.studio.setViewName(0, QStringLiteral("Wide"));
        w.studio.setCameraID(0, QStringLiteral("gone"));
        w.studio.setLogoEnabled(0, true);
        QCOMPARE(changed(), QStringList());

        // The same kind of write on view 1 fires exactly one signal. This shows the spies work and
        // that a name change touches only viewName.
        w.studio.setViewName(1, QStringLiteral("Stage"));
        QCOMPARE(changed(), QStringList{"viewName"});
    }

    // Under each card: what the meter shows without levels, then the live
    // meter of that view's own recorder once its preview is open.
    void meterFollowsTheView()
    {
        // A TakeRig is used instead of Window because opening previews needs recorders the test
        // can drive.
        test::TakeRig rig;
        rig.listSources();
        // This view gets no fixed size; the checks below read only visibility, text and bindings.
        QQuickView view;
        view.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
        view.setInitialProperties({{QStringLiteral("studio"), QVariant::fromValue(rig.studio)}});
        view.setSource(QUrl(QStringLiteral("qrc:/qt/qml/Orvendel/ContentView.qml")));
        // The view is captured by reference, so each call searches the live item tree as it
        // changes.
        const auto card = [&view](int index) {
            return findItem(view.rootObject(), QStringLiteral("perspectiveCard%1").arg(index));
        };
        // Uses the same "—" convention as Window::control: a missing or hidden placeholder reads
        // as absent.
        const auto placeholder = [](QQuickItem *card) {
            QQuickItem *text = findItem(card, QStringLiteral("meterPlaceholder"));
            return text && text->isVisible() ? text->property("text").toString()
                                             : QStringLiteral("—");
        };
        // Without a microphone, the placeholder names the missing selection.
        QCOMPARE(placeholder(card(0)), QStringLiteral("No audio selected"));
        rig.studio->setMicID(0, QStringLiteral("mic0"));
        // With a microphone but no open preview, it points to opening previews instead.
        QCOMPARE(placeholder(card(0)), QStringLiteral("Open previews to see input levels"));
        // The live meter does not exist at all before previews open, rather than existing hidden.
        QVERIFY(!findItem(card(0), QStringLiteral("liveMeter")));

        rig.openWith({"cam0", "cam1"}, {"mic0"});
        // Opening must reach Preview before the meter checks mean anything.
        QCOMPARE(rig.studio->phase(), Studio::Preview);
        // Once the live meter shows, the placeholder is hidden.
        QCOMPARE(placeholder(card(0)), QStringLiteral("—"));
        QQuickItem *meter = findItem(card(0), QStringLiteral("liveMeter"));
        QVERIFY(meter);
        // The meter is bound to the very levels object of view 0's recorder, compared by identity.
        QCOMPARE(meter->property("levels").value<QObject *>(), rig.rec(0)->audioLevels());
        // Card 1 has a camera but no microphone, so it keeps the placeholder and gets no meter.
        QCOMPARE(placeholder(card(1)), QStringLiteral("No audio selected"));
        QVERIFY(!findItem(card(1), QStringLiteral("liveMeter")));
    }

    // The logo controls show the view's logo as the studio holds it.
    void logoControlsShowTheViewsLogo()
    {
        Window w;
        // Card 3 is used so that card 2, untouched, can serve as the contrast at the end.
        QQuickItem *card = w.item(QStringLiteral("perspectiveCard3"));
        const auto child = [card](const char *name) {
            return findItem(card, QString::fromLatin1(name));
        };
        // With no logo, the button offers to choose one, and name and switch stay hidden.
        QCOMPARE(child("chooseLogo")->property("text").toString(),
                 QStringLiteral("Choose PNG logo\u2026"));
        QVERIFY(!child("logoName")->isVisible());
        QVERIFY(!child("logoEnabled")->isVisible());

        // An 8 × 4 image named brand.png, bottom left, large width, enabled. Each field should
        // reach its own control.
        w.studio.setLogo(3, LogoOverlay(QImage(8, 4, QImage::Format_ARGB32),
                                        QStringLiteral("brand.png"), LogoPosition::bottomLeft,
                                        LogoOverlay::largeWidth, true));
        // Once a logo is set, the same button offers to replace it.
        QCOMPARE(child("chooseLogo")->property("text").toString(),
                 QStringLiteral("Replace PNG\u2026"));
        QVERIFY(child("logoName")->isVisible());
        QCOMPARE(child("logoName")->property("text").toString(), QStringLiteral("brand.png"));
        QVERIFY(child("logoEnabled")->property("checked").toBool());
        QCOMPARE(child("logoPosition")->property("currentText").toString(),
                 QStringLiteral("Bottom left"));
        QCOMPARE(child("logoSize")->property("currentText").toString(), QStringLiteral("Large"));

        // Each setter changes one field of the logo, and the matching control follows without the
        // logo being set again.
        w.studio.setLogoEnabled(3, false);
        // The position is given by its display text, the same text the picker shows.
        w.studio.setLogoPosition(3, QStringLiteral("Center"));
        w.studio.setLogoWidthFraction(3, LogoOverlay::smallWidth);
        QVERIFY(!child("logoEnabled")->property("checked").toBool());
        QCOMPARE(child("logoPosition")->property("currentText").toString(),
                 QStringLiteral("Center"));
        QCOMPARE(child("logoSize")->property("currentText").toString(), QStringLiteral("Small"));
        // Only this card shows a logo.
        QVERIFY(!findItem(w.item(QStringLiteral("perspectiveCard2")), QStringLiteral("logoName"))
                     ->isVisible());
    }

    void unavailableSavedSourceStaysSelected()
    {
        Window w;
        // Neither ID is among the fake platform's devices. The pickers keep them selected as an
        // "unavailable" row instead of falling back to Off or No audio.
        w.studio.setCameraID(1, QStringLiteral("gone-camera"));
        w.studio.setMicID(1, QStringLiteral("gone-mic"));
        QQuickItem *card = w.item(QStringLiteral("perspectiveCard1"));
        QCOMPARE(findItem(card, "sourcePicker")->property("currentText").toString(),
                 QStringLiteral("Unavailable saved source"));
        QCOMPARE(findItem(card, "audioPicker")->property("currentText").toString(),
                 QStringLiteral("Unavailable saved input"));
    }

    void dotIsRedOnlyWhileTheViewRecords()
    {
        Window w;
        StudioTestPeer peer{w.studio};
        // The dot of card 0, watched while the states of views 0 and 1 change.
        QQuickItem *dot = findItem(w.item("perspectiveCard0"), "recordingDot");
        // The view's status decides, whatever its text says.
        const QMetaEnum statuses = QMetaEnum::fromType<Studio::ViewStatus>();
        // Every status except ViewRecording, each with the text "Recording", must leave the dot
        // grey. This covers new enum values without editing the test.
        for (int i = 0; i < statuses.keyCount(); ++i) {
            const auto status = Studio::ViewStatus(statuses.value(i));
            if (status == Studio::ViewRecording)
                continue;
            peer.setState(0, QStringLiteral("Recording"), status);
            QCOMPARE(dot->property("color").value<QColor>(), QColor("grey"));
        }
        // Only the recording status turns it red.
        peer.setState(0, QStringLiteral("Recording"), Studio::ViewRecording);
        QCOMPARE(dot->property("color").value<QColor>(), QColor("red"));
        // A different view's state leaves card 0's dot as it was.
        peer.setState(1, QStringLiteral("Saved: x.mov"), Studio::ViewSaved);
        QCOMPARE(dot->property("color").value<QColor>(), QColor("red"));
        // New texts for all five views turn card 0 grey again, so the state these set does not
        // mark view 0 as recording, whatever its text says.
        peer.setStates(QStringList(5, QStringLiteral("Recording")));
        QCOMPARE(dot->property("color").value<QColor>(), QColor("grey"));
    }

    // Paths are not URL text: "#", "?", "%" and spaces belong to the folder
    // name, and the folder opened is exactly the take's.
    void showTakeFolderOpensExactlyThatFolder()
    {
        // The temporary directory and the folders made inside it are removed when dir goes out of
        // scope.
        QTemporaryDir dir;
        // '#', '?', '%' and spaces would each be misread if the path were pasted into URL text
        // rather than turned into a file URL.
        const QString take = dir.path() + QStringLiteral("/Takes #2 ?draft 100% done/Orvendel_x");
        QVERIFY(QDir().mkpath(take));
        Window w;
        StudioTestPeer{w.studio}.setLastTake(take);
        UrlCatcher catcher;
        // file URLs go to catcher.open instead of a real file manager. The registration is global,
        // so it is undone right after the click, before any check can return early and before
        // catcher is destroyed.
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "open");
        // Emits the QML button's clicked signal directly, so no window, mouse or focus is needed.
        QMetaObject::invokeMethod(w.item("showTakeFolder"), "clicked");
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        // Exactly one URL: the folder is opened once, with no extra requests.
        QCOMPARE(catcher.urls.size(), 1);
        const QUrl url = catcher.urls.first();
        QVERIFY(url.isLocalFile());
        // An exact path match catches a '#' taken as a fragment, a '?' as a query, or a '%'
        // decoded.
        QCOMPARE(url.toLocalFile(), take);
        // Also after a round trip through its text, as a file manager gets it.
        QCOMPARE(QUrl(url.toString(QUrl::FullyEncoded)).toLocalFile(), take);
    }

    void headerLogoLoadsFromAnyPath()
    {
        QTemporaryDir dir;
        // "%20" here is literal folder text and must not turn into a space when the image source
        // is built.
        const QString folder = dir.path() + QStringLiteral("/Res #1 ?a%20b");
        QVERIFY(QDir().mkpath(folder));
        QImage logo(40, 20, QImage::Format_ARGB32);
        logo.fill(Qt::red);
        // Saving fails if the folder above was not created, which keeps the later load check
        // meaningful.
        QVERIFY(logo.save(folder + QStringLiteral("/Orvendel.png")));
        test::FakeMediaPlatform platform;
        StudioServices services;
        services.platform = &platform;
        // A separate studio and view are built because this test also needs the headerLogo initial
        // property.
        Studio studio(services);
        QQuickView view;
        view.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
        // headerLogo is passed as a plain file path, not a URL; the QML side must make a correct
        // source from it.
        view.setInitialProperties(
            {{QStringLiteral("studio"), QVariant::fromValue(&studio)},
             {QStringLiteral("headerLogo"), folder + QStringLiteral("/Orvendel.png")}});
        view.setSource(QUrl(QStringLiteral("qrc:/qt/qml/Orvendel/ContentView.qml")));
        QQuickItem *image = findItem(view.rootObject(), QStringLiteral("headerLogo"));
        QVERIFY(image);
        // QTRY_ is used because the image may finish loading after setSource returns.
        QTRY_COMPARE(image->property("status").toInt(), 1); // Image.Ready
        QVERIFY(image->isVisible());
    }

    // The tips that matter while a control is locked still show: hover
    // handlers see the pointer over disabled controls.
    void tooltipsShowOnLockedControls()
    {
        Window w;
        // Preview locks Load Scene; recording, set below, locks the logo controls.
        StudioTestPeer{w.studio}.setPhase(QStringLiteral("preview"));
        // Hover needs real pointer events, so the window must be shown and exposed.
        w.view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w.view));
        // Moves first beside the centre and then onto it, so a real pointer move reaches the
        // control even if the pointer already rested there. The result is true only if the control
        // is disabled and its named hover handler reports hovered.
        const auto hovered = [&w](QQuickItem *control, const char *handler) {
            const QPoint centre =
                control->mapToScene(QPointF(control->width() / 2, control->height() / 2)).toPoint();
            QTest::mouseMove(&w.view, centre + QPoint(1, 1));
            QTest::mouseMove(&w.view, centre);
            // The handler is looked up by object name among the control's QObject children.
            auto *hover = control->findChild<QObject *>(QString::fromLatin1(handler));
            return !control->isEnabled() && hover && hover->property("hovered").toBool();
        };
        QVERIFY(hovered(w.item("loadScene"), "loadSceneHover"));
        // The card table above expects logo controls to be off while recording, so this hover is
        // also over a locked control.
        StudioTestPeer{w.studio}.setPhase(QStringLiteral("recording"));
        QQuickItem *logoControls = findItem(w.item("perspectiveCard0"), "logoControls");
        QVERIFY(logoControls);
        QVERIFY(hovered(logoControls, "logoHover"));
    }

    // Every control says what it is; a tip, where the control has one, is
    // its description.
    void controlsHaveAccessibleNames()
    {
        // Each entry gives an item's object name, its expected accessible name and, where not
        // empty, its expected description, which is the tip text.
        Window w;
        const struct
        {
            const char *item;
            const char *name;
            const char *description;
        } controls[] = {
            {"refreshSources", "Refresh sources", ""},
            {"loadScene", "Load Scene\u2026", "Choose Change setup before loading another scene."},
            {"openPreviews", "Open previews", ""},
            {"viewName", "View name",
             "Names the saved MOV file. Duplicate names receive a number; filename separators "
             "are replaced automatically."},
            {"sourcePicker", "Source", ""},
            {"resolutionPicker", "Resolution",
             "Choose resolution independently for each view. Cameras must support the requested "
             "mode; screen capture fits within it without upscaling."},
            {"audioPicker", "Audio", ""},
            {"chooseLogo", "Choose PNG logo\u2026",
             "Transparent PNG logos are previewed here and applied to the saved video after "
             "Stop. Originals are kept. Wait for logo export before quitting."},
        };
        // QVERIFY2 names the failing item, since the loop runs one check over many controls.
        for (const auto &c : controls) {
            QQuickItem *item = w.item(QString::fromLatin1(c.item));
            QVERIFY2(item, c.item);
            QAccessibleInterface *a = QAccessible::queryAccessibleInterface(item);
            QVERIFY2(a, c.item);
            QCOMPARE(a->text(QAccessible::Name), QString::fromUtf8(c.name));
            // An empty description skips that check; only the name is compared for controls
            // without a tip.
            if (*c.description)
                QCOMPARE(a->text(QAccessible::Description), QString::fromUtf8(c.description));
        }
    }

    // Tab moves through the header's buttons, then the cards in reading
    // order (left to right, top to bottom), then the lifecycle row.
    void tabOrderFollowsTheCards()
    {
        // Follows the focus chain forward from Refresh sources until it wraps back to it.
        Window w;
        QQuickItem *first = w.item("refreshSources");
        QList<int> cards;
        QStringList order;
        QQuickItem *item = first;
        // The chain is a cycle, and the walk stops on returning to first. The cap of 200 ends the
        // loop if the chain never returns.
        do {
            QString card;
            // Any ancestor named perspectiveCardN replaces the item's own name, so all the
            // controls of a card are recorded under that card.
            for (QQuickItem *p = item; p; p = p->parentItem())
                if (p->objectName().startsWith(QLatin1String("perspectiveCard")))
                    card = p->objectName();
            order << (card.isEmpty() ? item->objectName() : card);
            if (!card.isEmpty())
                cards << card.back().digitValue();
            item = item->nextItemInFocusChain(true);
        } while (item && item != first && order.size() < 200);
        // Non-decreasing card numbers mean focus never goes back to an earlier card. Together with
        // the set check, every card is visited, in reading order.
        QVERIFY(std::is_sorted(cards.begin(), cards.end()));
        QCOMPARE(QSet<int>(cards.begin(), cards.end()), (QSet<int>{0, 1, 2, 3, 4}));
        // The header's last button comes before the first card, and the lifecycle row after the
        // last card.
        QVERIFY(order.indexOf("saveLocation") < order.indexOf("perspectiveCard0"));
        QVERIFY(order.indexOf("openPreviews") > order.lastIndexOf("perspectiveCard4"));
    }

    void keyboardFocusIsVisible()
    {
        Window w;
        w.view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w.view));
        // Open previews is enabled in the idle phase, so it can take focus.
        QQuickItem *button = w.item("openPreviews");
        // The ring is an item inside the button, found by object name.
        QQuickItem *ring = findItem(button, QStringLiteral("focusRing"));
        QVERIFY(ring);
        QVERIFY(!ring->isVisible());
        // Tab is given as the focus reason, as keyboard navigation gives it, and the ring must
        // then show.
        button->forceActiveFocus(Qt::TabFocusReason);
        QVERIFY(ring->isVisible());
    }

    // Each new status is announced: a notification carrying it shows again
    // (hidden, then shown), which screen readers read out as it appears. The
    // same text set again, or an empty status, is not announced.
    void statusIsAnnouncedWhenItChanges()
    {
        Window w;
        QQuickItem *announcer = w.item("statusAnnouncer");
        QVERIFY(announcer);
        QAccessibleInterface *a = QAccessible::queryAccessibleInterface(announcer);
        QVERIFY(a);
        // The notification role is what makes screen readers read the announcer out when it
        // appears.
        QCOMPARE(a->role(), QAccessible::Notification);
        QStringList shown;
        // Logs each visibility change: "-" when hidden, and the accessible name when shown. The
        // announcer is the context object, so the connection ends with it.
        connect(announcer, &QQuickItem::visibleChanged, announcer, [&] {
            shown << (announcer->isVisible() ? a->text(QAccessible::Name) : QStringLiteral("-"));
        });
        const QString message =
            QStringLiteral("Previews ready. Record starts all selected sources.");
        StudioTestPeer{w.studio}.setMessage(message);
        // A new message gives a hide and then a show, and the announcer stays visible afterwards.
        QCOMPARE(shown, (QStringList{"-", message}));
        QVERIFY(announcer->isVisible());

        // The same message again and then an empty one add nothing to the log.
        StudioTestPeer{w.studio}.setMessage(message);
        StudioTestPeer{w.studio}.setMessage(QString());
        QCOMPARE(shown, (QStringList{"-", message}));
        const QString next = QStringLiteral("Recording separate perspective files.");
        StudioTestPeer{w.studio}.setMessage(next);
        // A different text is announced again with the same hide-then-show pair.
        QCOMPARE(shown, (QStringList{"-", message, "-", next}));
    }

    // Rows and selection are applied together, whatever changes first: a
    // saved source that comes and goes with the device list stays the
    // selected row throughout.
    void pickerSelectionDoesNotDependOnUpdateOrder()
    {
        Window w;
        StudioTestPeer peer{w.studio};
        // Card 2 is watched while its saved IDs and the device lists change in varying order.
        QQuickItem *card = w.item(QStringLiteral("perspectiveCard2"));
        QQuickItem *source = findItem(card, "sourcePicker");
        QQuickItem *audio = findItem(card, "audioPicker");
        const auto shown = [](QQuickItem *picker) {
            return picker->property("currentText").toString();
        };
        // The IDs are set while no such devices are listed, so both pickers start on their
        // "unavailable" rows.
        w.studio.setCameraID(2, QStringLiteral("cam-b"));
        w.studio.setMicID(2, QStringLiteral("mic-b"));
        QCOMPARE(shown(source), QStringLiteral("Unavailable saved source"));
        QCOMPARE(shown(audio), QStringLiteral("Unavailable saved input"));
        // The devices appear: their own rows are selected.
        peer.setCameras(
            {test::fakeDevice("cam-a", "Camera A"), test::fakeDevice("cam-b", "Camera B")});
        peer.setMicrophones(
            {test::fakeDevice("mic-a", "Mic A"), test::fakeDevice("mic-b", "Mic B")});
        // The selection follows the device ID, not a row position: the saved row gives way to the
        // device's own row.
        QCOMPARE(shown(source), QStringLiteral("Camera B"));
        QCOMPARE(shown(audio), QStringLiteral("Mic B"));
        // The list changes order and grows: still the same device.
        peer.setCameras({test::fakeDevice("cam-c", "Camera C"),
                         test::fakeDevice("cam-b", "Camera B"),
                         test::fakeDevice("cam-a", "Camera A")});
        // Camera B moved from row two to row two of three, behind a new Camera C, and stays
        // selected.
        QCOMPARE(shown(source), QStringLiteral("Camera B"));
        // The device goes away again.
        peer.setCameras({test::fakeDevice("cam-a", "Camera A")});
        // With an empty list, the saved microphone goes back to its unavailable row.
        peer.setMicrophones({});
        QCOMPARE(shown(source), QStringLiteral("Unavailable saved source"));
        QCOMPARE(shown(audio), QStringLiteral("Unavailable saved input"));
        // The value changes to a listed device.
        w.studio.setCameraID(2, QStringLiteral("cam-a"));
        QCOMPARE(shown(source), QStringLiteral("Camera A"));
        // An empty camera ID selects Off.
        w.studio.setCameraID(2, QString());
        QCOMPARE(shown(source), QStringLiteral("Off"));
    }
};

// Creates the application and runs every private slot. The moc include is needed because Q_OBJECT
// classes are defined in this .cpp.
QTEST_MAIN(TestContentView)
#include "tst_content_view.moc"
