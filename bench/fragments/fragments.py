#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 The Orvendel developers
# SPDX-License-Identifier: GPL-3.0-or-later

"""What the length of a movie's fragments costs and buys.

Movies are written as fragments while they record (qtmux's
first-moov-then-finalise mode: an index for the first fragment, then one
fragment header after each fragment's data), so a killed recording keeps
everything up to its last whole fragment. Shorter fragments lose less at a
kill; they cost bytes (one header per fragment, with a run per sample since
sound and pictures interleave) and readers that open the file walk more
headers.

For each fragment length it records a take of --seconds in a bare
gst-launch-1.0 pipeline with the recorder's elements and settings at 720p
(live moving test pictures and a tone, x264enc superfast zerolatency 3.6 Mbit/s, one
key picture every 2 s, AAC), kills it (SIGKILL) at a random moment of its
last fragment, and reads the file:

  - overhead: every byte that is no sample (fragment headers, data atom
    headers, the first index), per hour of recording, from the readable
    length, and against an hour at the encoder's full 3.6 Mbit/s (a camera's
    busy picture; the test picture needs less, and its headers cost the
    same: they grow with the samples, not their bytes). A cleanly finished movie keeps the fragment headers inside its
    data and adds its index, so this is its overhead too;
  - lost: the data written after the file's last whole fragment, in seconds
    at the file's own rate (the encoder's few pictures in flight come on
    top);
  - an hour: the killed file's whole fragments repeated up to an hour
    (fragment headers rewritten for their new place, samples as recorded),
    with its fragment count, the time ffprobe and gst-discoverer-1.0 take to
    open it (the test picture's hour is about a tenth of a camera's bytes;
    the readers skip the samples), and with --orvendel the time `orvendel recover` takes to finish
    it into a regular movie and the time both take to open that.

    bench/fragments/run [--seconds 30] [--lengths 0.5,1,2,5,10]
                        [--hour-lengths 1,2,5] [--orvendel build/orvendel]
                        [--keep DIR]

Needs gst-launch-1.0, ffprobe and gst-discoverer-1.0 (scripts/setup
installs them). Writes an hour of 720p (about 1.6 GB, twice with
--orvendel) per length of --hour-lengths into a temporary folder on the disk
of --keep (default: the system's temporary folder), removed afterwards
unless --keep is given. Exit status: 0 done, 2 it could not run.
"""

import argparse
import json
import os
import random
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time

PIPELINE = (
    "videotestsrc is-live=true pattern=ball ! video/x-raw,width=1280,height=720,framerate=30/1 ! "
    "videoconvert ! video/x-raw,format=I420 ! "
    "x264enc speed-preset=superfast tune=zerolatency threads=1 bitrate=3600 key-int-max=60 ! "
    "h264parse ! mux.video_0 "
    "audiotestsrc is-live=true wave=sine ! audio/x-raw,rate=48000,channels=2 ! audioconvert ! "
    "avenc_aac ! aacparse ! mux.audio_0 "
    "qtmux name=mux fragment-duration={ms} fragment-mode=first-moov-then-finalise ! "
    "filesink location={path} sync=false async=false"
)


def boxes(data, start, end):
    at = start
    while at + 8 <= end:
        size, kind = struct.unpack(">I4s", data[at:at + 8])
        header = 8
        if size == 1:
            size = struct.unpack(">Q", data[at + 8:at + 16])[0]
            header = 16
        elif size == 0:
            size = end - at
        if size < header or at + size > end:
            return
        yield kind, at, at + header, at + size
        at += size


def u32(data, at):
    return struct.unpack(">I", data[at:at + 4])[0]


def moov_samples(data, moov):
    """Per track: timescale and the sample bytes and durations of the index."""
    tracks = {}
    _, _, body, end = moov
    for kind, _, tb, te in boxes(data, body, end):
        if kind != b"trak":
            continue
        tid = None
        scale = None
        sizes = []
        duration = 0
        stack = [(tb, te)]
        while stack:
            s, e = stack.pop()
            for k, _, b, ee in boxes(data, s, e):
                if k in (b"mdia", b"minf", b"stbl"):
                    stack.append((b, ee))
                elif k == b"tkhd":
                    tid = u32(data, b + (20 if data[b] == 1 else 12))
                elif k == b"mdhd":
                    scale = u32(data, b + (20 if data[b] == 1 else 12))
                elif k == b"stsz":
                    fixed, count = u32(data, b + 4), u32(data, b + 8)
                    sizes = [fixed] * count if fixed else [u32(data, b + 12 + 4 * i) for i in range(count)]
                elif k == b"stts":
                    for i in range(u32(data, b + 4)):
                        duration += u32(data, b + 8 + 8 * i) * u32(data, b + 12 + 8 * i)
        tracks[tid] = {"scale": scale, "bytes": sum(sizes), "duration": duration}
    return tracks


def traf_samples(data, start, end):
    """Track, sample bytes and durations of one track fragment, a lost
    default read as the muxer meant it (the fragment's first sample's), and
    whether a run lacks a sample's size or duration (qtmux's fault that the
    recorder repairs)."""
    tid, flags, dflt = None, 0, {}
    runs = []
    lacking = False
    for kind, _, b, e in boxes(data, start, end):
        if kind == b"tfhd":
            flags = u32(data, b) & 0xFFFFFF
            tid = u32(data, b + 4)
            at = b + 8 + (8 if flags & 1 else 0) + (4 if flags & 2 else 0)
            for bit, name in ((8, "dur"), (0x10, "size")):
                if flags & bit:
                    dflt[name] = u32(data, at)
                    at += 4
        elif kind == b"trun":
            rf = u32(data, b) & 0xFFFFFF
            count = u32(data, b + 4)
            lacking = lacking or (not rf & 0x100 and not flags & 8) or (not rf & 0x200 and not flags & 0x10)
            at = b + 8 + (4 if rf & 1 else 0) + (4 if rf & 4 else 0)
            samples = []
            for _ in range(count):
                sample = {}
                for bit, name in ((0x100, "dur"), (0x200, "size"), (0x400, "flags"), (0x800, "cto")):
                    if rf & bit:
                        sample[name] = u32(data, at)
                        at += 4
                samples.append(sample)
            runs.append(samples)
    first = runs[0][0] if runs and runs[0] else {}
    size = duration = 0
    for run in runs:
        for s in run:
            size += s.get("size", dflt.get("size", first.get("size", 0)))
            duration += s.get("dur", dflt.get("dur", first.get("dur", 0)))
    return tid, size, duration, lacking


def read_movie(path):
    with open(path, "rb") as f:
        data = f.read()
    top = list(boxes(data, 0, len(data)))
    moov = next((b for b in top if b[0] == b"moov"), None)
    if moov is None:
        return None
    tracks = moov_samples(data, moov)
    fragments = []
    for box in top:
        if box[0] != b"moof" or box[1] < moov[1]:
            continue
        per_track = {}
        lacking = False
        for kind, _, b, e in boxes(data, box[2], box[3]):
            if kind == b"traf":
                tid, size, duration, lacks = traf_samples(data, b, e)
                per_track[tid] = (size, duration)
                lacking = lacking or lacks
        fragments.append((box, per_track, lacking))
    return data, top, moov, tracks, fragments


def video_track(tracks):
    # The pictures hold most of the bytes.
    return max(tracks, key=lambda t: tracks[t]["bytes"])


def measure_kill(path, killed_after):
    movie = read_movie(path)
    if movie is None:
        return None
    data, top, moov, tracks, fragments = movie
    vid = video_track(tracks)
    scale = tracks[vid]["scale"]
    readable = tracks[vid]["duration"] / scale
    sample_bytes = sum(t["bytes"] for t in tracks.values())
    end = moov[3]
    for box, per_track, _ in fragments:
        readable += per_track.get(vid, (0, 0))[1] / scale
        sample_bytes += sum(s for s, _ in per_track.values())
        end = box[3]
    # What the kill lost: the data written after the last whole fragment,
    # at the file's own bytes per second (what the encoder still held is a
    # few pictures more).
    left_out = len(data) - end
    return {
        "fragments": len(fragments),
        "lacking": sum(1 for f in fragments if f[2]),
        "readable": readable,
        "lost": left_out / (sample_bytes / readable),
        "overhead": end - sample_bytes,
        "end": end,
        "size": len(data),
    }


def record_killed(folder, length, seconds):
    path = os.path.join(folder, "take-%gs.mov" % length)
    command = ["gst-launch-1.0", "-q"] + PIPELINE.format(ms=int(length * 1000), path=path).split()
    process = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    # The file starts with the first encoded picture.
    started = time.monotonic() + 30
    while time.monotonic() < started and not (os.path.exists(path) and os.path.getsize(path) > 0):
        time.sleep(0.01)
    began = time.monotonic()
    time.sleep(seconds + random.uniform(0, length))
    killed_after = time.monotonic() - began
    process.send_signal(signal.SIGKILL)
    process.wait()
    return path, killed_after


def build_hour(source, target):
    """The whole fragments of source repeated to an hour of pictures."""
    data, top, moov, tracks, fragments = read_movie(source)
    vid = video_track(tracks)
    scale = tracks[vid]["scale"]
    # Whole fragments after the first (it may be short), and none whose
    # header lacks a sample's size: bare qtmux writes such headers now and
    # then, and ffprobe would not open the file at all.
    fragments = [f for f in fragments[1:] if not f[2]]
    # Each fragment: its data atom (just before its header) and the header.
    blocks = []
    for box, per_track, _ in fragments:
        data_atom = next(b for b in top if b[3] == box[1])
        start = data_atom[1]
        # The free atom qtmux puts before each data atom goes with it.
        free = next((b for b in top if b[3] == start and b[0] == b"free"), None)
        if free:
            start = free[1]
        blocks.append((start, box, per_track))
    if not blocks:
        return None
    decode = {tid: tracks[tid]["duration"] for tid in tracks}
    sequence = 1
    written = tracks[vid]["duration"] / scale
    with open(target, "wb") as out:
        out.write(data[:moov[3]])
        position = moov[3]
        while written < 3600:
            for start, box, per_track in blocks:
                chunk = bytearray(data[start:box[3]])
                moof_at = box[1] - start
                base = position
                # mfhd sequence, tfhd base offset and tfdt of each track.
                for kind, _, b, e in boxes(chunk, moof_at + 8, len(chunk)):
                    if kind == b"mfhd":
                        struct.pack_into(">I", chunk, b + 4, sequence)
                    elif kind == b"traf":
                        tid = None
                        for k, _, bb, ee in boxes(chunk, b, e):
                            if k == b"tfhd":
                                tid = u32(chunk, bb + 4)
                                if u32(chunk, bb) & 1:
                                    struct.pack_into(">Q", chunk, bb + 8, base)
                            elif k == b"tfdt":
                                if chunk[bb] == 1:
                                    struct.pack_into(">Q", chunk, bb + 4, decode.get(tid, 0))
                                else:
                                    struct.pack_into(">I", chunk, bb + 4, decode.get(tid, 0) & 0xFFFFFFFF)
                        if tid in per_track:
                            decode[tid] = decode.get(tid, 0) + per_track[tid][1]
                out.write(chunk)
                position += len(chunk)
                sequence += 1
                written += per_track.get(vid, (0, 0))[1] / scale
                if written >= 3600:
                    break
    return sequence - 1, written


def timed(command):
    began = time.monotonic()
    result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    return time.monotonic() - began, result


def open_times(path):
    t_probe, probe = timed(["ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "json", path])
    duration = None
    if probe.returncode == 0:
        try:
            duration = float(json.loads(probe.stdout)["format"]["duration"])
        except (KeyError, ValueError):
            pass
    t_gst, gst = timed(["gst-discoverer-1.0", path])
    return {
        "ffprobe_s": t_probe,
        "ffprobe_ok": probe.returncode == 0,
        "ffprobe_duration": duration,
        "gst_s": t_gst,
        "gst_ok": gst.returncode == 0,
    }


def finish_with_orvendel(orvendel, folder, movie):
    take = os.path.join(folder, "Orvendel_hour")
    os.makedirs(take, exist_ok=True)
    name = "Hour.mov"
    shutil.move(movie, os.path.join(take, name))
    with open(os.path.join(take, "Take.json"), "w") as f:
        json.dump({"cameras": [{"file": name, "viewName": "Hour", "logo": "Off"}],
                   "created": "2024-05-01T14:03:22Z"}, f)
    with open(os.path.join(take, "RecordingLog.txt"), "w") as f:
        f.write("Orvendel bench recording log\n2024-05-01T14:03:22Z Take created.\n")
    old = time.time() - 120
    for entry in os.listdir(take):
        os.utime(os.path.join(take, entry), (old, old))
    took, result = timed([orvendel, "recover", folder])
    finished = os.path.join(take, name)
    return took, result.returncode, finished, os.path.join(take, "Originals", "Hour.interrupted.mov")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--seconds", type=float, default=30)
    parser.add_argument("--lengths", default="0.5,1,2,5,10")
    parser.add_argument("--hour-lengths", default="1,2,5")
    parser.add_argument("--orvendel", default=None)
    parser.add_argument("--keep", default=None)
    args = parser.parse_args()
    for tool in ("gst-launch-1.0", "ffprobe", "gst-discoverer-1.0"):
        if not shutil.which(tool):
            print("%s is missing: run scripts/setup" % tool, file=sys.stderr)
            return 2
    lengths = [float(x) for x in args.lengths.split(",")]
    hour_lengths = [float(x) for x in args.hour_lengths.split(",") if x]
    folder = args.keep or tempfile.mkdtemp(prefix="fragments-")
    os.makedirs(folder, exist_ok=True)
    rows = []
    try:
        for length in lengths:
            path, killed_after = record_killed(folder, length, args.seconds)
            kill = measure_kill(path, killed_after)
            if kill is None:
                print("%g s: the file has no index after %.1f s" % (length, killed_after), file=sys.stderr)
                continue
            row = {"length": length, "killed_after": killed_after, **kill}
            row["overhead_per_hour"] = kill["overhead"] / kill["readable"] * 3600
            if length in hour_lengths:
                hour = os.path.join(folder, "hour-%gs.mov" % length)
                built = build_hour(path, hour)
                if built is None:
                    print("%g s: no whole fragment to make an hour of" % length, file=sys.stderr)
                    rows.append(row)
                    continue
                row["hour_fragments"], row["hour_seconds"] = built
                row["hour_bytes"] = os.path.getsize(hour)
                row["hour_open"] = open_times(hour)
                if args.orvendel:
                    took, status, finished, kept = finish_with_orvendel(args.orvendel, os.path.join(folder, "take-%g" % length), hour)
                    row["finish_s"], row["finish_status"] = took, status
                    if status == 0:
                        row["finished_open"] = open_times(finished)
                    if not args.keep:
                        shutil.rmtree(os.path.join(folder, "take-%g" % length), ignore_errors=True)
                elif not args.keep:
                    os.remove(hour)
            rows.append(row)
            print(json.dumps(row), flush=True)
    finally:
        if not args.keep:
            shutil.rmtree(folder, ignore_errors=True)

    print()
    rate = 3.6e6 / 8 * 3600  # an hour at the encoder's 3.6 Mbit/s, in bytes
    print("| fragment | overhead per hour | killed after | plays | lost | headers lacking sizes (bare qtmux) | fragments in an hour | ffprobe opens an hour | gst-discoverer opens an hour | recover finishes an hour | finished: ffprobe / gst-discoverer |")
    print("|---|---|---|---|---|---|---|---|---|---|---|")
    for r in rows:
        hour = r.get("hour_open")
        fin = r.get("finished_open")
        print("| %g s | %.1f MB (%.2f %% of 1.6 GB) | %.1f s | %.1f s | %.1f s | %d of %d | %s | %s | %s | %s | %s |" % (
            r["length"], r["overhead_per_hour"] / 1e6, 100.0 * r["overhead_per_hour"] / rate,
            r["killed_after"], r["readable"], r["lost"], r["lacking"], r["fragments"],
            r.get("hour_fragments", "-"),
            ("%.2f s" % hour["ffprobe_s"]) + ("" if hour["ffprobe_ok"] else " (failed)") if hour else "-",
            ("%.2f s" % hour["gst_s"]) + ("" if hour["gst_ok"] else " (failed)") if hour else "-",
            ("%.1f s" % r["finish_s"]) + ("" if r.get("finish_status") == 0 else " (exit %s)" % r.get("finish_status")) if "finish_s" in r else "-",
            ("%.2f s / %.2f s" % (fin["ffprobe_s"], fin["gst_s"])) if fin else "-"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
