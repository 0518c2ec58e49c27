// Prints every part of the X screen drawn again, one line each ("seconds x y width height", the
// time as CLOCK_REALTIME), until it is stopped: the progress benchmark sums what the window drew
// while events arrived. Where a window is painted without compositing, the area drawn again in an
// update costs its painting, copying and putting on screen, whatever changed inside it.
#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>
#include <stdio.h>
#include <time.h>

int main(void) {
  Display* display = XOpenDisplay(NULL);
  if (!display) {
    fprintf(stderr, "window_damage: no display\n");
    return 1;
  }
  int event_base = 0;
  int error_base = 0;
  if (!XDamageQueryExtension(display, &event_base, &error_base)) {
    fprintf(stderr, "window_damage: the X server has no damage extension\n");
    return 1;
  }
  XDamageCreate(display, DefaultRootWindow(display), XDamageReportRawRectangles);
  XSync(display, False);
  // Ready: the benchmark waits for this line before it starts what it measures.
  printf("ready\n");
  fflush(stdout);
  for (;;) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type != event_base + XDamageNotify) continue;
    const XDamageNotifyEvent* damage = (const XDamageNotifyEvent*)&event;
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    printf("%lld.%06ld %d %d %d %d\n", (long long)now.tv_sec, now.tv_nsec / 1000, damage->area.x, damage->area.y,
           damage->area.width, damage->area.height);
    fflush(stdout);
  }
}
