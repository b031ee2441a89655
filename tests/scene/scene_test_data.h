// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// Scene documents and pictures shared by the scene suites.

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QStringList>
#include <QtEndian>

namespace orvendel::test {

// A small picture with transparency and distinct pixels.
inline QImage logoPicture(int width = 6, int height = 4)
{
    QImage image(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            image.setPixelColor(x, y, QColor(40 * x % 256, 60 * y % 256, 200, 30 + 20 * x % 226));
    }
    return image;
}

inline QByteArray encoded(const QImage &image, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

inline quint32 crc32(const QByteArray &data)
{
    quint32 crc = 0xFFFFFFFFu;
    for (const char c : data) {
        crc ^= quint8(c);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

inline QByteArray pngChunk(const QByteArray &type, const QByteArray &body)
{
    QByteArray chunk(4, '\0');
    qToBigEndian<quint32>(quint32(body.size()), chunk.data());
    chunk += type + body;
    QByteArray crc(4, '\0');
    qToBigEndian<quint32>(crc32(type + body), crc.data());
    return chunk + crc;
}

// A well-formed PNG header that claims a picture of width × height RGBA
// pixels, followed by a few bytes of data: decoding it naively would
// allocate width × height × 4 bytes.
inline QByteArray pngClaimingSize(quint32 width, quint32 height)
{
    QByteArray header(13, '\0');
    qToBigEndian<quint32>(width, header.data());
    qToBigEndian<quint32>(height, header.data() + 4);
    header[8] = 8;                                                         // bit depth
    header[9] = 6;                                                         // RGBA
    const QByteArray idat = QByteArray::fromHex("789c636000000000010001"); // tiny zlib stream
    return QByteArrayLiteral("\x89PNG\r\n\x1a\n") + pngChunk("IHDR", header) +
           pngChunk("IDAT", idat) + pngChunk("IEND", {});
}

inline QJsonObject logoJson(const QByteArray &png = {})
{
    QJsonObject logo{{"name", "logo.png"},
                     {"position", "Bottom left"},
                     {"widthFraction", 0.28},
                     {"enabled", true}};
    if (!png.isEmpty())
        logo.insert("png", QString::fromLatin1(png.toBase64()));
    return logo;
}

// A scene that decodes, validates and restores: two cameras (one with a
// microphone), one display, two empty views; view 0 carries a logo picture.
inline QJsonObject validSceneJson()
{
    const QStringList sources{"cam-a", "cam-b", "screen:7", "", ""};
    const QStringList audio{"mic-a", "", "", "", ""};
    QJsonArray perspectives;
    for (int i = 0; i < 5; ++i) {
        perspectives.append(QJsonObject{
            {"name", QStringLiteral("View %1").arg(i + 1)},
            {"sourceID", sources.at(i)},
            {"sourceName", sources.at(i).isEmpty() ? "Unknown source" : "Name of " + sources.at(i)},
            {"audioID", audio.at(i)},
            {"audioName", audio.at(i).isEmpty() ? "No audio" : "Name of " + audio.at(i)},
            {"resolution", i == 1 ? "4K" : "1080p"},
            {"logo", i == 0 ? logoJson(encoded(logoPicture(), "PNG")) : logoJson()}});
    }
    return QJsonObject{{"format", "Tarnwick.Scene"},
                       {"version", 2},
                       {"quality", "720p"},
                       {"destinationPath", "/tmp"},
                       {"perspectives", perspectives}};
}

// The value at a path of keys and array indices ("perspectives/2/logo/name")
// replaced by value, or removed when value is undefined.
inline QJsonValue withValueAt(const QJsonValue &node, QStringList path, const QJsonValue &value)
{
    if (path.isEmpty())
        return value;
    const QString head = path.takeFirst();
    const bool remove = path.isEmpty() && value.isUndefined();
    if (node.isArray()) {
        QJsonArray array = node.toArray();
        const int index = head.toInt();
        if (remove)
            array.removeAt(index);
        else if (index >= array.size())
            array.append(withValueAt(QJsonValue(), path, value));
        else
            array[index] = withValueAt(array.at(index), path, value);
        return array;
    }
    QJsonObject object = node.toObject();
    if (remove)
        object.remove(head);
    else
        object[head] = withValueAt(object.value(head), path, value);
    return object;
}

inline QByteArray sceneBytesWith(const QString &path, const QJsonValue &value)
{
    const QJsonValue scene =
        withValueAt(validSceneJson(), path.split('/', Qt::SkipEmptyParts), value);
    return QJsonDocument(scene.toObject()).toJson();
}

} // namespace orvendel::test
