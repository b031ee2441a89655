// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <gst/gst.h>
#include <gst/video/video.h>

#include <cstddef>
#include <optional>

namespace orvendel {

// The sync marks of the test sources: at every whole second of the shared
// capture clock, each test camera shows one white picture and each test tone
// beeps (1 kHz). Times here are times of that clock (a buffer's running time
// plus its pipeline's base time), so marks line up across pipelines.
namespace testmarks {

constexpr GstClockTime interval = GST_SECOND;
constexpr GstClockTime beepDuration = 100 * GST_MSECOND;
constexpr double beepFrequency = 1000;
// The steady tone's own level: the beep changes the pitch, not the meters.
constexpr float beepLevel = 0.25f;

// The test cameras run locked to the clock, as genlocked cameras do: every
// picture starts on the clock's grid of frame durations, so one starts
// exactly at each whole second. For a picture at clockTime: none when it
// starts on that grid, else how much later the next grid line is.
std::optional<GstClockTime> gridShift(GstClockTime clockTime, int fpsN, int fpsD);

// Whether the picture starting at clockTime is a flash: the picture nearest
// a whole second, the one starting at it on the grid.
bool isFlash(GstClockTime clockTime, int fpsN, int fpsD);

// Paints the mapped frame white; false for a format it does not know.
bool paintWhite(GstVideoFrame &frame);

// Writes the beep over interleaved float samples whose first sample sits at
// clockTime, where they fall into a beep; the rest is left as it is. The
// beep starts at phase zero at the whole second.
void writeBeep(float *samples, std::size_t frames, int channels, int rate, GstClockTime clockTime);

// Makes a live videotestsrc run on the grid and flash at the marks: a
// probe on its source pad re-phases it once (dropping the picture that was
// off the grid) and paints the flash pictures white.
//
// It also makes it behave like a camera when the pipeline cannot keep up:
// a camera drops the pictures it cannot hand over and stamps each one with
// its capture time, while a bare videotestsrc that falls behind delivers
// every picture of the past, late. A picture more than one picture behind
// the clock becomes the picture of now (on the grid) and the source goes on
// from there; the pictures in between are skipped and counted.
void addPictureMarks(GstElement *videoTestSource);

// The pictures a source given addPictureMarks skipped because it was late.
guint64 picturesSkipped(GstElement *videoTestSource);

// Makes a live audiotestsrc (interleaved 32-bit float) beep at the marks.
void addSoundMarks(GstElement *audioTestSource);

} // namespace testmarks

} // namespace orvendel
