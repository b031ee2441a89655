// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Feeds arbitrary bytes to the scene reader, the same way loading a file
// does: decode, validate, restore every logo. Whatever the bytes, each step
// must end in a value or a failure with a message, within bounded memory.
#include "scene/saved_logo.h"
#include "scene/saved_scene.h"
#include "scene/scene_codec.h"
#include "scene/scene_validation.h"

#include <QCoreApplication>
#include <QLoggingCategory>

#include <cstdint>
#include <cstdlib>

using namespace orvendel;

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication app(*argc, *argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*=false"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    const auto decoded = decodeScene(bytes);
    if (!decoded) {
        if (decoded.failure().message.isEmpty())
            std::abort();
        return 0;
    }
    const SavedScene &scene = decoded.value();
    if (const auto invalid = validate(scene); invalid && invalid->message.isEmpty())
        std::abort();
    for (const auto &perspective : scene.perspectives) {
        const auto logo = perspective.logo.restored();
        if (!logo && logo.failure().message.isEmpty())
            std::abort();
    }
    // What was read can be written and read again.
    if (!decodeScene(encodeScene(scene)))
        std::abort();
    return 0;
}
