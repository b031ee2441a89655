// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "scene/saved_logo.h"
#include "scene/saved_scene.h"
#include "scene/scene_codec.h"
#include "scene/scene_validation.h"

#include "scene_test_data.h"

#include <QTest>

#include <limits>

using namespace orvendel;
using namespace orvendel::test;

namespace {

const QString incompatible = QStringLiteral("Choose a compatible Orvendel scene file.");
const QString duplicate = QStringLiteral("This scene has duplicate devices or an audio input "
                                         "without a view. The current setup has not changed.");
const QString unsupportedLogo = QStringLiteral("This scene contains unsupported logo settings.");
const QString unreadableLogo =
    QStringLiteral("A saved logo could not be read. The current setup has not changed.");

const QJsonValue absent(QJsonValue::Undefined);

QString wrongType(const QString &where)
{
    return QStringLiteral("The scene file has a value of the wrong type for \"%1\".").arg(where);
}

QString missing(const QString &where)
{
    return QStringLiteral("The scene file has no value for \"%1\".").arg(where);
}

QString notBase64(const QString &where)
{
    return QStringLiteral("The scene file has data that is not valid Base64 for \"%1\".")
        .arg(where);
}

// "perspectives/2/logo/name" as the decoder names it: "perspectives[2].logo.name".
QString dotted(const QString &path)
{
    // Example: "perspectives/2/logo/name" splits into perspectives, 2, logo and name, which build
    // up as "perspectives", "perspectives[2]", "perspectives[2].logo" and finally
    // "perspectives[2].logo.name".
    QString result;
    for (const QString &part : path.split('/')) {
        bool isIndex = false;
        // toInt succeeds only for a part that is a whole number, so "2" is taken as an array index
        // while "logo" stays a key; an empty path gives an empty result.
        part.toInt(&isIndex);
        if (isIndex)
            result += '[' + part + ']';
        else
            result += (result.isEmpty() ? QString() : QStringLiteral(".")) + part;
    }
    return result;
}

// With no path, the unchanged fixture is decoded; otherwise one value is patched in first. The
// default Undefined value means the key at the path is left out, as in the rows that pass absent.
SavedScene decodedValid(const QString &path = {},
                        const QJsonValue &value = QJsonValue(QJsonValue::Undefined))
{
    const auto result = path.isEmpty() ? decodeScene(QJsonDocument(validSceneJson()).toJson())
                                       : decodeScene(sceneBytesWith(path, value));
    // qFatal ends the whole test run, so a broken fixture cannot pass off an empty scene as a
    // result for later checks.
    if (!result)
        qFatal("test scene does not decode: %s", qPrintable(result.failure().message));
    return result.value();
}

// The name is always "Brand", which restored and restoredWithoutPictureIsNeverEnabled compare
// against after the round trip.
SavedLogo logoWith(const QString &position, double fraction, std::optional<QByteArray> png,
                   bool enabled)
{
    SavedLogo logo;
    logo.name = QStringLiteral("Brand");
    logo.position = position;
    logo.widthFraction = fraction;
    logo.png = std::move(png);
    logo.enabled = enabled;
    return logo;
}

// Converting to one fixed format keeps the comparison with logoPicture() from depending on the
// pixel format the PNG reader picks.
QImage comparable(const QImage &image)
{
    return image.convertToFormat(QImage::Format_ARGB32);
}

} // namespace

// Each slot ending in _data fills a table of rows, and Qt Test runs the slot of the same name once
// per row, fetching the columns with QFETCH.
class TestSceneFormat : public QObject
{
    Q_OBJECT

private slots:
    // A default-constructed scene already carries the format name and version that the decoded
    // fixture holds, so a fresh scene is written in the accepted form.
    void defaults()
    {
        const SavedScene scene;
        QCOMPARE(scene.format, QStringLiteral("Tarnwick.Scene"));
        QCOMPARE(scene.version, 2);
    }

    // The fixture has five perspectives; the first carries every field including a PNG picture,
    // while the second has no picture and a "4K" resolution.
    void decodesEveryField()
    {
        const SavedScene scene = decodedValid();
        QCOMPARE(scene.format, QStringLiteral("Tarnwick.Scene"));
        QCOMPARE(scene.version, 2);
        QCOMPARE(scene.quality, QStringLiteral("720p"));
        QCOMPARE(scene.destinationPath, QStringLiteral("/tmp"));
        QCOMPARE(scene.perspectives.size(), 5);
        const SavedPerspective &first = scene.perspectives.at(0);
        QCOMPARE(first.name, QStringLiteral("View 1"));
        QCOMPARE(first.sourceID, QStringLiteral("cam-a"));
        QCOMPARE(first.sourceName, QStringLiteral("Name of cam-a"));
        QCOMPARE(first.audioID, QStringLiteral("mic-a"));
        QCOMPARE(first.audioName, QStringLiteral("Name of mic-a"));
        QCOMPARE(first.resolution, std::optional<QString>(QStringLiteral("1080p")));
        QCOMPARE(first.logo.name, QStringLiteral("logo.png"));
        QCOMPARE(first.logo.position, QStringLiteral("Bottom left"));
        QCOMPARE(first.logo.widthFraction, 0.28);
        QVERIFY(first.logo.enabled);
        QCOMPARE(first.logo.png, std::optional<QByteArray>(encoded(logoPicture(), "PNG")));
        QVERIFY(!scene.perspectives.at(1).logo.png);
        QCOMPARE(scene.perspectives.at(1).resolution, std::optional<QString>(QStringLiteral("4K")));
        // validate returns an empty optional when the scene passes, so the negation checks that
        // the fixture is also valid.
        QVERIFY(!validate(scene));
    }

    // Values that read and validate: optional keys absent or null, unknown
    // keys anywhere, integral numbers written as decimals, escaped slashes.
    void accepts_data()
    {
        // A path is a slash-separated route into validSceneJson(), with numeric parts as array
        // indexes; value is what gets placed there.
        QTest::addColumn<QString>("path");
        QTest::addColumn<QJsonValue>("value");
        QTest::newRow("resolution absent") << "perspectives/1/resolution" << absent;
        QTest::newRow("resolution null")
            << "perspectives/1/resolution" << QJsonValue(QJsonValue::Null);
        QTest::newRow("png null") << "perspectives/0/logo/png" << QJsonValue(QJsonValue::Null);
        QTest::newRow("png absent") << "perspectives/0/logo/png" << absent;
        QTest::newRow("unknown top-level key")
            << "extra" << QJsonValue(QJsonObject{{"a", QJsonArray{1, 2}}});
        QTest::newRow("unknown perspective key") << "perspectives/3/comment" << QJsonValue("hello");
        QTest::newRow("unknown logo key") << "perspectives/2/logo/opacity" << QJsonValue(0.5);
        QTest::newRow("unknown null key") << "perspectives/2/later" << QJsonValue(QJsonValue::Null);
        // Version 1 reads and validates like version 2.
        QTest::newRow("version 1") << "version" << QJsonValue(1);
        // 2.0 is a JSON number with an integral value, so it is read as the integer 2.
        QTest::newRow("version 2.0") << "version" << QJsonValue(2.0);
        // An integer 0 is still a JSON number, which is all that widthFraction asks for.
        QTest::newRow("integral width") << "perspectives/2/logo/widthFraction" << QJsonValue(0);
        QTest::newRow("empty names") << "perspectives/4/name" << QJsonValue("");
    }

    // Both steps must succeed: reading the text and then the validation of the record.
    void accepts()
    {
        QFETCH(QString, path);
        QFETCH(QJsonValue, value);
        const auto result = decodeScene(sceneBytesWith(path, value));
        // The failure message is only asked for when the result is not ok; otherwise an empty
        // string is passed.
        QVERIFY2(result.ok(), qPrintable(result.ok() ? QString() : result.failure().message));
        QCOMPARE(validate(result.value()), std::nullopt);
    }

    void acceptsEscapedSlashesAndUnknownKeysInText()
    {
        QByteArray text = QJsonDocument(validSceneJson()).toJson();
        // The exact text to replace depends on toJson() writing a space after each colon. In JSON
        // "\/" stands for "/", so the path must read back as "/tmp/takes", and the unknown key
        // holds nested arrays around a null.
        text.replace("\"destinationPath\": \"/tmp\"",
                     "\"destinationPath\": \"\\/tmp\\/takes\", \"zzz\": [[[{\"q\": null}]]]");
        const auto result = decodeScene(text);
        QVERIFY(result.ok());
        QCOMPARE(result.value().destinationPath, QStringLiteral("/tmp/takes"));
    }

    // A null resolution or png reads as an empty optional rather than an empty string or empty
    // byte array.
    void optionalValues()
    {
        QVERIFY(!decodedValid("perspectives/1/resolution", QJsonValue(QJsonValue::Null))
                     .perspectives.at(1)
                     .resolution);
        QVERIFY(!decodedValid("perspectives/0/logo/png", QJsonValue(QJsonValue::Null))
                     .perspectives.at(0)
                     .logo.png);
    }

    // A missing required key or a value of the wrong JSON type, at every key
    // of every level, makes the whole file unreadable.
    void rejectsStructure_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<QString>("expected");

        // Kind describes which JSON each key takes: the two optional kinds also allow null, and
        // Integer takes only numbers whose value is integral.
        enum Kind { String, Integer, Number, Boolean, Object, Array, OptionalString, OptionalData };
        // One or more keys from every level: the top object, a perspective and its logo.
        const QList<std::pair<QString, Kind>> keys{
            {"format", String},
            {"version", Integer},
            {"quality", String},
            {"destinationPath", String},
            {"perspectives", Array},
            {"perspectives/2/name", String},
            {"perspectives/2/sourceID", String},
            {"perspectives/2/sourceName", String},
            {"perspectives/2/audioID", String},
            {"perspectives/2/audioName", String},
            {"perspectives/2/resolution", OptionalString},
            {"perspectives/2/logo", Object},
            {"perspectives/0/logo/png", OptionalData},
            {"perspectives/4/logo/name", String},
            {"perspectives/4/logo/position", String},
            {"perspectives/4/logo/widthFraction", Number},
            {"perspectives/4/logo/enabled", Boolean},
        };
        // One sample of each JSON type; the integer sample is 2, so it fits the Integer kind,
        // while the string "2" does not.
        const QList<std::pair<const char *, QJsonValue>> samples{
            {"string", QJsonValue("2")},           {"integer", QJsonValue(2)},
            {"fraction", QJsonValue(0.18)},        {"true", QJsonValue(true)},
            {"object", QJsonValue(QJsonObject())}, {"array", QJsonValue(QJsonArray{"a"})},
            {"null", QJsonValue(QJsonValue::Null)}};
        for (const auto &[path, kind] : keys) {
            // Optional keys may be left out, so they get no "missing" row.
            const bool optional = kind == OptionalString || kind == OptionalData;
            if (!optional) {
                QTest::addRow("%s missing", qPrintable(path))
                    << path << absent << missing(dotted(path));
            }
            for (const auto &[sample, value] : samples) {
                bool fits = false;
                switch (kind) {
                case String:
                    fits = value.isString();
                    break;
                case OptionalString:
                case OptionalData:
                    // Null fits only here, so the null sample makes a wrong-type row for each
                    // required key, such as "perspectives/2/name as null" expecting the message
                    // for "perspectives[2].name".
                    fits = value.isString() || value.isNull();
                    break;
                case Integer:
                    // Only the integer sample passes; the fraction 0.18 is a double but not
                    // integral, giving the row "version as fraction".
                    fits = value.isDouble() && value.toDouble() == 2;
                    break;
                case Number:
                    fits = value.isDouble();
                    break;
                case Boolean:
                    fits = value.isBool();
                    break;
                case Object:
                    fits = value.isObject();
                    break;
                case Array:
                    fits = value.isArray();
                    break;
                }
                // Every sample that does not fit adds a row: for the Boolean key enabled that is
                // six rows besides the "missing" row, since only true fits.
                if (!fits) {
                    QTest::addRow("%s as %s", qPrintable(path), sample)
                        << path << value << wrongType(dotted(path));
                }
            }
        }

        // Numbers that are not 64-bit integers.
        QTest::newRow("version 2.5") << "version" << QJsonValue(2.5) << wrongType("version");
        // These values are beyond the qint64 range: 1e300 is integral but far too large, and 2^63
        // is one more than the largest qint64, so each must be a wrong type rather than be
        // clamped.
        QTest::newRow("version 1e300") << "version" << QJsonValue(1e300) << wrongType("version");
        QTest::newRow("version -1e300") << "version" << QJsonValue(-1e300) << wrongType("version");
        QTest::newRow("version 2^63")
            << "version" << QJsonValue(9223372036854775808.0) << wrongType("version");
        // An array element of the perspectives array must be an object; the message names it with
        // its index in brackets.
        QTest::newRow("perspective not an object")
            << "perspectives/3" << QJsonValue("x") << wrongType("perspectives[3]");
        QTest::newRow("perspective null")
            << "perspectives/3" << QJsonValue(QJsonValue::Null) << wrongType("perspectives[3]");

        // Base64 of the standard alphabet, padded, nothing else.
        for (const char *text : {"!!!!", "QUJ", "QU=D", "QUJD\n", "QU JD", "QUJD=", "-_-_",
                                 "QUJDRA", "QQ==QQ==", "QUJD===="}) {
            QTest::addRow("png %s", text) << "perspectives/1/logo/png" << QJsonValue(text)
                                          << notBase64("perspectives[1].logo.png");
        }
        // A character outside ASCII inside otherwise valid Base64 is rejected too.
        QTest::newRow("png not ASCII")
            << "perspectives/1/logo/png" << QJsonValue(QStringLiteral("QUJ\u00e9"))
            << notBase64("perspectives[1].logo.png");
    }

    // Unlike rejectsText, every row here names the exact message expected.
    void rejectsStructure()
    {
        QFETCH(QString, path);
        QFETCH(QJsonValue, value);
        QFETCH(QString, expected);
        const auto result = decodeScene(sceneBytesWith(path, value));
        QVERIFY(!result.ok());
        QCOMPARE(result.failure().message, expected);
    }

    void rejectsText_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("expected"); // empty: the JSON parser's own words
        const QByteArray valid = QJsonDocument(validSceneJson()).toJson();
        // Rows with an empty expected message only require that decoding fails with some non-empty
        // message.
        QTest::newRow("empty") << QByteArray() << QString();
        QTest::newRow("truncated after brace") << valid.left(1) << QString();
        QTest::newRow("truncated in the middle") << valid.left(valid.size() / 2) << QString();
        QTest::newRow("truncated before the end") << valid.left(valid.size() - 2) << QString();
        QTest::newRow("binary") << QByteArray("\x89PNG\r\n\x1a\n\0\0", 10) << QString();
        QTest::newRow("invalid UTF-8") << QByteArray("{\"format\": \"\xff\xfe\"}") << QString();
        // 100000 levels of nesting, bare or inside an unknown key, must come back as a failed
        // result.
        QTest::newRow("deep arrays") << QByteArray(100000, '[') << QString();
        QTest::newRow("deep objects in unknown key")
            << QByteArray("{\"x\":").repeated(100000) + "1" + QByteArray(100000, '}') << QString();
        // 1e400 is beyond the range of a double.
        QTest::newRow("number too large") << QByteArray("{\"version\": 1e400}") << QString();
        // Valid JSON that is not an object gets its own message.
        QTest::newRow("array at top")
            << QByteArray("[1, 2]")
            << QStringLiteral("The scene file does not hold a JSON object.");
        // In an empty object, the first missing key reported is format.
        QTest::newRow("empty object") << QByteArray("{}") << missing("format");
    }

    void rejectsText()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, expected);
        const auto result = decodeScene(text);
        QVERIFY(!result.ok());
        QVERIFY(!result.failure().message.isEmpty());
        if (!expected.isEmpty())
            QCOMPARE(result.failure().message, expected);
    }

    // Every row decodes without trouble; only validate decides, and an empty expected message
    // means the scene must pass.
    void validation_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<QString>("expected"); // empty: valid

        // An empty path leaves the fixture unchanged.
        QTest::newRow("valid") << "" << absent << QString();
        // The format name is compared with letter case, so the lower-case form is incompatible.
        QTest::newRow("format letter case")
            << "format" << QJsonValue("tarnwick.scene") << incompatible;
        QTest::newRow("format other") << "format" << QJsonValue("Other.Scene") << incompatible;
        QTest::newRow("version 0") << "version" << QJsonValue(0) << incompatible;
        QTest::newRow("version 3") << "version" << QJsonValue(3) << incompatible;
        // 2^62 fits in a qint64, so it reads as a version and it is validate that rejects it.
        QTest::newRow("version huge") << "version" << QJsonValue(qint64(1) << 62) << incompatible;
        // Removing element 4 leaves four perspectives, and copying element 4 to index 5 makes six;
        // among these rows only five passes.
        QTest::newRow("four perspectives") << "perspectives/4" << absent << incompatible;
        QTest::newRow("six perspectives")
            << "perspectives/5" << validSceneJson().value("perspectives").toArray().at(4)
            << incompatible;
        QTest::newRow("quality 480p") << "quality" << QJsonValue("480p") << incompatible;
        QTest::newRow("quality letter case") << "quality" << QJsonValue("4k") << incompatible;
        QTest::newRow("resolution 8K")
            << "perspectives/3/resolution" << QJsonValue("8K") << incompatible;
        QTest::newRow("resolution empty")
            << "perspectives/3/resolution" << QJsonValue("") << incompatible;
        QTest::newRow("same camera twice")
            << "perspectives/1/sourceID" << QJsonValue("cam-a") << duplicate;
        // Device IDs are compared with letter case, so "CAM-A" does not repeat "cam-a".
        QTest::newRow("camera IDs differ in case")
            << "perspectives/1/sourceID" << QJsonValue("CAM-A") << QString();
        QTest::newRow("same microphone twice")
            << "perspectives/1/audioID" << QJsonValue("mic-a") << duplicate;
        QTest::newRow("two displays")
            << "perspectives/3/sourceID" << QJsonValue("screen:8") << duplicate;
        // Giving perspective 4 an audio ID is reported with the same message as a repeated device.
        QTest::newRow("microphone without source")
            << "perspectives/4/audioID" << QJsonValue("mic-b") << duplicate;
    }

    // value_or supplies a failure with an empty message when validate passes, so the comparison
    // then fails instead of reading an empty optional.
    void validation()
    {
        QFETCH(QString, path);
        QFETCH(QJsonValue, value);
        QFETCH(QString, expected);
        const SavedScene scene = decodedValid(path, value);
        const auto failure = validate(scene);
        if (expected.isEmpty())
            QCOMPARE(failure, std::nullopt);
        else
            QCOMPARE(failure.value_or(CaptureFailure{}).message, expected);
    }

    // With both a repeated camera and an unsupported resolution, the compatibility message is the
    // one reported, so that check runs first.
    void compatibilityIsCheckedBeforeDevices()
    {
        SavedScene scene = decodedValid();
        scene.perspectives[1].sourceID = scene.perspectives[0].sourceID;
        scene.perspectives[4].resolution = QStringLiteral("8K");
        QCOMPARE(validate(scene).value_or(CaptureFailure{}).message, incompatible);
    }

    // Empty IDs never count as duplicates, and validate checks neither names, logo positions nor
    // whether the destination path exists.
    void validationIgnoresEmptyIDsNamesAndLogos()
    {
        SavedScene scene = decodedValid();
        for (auto &perspective : scene.perspectives) {
            perspective.sourceID.clear();
            perspective.audioID.clear();
            perspective.name.clear();
            perspective.logo.position = QStringLiteral("nowhere");
        }
        scene.destinationPath = QStringLiteral("/does/not/exist");
        QCOMPARE(validate(scene), std::nullopt);
    }

    // Each row is one saved logo passed to restored(); an empty expected message means it must
    // restore.
    void restored_data()
    {
        QTest::addColumn<QString>("position");
        QTest::addColumn<double>("fraction");
        QTest::addColumn<QByteArray>("png"); // null: absent
        QTest::addColumn<QString>("expected");

        const QByteArray png = encoded(logoPicture(), "PNG");
        QTest::newRow("every position") << "Center" << 0.12 << png << QString();
        QTest::newRow("top left") << "Top left" << 0.18 << png << QString();
        // Position names are matched with letter case, and an empty one is rejected.
        QTest::newRow("position lower case") << "top left" << 0.18 << png << unsupportedLogo;
        QTest::newRow("position empty") << "" << 0.18 << png << unsupportedLogo;
        // Widths are matched exactly: 0.2 and the next double above 0.18 are both rejected, as are
        // infinity and NaN.
        QTest::newRow("width 0.2") << "Top left" << 0.2 << png << unsupportedLogo;
        QTest::newRow("width almost 0.18")
            << "Top left" << std::nextafter(0.18, 1.0) << png << unsupportedLogo;
        QTest::newRow("width infinite")
            << "Top left" << std::numeric_limits<double>::infinity() << png << unsupportedLogo;
        QTest::newRow("width NaN")
            << "Top left" << std::numeric_limits<double>::quiet_NaN() << png << unsupportedLogo;
        // Position, width and picture are all bad here, yet the settings message comes back, so
        // the settings are checked before the picture is read.
        QTest::newRow("position checked first")
            << "TOP LEFT" << 0.2 << QByteArray("junk") << unsupportedLogo;
        // Only PNG data is accepted; pictures that encode fine as JPEG or GIF are reported as
        // unreadable.
        QTest::newRow("JPEG") << "Top left" << 0.18 << encoded(logoPicture(), "JPG")
                              << unreadableLogo;
        QTest::newRow("empty data") << "Top left" << 0.18 << QByteArray("") << unreadableLogo;
        // The eight signature bytes alone, half a file or a file without its signature all fail to
        // read.
        QTest::newRow("signature only") << "Top left" << 0.18 << png.left(8) << unreadableLogo;
        QTest::newRow("truncated PNG")
            << "Top left" << 0.18 << png.left(png.size() / 2) << unreadableLogo;
        QTest::newRow("PNG without signature")
            << "Top left" << 0.18 << png.mid(8) << unreadableLogo;
        QTest::newRow("GIF") << "Top left" << 0.18 << encoded(logoPicture(), "GIF")
                             << unreadableLogo;
        // Headers claiming huge or zero dimensions are rejected as unreadable.
        QTest::newRow("claims 100000 x 100000")
            << "Top left" << 0.18 << pngClaimingSize(100000, 100000) << unreadableLogo;
        QTest::newRow("claims 2^31-1 square")
            << "Top left" << 0.18 << pngClaimingSize(0x7fffffff, 0x7fffffff) << unreadableLogo;
        QTest::newRow("claims zero size")
            << "Top left" << 0.18 << pngClaimingSize(0, 0) << unreadableLogo;
    }

    // On success every field must carry over; rawValue turns the position back into its saved
    // string for the comparison.
    void restored()
    {
        QFETCH(QString, position);
        QFETCH(double, fraction);
        QFETCH(QByteArray, png);
        QFETCH(QString, expected);
        const SavedLogo saved = logoWith(position, fraction, png, true);
        const auto result = saved.restored();
        // Failure rows stop here, since result.value() has no overlay to check.
        if (!expected.isEmpty()) {
            QVERIFY(!result.ok());
            QCOMPARE(result.failure().message, expected);
            return;
        }
        QVERIFY(result.ok());
        const LogoOverlay &logo = result.value();
        QCOMPARE(rawValue(logo.position), position);
        QCOMPARE(logo.widthFraction, fraction);
        QCOMPARE(logo.name, QStringLiteral("Brand"));
        QVERIFY(logo.enabled);
        QVERIFY(logo.image);
        QCOMPARE(comparable(*logo.image), logoPicture());
    }

    // Without a picture the overlay comes back disabled even though the saved logo says enabled,
    // while position, width and name still carry over.
    void restoredWithoutPictureIsNeverEnabled()
    {
        const auto result = logoWith("Bottom right", 0.28, std::nullopt, true).restored();
        QVERIFY(result.ok());
        QVERIFY(!result.value().image);
        QVERIFY(!result.value().enabled);
        QCOMPARE(result.value().position, LogoPosition::bottomRight);
        QCOMPARE(result.value().widthFraction, 0.28);
        QCOMPARE(result.value().name, QStringLiteral("Brand"));
    }

    // A picture is written as PNG bytes starting with the PNG signature, and restoring them gives
    // an overlay equal to the one written.
    void fromOverlay()
    {
        const LogoOverlay withPicture(logoPicture(), "Brand", LogoPosition::center, 0.12, true);
        const auto saved = SavedLogo::fromOverlay(withPicture);
        QVERIFY(saved.ok());
        QCOMPARE(saved.value().position, QStringLiteral("Center"));
        QCOMPARE(saved.value().widthFraction, 0.12);
        QCOMPARE(saved.value().name, QStringLiteral("Brand"));
        QVERIFY(saved.value().enabled);
        QVERIFY(saved.value().png && saved.value().png->startsWith("\x89PNG\r\n\x1a\n"));
        const auto back = saved.value().restored();
        QVERIFY(back.ok());
        QVERIFY(back.value() == withPicture);

        const LogoOverlay withoutPicture(std::nullopt, "Name only", LogoPosition::topLeft, 0.28,
                                         true);
        const auto plain = SavedLogo::fromOverlay(withoutPicture);
        QVERIFY(plain.ok());
        QVERIFY(!plain.value().png);
        QVERIFY(plain.value().enabled); // written as set; ignored again on reading
    }

    // A null QImage cannot be encoded, so fromOverlay fails instead of writing a logo without a
    // picture.
    void fromOverlayWithUnencodablePicture()
    {
        const LogoOverlay broken(QImage(), "Broken", LogoPosition::topLeft, 0.18, true);
        const auto saved = SavedLogo::fromOverlay(broken);
        QVERIFY(!saved.ok());
        QCOMPARE(saved.failure().message, QStringLiteral("Could not encode a scene logo."));
    }

    // The text written from the decoded fixture must be indented, have sorted keys and read back
    // to the same record.
    void writtenForm()
    {
        SavedScene scene = decodedValid();
        const QByteArray text = encodeScene(scene);

        // Pretty printed, keys in ascending order at every level.
        QVERIFY(text.count('\n') > 40);
        // Each key must be found at or after the place where the previous key was found; any key
        // that is not found makes the whole check false.
        const auto inOrder = [&](const QList<QByteArray> &keys, qsizetype from) {
            qsizetype at = from;
            for (const QByteArray &key : keys) {
                const qsizetype next = text.indexOf('"' + key + "\":", at);
                if (next < 0)
                    return false;
                at = next;
            }
            return true;
        };
        QVERIFY(text.trimmed().startsWith("{\n"));
        QVERIFY(inOrder({"destinationPath", "format", "perspectives", "quality", "version"}, 0));
        const qsizetype firstPerspective = text.indexOf("\"perspectives\"");
        // The first "name" is the logo's, sorted inside the logo object; the second is the
        // perspective's own, after the logo ends.
        QVERIFY(inOrder({"audioID", "audioName", "logo", "enabled", "name", "png", "position",
                         "widthFraction", "name", "resolution", "sourceID", "sourceName"},
                        firstPerspective));
        // quality follows the last perspective's sourceName, so the whole perspectives array lies
        // between perspectives and quality.
        QVERIFY(text.indexOf("\"quality\"") > text.lastIndexOf("\"sourceName\""));

        // Base64 of the standard alphabet; the key is left out without a picture.
        QCOMPARE(text.count("\"png\""), 1);
        QVERIFY(text.contains(encoded(logoPicture(), "PNG").toBase64()));
        // The version is written as a plain integer and the width as its short decimal form.
        QVERIFY(text.contains("\"version\": 2"));
        QVERIFY(text.contains("\"widthFraction\": 0.28"));

        // Reading the written form gives the same record.
        const auto back = decodeScene(text);
        QVERIFY(back.ok());
        // Equality of the whole record shows that nothing is lost between encoding and decoding.
        QVERIFY(back.value() == scene);

        // An absent resolution stays absent.
        scene.perspectives[2].resolution.reset();
        const auto again = decodeScene(encodeScene(scene));
        QVERIFY(again.ok());
        QVERIFY(!again.value().perspectives.at(2).resolution);
    }
};

// QTEST_GUILESS_MAIN runs the slots with a QCoreApplication, so no GUI application is created.
QTEST_GUILESS_MAIN(TestSceneFormat)
#include "tst_scene_format.moc"
