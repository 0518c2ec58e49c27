// Progress events come far faster than the window draws: they wait here and are handed over
// together once before the next frame, so a frame carries one change however many events came.

export type Schedule = (run: () => void) => () => void;

// Before the next frame; a hidden window draws none, so a timer stands in for it there.
export const beforeNextFrame: Schedule = (run) => {
  if (typeof requestAnimationFrame !== 'function' || document.visibilityState === 'hidden') {
    const id = setTimeout(run, 0);
    return () => clearTimeout(id);
  }
  const id = requestAnimationFrame(run);
  return () => cancelAnimationFrame(id);
};

export interface FrameQueue<T> {
  push: (item: T) => void;
  // Hands over what waits now, in arrival order: every other change calls it first, so the order
  // stays as sent.
  flush: () => void;
  // Asks for a frame that applies what waits, even nothing: work of the same frames runs with it.
  nudge: () => void;
  dispose: () => void;
}

// How far apart the frames that bring items are: at least `spacing` ms from one such frame to the
// next. A run against a fast service sends an event every millisecond or two, and a progress
// frame costs tens of milliseconds on a busy machine: frames that follow each other at the
// screen's rate would leave the page no time for input, and no fewer events are drawn in fewer
// frames. Frames asked for with `nudge` are not held back.
export interface Spacing {
  spacing: number;
  now?: () => number;
  // Runs `run` after `ms` milliseconds; answers how to cancel it.
  later?: (run: () => void, ms: number) => () => void;
}

const afterTimeout = (run: () => void, ms: number) => {
  const id = setTimeout(run, ms);
  return () => clearTimeout(id);
};

// `follow`, when given, runs in the frame after each one that applied items, alone: items that came
// meanwhile wait a frame more unless it answers that it had nothing to do. It lets a second part of
// the page catch up in a frame of its own.
export function frameQueue<T>(
  apply: (items: T[]) => void,
  schedule: Schedule = beforeNextFrame,
  follow?: () => boolean,
  { spacing = 0, now = () => performance.now(), later = afterTimeout }: Spacing = { spacing: 0 },
): FrameQueue<T> {
  let items: T[] = [];
  let cancel: (() => void) | null = null;
  // What `cancel` stops: a frame asked for, or the wait before asking for one.
  let askedFrame = false;
  let followNext = false;
  let nudged = false;
  let lastItems = -Infinity;
  const early = () => spacing > 0 && now() < lastItems + spacing;
  const take = () => {
    if (items.length === 0 && !nudged) return;
    nudged = false;
    const taken = items;
    items = [];
    if (taken.length > 0) lastItems = now();
    apply(taken);
    if (follow) followNext = true;
  };
  const askFrame = () => {
    askedFrame = true;
    cancel = schedule(frame);
  };
  // A frame at once (`urgent`), or once the spacing from the last frame with items has passed.
  const wake = (urgent: boolean) => {
    if (cancel && (askedFrame || !urgent)) return;
    cancel?.();
    cancel = null;
    const wait = urgent ? 0 : lastItems + spacing - now();
    if (wait <= 0) {
      askFrame();
      return;
    }
    askedFrame = false;
    cancel = later(() => {
      cancel = null;
      askFrame();
    }, wait);
  };
  const frame = () => {
    cancel = null;
    if (followNext) {
      followNext = false;
      if (follow?.()) {
        if (items.length > 0 || nudged) wake(nudged);
        return;
      }
    }
    // Items alone wait out the spacing, also after a frame that followed.
    if (!nudged && early()) {
      wake(false);
      return;
    }
    take();
    if (followNext) wake(true);
  };
  return {
    push(item) {
      items.push(item);
      wake(false);
    },
    flush() {
      cancel?.();
      cancel = null;
      take();
      if (followNext || items.length > 0) wake(true);
    },
    nudge() {
      nudged = true;
      wake(true);
    },
    dispose() {
      cancel?.();
      cancel = null;
      items = [];
      followNext = false;
      nudged = false;
    },
  };
}
