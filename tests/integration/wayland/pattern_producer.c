// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

/*
 * Publishes one PipeWire Video/Source node that shows a moving pattern, the
 * way a compositor publishes a screen for the desktop portal.
 *
 *   pattern_producer [width height [name [role description]]]
 *                      (default 640 480 orvendel-test-screen Screen "Orvendel test screen")
 *
 * With the role "Camera" the node stands for a camera that PipeWire offers
 * (as its V4L2 and libcamera monitors publish them).
 *
 * Prints "node <id>" on standard output once the node exists, then runs until
 * SIGTERM or SIGINT.
 *
 * With ORVENDEL_TEST_PATTERN_STILL_MS=N in the environment the node stands for
 * a still desktop, as GNOME's screen cast sends one: a new picture only every
 * N milliseconds (when something changed), none in between.
 *
 * What makes pipewiresrc (PipeWire 0.3.65, WirePlumber 0.4.13) receive
 * buffers, found by trying:
 * - The node must be a stream of its own connected with PW_STREAM_FLAG_DRIVER,
 *   offering its format up front, and must trigger each graph cycle itself
 *   (pw_stream_trigger_process from a 30 Hz timer), as compositors do when a
 *   frame is ready. gst-launch-1.0 ... ! pipewiresink mode=provide publishes a
 *   node that pw-dump lists, but it has no output port until a format is
 *   fixed and nothing drives it, so no buffer ever arrives.
 * - WirePlumber links a consumer to its target only when both have the same
 *   media.type. It derives that from media.class ("Video/Source" gives
 *   "Video"), but pipewiresrc's own stream has none: the consumer must set
 *   media.type=Video in its stream properties, or WirePlumber logs
 *   "target not found ... destroy node" and the source waits forever. The
 *   application does this too, since real compositors' nodes are the same.
 * - WirePlumber remembers stream targets under ~/.local/state; the session
 *   script gives it a fresh HOME so that an old run's target cannot get in
 *   the way.
 *
 * The picture: a dark blue background with a bright bar 64 pixels wide that
 * moves 8 pixels to the right each frame, and a white block in the top left
 * corner whose first row counts the frames (for checks that frames move).
 */
#include <pipewire/pipewire.h>
#include <spa/param/buffers.h>
#include <spa/param/video/format-utils.h>
#include <spa/param/video/raw.h>

#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

struct producer
{
    struct pw_main_loop *loop;
    struct pw_stream *stream;
    struct spa_hook listener;
    struct spa_source *timer;
    int width;
    int height;
    int stride;
    unsigned frame;
    int announced;
    long intervalNs;
};

static void paint(struct producer *p, uint8_t *data)
{
    const int bar = (int)((p->frame * 8) % (unsigned)p->width);
    for (int y = 0; y < p->height; y++) {
        uint32_t *row = (uint32_t *)(data + (size_t)y * p->stride);
        for (int x = 0; x < p->width; x++) {
            const int inBar = ((x - bar + p->width) % p->width) < 64;
            /* BGRx in memory: 0xAARRGGBB little-endian is B, G, R, x. */
            row[x] = inBar ? 0xffe0e040u : 0xff102060u;
        }
    }
    /* Top left: a white block; its first row carries the frame counter. */
    for (int y = 0; y < 16 && y < p->height; y++) {
        uint32_t *row = (uint32_t *)(data + (size_t)y * p->stride);
        for (int x = 0; x < 16 && x < p->width; x++)
            row[x] = 0xffffffffu;
    }
    memcpy(data, &p->frame, sizeof p->frame);
}

static void on_process(void *userdata)
{
    struct producer *p = userdata;
    struct pw_buffer *b = pw_stream_dequeue_buffer(p->stream);
    if (!b)
        return;
    struct spa_buffer *buf = b->buffer;
    uint8_t *data = buf->datas[0].data;
    if (data) {
        paint(p, data);
        buf->datas[0].chunk->offset = 0;
        buf->datas[0].chunk->size = (uint32_t)(p->stride * p->height);
        buf->datas[0].chunk->stride = p->stride;
        p->frame++;
    }
    pw_stream_queue_buffer(p->stream, b);
}

static void on_state_changed(void *userdata, enum pw_stream_state old, enum pw_stream_state state,
                             const char *error)
{
    struct producer *p = userdata;
    (void)old;
    if (state == PW_STREAM_STATE_ERROR) {
        fprintf(stderr, "pattern_producer: stream error: %s\n", error ? error : "?");
        pw_main_loop_quit(p->loop);
        return;
    }
    if (!p->announced && (state == PW_STREAM_STATE_PAUSED || state == PW_STREAM_STATE_STREAMING)) {
        const uint32_t id = pw_stream_get_node_id(p->stream);
        if (id != SPA_ID_INVALID) {
            printf("node %u\n", id);
            fflush(stdout);
            p->announced = 1;
        }
    }
    /* Only tick while someone consumes the picture. */
    struct timespec interval = {p->intervalNs / 1000000000L, p->intervalNs % 1000000000L};
    struct timespec start = {0, 1};
    struct pw_loop *loop = pw_main_loop_get_loop(p->loop);
    if (state == PW_STREAM_STATE_STREAMING)
        pw_loop_update_timer(loop, p->timer, &start, &interval, false);
    else
        pw_loop_update_timer(loop, p->timer, NULL, NULL, false);
}

static void on_param_changed(void *userdata, uint32_t id, const struct spa_pod *param)
{
    struct producer *p = userdata;
    if (id != SPA_PARAM_Format || param == NULL)
        return;
    struct spa_video_info_raw info;
    if (spa_format_video_raw_parse(param, &info) < 0)
        return;
    p->width = (int)info.size.width;
    p->height = (int)info.size.height;
    p->stride = SPA_ROUND_UP_N(p->width * 4, 4);

    uint8_t buffer[1024];
    struct spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof(buffer));
    const struct spa_pod *params[1];
    params[0] = spa_pod_builder_add_object(
        &b, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_buffers,
        SPA_POD_CHOICE_RANGE_Int(4, 2, 8), SPA_PARAM_BUFFERS_blocks, SPA_POD_Int(1),
        SPA_PARAM_BUFFERS_size, SPA_POD_Int(p->stride * p->height), SPA_PARAM_BUFFERS_stride,
        SPA_POD_Int(p->stride), SPA_PARAM_BUFFERS_dataType,
        SPA_POD_CHOICE_FLAGS_Int(1 << SPA_DATA_MemPtr));
    pw_stream_update_params(p->stream, params, 1);
}

static const struct pw_stream_events stream_events = {
    PW_VERSION_STREAM_EVENTS,
    .state_changed = on_state_changed,
    .param_changed = on_param_changed,
    .process = on_process,
};

static void on_timeout(void *userdata, uint64_t expirations)
{
    struct producer *p = userdata;
    (void)expirations;
    pw_stream_trigger_process(p->stream);
}

static void on_quit(void *userdata, int signal_number)
{
    struct producer *p = userdata;
    (void)signal_number;
    pw_main_loop_quit(p->loop);
}

int main(int argc, char *argv[])
{
    struct producer p = {0};
    p.width = argc > 2 ? atoi(argv[1]) : 640;
    p.height = argc > 2 ? atoi(argv[2]) : 480;
    const char *name = argc > 3 ? argv[3] : "orvendel-test-screen";
    const char *role = argc > 5 ? argv[4] : "Screen";
    const char *description = argc > 5 ? argv[5] : "Orvendel test screen";
    if (p.width < 16 || p.height < 16 || p.width > 8192 || p.height > 8192) {
        fprintf(stderr, "usage: pattern_producer [width height [name [role description]]]\n");
        return 2;
    }
    p.stride = p.width * 4;
    p.intervalNs = 1000000000L / 30;
    const char *still = getenv("ORVENDEL_TEST_PATTERN_STILL_MS");
    if (still && atol(still) > 0)
        p.intervalNs = atol(still) * 1000000L;

    pw_init(&argc, &argv);
    p.loop = pw_main_loop_new(NULL);
    struct pw_loop *loop = pw_main_loop_get_loop(p.loop);
    pw_loop_add_signal(loop, SIGINT, on_quit, &p);
    pw_loop_add_signal(loop, SIGTERM, on_quit, &p);
    p.timer = pw_loop_add_timer(loop, on_timeout, &p);

    p.stream = pw_stream_new_simple(
        loop, name,
        pw_properties_new(PW_KEY_MEDIA_CLASS, "Video/Source", PW_KEY_MEDIA_TYPE, "Video",
                          PW_KEY_MEDIA_CATEGORY, "Capture", PW_KEY_MEDIA_ROLE, role,
                          PW_KEY_NODE_NAME, name, PW_KEY_NODE_DESCRIPTION, description, NULL),
        &stream_events, &p);

    uint8_t buffer[1024];
    struct spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof(buffer));
    const struct spa_pod *params[1];
    params[0] = spa_pod_builder_add_object(
        &b, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType,
        SPA_POD_Id(SPA_MEDIA_TYPE_video), SPA_FORMAT_mediaSubtype,
        SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), SPA_FORMAT_VIDEO_format,
        SPA_POD_Id(SPA_VIDEO_FORMAT_BGRx), SPA_FORMAT_VIDEO_size,
        SPA_POD_Rectangle(&SPA_RECTANGLE((uint32_t)p.width, (uint32_t)p.height)),
        SPA_FORMAT_VIDEO_framerate, SPA_POD_Fraction(&SPA_FRACTION(0, 1)),
        SPA_FORMAT_VIDEO_maxFramerate, SPA_POD_Fraction(&SPA_FRACTION(30, 1)));

    if (pw_stream_connect(p.stream, PW_DIRECTION_OUTPUT, PW_ID_ANY,
                          PW_STREAM_FLAG_DRIVER | PW_STREAM_FLAG_MAP_BUFFERS, params, 1) < 0) {
        fprintf(stderr, "pattern_producer: cannot connect the stream\n");
        return 1;
    }
    pw_main_loop_run(p.loop);

    pw_stream_destroy(p.stream);
    pw_main_loop_destroy(p.loop);
    pw_deinit();
    return 0;
}
