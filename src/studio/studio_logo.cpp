// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "studio/studio.h"

#include "platform/capture_failure.h"
#include "platform/dialogs.h"
#include "platform/logging.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>

namespace orvendel {

namespace {

const QByteArray pngSignature("\x89PNG\r\n\x1a\n", 8);

// The bytes must be a PNG file whose first image decodes; the file name's
// extension proves nothing.
Result<QImage> decodeLogo(const QByteArray &bytes)
{
    const CaptureFailure invalid{QStringLiteral("Choose a valid PNG image.")};
    // The signature is checked before decoding, so bytes of another format are refused even when a
    // reader could decode them.
    if (!bytes.startsWith(pngSignature))
        return invalid;
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return invalid;
    // The format is fixed to PNG, not guessed from the content.
    QImageReader reader(&buffer, "png");
    // With auto-transform off, the image keeps its stored orientation and no metadata rotation is
    // applied.
    reader.setAutoTransform(false);
    QImage image = reader.read();
    // A null image means decoding failed. The reader's error goes only to the info log, and the
    // user sees the generic message.
    if (image.isNull()) {
        qCInfo(lcStudio) << "Logo does not decode:" << reader.errorString();
        return invalid;
    }
    return image;
}

} // namespace

// An invalid row, a locked setup, no dialog service, or a cancelled or empty choice all return
// silently. Read and decode failures show a message and leave the view unchanged.
void Studio::chooseLogo(int view)
{
    if (!ViewModel::validRow(view) || !setupEditable())
        return;
    if (!m_services.dialogs)
        return;

    OpenPanelOptions options;
    options.title = QStringLiteral("Choose a PNG logo for ") + viewName(view);
    options.nameFilters = {QStringLiteral("PNG images (*.png *.PNG)")};
    options.canChooseFiles = true;
    options.canChooseDirectories = false;
    options.canCreateDirectories = false;
    options.allowsMultipleSelection = false;
    const std::optional<QString> location = m_services.dialogs->runOpenPanel(options);
    if (!location || location->isEmpty())
        return;

    QFile file(*location);
    if (!file.open(QIODevice::ReadOnly)) {
        setMessage(QStringLiteral("Could not load logo: ") + file.errorString());
        return;
    }
    const QByteArray bytes = file.readAll();
    // readAll does not report read errors itself, so the device error is checked separately.
    if (file.error() != QFileDevice::NoError) {
        setMessage(QStringLiteral("Could not load logo: ") + file.errorString());
        return;
    }
    file.close();

    const Result<QImage> image = decodeLogo(bytes);
    if (!image) {
        setMessage(QStringLiteral("Could not load logo: ") + image.failure().message);
        return;
    }

    // Three announced writes: image, then name, then enabled; position and
    // width stay as the user set them.
    updateView(view, [&](View &s) { s.logo.image = image.value(); });
    // Only the file name is stored, not the full path.
    updateView(view, [&](View &s) { s.logo.name = QFileInfo(*location).fileName(); });
    setLogoEnabled(view, true);
}

// A locked setup, no dialog service or a cancelled panel leaves the destination unchanged.
void Studio::chooseFolder()
{
    if (locked() || !m_services.dialogs)
        return;
    OpenPanelOptions options;
    options.canChooseFiles = false;
    options.canChooseDirectories = true;
    options.canCreateDirectories = true;
    options.allowsMultipleSelection = false;
    const std::optional<QString> location = m_services.dialogs->runOpenPanel(options);
    if (!location || location->isEmpty())
        return;
    setDestination(*location);
}

} // namespace orvendel
