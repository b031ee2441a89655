// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "studio/studio.h"
#include "support/fake_dialogs.h"
#include "support/studio_test_peer.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace orvendel;
using orvendel::test::FakeDialogs;

namespace {

// Draws a 40x20 picture that is transparent except for an opaque red block covering x 4 to 35 and
// y 4 to 15. The transparent border gives the loaded logo a real alpha channel to check, and the
// same call serves both as the file's content and as the pixels expected back.
QImage logoPicture()
{
    QImage image(40, 20, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    for (int y = 4; y < 16; ++y)
        for (int x = 4; x < 36; ++x)
            image.setPixel(x, y, qRgba(200, 30, 40, 255));
    return image;
}

// Encodes into a byte array in memory through a QBuffer, so tests can cut the bytes, prefix them
// or write them under any file name.
QByteArray encoded(const QImage &image, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// Returns the full path inside the temporary folder, or an empty string if the file cannot be
// opened or fewer bytes are written than given. WriteOnly truncates, so "brand.png" can be
// rewritten by several tests in the shared folder without old bytes lingering.
QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return {};
    return path;
}

// A logo the user set up before: another picture, a name, a position and size.
LogoOverlay previousLogo(bool enabled)
{
    // The blue 10x10 picture, bottom-left position and enabled flag differ from what the tests
    // load or from the default top-right position, so each test can tell which fields chooseLogo
    // replaced and which it kept.
    QImage old(10, 10, QImage::Format_ARGB32);
    old.fill(Qt::blue);
    return LogoOverlay(old, QStringLiteral("old.png"), LogoPosition::bottomLeft,
                       LogoOverlay::largeWidth, enabled);
}

// QImage equality also compares formats, so both sides are converted to ARGB32 first. A PNG may
// load back in another format while holding the same pixels.
bool samePixels(const QImage &a, const QImage &b)
{
    return a.convertToFormat(QImage::Format_ARGB32) == b.convertToFormat(QImage::Format_ARGB32);
}

} // namespace

// Drives Studio::chooseLogo and chooseFolder through FakeDialogs, which records each open panel in
// openRequests and answers it from openAnswers.
class TestChooseLogo : public QObject
{
    Q_OBJECT

    FakeDialogs m_dialogs;
    // One temporary folder lives across all test functions, so files written by earlier tests stay
    // in it until the object is destroyed.
    QTemporaryDir m_dir;

    // Each test gets a new Studio that points at m_dialogs. The member outlives the returned
    // studio, which is destroyed at the end of each test.
    std::unique_ptr<Studio> makeStudio()
    {
        // Resetting clears the recorded requests and queued answers that a previous test left
        // behind.
        m_dialogs = FakeDialogs();
        StudioServices services;
        services.dialogs = &m_dialogs;
        return std::make_unique<Studio>(std::move(services));
    }

private slots:
    // Every name filter must offer *.png, and none may offer a JPEG pattern or a catch-all
    // wildcard ("*)" or "* "). The title is built from the name set for that view.
    void panelAsksForOnePngFile()
    {
        auto studio = makeStudio();
        studio->setViewName(2, QStringLiteral("Desk · wide"));
        studio->chooseLogo(2);
        QCOMPARE(m_dialogs.openRequests.size(), 1);
        const OpenPanelOptions &panel = m_dialogs.openRequests.constFirst();
        QCOMPARE(panel.title, QStringLiteral("Choose a PNG logo for Desk · wide"));
        QVERIFY(!panel.nameFilters.isEmpty());
        for (const QString &filter : panel.nameFilters) {
            QVERIFY2(filter.contains(QLatin1String("*.png")), qPrintable(filter));
            QVERIFY2(!filter.contains(QLatin1String("*.jp")) &&
                         !filter.contains(QLatin1String("*)")) &&
                         !filter.contains(QLatin1String("* ")),
                     qPrintable(filter));
        }
        QVERIFY(panel.canChooseFiles);
        QVERIFY(!panel.canChooseDirectories);
        QVERIFY(!panel.allowsMultipleSelection);
    }

    // View 0 is titled "Perspective 1" when no name has been set. value(0) gives empty options if
    // no panel was asked for, so a missing request fails the compare instead of crashing.
    void panelNamesTheDefaultViewName()
    {
        auto studio = makeStudio();
        studio->chooseLogo(0);
        QCOMPARE(m_dialogs.openRequests.value(0).title,
                 QStringLiteral("Choose a PNG logo for Perspective 1"));
    }

    // Every row is a ".png" file that must not load. The JPEG row converts to RGB32 first because
    // JPEG has no alpha. A PNG starts with an 8-byte signature followed by a 25-byte IHDR chunk,
    // so 33 bytes keep a complete header and nothing more.
    void refused_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QByteArray>("bytes");
        const QByteArray jpeg =
            encoded(logoPicture().convertToFormat(QImage::Format_RGB32), "JPEG");
        const QByteArray png = encoded(logoPicture(), "PNG");
        QTest::newRow("JPEG named logo.png") << "logo.png" << jpeg;
        QTest::newRow("PNG signature, broken image")
            << "broken.png" << png.left(8) + QByteArray(64, '\x55');
        QTest::newRow("PNG cut short after its header") << "short.png" << png.left(33);
        QTest::newRow("PNG signature not at the start") << "shifted.png" << QByteArray(" ") + png;
        QTest::newRow("empty file") << "empty.png" << QByteArray();
        QTest::newRow("text") << "notes.png" << QByteArray("just some words\n");
    }
    // View 1 holds an enabled logo. A refused file must show the fixed message, leave that logo
    // equal to before and emit no logosChanged.
    void refused()
    {
        QFETCH(QString, fileName);
        QFETCH(QByteArray, bytes);
        auto studio = makeStudio();
        const LogoOverlay before = previousLogo(true);
        studio->setLogo(1, before);
        const QString path = writeFile(m_dir, fileName, bytes);
        QVERIFY(!path.isEmpty());
        m_dialogs.openAnswers = {path};
        QSignalSpy logos(studio.get(), &Studio::logosChanged);

        studio->chooseLogo(1);

        QCOMPARE(studio->message(),
                 QStringLiteral("Could not load logo: Choose a valid PNG image."));
        QVERIFY(studio->logos().at(1) == before);
        QCOMPARE(logos.size(), 0);
    }

    // One path never exists. The other is a folder whose name ends in ".png", so a name check
    // alone cannot tell it apart from an image.
    void unreadable_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("directory");
        QTest::newRow("gone since the panel closed") << "gone.png" << false;
        QTest::newRow("a folder") << "folder.png" << true;
    }
    // The expected message reuses QFile's own errorString for the same path, so the folder case
    // does not depend on one platform's wording. Only the missing-file text is pinned.
    void unreadable()
    {
        QFETCH(QString, name);
        QFETCH(bool, directory);
        auto studio = makeStudio();
        const LogoOverlay before = previousLogo(false);
        studio->setLogo(0, before);
        const QString path = m_dir.filePath(name);
        if (directory)
            QVERIFY(QDir(m_dir.path()).mkpath(name));
        // The platform's own description of the failure, shown without rewording.
        QFile probe(path);
        // The probe must fail to open, or the case would not be unreadable at all.
        QVERIFY(!probe.open(QIODevice::ReadOnly));
        const QString description = probe.errorString();
        QVERIFY(!description.isEmpty());
        if (!directory)
            QCOMPARE(description, QStringLiteral("No such file or directory"));
        m_dialogs.openAnswers = {path};

        studio->chooseLogo(0);

        QCOMPARE(studio->message(), QStringLiteral("Could not load logo: ") + description);
        QVERIFY(studio->logos().at(0) == before);
    }

    // A null string, as a cancel returns, and an empty string must both count as "nothing chosen".
    void cancelChangesNothing_data()
    {
        QTest::addColumn<QStringList>("answers");
        QTest::newRow("canceled") << QStringList{QString()};
        QTest::newRow("no location") << QStringList{QStringLiteral("")};
    }
    void cancelChangesNothing()
    {
        QFETCH(QStringList, answers);
        auto studio = makeStudio();
        // An earlier error is planted so the test can show that cancelling neither clears nor
        // re-emits the message, while the panel is still asked for once.
        StudioTestPeer{*studio}.setMessage(QStringLiteral("Could not load logo: earlier"));
        const LogoOverlay before = previousLogo(true);
        studio->setLogo(3, before);
        m_dialogs.openAnswers = answers;
        QSignalSpy logos(studio.get(), &Studio::logosChanged);
        QSignalSpy message(studio.get(), &Studio::messageChanged);

        studio->chooseLogo(3);

        QCOMPARE(m_dialogs.openRequests.size(), 1);
        QCOMPARE(logos.size(), 0);
        QCOMPARE(message.size(), 0);
        QCOMPARE(studio->message(), QStringLiteral("Could not load logo: earlier"));
        QVERIFY(studio->logos().at(3) == before);
    }

    // View 4 starts with a disabled old logo. Afterwards the image and name come from the file,
    // with the name being the file name only and not its path. The logo becomes enabled, position
    // and width are kept, and the message and views 0 to 3 are untouched.
    void validPngEnablesTheLogoAndKeepsItsPlace()
    {
        auto studio = makeStudio();
        studio->setLogo(4, previousLogo(false));
        const QString path =
            writeFile(m_dir, QStringLiteral("brand.png"), encoded(logoPicture(), "PNG"));
        m_dialogs.openAnswers = {path};
        const QString messageBefore = studio->message();

        studio->chooseLogo(4);

        const LogoOverlay &logo = studio->logos().at(4);
        QVERIFY(logo.image);
        QCOMPARE(logo.image->size(), QSize(40, 20));
        QVERIFY(logo.image->hasAlphaChannel());
        QVERIFY(samePixels(*logo.image, logoPicture()));
        QCOMPARE(logo.name, QStringLiteral("brand.png"));
        QVERIFY(logo.enabled);
        QVERIFY(logo.isActive());
        QCOMPARE(logo.position, LogoPosition::bottomLeft);
        QCOMPARE(logo.widthFraction, LogoOverlay::largeWidth);
        QCOMPARE(studio->message(), messageBefore);
        for (int other : {0, 1, 2, 3})
            QVERIFY(studio->logos().at(other) == LogoOverlay());
    }

    // Observers see the image first, then the name, then the logo switched on.
    void threeWritesInOrder()
    {
        auto studio = makeStudio();
        studio->setLogo(2, previousLogo(false));
        const QString path =
            writeFile(m_dir, QStringLiteral("brand.png"), encoded(logoPicture(), "PNG"));
        m_dialogs.openAnswers = {path};
        QList<LogoOverlay> seen;
        connect(studio.get(), &Studio::logosChanged, this,
                [&] { seen.append(studio->logos().at(2)); });

        studio->chooseLogo(2);

        // Three emissions are expected: the new image under the old name while still disabled,
        // then the new name, then enabled. Position and width stay the same throughout.
        QCOMPARE(seen.size(), 3);
        QVERIFY(samePixels(*seen[0].image, logoPicture()));
        QCOMPARE(seen[0].name, QStringLiteral("old.png"));
        QVERIFY(!seen[0].enabled);
        QVERIFY(samePixels(*seen[1].image, logoPicture()));
        QCOMPARE(seen[1].name, QStringLiteral("brand.png"));
        QVERIFY(!seen[1].enabled);
        QCOMPARE(seen[2].name, QStringLiteral("brand.png"));
        QVERIFY(seen[2].enabled);
        for (const LogoOverlay &logo : seen) {
            QCOMPARE(logo.position, LogoPosition::bottomLeft);
            QCOMPARE(logo.widthFraction, LogoOverlay::largeWidth);
        }
    }

    // Only the idle and preview phases may show the panel. All other phases must not ask at all.
    void phaseGuard_data()
    {
        QTest::addColumn<QString>("phase");
        QTest::addColumn<bool>("panel");
        QTest::newRow("idle") << "idle" << true;
        QTest::newRow("preview") << "preview" << true;
        QTest::newRow("opening") << "opening" << false;
        QTest::newRow("countdown") << "countdown" << false;
        QTest::newRow("starting") << "starting" << false;
        QTest::newRow("recording") << "recording" << false;
        QTest::newRow("stopping") << "stopping" << false;
        QTest::newRow("closing") << "closing" << false;
    }
    // A valid PNG is queued even for blocked phases, so a panel shown in the wrong phase would
    // also make the logo active and fail the second compare.
    void phaseGuard()
    {
        QFETCH(QString, phase);
        QFETCH(bool, panel);
        auto studio = makeStudio();
        StudioTestPeer{*studio}.setPhase(phase);
        const QString path =
            writeFile(m_dir, QStringLiteral("brand.png"), encoded(logoPicture(), "PNG"));
        m_dialogs.openAnswers = {path};

        studio->chooseLogo(0);

        QCOMPARE(m_dialogs.openRequests.size(), panel ? 1 : 0);
        QCOMPARE(studio->logos().at(0).isActive(), panel);
    }

    // Views 5 and -1 lie outside the range the other tests use (0 to 4) and must not open a panel.
    void viewOutOfRangeShowsNoPanel()
    {
        auto studio = makeStudio();
        studio->chooseLogo(5);
        studio->chooseLogo(-1);
        QVERIFY(m_dialogs.openRequests.isEmpty());
    }

    // The folder panel has no title, picks folders only and may create them. The chosen path
    // becomes the destination with exactly one destinationChanged.
    void chooseFolderSetsTheDestination()
    {
        auto studio = makeStudio();
        m_dialogs.openAnswers = {m_dir.path()};
        QSignalSpy destination(studio.get(), &Studio::destinationChanged);

        studio->chooseFolder();

        QCOMPARE(m_dialogs.openRequests.size(), 1);
        const OpenPanelOptions &panel = m_dialogs.openRequests.constFirst();
        QVERIFY(panel.title.isEmpty());
        QVERIFY(panel.canChooseDirectories);
        QVERIFY(!panel.canChooseFiles);
        QVERIFY(panel.canCreateDirectories);
        QCOMPARE(studio->destination(), m_dir.path());
        QCOMPARE(destination.size(), 1);
    }

    void chooseFolderCancelChangesNothing_data()
    {
        QTest::addColumn<QStringList>("answers");
        QTest::newRow("canceled") << QStringList{QString()};
        QTest::newRow("no location") << QStringList{QStringLiteral("")};
    }
    // As with the logo cancel, a null or empty answer keeps the destination and message and emits
    // neither signal.
    void chooseFolderCancelChangesNothing()
    {
        QFETCH(QStringList, answers);
        auto studio = makeStudio();
        const QString before = studio->destination();
        const QString messageBefore = studio->message();
        m_dialogs.openAnswers = answers;
        QSignalSpy destination(studio.get(), &Studio::destinationChanged);
        QSignalSpy message(studio.get(), &Studio::messageChanged);

        studio->chooseFolder();

        QCOMPARE(studio->destination(), before);
        QCOMPARE(studio->message(), messageBefore);
        QCOMPARE(destination.size(), 0);
        QCOMPARE(message.size(), 0);
    }
};

QTEST_MAIN(TestChooseLogo)
#include "tst_choose_logo.moc"
