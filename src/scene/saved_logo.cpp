// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "scene/saved_logo.h"

#include "platform/logging.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>

#include <cmath>

namespace orvendel {

namespace {

// Both settings checks in restored() use this message, so a bad position and a bad width read the
// same.
const QString unsupportedSettings =
    QStringLiteral("This scene contains unsupported logo settings.");
const QString unreadableLogo =
    QStringLiteral("A saved logo could not be read. The current setup has not changed.");

// A logo is a small picture; a PNG whose header promises more than this many
// megabytes of pixels is refused before any of them is allocated, so a hostile
// file cannot make the decoder claim gigabytes.
constexpr int logoAllocationLimitMB = 128;

const QByteArray pngSignature = QByteArrayLiteral("\x89PNG\r\n\x1a\n");

bool isOfferedWidth(double fraction)
{
    // Equality is exact: only the three offered constants pass, and no non-finite value does.
    return std::isfinite(fraction) &&
           (fraction == LogoOverlay::smallWidth || fraction == LogoOverlay::mediumWidth ||
            fraction == LogoOverlay::largeWidth);
}

std::optional<QImage> decodePng(const QByteArray &bytes)
{
    // The signature is checked before Qt sees the bytes, so data in any other format is refused
    // even if Qt could read it.
    if (!bytes.startsWith(pngSignature))
        return std::nullopt;
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "png");
    // With content sniffing off, only the PNG handler is used, which matches the signature test
    // above.
    reader.setDecideFormatFromContent(false);
    // Qt takes this limit in megabytes; a larger image makes read() fail instead of being
    // allocated.
    reader.setAllocationLimit(logoAllocationLimitMB);
    QImage image;
    if (!reader.read(&image) || image.isNull()) {
        qCInfo(lcScene) << "saved logo not decodable:" << reader.errorString();
        return std::nullopt;
    }
    return image;
}

} // namespace

Result<SavedLogo> SavedLogo::fromOverlay(const LogoOverlay &overlay)
{
    SavedLogo saved;
    saved.name = overlay.name;
    saved.enabled = overlay.enabled;
    saved.widthFraction = overlay.widthFraction;
    saved.position = rawValue(overlay.position);
    // Without a picture the record has no PNG bytes, and saving cannot fail.
    if (!overlay.image)
        return saved;

    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    if (!writer.canWrite()) {
        qCWarning(lcScene) << "no PNG writer:" << writer.errorString();
        return CaptureFailure{QStringLiteral("Could not save a logo into the scene.")};
    }
    if (!writer.write(*overlay.image)) {
        qCWarning(lcScene) << "logo not encoded as PNG:" << writer.errorString();
        return CaptureFailure{QStringLiteral("Could not encode a scene logo.")};
    }
    buffer.close();
    saved.png = bytes;
    return saved;
}

Result<LogoOverlay> SavedLogo::restored() const
{
    // Position and width are checked before the picture is decoded, so a bad setting is reported
    // even when the picture is also unreadable.
    const auto mappedPosition = logoPositionFromRawValue(position);
    if (!mappedPosition)
        return CaptureFailure{unsupportedSettings};
    if (!isOfferedWidth(widthFraction))
        return CaptureFailure{unsupportedSettings};

    LogoOverlay overlay;
    if (png) {
        auto image = decodePng(*png);
        if (!image)
            return CaptureFailure{unreadableLogo};
        overlay.image = std::move(*image);
        // enabled is copied only when there is a picture; a record without one keeps the overlay's
        // own default.
        overlay.enabled = enabled;
    }
    overlay.name = name;
    overlay.position = *mappedPosition;
    overlay.widthFraction = widthFraction;
    return overlay;
}

} // namespace orvendel
