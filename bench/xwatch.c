/* Starts a program and reports, in microseconds from just before exec, when
 * its first top-level window is mapped and when that window is first
 * painted (the X server's DAMAGE extension reports the first drawing), then
 * how much memory the process holds with its window shown.
 *
 *   xwatch SETTLE_MS PROGRAM [ARGS...]
 *
 * Prints "mapped_us painted_us rss_kib pss_kib" and ends the program.
 * Needs an X display without a window manager (windows are root children). */
#define _GNU_SOURCE
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <xcb/damage.h>
#include <xcb/xcb.h>

static long long now_us(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (long long)ts.tv_sec * 1000000 + ts.tv_nsec / 1000;
}

static long smaps_field(pid_t pid, const char *field) {
    char path[64], line[256];
    snprintf(path, sizeof(path), "/proc/%d/smaps_rollup", (int)pid);
    FILE *f = fopen(path, "r");
    long value = -1;
    if (!f) return -1;
    size_t len = strlen(field);
    while (fgets(line, sizeof(line), f)) {
        if (strncmp(line, field, len) == 0 && line[len] == ':') {
            value = strtol(line + len + 1, NULL, 10);
            break;
        }
    }
    fclose(f);
    return value;
}

int main(int argc, char **argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: xwatch SETTLE_MS PROGRAM [ARGS...]\n");
        return 2;
    }
    int settle_ms = atoi(argv[1]);
    xcb_connection_t *c = xcb_connect(NULL, NULL);
    if (xcb_connection_has_error(c)) {
        fprintf(stderr, "xwatch: no X display\n");
        return 2;
    }
    xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_query_extension_reply_t *damage_ext = xcb_get_extension_data(c, &xcb_damage_id);
    if (!damage_ext || !damage_ext->present) {
        fprintf(stderr, "xwatch: no DAMAGE extension\n");
        return 2;
    }
    xcb_damage_query_version_reply_t *v =
        xcb_damage_query_version_reply(c, xcb_damage_query_version(c, 1, 1), NULL);
    free(v);
    uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, screen->root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(c);
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), NULL));

    long long start = now_us();
    pid_t pid = fork();
    if (pid == 0) {
        execvp(argv[2], argv + 2);
        _exit(127);
    }
    long long mapped = -1, painted = -1;
    xcb_window_t target = 0;
    xcb_generic_event_t *event;
    while (painted < 0 && (event = xcb_wait_for_event(c)) != NULL) {
        uint8_t type = event->response_type & 0x7F;
        if (type == XCB_CREATE_NOTIFY) {
            /* Watch every new top-level for drawing from its start. */
            xcb_create_notify_event_t *e = (xcb_create_notify_event_t *)event;
            xcb_damage_create(c, xcb_generate_id(c), e->window, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
            xcb_flush(c);
        } else if (type == XCB_MAP_NOTIFY && mapped < 0) {
            mapped = now_us() - start;
            target = ((xcb_map_notify_event_t *)event)->window;
        } else if (type == damage_ext->first_event + XCB_DAMAGE_NOTIFY) {
            xcb_damage_notify_event_t *e = (xcb_damage_notify_event_t *)event;
            if (target != 0 && e->drawable == target) painted = now_us() - start;
        }
        free(event);
    }
    usleep((useconds_t)settle_ms * 1000);
    long rss = smaps_field(pid, "Rss"), pss = smaps_field(pid, "Pss");
    kill(pid, SIGTERM);
    waitpid(pid, NULL, 0);
    printf("%lld %lld %ld %ld\n", mapped, painted, rss, pss);
    xcb_disconnect(c);
    return painted < 0;
}
