// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "capture/recorder.h"
#include "studio/studio.h"
#include "support/studio_test_peer.h"

#include <QTest>

using namespace orvendel;

namespace {

// A recorder that only has to be present in the studio's map.
class IdleRecorder : public Recorder
{
public:
    // Stores the number that index() reports. The test passes the view number, so each recorder's
    // own index agrees with the map key it is inserted under.
    explicit IdleRecorder(int index) : m_index(index) {}
    int index() const override { return m_index; }
    void prepare(CaptureDevicePtr, std::optional<quint32>, CaptureDevicePtr, RecordingResolution,
                 PrepareCompletion) override
    {}
    void record(const QString &, const EncoderSettings &) override {}
    void stop() override {}
    // Runs the completion at once, inside the call, so anything waiting for the close sees it
    // finished before close() returns; an empty std::function is skipped because calling one
    // throws std::bad_function_call.
    void close(std::function<void()> completion) override
    {
        if (completion)
            completion();
    }
    // No level meter or preview feed is given; these naming tests only need the recorder to be
    // present in the map.
    AudioLevels *audioLevels() override { return nullptr; }
    PreviewFeed *previewFeed() override { return nullptr; }

private:
    // The view number this recorder answers for, fixed at construction.
    int m_index;
};

// Joins piece to itself times times; zero or a negative count gives an empty string, and
// repeated("a", 3) gives "aaa".
QString repeated(const QString &piece, int times)
{
    QString text;
    for (int i = 0; i < times; ++i)
        text += piece;
    return text;
}

// A single code point outside the Basic Multilingual Plane: two UTF-16 units in the QString, so
// character limits and byte limits count it differently.
const QString grinning = QString::fromUcs4(U"\U0001F600");       // 4 bytes in UTF-8
// Two regional indicators of 4 UTF-8 bytes each, so one visible flag costs 8 bytes; cutting
// between them would leave half a flag.
const QString flag = QString::fromUcs4(U"\U0001F1E9\U0001F1EA"); // two code points, one character

} // namespace

class TestNaming : public QObject
{
    Q_OBJECT

private slots:
    // Every case: five view names, the views that have a recorder, and the
    // file names expected for those views, in view order.
    void recordingFileNames_data()
    {
        QTest::addColumn<QStringList>("viewNames");
        QTest::addColumn<QList<int>>("recorderViews");
        QTest::addColumn<QStringList>("expected");

        // Starts from the five default names and overrides the listed views; a view outside 0 to 4
        // would index past the list.
        auto names = [](std::initializer_list<std::pair<int, QString>> set) {
            QStringList list{"Perspective 1", "Perspective 2", "Perspective 3", "Perspective 4",
                             "Perspective 5"};
            for (const auto &[view, name] : set)
                list[view] = name;
            return list;
        };

        // Both '/' and ':' are replaced, one '_' per character.
        QTest::newRow("separators become underscores")
            << names({{0, "Cam/Left:1"}}) << QList<int>{0} << QStringList{"Cam_Left_1.mov"};
        QTest::newRow("backslash")
            << names({{0, "a\\b"}}) << QList<int>{0} << QStringList{"a_b.mov"};
        // Neighbouring separators are not merged: each one keeps its own underscore.
        QTest::newRow("two in a row give two")
            << names({{0, "a//b"}}) << QList<int>{0} << QStringList{"a__b.mov"};
        QTest::newRow("control characters")
            << names({{0, "a\tb\nc"}}) << QList<int>{0} << QStringList{"a_b_c.mov"};
        // A zero-width space and a right-to-left override are format characters and are each
        // replaced like control characters.
        QTest::newRow("format characters") << names({{0, QString::fromUtf8("a\u200Bb\u202Ec")}})
                                           << QList<int>{0} << QStringList{"a_b_c.mov"};
        // The ".mov" suffix is matched without regard to case and written back in lower case.
        QTest::newRow("extension in capitals")
            << names({{0, "Take.MOV"}}) << QList<int>{0} << QStringList{"Take.mov"};
        // Only one trailing ".mov" is removed before ".mov" is added again, so the stem "x.mov"
        // keeps its inner extension.
        QTest::newRow("extension removed once")
            << names({{0, "x.mov.mov"}}) << QList<int>{0} << QStringList{"x.mov.mov"};
        // The trailing dots go first, which uncovers ".mov" to be removed: "Take.mov..." ends as
        // the stem "Take".
        QTest::newRow("dots trimmed before the extension")
            << names({{0, "Take.mov..."}}) << QList<int>{0} << QStringList{"Take.mov"};
        // A name that is only the extension still yields a stem, "mov", rather than an empty name.
        QTest::newRow("only an extension")
            << names({{0, ".mov"}}) << QList<int>{0} << QStringList{"mov.mov"};
        // Three dots leave nothing once trimmed, so view 2 falls back to its default, "Perspective
        // 3".
        QTest::newRow("three dots")
            << names({{2, "..."}}) << QList<int>{2} << QStringList{"Perspective 3.mov"};
        QTest::newRow("spaces and dots around")
            << names({{0, " . Hello.  "}}) << QList<int>{0} << QStringList{"Hello.mov"};
        QTest::newRow("dot inside kept")
            << names({{0, "v1.2 final"}}) << QList<int>{0} << QStringList{"v1.2 final.mov"};
        QTest::newRow("only spaces")
            << names({{1, "   "}}) << QList<int>{1} << QStringList{"Perspective 2.mov"};
        // "e" followed by a combining acute accent becomes the single precomposed "é".
        QTest::newRow("composed to NFC")
            << names({{0, QString::fromUtf8("Cafe\u0301")}}) << QList<int>{0}
            << QStringList{QString::fromUtf8("Caf\u00e9.mov")};
        // The stem keeps at most 80 characters.
        QTest::newRow("100 characters keep 80") << names({{0, repeated("a", 100)}}) << QList<int>{0}
                                                << QStringList{repeated("a", 80) + ".mov"};
        // The 80-character cut ends on the space after the 79 a's, and that trailing space is
        // trimmed too.
        QTest::newRow("space at the cut trimmed")
            << names({{0, repeated("a", 79) + " bcd"}}) << QList<int>{0}
            << QStringList{repeated("a", 79) + ".mov"};
        // The stem is also capped at 180 UTF-8 bytes: 45 × 4 = 180, and a 46th face would make
        // 184.
        QTest::newRow("80 four-byte characters keep 45")
            << names({{0, repeated(grinning, 80)}}) << QList<int>{0}
            << QStringList{repeated(grinning, 45) + ".mov"};
        // 60 × 3 = 180 bytes, the byte cap again, well before 80 characters.
        QTest::newRow("80 three-byte characters keep 60")
            << names({{0, repeated(QString::fromUtf8("\u20ac"), 80)}}) << QList<int>{0}
            << QStringList{repeated(QString::fromUtf8("\u20ac"), 60) + ".mov"};
        // Characters are counted and cut as whole flags: 22 × 8 = 176 bytes fits, while 23 would
        // make 184 and go over 180.
        QTest::newRow("characters are grapheme clusters")
            << names({{0, repeated(flag, 100)}}) << QList<int>{0}
            << QStringList{repeated(flag, 22) + ".mov"};
        // Duplicates are found ignoring case; the later view in order gets "_2".
        QTest::newRow("same name, different case")
            << names({{0, "Wide"}, {3, "wide"}}) << QList<int>{0, 3}
            << QStringList{"Wide.mov", "wide_2.mov"};
        // Numbering runs on in view order: _2, then _3.
        QTest::newRow("three alike") << names({{0, "A"}, {1, "A"}, {2, "A"}}) << QList<int>{0, 1, 2}
                                     << QStringList{"A.mov", "A_2.mov", "A_3.mov"};
        QTest::newRow("Stage twice") << names({{1, "Stage"}, {4, "Stage"}}) << QList<int>{1, 4}
                                     << QStringList{"Stage.mov", "Stage_2.mov"};
        // "A_2" is already taken by view 0, so the second "A" skips to "_3".
        QTest::newRow("numbered name taken already")
            << names({{0, "A_2"}, {1, "A"}, {2, "A"}}) << QList<int>{0, 1, 2}
            << QStringList{"A_2.mov", "A.mov", "A_3.mov"};
        // Case-insensitive comparison covers letters beyond ASCII such as Ä and ä.
        QTest::newRow("case folding beyond ASCII")
            << names({{0, QString::fromUtf8("\u00c4pfel")}, {1, QString::fromUtf8("\u00e4pfel")}})
            << QList<int>{0, 1}
            << QStringList{QString::fromUtf8("\u00c4pfel.mov"),
                           QString::fromUtf8("\u00e4pfel_2.mov")};
        // View 1's empty name falls back to "Perspective 2", which collides with the name given to
        // view 0.
        QTest::newRow("default name meets an empty one")
            << names({{0, "Perspective 2"}, {1, ""}}) << QList<int>{0, 1}
            << QStringList{"Perspective 2.mov", "Perspective 2_2.mov"};
        // Views without a recorder get no file name and reserve none.
        QTest::newRow("only slots with a recorder")
            << names({{0, "Zero"}, {1, "One"}, {3, "Three"}}) << QList<int>{1, 3}
            << QStringList{"One.mov", "Three.mov"};
        QTest::newRow("no recorders") << names({}) << QList<int>{} << QStringList{};
    }

    void recordingFileNames()
    {
        QFETCH(QStringList, viewNames);
        QFETCH(QList<int>, recorderViews);
        QFETCH(QStringList, expected);

        Studio studio{StudioServices{}};
        StudioTestPeer peer{studio};
        // Each row supplies five names, one for each view up to Studio::viewCount.
        for (int view = 0; view < Studio::viewCount; ++view)
            studio.setViewName(view, viewNames.at(view));
        QMap<int, RecorderPtr> recorders;
        for (int view : recorderViews)
            recorders.insert(view, std::make_shared<IdleRecorder>(view));
        // Puts the recorders straight into the studio through its test peer, without opening
        // previews.
        peer.setRecorders(recorders);

        const QMap<int, QString> names = studio.recordingFileNames();
        // QMap keys come back in ascending order, so each row lists its recorder views ascending.
        QCOMPARE(names.keys(), recorderViews);
        QCOMPARE(names.values(), expected);
        // 180 bytes of stem plus 4 bytes for ".mov".
        for (const QString &name : names)
            QVERIFY2(name.toUtf8().size() <= 180 + 4, qPrintable(name));
    }

    void viewName_data()
    {
        QTest::addColumn<int>("view");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        QTest::newRow("spaces around") << 0 << "  Wide  "
                                       << "Wide";
        // A name that is only whitespace falls back to "Perspective N", where N is the view plus
        // one.
        QTest::newRow("only spaces") << 1 << "     "
                                     << "Perspective 2";
        QTest::newRow("empty") << 4 << ""
                               << "Perspective 5";
        QTest::newRow("line breaks and tabs") << 2 << "\n\tClose-up\r\n"
                                              << "Close-up";
        // An em space, a no-break space, a paragraph separator and a next-line character are all
        // trimmed as whitespace.
        QTest::newRow("Unicode spaces")
            << 0 << QString::fromUtf8("\u2003\u00a0Stage\u2029\u0085") << "Stage";
        // Only the ends are trimmed; the double space inside stays.
        QTest::newRow("inner spaces kept") << 0 << " Left  side "
                                           << "Left  side";
        // The view name keeps its separators; they are replaced only when a file name is made from
        // it.
        QTest::newRow("separators kept") << 3 << "Cam/Left:1"
                                         << "Cam/Left:1";
    }

    void viewName()
    {
        QFETCH(int, view);
        QFETCH(QString, name);
        QFETCH(QString, expected);
        // A fresh studio for each row, so no earlier name can cause a collision.
        Studio studio{StudioServices{}};
        studio.setViewName(view, name);
        QCOMPARE(studio.viewName(view), expected);
    }
};

// Runs the tests with a QCoreApplication, without a GUI.
QTEST_GUILESS_MAIN(TestNaming)
#include "tst_naming.moc"
