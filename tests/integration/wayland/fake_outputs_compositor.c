// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

/*
 * A Wayland "compositor" that does nothing but publish outputs, for tests of
 * how Orvendel lists the screens of a Wayland session.
 *
 *   fake_outputs_compositor SOCKET NAME:WxH+X+Y[:TRANSFORM[:MODEL]] ...
 *
 * Listens on $XDG_RUNTIME_DIR/SOCKET, publishes one wl_output (version 4:
 * geometry, current mode, scale, name, description, done) per argument, prints
 * "ready" once clients may connect and runs until SIGTERM or SIGINT.
 */
#include <wayland-server.h>

#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// Holds one output per command-line argument. The sscanf widths cap name and model at 63
// characters plus the terminating NUL.
struct output
{
    char name[64];
    char model[64];
    int width, height, x, y, transform;
};

static void release(struct wl_client *client, struct wl_resource *resource)
{
    (void)client;
    wl_resource_destroy(resource);
}

// The wl_output interface's only request is release, which destroys the client's resource.
static const struct wl_output_interface output_impl = {.release = release};

// Runs each time a client binds an output global; data is that output's entry in the array built
// by main. Scale, name, description and done were added in later protocol versions, so each is
// sent only if the client bound at least that version. The global is offered at version 4, but a
// client may bind a lower one. Physical size 600x340 mm and make "Test" are fixed; the refresh
// 60000 is in mHz, so 60 Hz.
static void bind_output(struct wl_client *client, void *data, uint32_t version, uint32_t id)
{
    const struct output *o = data;
    struct wl_resource *resource =
        wl_resource_create(client, &wl_output_interface, (int)version, id);
    if (!resource) {
        wl_client_post_no_memory(client);
        return;
    }
    // No user data or destroy handler is set: the outputs array holds the data and is freed only
    // after the display is destroyed.
    wl_resource_set_implementation(resource, &output_impl, NULL, NULL);
    wl_output_send_geometry(resource, o->x, o->y, 600, 340, WL_OUTPUT_SUBPIXEL_UNKNOWN, "Test",
                            o->model, o->transform);
    wl_output_send_mode(resource, WL_OUTPUT_MODE_CURRENT | WL_OUTPUT_MODE_PREFERRED, o->width,
                        o->height, 60000);
    if (version >= WL_OUTPUT_SCALE_SINCE_VERSION)
        wl_output_send_scale(resource, 1);
    if (version >= WL_OUTPUT_NAME_SINCE_VERSION)
        wl_output_send_name(resource, o->name);
    if (version >= WL_OUTPUT_DESCRIPTION_SINCE_VERSION)
        wl_output_send_description(resource, o->name);
    if (version >= WL_OUTPUT_DONE_SINCE_VERSION)
        wl_output_send_done(resource);
}

static int on_signal(int signal_number, void *data)
{
    (void)signal_number;
    // Makes wl_display_run return, so main goes on to its cleanup.
    wl_display_terminate(data);
    return 0;
}

int main(int argc, char *argv[])
{
    if (argc < 2) {
        fprintf(stderr,
                "usage: fake_outputs_compositor SOCKET NAME:WxH+X+Y[:TRANSFORM[:MODEL]] ...\n");
        return 2;
    }
    // Has room for argc entries, more than the argc - 2 outputs that can be parsed.
    struct output *outputs = calloc((size_t)argc, sizeof *outputs);
    if (!outputs)
        return 1;
    int count = 0;
    for (int i = 2; i < argc; i++) {
        struct output *o = &outputs[count];
        char model[64] = "";
        // For example, "DP-1:1920x1080+0+0" gives n = 5, so the transform stays 0 from calloc and
        // the model becomes "Unknown". "DP-1:1920x1080+0+0:1" gives n = 6, so the model is still
        // "Unknown".
        int n = sscanf(argv[i], "%63[^:]:%dx%d+%d+%d:%d:%63[^\n]", o->name, &o->width, &o->height,
                       &o->x, &o->y, &o->transform, model);
        if (n < 5) {
            fprintf(stderr, "fake_outputs_compositor: bad output %s\n", argv[i]);
            return 2;
        }
        snprintf(o->model, sizeof o->model, "%s", n >= 7 ? model : "Unknown");
        count++;
    }

    struct wl_display *display = wl_display_create();
    if (!display || wl_display_add_socket(display, argv[1]) != 0) {
        fprintf(stderr, "fake_outputs_compositor: cannot listen on %s\n", argv[1]);
        return 1;
    }
    for (int i = 0; i < count; i++)
        wl_global_create(display, &wl_output_interface, 4, &outputs[i], bind_output);
    struct wl_event_loop *loop = wl_display_get_event_loop(display);
    wl_event_loop_add_signal(loop, SIGTERM, on_signal, display);
    wl_event_loop_add_signal(loop, SIGINT, on_signal, display);
    // Printed only after the socket and globals exist, so a reader waiting for "ready" can connect
    // at once. The flush is needed because stdout to a pipe is fully buffered.
    printf("ready\n");
    fflush(stdout);
    wl_display_run(display);
    wl_display_destroy_clients(display);
    wl_display_destroy(display);
    free(outputs);
    return 0;
}
