#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 The Orvendel developers
# SPDX-License-Identifier: GPL-3.0-or-later

"""How many perspectives this machine records without losing a picture.

At each picture size (720p, 1080p) it records takes of 1, 2, ... views with
`orvendel record` (test cameras 1 to 4, then the X11 screen as the fifth),
and does the same captures and encodes in bare gst-launch-1.0 pipelines (the
limit), from one view upward until the first number of views that loses
pictures. It prints, per size, the largest number of views each kept whole
and their ratio, and per trial and per file what the recorder reported
against what the files hold.

    bench/capacity/run [--seconds 30] [--sizes 720p,1080p] [--max-views 5]
                       [--load N] [--tries 1] [--margin 1.0] [--keep DIR]
                       [--orvendel PATH]

--load N runs N busy loops (one core each) beside every trial, to show the
recorder on a busy machine. --tries K gives each number of views K takes on
each side before it counts as losing pictures: trials on a machine shared
with other work are noisy, and one busy moment should not end the search.

A recorder trial keeps up when `orvendel record` exits 0, it reports no
picture repeated or dropped, and every file
  - holds as many pictures as its length calls for at 30 fps (within one):
    from its start timecode to the take's end, the latest end of any of the
    take's files, video or sound (the files stop together, so a file whose
    last pictures never came is not taken for a shorter one),
  - repeats none (a decoded picture equal to the one before) and has no hole
    in its timeline,
  - lasts the take's length (within half a second), and its video as long as
    its sound (within one picture, and one AAC packet for the sound's own
    granularity).
A limit trial runs five seconds longer than the take, the time the
recorder's cameras run through previews and countdown before its files
start. It keeps up when every file holds its 30 pictures a second (within
one), none repeated, no hole, no camera picture after those five seconds
left its source more than one picture behind the clock (the test cameras
skip such a picture, a bare videotestsrc delivers it late: a sink beside
each source counts them), and the pipeline reached its end no later than
`--margin` seconds after the take's length: the encoders were never more
than that behind real time at the end (both pipelines queue two seconds of
pictures before the encoder, so a smaller backlog loses nothing; a larger
one means the encodes fall steadily behind and a longer take loses
pictures).

The recorder's counts in RecordingLog.txt are checked against the files:
pictures expected (within one), written, repeated, held over a hole in the
timeline (its repeats include those), the longest stretch without a new
picture (within one picture); in the log's older form without held
pictures, the holes against what it said it dropped or missed. A
disagreement is reported and makes the exit status 1. Dropped pictures (a
picture the source delivered that never reached the file) cannot be counted
from a file: they are shown as reported.

The screen of an idle X server never changes, so every screen picture would
look like a repeat: a small moving window (a 60 fps ball, 320 x 240) is put
on the display for trials with the screen. At twice the capture rate, a
screen picture equal to the one before means the capture was late, not the
window; its own drawing rate and CPU are printed, and when it fell behind
the screen's repeats are shown but not judged.

Needs only what the project's setup installs: gst-launch-1.0, ffmpeg and
ffprobe, Xvfb when there is no display. Exit status: 0 done, 1 a recorder's
count disagreed with its file, 2 the benchmark could not run.
"""

import argparse
import glob
import json
import os
import re
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time

FPS = 30
SIZES = {"720p": (1280, 720), "1080p": (1920, 1080)}
VIEW_NAMES = ["C1", "C2", "C3", "C4", "Screen"]
CAMERA_IDS = ["test:camera-1", "test:camera-2", "test:camera-3", "test:camera-4"]
MICROPHONE_ID = "test:tone"  # on the first camera only

# The test cameras' own pictures, as the product makes them.
CAMERA_PATTERNS = [
    "pattern=smpte horizontal-speed=4",
    "pattern=ball motion=wavy animation-mode=running-time",
    "pattern=checkers-8 horizontal-speed=3",
    "pattern=bar foreground-color=0xffa3101a horizontal-speed=6",
]
# The muxer as the recorder sets it up.
MUXER = "qtmux fragment-duration=1000 fragment-mode=first-moov-then-finalise"
QUEUE = "queue max-size-buffers=0 max-size-bytes=0 max-size-time=2000000000"

CLOCK_TICKS = os.sysconf("SC_CLK_TCK")
# A file's video lasts as long as its sound within one picture; the sound's
# length is known only to one AAC packet (1024 samples at 48 kHz), so one
# packet more is allowed.
SOUND_TOLERANCE = 1 / FPS + 1024 / 48000
# The recorder's cameras have run through the previews and the countdown
# before its files start, past the start-up of their pipelines (fonts
# loaded, first pictures late while everything starts at once); the
# limit's files start with their pipeline, so its first seconds are not
# judged for late pictures: they are recorded, and counted, as the rest.
LIMIT_WARM_UP = 5


def log(text=""):
    print(text, flush=True)


# ---- the machine ----------------------------------------------------------------------


def fail(text):
    """Ends the benchmark when it cannot run."""
    print(text, file=sys.stderr, flush=True)
    sys.exit(2)


def find_orvendel(given):
    here = os.path.dirname(os.path.abspath(__file__))
    candidates = [given, os.environ.get("ORVENDEL")]
    if os.environ.get("ORVENDEL_BUILD_DIR"):
        candidates.append(os.path.join(os.environ["ORVENDEL_BUILD_DIR"], "orvendel"))
    candidates.append(os.path.join(here, "..", "..", "build", "orvendel"))
    candidates.append(shutil.which("orvendel"))
    for path in candidates:
        if path and os.path.isfile(path) and os.access(path, os.X_OK):
            return os.path.abspath(path)
    return None


def start_xvfb():
    """An X server of our own when there is no display; returns (process, display)."""
    read, write = os.pipe()
    xvfb = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write), "-screen", "0", "1920x1080x24", "-nolisten", "tcp",
         "-noreset"],
        pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(read, 16)
        if not chunk:
            break
        number += chunk
    os.close(read)
    if not number.strip():
        xvfb.kill()
        xvfb.wait()
        return None, None
    return xvfb, ":" + number.decode().strip()


def cpu_ticks(pid):
    """User + system clock ticks process pid has used, or None."""
    try:
        with open(f"/proc/{pid}/stat") as stat:
            fields = stat.read().rsplit(")", 1)[1].split()
        return int(fields[11]) + int(fields[12])
    except (OSError, IndexError, ValueError):
        return None


class BusyLoops:
    """N processes that each keep one core busy, beside a trial."""

    def __init__(self, count):
        self.processes = [
            subprocess.Popen([sys.executable, "-c", "while True: pass"]) for _ in range(count)]

    def stop(self):
        for process in self.processes:
            process.kill()
        for process in self.processes:
            process.wait()


class MovingWindow:
    """A small window that changes 60 times a second, so that the screen's
    pictures differ from one another while the screen is captured."""

    def __init__(self):
        # Its reports go to a file: a pipe nobody reads would stop it in a
        # long take.
        self.output = tempfile.TemporaryFile()
        self.process = subprocess.Popen(
            ["gst-launch-1.0", "-v", "videotestsrc", "pattern=ball", "is-live=true", "!",
             "video/x-raw,width=320,height=240,framerate=60/1", "!", "fpsdisplaysink",
             "video-sink=ximagesink", "text-overlay=false", "sync=true"],
            stdout=self.output, stderr=subprocess.DEVNULL)
        self.started = time.monotonic()
        self.ticks = cpu_ticks(self.process.pid) or 0
        time.sleep(1.0)  # mapped and drawing before the capture starts

    def stop(self):
        """Its drawing over its life: (rendered per second, late pictures it
        dropped, percent of one core)."""
        seconds = time.monotonic() - self.started
        ticks = (cpu_ticks(self.process.pid) or self.ticks) - self.ticks
        self.process.send_signal(signal.SIGINT)
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        self.output.seek(0)
        output = self.output.read().decode(errors="replace")
        self.output.close()
        found = re.findall(r"rendered: (\d+), dropped: (\d+)", output)
        rendered, dropped = (int(found[-1][0]), int(found[-1][1])) if found else (0, -1)
        # fpsdisplaysink reports twice a second: the last half second is not
        # in its count.
        rate = rendered / max(0.5, seconds - 0.5)
        return rate, dropped, 100.0 * ticks / CLOCK_TICKS / max(0.001, seconds)


def run_measured(arguments, timeout, env=None, stop_signal=signal.SIGINT):
    """Runs a program to its end: (exit status, stdout, stderr, wall seconds,
    CPU seconds of the program and its children)."""
    started = time.monotonic()
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        process = subprocess.Popen(arguments, stdout=out, stderr=err, env=env)
        deadline = started + timeout
        status, usage = None, None
        signalled = False
        while True:
            pid, raw, usage = os.wait4(process.pid, os.WNOHANG)
            if pid:
                status = os.waitstatus_to_exitcode(raw)
                break
            if time.monotonic() > deadline:
                if signalled:
                    process.kill()
                else:
                    process.send_signal(stop_signal)
                    signalled = True
                    deadline = time.monotonic() + 60
            time.sleep(0.05)
        process.returncode = status
        wall = time.monotonic() - started
        out.seek(0)
        err.seek(0)
        return (status, out.read().decode(errors="replace"), err.read().decode(errors="replace"),
                wall, usage.ru_utime + usage.ru_stime)


# ---- what a file holds ----------------------------------------------------------------


def probe_streams(path):
    """(video seconds, sound seconds, start timecode in pictures), each None
    when the file has none."""
    result = subprocess.run(
        ["ffprobe", "-v", "error", "-show_entries",
         "stream=codec_type,duration:stream_tags=timecode", "-of", "json", path],
        capture_output=True, text=True)
    try:
        streams = json.loads(result.stdout).get("streams", [])
    except json.JSONDecodeError:
        return None, None, None
    video = [float(s["duration"]) for s in streams
             if s.get("codec_type") == "video" and "duration" in s]
    audio = [float(s["duration"]) for s in streams
             if s.get("codec_type") == "audio" and "duration" in s]
    start = None
    for stream in streams:
        parts = re.split(r"[:;.]", stream.get("tags", {}).get("timecode", ""))
        if len(parts) == 4 and all(part.isdigit() for part in parts):
            h, m, sec, f = (int(part) for part in parts)
            start = ((h * 60 + m) * 60 + sec) * FPS + f
            break
    return (video[0] if video else None), (audio[0] if audio else None), start


# Two decoded pictures in a row are the same picture when no 8 x 8 block of
# the second differs from the first by more than this sum of differences.
# A lossy encoder does not repeat a repeated picture bit for bit: it refines
# it, most on detailed content (the checkers, the colour bars), so equal
# checksums miss most repeats. Measured on the test cameras' patterns
# through x264 at the recorder's settings (720p and 1080p, every other or
# every sixth picture repeated): from 4096 to 6144 every repeat is found and
# no new picture taken for one; the middle leaves room either side.
REPEAT_BLOCK_DIFFERENCE = 5120
PICTURE = re.compile(r"\b(keep|drop) pts:-?\d+ pts_time:(-?[\d.]+)")


def count_file(path):
    """What the file holds, counted from its decoded pictures."""
    counted = {"path": path, "reads": False}
    if not os.path.exists(path):
        return counted
    video, audio, start = probe_streams(path)
    counted["video"], counted["audio"], counted["start"] = video, audio, start
    limit = REPEAT_BLOCK_DIFFERENCE
    result = subprocess.run(
        ["ffmpeg", "-hide_banner", "-nostats", "-loglevel", "debug", "-i", path, "-map", "0:v:0",
         "-vf", f"mpdecimate=hi={limit}:lo={limit}:frac=1:max=0", "-fps_mode", "passthrough",
         "-f", "null", "-"], capture_output=True, text=True, errors="replace")
    frames = [(kind == "drop", float(t)) for kind, t in PICTURE.findall(result.stderr)]
    if result.returncode != 0 or not frames or video is None:
        return counted
    counted["reads"] = True
    frame = 1.0 / FPS
    repeated = 0
    holes = 0
    longest = 0.0
    last_new = None
    for i, (repeat, t) in enumerate(frames):
        if i > 0:
            # Pictures the timeline lacks between this one and the last.
            holes += max(0, round((t - frames[i - 1][1]) / frame) - 1)
        if repeat:
            repeated += 1
            continue
        if last_new is not None:
            longest = max(longest, t - last_new)
        last_new = t
    # A file that ends on repeats: its last new picture lasted to the end.
    longest = max(longest, frames[0][1] + video - last_new)
    # Where the file has sound, it tells how long the take ran even when the
    # last pictures never came.
    counted.update(written=len(frames), expected=round(max(video, audio or 0) * FPS),
                   repeated=repeated, holes=holes, longest_ms=round(longest * 1000))
    return counted


def count_take(paths):
    """Every file of one take, counted. The files of a take stop together:
    each file's pictures expected run from its start timecode to the latest
    end of any file of the take (its video or its sound), so that a file
    whose last pictures never came is not taken for a shorter one."""
    return held_to_take_end([count_file(path) for path in paths])


def held_to_take_end(files):
    """Sets each counted file's pictures expected to run to the take's end;
    unchanged when a file cannot be read or has no start timecode."""
    ends = [c["start"] + c["expected"] for c in files if c.get("reads") and c.get("start")
            is not None]
    if ends and len(ends) == len(files):
        for c in files:
            c["expected"] = max(ends) - c["start"]
    return files


# ---- the recorder ---------------------------------------------------------------------

# "(H held)": of the repeats, the pictures the file holds over a hole in its
# timeline (the source skipped them) rather than as a picture of their own.
LOG_LINE = re.compile(
    r"^\S+ (?P<view>[^:]+): (?P<written>\d+) frames written of (?P<expected>\d+) expected, "
    r"(?P<repeated>\d+) repeated(?: \((?P<held>\d+) held\))?, (?P<dropped>\d+) dropped, "
    r"longest gap (?P<gap>\d+) ms")
# The form before the per-file summary carried expected pictures and gaps.
OLD_LOG_LINE = re.compile(
    r"^\S+ (?P<view>[^:]+): (?P<written>\d+) frames written, (?P<repeated>\d+) repeated and "
    r"(?P<dropped>\d+) dropped")
ENCODER_LINE = re.compile(r"Recorder \d+ writes (?P<path>.+?\.mov) with (?P<encoder>.+)$")


def reported_counts(take):
    reported = {}
    try:
        with open(os.path.join(take, "RecordingLog.txt"), encoding="utf-8") as text:
            lines = text.read().splitlines()
    except OSError:
        return reported
    for line in lines:
        match = LOG_LINE.match(line) or OLD_LOG_LINE.match(line)
        if match:
            values = {k: int(v) for k, v in match.groupdict().items()
                      if k != "view" and v is not None}
            reported[match.group("view")] = values
    return reported


def screen_source(orvendel, env):
    result = subprocess.run([orvendel, "sources", "--test-sources"], capture_output=True,
                            text=True, env=env, timeout=60)
    for line in result.stdout.splitlines():
        fields = line.split("\t")
        if len(fields) >= 2 and fields[0] == "screen":
            return fields[1]
    return None


def write_scene(path, size_label, views, screen_id, destination):
    perspectives = []
    for i, name in enumerate(VIEW_NAMES):
        source = ""
        if i < views and i < 4:
            source = CAMERA_IDS[i]
        elif i == 4 and views == 5:
            source = screen_id
        audio = MICROPHONE_ID if i == 0 and source else ""
        perspectives.append({
            "name": name, "sourceID": source,
            "sourceName": source or "Unknown source", "audioID": audio,
            "audioName": audio or "No audio", "resolution": size_label,
            "logo": {"name": "", "position": "Top right", "widthFraction": 0.18,
                     "enabled": False}})
    scene = {"format": "Tarnwick.Scene", "version": 2, "quality": size_label,
             "destinationPath": destination, "perspectives": perspectives}
    with open(path, "w", encoding="utf-8") as file:
        json.dump(scene, file, indent=2)


def record_take(context, size_label, views, seconds, folder):
    """One `orvendel record` take: (exit status, wall seconds, CPU seconds,
    take folder, encoder per view, stderr)."""
    os.makedirs(folder, exist_ok=True)
    scene = os.path.join(folder, "scene.json")
    destination = os.path.join(folder, "takes")
    os.makedirs(destination, exist_ok=True)
    write_scene(scene, size_label, views, context["screen"], destination)
    env = dict(context["env"])
    # The recorder logs each file's encoder settings on this category.
    env["QT_LOGGING_RULES"] = "orvendel.capture.info=true"
    status, out, err, wall, cpu = run_measured(
        [context["orvendel"], "record", "--scene", scene, "--seconds", str(seconds),
         "--destination", destination, "--test-sources"],
        timeout=seconds + 180, env=env)
    with open(os.path.join(folder, "recorder.out"), "w") as f:
        f.write(out)
    with open(os.path.join(folder, "recorder.err"), "w") as f:
        f.write(err)
    takes = sorted(glob.glob(os.path.join(destination, "*", "")))
    take = takes[-1] if takes else None
    encoders = {}
    for line in err.splitlines():
        match = ENCODER_LINE.search(line)
        if match:
            view = os.path.splitext(os.path.basename(match.group("path")))[0]
            encoders[view] = match.group("encoder").strip()
    return status, wall, cpu, take, encoders, err


# ---- the limit: bare gst-launch-1.0 ---------------------------------------------------


def reference_pipeline(size, views, seconds, encoders, folder, display):
    width, height = size
    pictures = seconds * FPS
    parts = []
    for i in range(views):
        name = VIEW_NAMES[i]
        encoder = encoders[name]
        location = os.path.join(folder, name + ".mov")
        if i < 4:
            # The test cameras skip a picture that leaves the source more than
            # one picture behind the clock, as a camera does; a bare
            # videotestsrc delivers it late instead. A sink beside the source
            # that drops what comes later than that counts those pictures
            # (QoS messages, -m), so the limit is held to the same rule. The
            # sink is due at the picture's own time (its offset takes back the
            # source's latency of one picture), so it never holds the
            # source's thread, and drops what comes more than a picture later.
            frame = 10**9 // FPS
            parts.append(
                f"videotestsrc is-live=true num-buffers={pictures} {CAMERA_PATTERNS[i]} ! "
                f"tee name=s{i} s{i}. ! fakesink name=late{i} sync=true async=false qos=true "
                f"processing-deadline=0 ts-offset=-{frame} max-lateness={frame} s{i}. ! "
                f"timeoverlay halignment=left valignment=bottom font-desc=\"Sans 24\" "
                f"text=\"Test Camera {i + 1}\" ! video/x-raw,format=I420,width={width},"
                f"height={height},framerate=30/1 ! {QUEUE} ! {encoder} ! h264parse ! "
                f"{MUXER} name=m{i} ! filesink location=\"{location}\"")
        else:
            parts.append(
                f"ximagesrc display-name={display} use-damage=false show-pointer=true "
                f"num-buffers={pictures} ! video/x-raw,framerate=30/1 ! videoconvertscale ! "
                f"video/x-raw,format=I420,width={width},height={height} ! {QUEUE} ! {encoder} ! "
                f"h264parse ! {MUXER} name=m{i} ! filesink location=\"{location}\"")
        if i == 0:
            # The tone, in pictures' worth of samples so that it ends with them.
            parts.append(
                f"audiotestsrc is-live=true wave=sine freq=440 volume=0.25 "
                f"samplesperbuffer={48000 // FPS} num-buffers={pictures} ! "
                f"audio/x-raw,format=F32LE,rate=48000,channels=2 ! queue ! audioconvert ! "
                f"avenc_aac ! aacparse ! m0.")
    return " ".join(parts)


def run_reference(context, size, views, seconds, encoders, folder, warm_up=0):
    """(exit status, seconds from playing to the end, wall seconds, CPU seconds,
    pictures per camera that left their source late after warm_up seconds)."""
    os.makedirs(folder, exist_ok=True)
    pipeline = reference_pipeline(size, views, seconds, encoders, folder, context["display"])
    status, out, err, wall, cpu = run_measured(
        ["gst-launch-1.0", "-m", "-e"] + shlex.split(pipeline), timeout=3 * seconds + 30,
        env=context["env"])
    with open(os.path.join(folder, "gst-launch.out"), "w") as f:
        f.write(pipeline + "\n\n" + out + err)
    ended = None
    match = re.search(r"Execution ended after (\d+):(\d+):(\d+(?:\.\d+)?)", out)
    if match:
        ended = int(match.group(1)) * 3600 + int(match.group(2)) * 60 + float(match.group(3))
    # One QoS message for each picture the sink dropped.
    late = {VIEW_NAMES[i]: 0 for i in range(min(views, 4))}
    for index, running in re.findall(
            r'from element "late(\d)" \(qos\):.*?running-time=\(guint64\)(\d+)', out):
        if int(running) >= warm_up * 10**9:
            late[VIEW_NAMES[int(index)]] += 1
    return status, ended, wall, cpu, late


# ---- judging --------------------------------------------------------------------------


def judge_recorder_file(view, counted, reported, seconds, screen_judged):
    """(problems, mismatches, the counts to show beside the reported ones)
    of one recorder file."""
    problems, mismatches = [], []
    if not counted.get("reads"):
        # A take that never started has neither; a log line for a file that
        # is not there is a count that disagrees with it.
        mismatches = [] if reported is None else ["the log counts a file that cannot be read"]
        return ["unreadable or missing"], mismatches, {}
    frame = 1.0 / FPS
    judge_repeats = view != "Screen" or screen_judged
    shown = {"expected": counted["expected"], "written": counted["written"],
             "repeated": counted["repeated"], "held": counted["holes"],
             "gap": counted["longest_ms"]}
    if abs(counted["written"] - counted["expected"]) > 1:
        problems.append(f"{counted['written']} pictures for {counted['expected']}")
    if counted["repeated"] and judge_repeats:
        problems.append(f"{counted['repeated']} repeated")
    if counted["holes"]:
        problems.append(f"{counted['holes']} missing from the timeline")
    if abs(counted["video"] - seconds) > 0.5:
        problems.append(f"lasts {counted['video']:.2f} s")
    if counted["audio"] is not None and abs(counted["video"] - counted["audio"]) > SOUND_TOLERANCE:
        problems.append(f"video {counted['video']:.3f} s, sound {counted['audio']:.3f} s")
    if reported is None:
        mismatches.append("no log line")
        return problems, mismatches, shown
    if reported.get("repeated", 0) or reported.get("dropped", 0):
        problems.append("reports lost pictures")
    if reported["written"] != counted["written"]:
        mismatches.append(f"written {reported['written']} vs {counted['written']}")
    if "expected" in reported and abs(reported["expected"] - counted["expected"]) > 1:
        mismatches.append(f"expected {reported['expected']} vs {counted['expected']}")
    if "held" in reported:
        # Its repeats count the pictures held over a hole as well.
        shown["repeated"] = counted["repeated"] + counted["holes"]
        if reported["held"] != counted["holes"]:
            mismatches.append(f"held {reported['held']} vs {counted['holes']}")
    elif counted["holes"] > reported["dropped"] + max(
            0, reported.get("expected", 0) - reported["written"]):
        # The file cannot tell a picture its source never delivered from one
        # the recorder dropped: what it lacks must be owned up to as either.
        mismatches.append(f"{counted['holes']} missing from the timeline, not reported")
    if judge_repeats and reported["repeated"] != shown["repeated"]:
        mismatches.append(f"repeated {reported['repeated']} vs {shown['repeated']}")
    if judge_repeats and "gap" in reported and \
            abs(reported["gap"] - counted["longest_ms"]) > 1000 * frame + 1:
        mismatches.append(f"longest gap {reported['gap']} vs {counted['longest_ms']} ms")
    return problems, mismatches, shown


def judge_reference_file(view, counted, seconds, screen_judged, late):
    if not counted.get("reads"):
        return ["unreadable or missing"]
    problems = []
    if late:
        problems.append(f"{late} pictures left the source late")
    pictures = seconds * FPS
    if abs(counted["written"] - pictures) > 1 or abs(counted["written"] - counted["expected"]) > 1:
        problems.append(f"{counted['written']} pictures in {counted['video']:.2f} s")
    if counted["repeated"] and (view != "Screen" or screen_judged):
        problems.append(f"{counted['repeated']} repeated")
    if counted["holes"]:
        problems.append(f"{counted['holes']} missing from the timeline")
    if counted["audio"] is not None and abs(counted["video"] - counted["audio"]) > SOUND_TOLERANCE:
        problems.append(f"video {counted['video']:.3f} s, sound {counted['audio']:.3f} s")
    return problems


def fmt(value, width):
    return f"{'-' if value is None else value:>{width}}"


def print_recorder_files(rows):
    columns = [("expected", "expected"), ("written", "written"), ("repeated", "repeated"),
               ("held", "held"), ("dropped", "dropped"), ("gap", "longest gap")]
    log(f"    {'file':<7} " + " ".join(f"{title:>13}" for _, title in columns) +
        f" {'video':>7} {'sound':>7}  verdict")
    log(f"    {'':<7} " + " ".join(f"{'log / file':>13}" for _ in columns[:-1]) +
        f" {'log / file ms':>13}")
    for view, shown, reported, problems, mismatches, judged, counted in rows:
        r = reported or {}
        cells = []
        for key, _ in columns:
            note = "*" if key == "repeated" and not judged else ""
            cells.append(f"{fmt(r.get(key), 5)} /{fmt(shown.get(key), 5)}{note}")
        verdict = "; ".join(problems) if problems else "whole"
        if mismatches:
            verdict += " | MISMATCH: " + "; ".join(mismatches)
        c = counted if counted.get("reads") else {}
        video = f"{c['video']:.2f}" if c.get("video") is not None else "-"
        audio = f"{c['audio']:.2f}" if c.get("audio") is not None else "-"
        log(f"    {view:<7} " + " ".join(f"{cell:>13}" for cell in cells) +
            f" {video:>7} {audio:>7}  {verdict}")


def print_reference_files(rows):
    log(f"    {'file':<7} {'written':>8} {'expected':>9} {'repeated':>9} {'missing':>8} "
        f"{'late':>6} {'video':>7} {'sound':>7}  verdict")
    for view, counted, problems, judged, late in rows:
        c = counted if counted.get("reads") else {}
        video = f"{c['video']:.2f}" if c.get("video") is not None else "-"
        audio = f"{c['audio']:.2f}" if c.get("audio") is not None else "-"
        repeated = f"{fmt(c.get('repeated'), 8)}{'' if judged else '*'}"
        log(f"    {view:<7} {fmt(c.get('written'), 8)} {fmt(c.get('expected'), 9)} "
            f"{repeated:>9} {fmt(c.get('holes'), 8)} {fmt(late, 6)} {video:>7} {audio:>7}  "
            f"{'; '.join(problems) if problems else 'whole'}")


# ---- trials ---------------------------------------------------------------------------


def with_helpers(context, views, action):
    """Runs action beside the busy loops and, with the screen, the moving
    window; returns (action's result, window figures or None)."""
    loops = BusyLoops(context["load"])
    window = MovingWindow() if views == 5 else None
    try:
        result = action()
    finally:
        figures = window.stop() if window else None
        loops.stop()
    return result, figures


def window_note(figures):
    rate, dropped, cpu = figures
    judged = dropped == 0 and rate >= 59.0
    note = (f"    moving window: {rate:.1f} pictures/s drawn, {dropped} dropped late, "
            f"{cpu:.1f}% of one core")
    if not judged:
        note += " (it fell behind: the screen's repeats (*) are not judged)"
    return note, judged


def attempt_text(context, attempt):
    return f" (try {attempt} of {context['tries']})" if context["tries"] > 1 else ""


def recorder_trial(context, size_label, views, seconds, attempt=1):
    folder = os.path.join(context["work"], f"{size_label}-{views}-recorder-{attempt}")
    (status, wall, cpu, take, encoders, err), window = with_helpers(
        context, views, lambda: record_take(context, size_label, views, seconds, folder))
    log(f"  recorder, {views} view(s){attempt_text(context, attempt)}: exit {status}; "
        f"{wall:.1f} s wall and {cpu:.1f} s CPU, "
        f"previews, countdown and finishing included")
    screen_judged = True
    if window:
        note, screen_judged = window_note(window)
        log(note)
    reported = reported_counts(take) if take else {}
    rows = []
    whole = status == 0 and take is not None
    mismatch = False
    names = VIEW_NAMES[:views]
    files = (count_take([os.path.join(take, view + ".mov") for view in names]) if take
             else [{"reads": False} for _ in names])
    for view, counted in zip(names, files):
        problems, mismatches, shown = judge_recorder_file(view, counted, reported.get(view),
                                                          seconds, screen_judged)
        whole = whole and not problems
        mismatch = mismatch or bool(mismatches)
        rows.append((view, shown, reported.get(view), problems, mismatches,
                     view != "Screen" or screen_judged, counted))
    print_recorder_files(rows)
    if status != 0:
        tail = [line for line in err.splitlines() if not line.startswith("orvendel.")][-3:]
        log(f"    exit status {status}" + (": " + " / ".join(tail) if tail else ""))
    if take and not context["keep"]:
        shutil.rmtree(os.path.join(folder, "takes"), ignore_errors=True)
    return whole, mismatch, encoders


def reference_trial(context, size_label, views, seconds, encoders, attempt=1):
    folder = os.path.join(context["work"], f"{size_label}-{views}-limit-{attempt}")
    warm_up = LIMIT_WARM_UP
    (status, ended, wall, cpu, late), window = with_helpers(
        context, views,
        lambda: run_reference(context, SIZES[size_label], views, warm_up + seconds, encoders,
                              folder, warm_up))
    seconds += warm_up
    in_time = ended is not None and ended <= seconds + context["margin"]
    ended_text = f"{ended:.2f} s" if ended is not None else "never"
    log(f"  limit, {views} view(s){attempt_text(context, attempt)}: exit {status}, ended "
        f"{ended_text} after playing (take {warm_up} + {seconds - warm_up} s, margin "
        f"{context['margin']:g} s), {cpu:.1f} s CPU")
    screen_judged = True
    if window:
        note, screen_judged = window_note(window)
        log(note)
    rows = []
    whole = status == 0 and in_time
    for view in VIEW_NAMES[:views]:
        counted = count_file(os.path.join(folder, view + ".mov"))
        problems = judge_reference_file(view, counted, seconds, screen_judged, late.get(view))
        whole = whole and not problems
        rows.append((view, counted, problems, view != "Screen" or screen_judged,
                     late.get(view)))
    print_reference_files(rows)
    if not in_time:
        log("    did not end in real time")
    if not context["keep"]:
        for path in glob.glob(os.path.join(folder, "*.mov")):
            os.remove(path)
    return whole


def encoders_for(context, size_label, views, known):
    """The encoder settings the recorder uses for each view of a take of
    views at size_label: from its trial, or from a one-second take."""
    if known:
        return known
    folder = os.path.join(context["work"], f"{size_label}-{views}-settings")
    # Beside the same load as the trials, should the choice depend on it.
    loops = BusyLoops(context["load"])
    try:
        _, _, _, _, encoders, _ = record_take(context, size_label, views, 1, folder)
    finally:
        loops.stop()
    shutil.rmtree(folder, ignore_errors=True)
    return encoders


def search(context, size_label, seconds, max_views):
    """The largest number of views each side kept whole, searching upward
    from one and stopping at the first that lost pictures."""
    log(f"\n== {size_label} ==")
    best = {"recorder": 0, "limit": 0}
    going = {"recorder": True, "limit": True}
    mismatches = 0
    for views in range(1, max_views + 1):
        if not any(going.values()):
            break
        encoders = {}
        if going["recorder"]:
            whole = False
            for attempt in range(1, context["tries"] + 1):
                whole, mismatch, logged = recorder_trial(context, size_label, views, seconds,
                                                         attempt)
                mismatches += mismatch
                encoders = logged or encoders
                if whole:
                    break
            if whole:
                best["recorder"] = views
            else:
                going["recorder"] = False
        if going["limit"]:
            encoders = encoders_for(context, size_label, views, encoders)
            missing = [v for v in VIEW_NAMES[:views] if v not in encoders]
            if missing:
                log(f"  limit, {views} view(s): the recorder logged no encoder settings for "
                    f"{', '.join(missing)}; cannot mirror them")
                going["limit"] = False
                continue
            settings = sorted(set(encoders.values()))
            log(f"  encoder (as the recorder set it): {' | '.join(settings)}")
            if any(reference_trial(context, size_label, views, seconds, encoders, attempt)
                   for attempt in range(1, context["tries"] + 1)):
                best["limit"] = views
            else:
                going["limit"] = False
    return best, mismatches


def main():
    parser = argparse.ArgumentParser(
        prog="bench/capacity/run",
        description="The largest number of perspectives recorded without a lost picture, "
                    "the recorder against bare gst-launch-1.0 pipelines.")
    parser.add_argument("--seconds", type=int, default=30, help="length of each take (30)")
    parser.add_argument("--sizes", default="720p,1080p", help="picture sizes (720p,1080p)")
    parser.add_argument("--max-views", type=int, default=5, help="views tried at most (5)")
    parser.add_argument("--load", type=int, default=0,
                        help="busy loops (one core each) running beside every trial (0)")
    parser.add_argument("--margin", type=float, default=1.0,
                        help="seconds the limit may end after the take's length (1.0)")
    parser.add_argument("--tries", type=int, default=1,
                        help="takes of a number of views before it counts as lost, on both "
                             "sides alike: more than one on a machine shared with other work (1)")
    parser.add_argument("--keep", metavar="DIR", help="keep every file in DIR")
    parser.add_argument("--orvendel", metavar="PATH", help="the orvendel program to measure")
    args = parser.parse_args()
    sizes = [s.strip() for s in args.sizes.split(",") if s.strip()]
    if not sizes or any(s not in SIZES for s in sizes) or not 1 <= args.max_views <= 5 \
            or args.seconds < 1 or args.load < 0 or args.tries < 1:
        parser.error("sizes are 720p and 1080p; views 1 to 5; seconds and load positive")
    orvendel = find_orvendel(args.orvendel)
    if not orvendel:
        fail("orvendel not found: build it (scripts/build) or give --orvendel PATH")
    for tool in ("gst-launch-1.0", "ffmpeg", "ffprobe"):
        if not shutil.which(tool):
            fail(f"{tool} not found: run scripts/setup")

    env = dict(os.environ)
    xvfb = None
    if not env.get("DISPLAY"):
        xvfb, display = start_xvfb()
        if not xvfb:
            fail("No display, and Xvfb did not start")
        env["DISPLAY"] = display
    os.environ["DISPLAY"] = env["DISPLAY"]
    work = args.keep or tempfile.mkdtemp(prefix="orvendel-capacity-")
    os.makedirs(work, exist_ok=True)
    try:
        context = {"orvendel": orvendel, "env": env, "display": env["DISPLAY"], "work": work,
                   "load": args.load, "margin": args.margin, "keep": bool(args.keep),
                   "tries": args.tries}
        context["screen"] = screen_source(orvendel, env) if args.max_views == 5 else None
        if args.max_views == 5 and not context["screen"]:
            fail("orvendel lists no screen on this display")
        log(f"bench capacity: {args.seconds} s takes at {', '.join(sizes)}, up to "
            f"{args.max_views} view(s) (test cameras 1-4, then the screen), {os.cpu_count()} "
            f"cores, {args.load} busy loop(s) beside every trial")
        log(f"recorder: {orvendel}; display {env['DISPLAY']}; files in {work}")
        results = []
        mismatches = 0
        for size in sizes:
            best, wrong = search(context, size, args.seconds, args.max_views)
            mismatches += wrong
            results.append((size, best, wrong))
        log(f"\n{'size':<6} {'recorder max':>12} {'limit max':>10} {'ratio':>6} "
            f"{'count mismatches':>17}")
        for size, best, wrong in results:
            ratio = f"{best['recorder'] / best['limit']:.2f}" if best["limit"] else "-"
            log(f"{size:<6} {best['recorder']:>12} {best['limit']:>10} {ratio:>6} {wrong:>17}")
        reached = all(best["recorder"] >= best["limit"] for _, best, _ in results)
        log(f"the recorder reaches the limit at every size: {'yes' if reached else 'no'}")
        log(f"trials whose reported counts disagree with their files: {mismatches}")
        return 1 if mismatches else 0
    finally:
        if not args.keep:
            shutil.rmtree(work, ignore_errors=True)
        if xvfb:
            xvfb.terminate()
            xvfb.wait()


if __name__ == "__main__":
    sys.exit(main())
