// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// bench_capture --mjpeg [seconds]: the JPEG decoders on one 1080p30 MJPEG
// clip, as a webcam sends it (mjpeg_decoders.cpp).
int runMjpegDecoders(int argc, char **argv);
