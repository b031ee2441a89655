#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 The Orvendel developers
# SPDX-License-Identifier: GPL-3.0-or-later

"""Checks of the capacity benchmark's own reading of logs and files.

    python3 bench/capacity/test_capacity.py     (needs gst-launch-1.0, ffmpeg)
"""

import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import capacity  # noqa: E402


def encode(path, source_fps, seconds=4, pattern=2, size=(1280, 720), holes=False):
    """A test camera's pictures at source_fps made 30 fps by repeating
    pictures (or, with holes, by leaving the timeline's gaps), encoded as
    the recorder does."""
    width, height = size
    rate = "" if holes else "videorate ! video/x-raw,framerate=30/1 ! "
    description = (
        f"videotestsrc num-buffers={source_fps * seconds} {capacity.CAMERA_PATTERNS[pattern]} ! "
        f"timeoverlay ! video/x-raw,format=I420,width={width},height={height},"
        f"framerate={source_fps}/1 ! {rate}x264enc speed-preset=ultrafast tune=zerolatency "
        f"threads=1 bitrate=4400 key-int-max=60 ! h264parse ! qtmux ! filesink "
        f"location={path}")
    subprocess.run(["gst-launch-1.0", "-q"] + description.split(), check=True)


class LogLines(unittest.TestCase):
    def test_forms(self):
        table = [
            ("2026-12-14T05:20:36Z C1: 450 frames written of 452 expected, 3 repeated, "
             "1 dropped, longest gap 100 ms; start timecode 05:11:07:12",
             {"written": 450, "expected": 452, "repeated": 3, "dropped": 1, "gap": 100}),
            ("2026-12-14T05:44:44Z C2: 137 frames written of 163 expected, 115 repeated "
             "(24 held), 0 dropped, longest gap 300 ms; start timecode 05:44:38:27",
             {"written": 137, "expected": 163, "repeated": 115, "held": 24, "dropped": 0,
              "gap": 300}),
            ("2026-12-14T05:20:36Z Screen: 216 frames written, 4 repeated and 2 dropped to keep "
             "the frame rate; start timecode 05:11:07:12",
             {"written": 216, "repeated": 4, "dropped": 2}),
        ]
        with tempfile.TemporaryDirectory() as take:
            with open(os.path.join(take, "RecordingLog.txt"), "w") as log:
                log.write("Orvendel 0.1.0 recording log\n")
                log.write("2026-12-14T05:20:31Z C1: Test Camera 1; resolution 720p; file C1.mov\n")
                log.write("2026-12-14T05:44:41Z C1: Losing frames: 55% of pictures repeated\n")
                log.write("".join(line + "\n" for line, _ in table))
            reported = capacity.reported_counts(take)
        self.assertEqual(reported, {"C1": table[0][1], "C2": table[1][1], "Screen": table[2][1]})


class Counting(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory()

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    def path(self, name):
        return os.path.join(self.folder.name, name)

    def test_repeats_are_found_through_the_encoder(self):
        # Every sixth picture repeated, every other one, none; detailed and
        # plain patterns. Every picture of the source differs from the one
        # before, so all beyond them are repeats.
        for source_fps, pattern in [(25, 2), (25, 0), (15, 1), (30, 3)]:
            with self.subTest(source_fps=source_fps, pattern=pattern):
                path = self.path(f"r{source_fps}-{pattern}.mov")
                encode(path, source_fps, pattern=pattern)
                counted = capacity.count_file(path)
                self.assertTrue(counted["reads"])
                self.assertGreaterEqual(counted["written"], 118)
                self.assertEqual(counted["expected"], counted["written"])
                self.assertEqual(counted["repeated"], counted["written"] - source_fps * 4)
                self.assertEqual(counted["holes"], 0)
                # videorate places a picture of a slower source now on one
                # view, now on two.
                self.assertIn(counted["longest_ms"], [33] if source_fps == 30 else [67, 100])

    def test_holes_in_the_timeline(self):
        path = self.path("holes.mov")
        encode(path, 15, holes=True)
        counted = capacity.count_file(path)
        self.assertEqual(counted["written"], 60)
        self.assertEqual(counted["holes"], 59)
        self.assertEqual(counted["repeated"], 0)
        self.assertEqual(counted["longest_ms"], 67)

    def test_a_missing_file(self):
        self.assertFalse(capacity.count_file(self.path("none.mov"))["reads"])


class Judging(unittest.TestCase):
    whole = {"reads": True, "video": 10.0, "audio": 10.02, "start": 100, "expected": 300,
             "written": 300, "repeated": 0, "holes": 0, "longest_ms": 33}

    def judge(self, counted=None, reported=None, view="C1"):
        counted = dict(self.whole, **(counted or {}))
        reported = dict({"written": 300, "expected": 300, "repeated": 0, "dropped": 0, "gap": 33},
                        **(reported or {}))
        return capacity.judge_recorder_file(view, counted, reported, 10, True)

    def test_cases(self):
        table = [
            # counted, reported, problems?, mismatches
            ({}, {}, False, []),
            ({"repeated": 5, "longest_ms": 67}, {"repeated": 5, "gap": 67}, True, []),
            ({"repeated": 5, "longest_ms": 67}, {"gap": 67}, True, ["repeated 0 vs 5"]),
            ({"written": 280, "holes": 20}, {"written": 280, "repeated": 20, "held": 20},
             True, []),
            ({"written": 280, "holes": 20}, {"written": 280}, True, []),  # missing, owned
            ({"holes": 20}, {}, True, ["20 missing from the timeline, not reported"]),
            ({}, {"expected": 310}, False, ["expected 310 vs 300"]),
            ({}, {"gap": 100}, False, ["longest gap 100 vs 33 ms"]),
            ({"audio": 10.2}, {}, True, []),
            ({"video": 7.2, "written": 216}, {"written": 216}, True, []),
        ]
        for counted, reported, lost, mismatches in table:
            with self.subTest(counted=counted, reported=reported):
                problems, found, _ = self.judge(counted, reported)
                self.assertEqual(bool(problems), lost, problems)
                self.assertEqual(found, mismatches)

    def test_missing_file(self):
        missing = {"reads": False}
        self.assertEqual(capacity.judge_recorder_file("C1", missing, None, 10, True),
                         (["unreadable or missing"], [], {}))
        problems, mismatches, _ = capacity.judge_recorder_file(
            "C1", missing, {"written": 300, "repeated": 0, "dropped": 0}, 10, True)
        self.assertEqual(mismatches, ["the log counts a file that cannot be read"])

    def test_take_end_sets_expected(self):
        # The files of a take stop together: one whose last pictures never
        # came, or that started later, is held to the take's end.
        table = [
            ([(100, 300), (100, 290)], [300, 300]),
            ([(100, 300), (102, 298)], [300, 298]),
            ([(100, 300), (None, 290)], [300, 290]),  # no timecode: each its own
        ]
        for starts, expected in table:
            with self.subTest(starts=starts):
                files = [dict(self.whole, start=start, expected=count) for start, count in starts]
                capacity.held_to_take_end(files)
                self.assertEqual([c["expected"] for c in files], expected)

if __name__ == "__main__":
    unittest.main()
