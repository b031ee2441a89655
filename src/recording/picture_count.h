// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "format/take_format.h"
#include "media/gst_handles.h"
#include "recording/file_summary.h"
#include "recording/picture_account.h"

#include <gst/gst.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>

namespace orvendel {

// Counts the pictures of one file as they go in (see PictureAccount): the
// new ones, the repeats the constant-rate stage makes when the source has
// nothing new in time, and the pictures that stage drops; tells when the file
// starts losing pictures or keeps up again; and holds back the repeats the
// encoder has no time for, so that the file keeps its length.
//
// Threads: setPictureRate() and picture() on the video path's streaming
// thread, and lossChanged is told there; pictureWritten() on the encoded
// path's; summary() from any thread (one lock inside).
class PictureCount
{
public:
    // pipeline: where the capture graph names its constant-rate stage;
    // videoQueue: the branch's video queue, whose fill tells how far the
    // encoder is behind (borrowed: the bin holds it). A camera slower than
    // the file: its own rate (sourceFpsN 0 otherwise).
    PictureCount(GstElementPtr pipeline, GstElement *videoQueue, int sourceFpsN, int sourceFpsD,
                 std::function<void(const PictureAccount::Change &)> lossChanged);
    PictureCount(const PictureCount &) = delete;
    PictureCount &operator=(const PictureCount &) = delete;

    // The file's picture rate, from its first caps.
    void setPictureRate(int fpsN, int fpsD);
    // Counts a picture going in at fileTime (from the file's zero); false
    // when it is a repeat that is not to be encoded (the encoder is behind)
    // but held as a longer showing of the picture before.
    bool picture(GstBuffer *buffer, qint64 fileTime, bool first);
    // A picture reached the muxer.
    void pictureWritten() { ++m_written; }
    // The counts of a file of length ns.
    FileSummary summary(qint64 length) const;

private:
    // The constant-rate stage whose drops are lost pictures, if any.
    GstElementPtr countedRateStage() const;
    // Pictures the constant-rate stage dropped so far; none when it only
    // thins out a source faster than the file (that is no loss).
    std::optional<quint64> rateDrops() const;
    bool encoderBehind() const;

    const GstElementPtr m_pipeline;
    GstElement *const m_videoQueue;
    const int m_sourceFpsN;
    const int m_sourceFpsD;
    const std::function<void(const PictureAccount::Change &)> m_lossChanged;

    // The video path's streaming thread.
    int m_fpsN = take::frameRateN;
    int m_fpsD = take::frameRateD;
    GstElementPtr m_rateStage; // set at the file's first picture

    mutable std::mutex m_mutex;
    PictureAccount m_account;       // under m_mutex
    quint64 m_rateDropsAtStart = 0; // under m_mutex
    std::atomic<qint64> m_written{0};
};

} // namespace orvendel
