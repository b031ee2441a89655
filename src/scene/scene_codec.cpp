// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "scene/scene_codec.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>

namespace orvendel {

namespace {

// ---- Writing -------------------------------------------------------------------

QJsonObject encodeLogo(const SavedLogo &logo)
{
    // The png key is added only when there is a picture. decodeLogo reads a missing key back as no
    // picture.
    QJsonObject object{{QStringLiteral("enabled"), logo.enabled},
                       {QStringLiteral("name"), logo.name},
                       {QStringLiteral("position"), logo.position},
                       {QStringLiteral("widthFraction"), logo.widthFraction}};
    if (logo.png)
        object.insert(QStringLiteral("png"), QString::fromLatin1(logo.png->toBase64()));
    return object;
}

QJsonObject encodePerspective(const SavedPerspective &perspective)
{
    QJsonObject object{{QStringLiteral("name"), perspective.name},
                       {QStringLiteral("sourceID"), perspective.sourceID},
                       {QStringLiteral("sourceName"), perspective.sourceName},
                       {QStringLiteral("audioID"), perspective.audioID},
                       {QStringLiteral("audioName"), perspective.audioName},
                       {QStringLiteral("logo"), encodeLogo(perspective.logo)}};
    // A missing resolution is written by leaving the key out, and optionalString reads it back as
    // none.
    if (perspective.resolution)
        object.insert(QStringLiteral("resolution"), *perspective.resolution);
    return object;
}

// ---- Reading -------------------------------------------------------------------

// Walks one JSON object, remembering the first problem. Every reader returns
// a harmless default after a problem, so a decoder can read on and report
// only the first failure.
class ObjectReader
{
public:
    // The reader keeps references to the object and to the failure slot, which every reader of one
    // decode shares. Both must outlive the reader.
    ObjectReader(const QJsonObject &object, QString path, std::optional<CaptureFailure> &failure)
        : m_object(object), m_path(std::move(path)), m_failure(failure)
    {}

    // This is a required string: a missing key, a null or a non-string fails, and the empty string
    // is returned.
    QString string(const QString &key) { return optionalString(key, true).value_or(QString()); }

    // With required false, a missing key or a null is simply none, but any other non-string value
    // is still a wrong type.
    std::optional<QString> optionalString(const QString &key, bool required = false)
    {
        const QJsonValue value = present(key, required);
        if (value.isUndefined() || value.isNull())
            return std::nullopt;
        if (!value.isString()) {
            wrongType(key);
            return std::nullopt;
        }
        return value.toString();
    }

    qint64 integer(const QString &key)
    {
        const QJsonValue value = present(key, true);
        // Undefined here means a missing key, a null or an earlier failure, and in each case a
        // failure is already set.
        if (value.isUndefined())
            return 0;
        // A number counts as an integer only when it converts exactly: no
        // fraction and within 64 bits. Converting with two different
        // fallbacks tells a real value from a fallback.
        const qint64 a = value.toInteger(0);
        // For 2.5 the two conversions give 0 and 1, so the value is refused; for 2 both give 2. A
        // value too large for 64 bits also falls back, and the results differ.
        const qint64 b = value.toInteger(1);
        if (!value.isDouble() || a != b) {
            wrongType(key);
            return 0;
        }
        return a;
    }

    double number(const QString &key)
    {
        const QJsonValue value = present(key, true);
        if (value.isUndefined())
            return 0;
        // Any JSON number is accepted, integral or not. Which widths are allowed is left to
        // SavedLogo::restored().
        if (!value.isDouble()) {
            wrongType(key);
            return 0;
        }
        return value.toDouble();
    }

    bool boolean(const QString &key)
    {
        const QJsonValue value = present(key, true);
        if (value.isUndefined())
            return false;
        if (!value.isBool()) {
            wrongType(key);
            return false;
        }
        return value.toBool();
    }

    std::optional<QByteArray> optionalBase64(const QString &key)
    {
        // The key is not required, so a missing or null png means no picture.
        const auto text = optionalString(key);
        if (!text)
            return std::nullopt;
        // Strict: any character outside the standard alphabet, missing or
        // misplaced padding, or white space makes the data invalid. Qt's
        // strict mode still takes unpadded input, hence the length test.
        const auto invalid = [&] {
            fail(QStringLiteral("The scene file has data that is not valid Base64 for \"") +
                 pathOf(key) + QStringLiteral("\"."));
            return std::nullopt;
        };
        // Any text whose length is not a multiple of four is refused here, whatever its
        // characters; a three-character text is one example.
        if (text->size() % 4 != 0)
            return invalid();
        // toLatin1() replaces characters beyond Latin-1 with one outside the alphabet, and the
        // abort flag turns that into a failure.
        auto decoded = QByteArray::fromBase64Encoding(
            text->toLatin1(), QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            return invalid();
        return std::move(decoded.decoded);
    }

    QJsonObject object(const QString &key)
    {
        const QJsonValue value = present(key, true);
        // A missing or null object yields an empty object. The failure is already set, so the
        // scene built from it is discarded.
        if (value.isUndefined())
            return {};
        if (!value.isObject()) {
            wrongType(key);
            return QJsonObject();
        }
        return value.toObject();
    }

    QJsonArray array(const QString &key)
    {
        const QJsonValue value = present(key, true);
        if (value.isUndefined())
            return {};
        if (!value.isArray()) {
            wrongType(key);
            return QJsonArray();
        }
        return value.toArray();
    }

    QString pathOf(const QString &key) const
    {
        // This builds the dotted path used in messages. An empty path gives the bare key, as at
        // the top level, and "perspectives[1]" with "logo" gives "perspectives[1].logo".
        return m_path.isEmpty() ? key : m_path + QLatin1Char('.') + key;
    }

    void fail(const QString &message)
    {
        // Only the first message is kept; later calls leave it alone.
        if (!m_failure)
            m_failure = CaptureFailure{message};
    }

private:
    // The key's value; a missing required key (a null counts as present
    // here, and is a wrong type where a value is required) is a failure.
    QJsonValue present(const QString &key, bool required)
    {
        // Once any failure is set, every read sees Undefined and returns its default without
        // looking at the object, so later keys add no message.
        if (m_failure)
            return QJsonValue(QJsonValue::Undefined);
        QJsonValue value = m_object.value(key);
        // A missing optional key is not a failure and comes back Undefined.
        if (value.isUndefined() && required) {
            fail(QStringLiteral("The scene file has no value for \"") + pathOf(key) +
                 QStringLiteral("\"."));
        }
        // A null for a required key is reported as a wrong type and handed on as Undefined, so
        // callers treat it like a missing value.
        if (value.isNull() && required) {
            wrongType(key);
            return QJsonValue(QJsonValue::Undefined);
        }
        return value;
    }

    void wrongType(const QString &key)
    {
        fail(QStringLiteral("The scene file has a value of the wrong type for \"") + pathOf(key) +
             QStringLiteral("\"."));
    }

    const QJsonObject &m_object;
    QString m_path;
    std::optional<CaptureFailure> &m_failure;
};

SavedLogo decodeLogo(const QJsonObject &object, const QString &path,
                     std::optional<CaptureFailure> &failure)
{
    ObjectReader read(object, path, failure);
    SavedLogo logo;
    // The order of reads decides which problem is reported when there are several: png first, then
    // name, position, width and enabled.
    logo.png = read.optionalBase64(QStringLiteral("png"));
    logo.name = read.string(QStringLiteral("name"));
    logo.position = read.string(QStringLiteral("position"));
    logo.widthFraction = read.number(QStringLiteral("widthFraction"));
    logo.enabled = read.boolean(QStringLiteral("enabled"));
    return logo;
}

SavedPerspective decodePerspective(const QJsonObject &object, const QString &path,
                                   std::optional<CaptureFailure> &failure)
{
    ObjectReader read(object, path, failure);
    SavedPerspective perspective;
    perspective.name = read.string(QStringLiteral("name"));
    perspective.sourceID = read.string(QStringLiteral("sourceID"));
    perspective.sourceName = read.string(QStringLiteral("sourceName"));
    perspective.audioID = read.string(QStringLiteral("audioID"));
    perspective.audioName = read.string(QStringLiteral("audioName"));
    perspective.resolution = read.optionalString(QStringLiteral("resolution"));
    const QJsonObject logo = read.object(QStringLiteral("logo"));
    // The logo is decoded only while no failure is set; after a failure the whole scene is
    // discarded anyway.
    if (!failure)
        perspective.logo = decodeLogo(logo, read.pathOf(QStringLiteral("logo")), failure);
    return perspective;
}

} // namespace

QByteArray encodeScene(const SavedScene &scene)
{
    QJsonArray perspectives;
    for (const auto &perspective : scene.perspectives)
        perspectives.append(encodePerspective(perspective));
    // QJsonObject keeps its keys sorted, so every object is written in
    // ascending key order.
    const QJsonObject top{{QStringLiteral("format"), scene.format},
                          {QStringLiteral("version"), scene.version},
                          {QStringLiteral("quality"), scene.quality},
                          {QStringLiteral("destinationPath"), scene.destinationPath},
                          {QStringLiteral("perspectives"), perspectives}};
    return QJsonDocument(top).toJson(QJsonDocument::Indented);
}

Result<SavedScene> decodeScene(const QByteArray &bytes)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    // Malformed JSON fails with Qt's own message, which carries no key path.
    if (parseError.error != QJsonParseError::NoError)
        return CaptureFailure{parseError.errorString()};
    // Well-formed JSON whose top level is an array or a plain value is refused.
    if (!document.isObject())
        return CaptureFailure{QStringLiteral("The scene file does not hold a JSON object.")};

    std::optional<CaptureFailure> failure;
    const QJsonObject top = document.object();
    ObjectReader read(top, QString(), failure);
    SavedScene scene;
    scene.format = read.string(QStringLiteral("format"));
    scene.version = read.integer(QStringLiteral("version"));
    scene.quality = read.string(QStringLiteral("quality"));
    scene.destinationPath = read.string(QStringLiteral("destinationPath"));
    const QJsonArray perspectives = read.array(QStringLiteral("perspectives"));
    // The loop ends at the first failure, whether it comes from an element or from inside a
    // perspective. The number of perspectives is not checked here; validate() requires five.
    for (qsizetype i = 0; i < perspectives.size() && !failure; ++i) {
        const QString path = QStringLiteral("perspectives[%1]").arg(i);
        const QJsonValue value = perspectives.at(i);
        // A non-object element is reported with its index path, for example "perspectives[2]".
        if (!value.isObject()) {
            failure = CaptureFailure{
                QStringLiteral("The scene file has a value of the wrong type for \"") + path +
                QStringLiteral("\".")};
            break;
        }
        scene.perspectives.append(decodePerspective(value.toObject(), path, failure));
    }
    // Any failure discards the partly built scene.
    if (failure)
        return *failure;
    return scene;
}

} // namespace orvendel
