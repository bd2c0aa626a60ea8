/* Clicks at points of a wlroots compositor's layout through a virtual
 * pointer: no Debian package sends pointer input under Wayland.
 *   tessaron-vpointer WIDTH HEIGHT [left|right] X,Y [X,Y ...]
 * WIDTH x HEIGHT is the whole layout (all outputs); each X,Y a point in it.
 * Exit 0 when every click was sent, 2 on bad arguments, 3 when the
 * compositor offers no virtual pointer. */
#include <linux/input-event-codes.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <wayland-client.h>

#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

static struct wl_seat* seat;
static struct zwlr_virtual_pointer_manager_v1* manager;

static void global_added(void* data, struct wl_registry* registry, uint32_t name, const char* interface,
                         uint32_t version) {
  (void)data;
  (void)version;
  if (strcmp(interface, wl_seat_interface.name) == 0 && !seat)
    seat = wl_registry_bind(registry, name, &wl_seat_interface, 1);
  else if (strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0)
    manager = wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1);
}

static void global_removed(void* data, struct wl_registry* registry, uint32_t name) {
  (void)data;
  (void)registry;
  (void)name;
}

static const struct wl_registry_listener registry_listener = {global_added, global_removed};

static uint32_t now_ms(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (uint32_t)(ts.tv_sec * 1000 + ts.tv_nsec / 1000000);
}

static void pause_ms(long ms) {
  struct timespec ts = {ms / 1000, (ms % 1000) * 1000000L};
  nanosleep(&ts, NULL);
}

int main(int argc, char** argv) {
  if (argc < 4) {
    fprintf(stderr, "usage: %s WIDTH HEIGHT [left|right] X,Y [X,Y ...]\n", argv[0]);
    return 2;
  }
  const unsigned width = (unsigned)strtoul(argv[1], NULL, 10);
  const unsigned height = (unsigned)strtoul(argv[2], NULL, 10);
  int first = 3;
  uint32_t button = BTN_LEFT;
  if (strcmp(argv[3], "right") == 0 || strcmp(argv[3], "left") == 0) {
    button = argv[3][0] == 'r' ? BTN_RIGHT : BTN_LEFT;
    ++first;
  }
  struct wl_display* display = wl_display_connect(NULL);
  if (!display) {
    fprintf(stderr, "vpointer: no Wayland display\n");
    return 3;
  }
  struct wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &registry_listener, NULL);
  wl_display_roundtrip(display);
  if (!manager) {
    fprintf(stderr, "vpointer: the compositor offers no virtual pointer\n");
    return 3;
  }
  struct zwlr_virtual_pointer_v1* pointer = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(manager, seat);
  for (int i = first; i < argc; ++i) {
    unsigned x, y;
    if (sscanf(argv[i], "%u,%u", &x, &y) != 2 || x >= width || y >= height) {
      fprintf(stderr, "vpointer: bad point '%s'\n", argv[i]);
      return 2;
    }
    zwlr_virtual_pointer_v1_motion_absolute(pointer, now_ms(), x, y, width, height);
    zwlr_virtual_pointer_v1_frame(pointer);
    wl_display_roundtrip(display);
    /* The client under the pointer gets its enter before the press. */
    pause_ms(50);
    zwlr_virtual_pointer_v1_button(pointer, now_ms(), button, WL_POINTER_BUTTON_STATE_PRESSED);
    zwlr_virtual_pointer_v1_frame(pointer);
    wl_display_roundtrip(display);
    pause_ms(30);
    zwlr_virtual_pointer_v1_button(pointer, now_ms(), button, WL_POINTER_BUTTON_STATE_RELEASED);
    zwlr_virtual_pointer_v1_frame(pointer);
    wl_display_roundtrip(display);
  }
  zwlr_virtual_pointer_v1_destroy(pointer);
  wl_display_roundtrip(display);
  wl_display_disconnect(display);
  return 0;
}
