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

// Resolves once the page has drawn what it holds now (its next frame, then a task after it), or
// after `ms` at most.
export function afterPaint(ms = 100): Promise<void> {
  return new Promise((resolve) => {
    const timer = setTimeout(resolve, ms);
    beforeNextFrame(() => {
      setTimeout(() => {
        clearTimeout(timer);
        resolve();
      }, 0);
    });
  });
}

export interface FrameQueue<T> {
  push: (item: T) => void;
  // Hands over what waits now, in arrival order: every other change calls it first, so the order
  // stays as sent.
  flush: () => void;
  // Asks for a frame for work of the same frames, applying what waits along with it when it may.
  nudge: () => void;
  dispose: () => void;
}

// How far apart the frames that bring items are: at least `spacing` ms from one such frame to the
// next. A run against a fast service sends an event every millisecond or two, and a progress
// frame costs tens of milliseconds on a busy machine: frames that follow each other at the
// screen's rate would leave the page no time for input, and no fewer events are drawn in fewer
// frames.
//
// Work asked for with `nudge` while items come (a frame with items less than `spacing` ago) goes
// in a frame of its own, halfway between two frames with items, and the next items wait at least
// as long after it. A window painted without compositing paints what changed since its last
// update as one box where the changes are many or far apart, and it updates less often than the
// page draws under load: a card's rows drawn in the frames of its figures made it paint the card
// from its head down to the row, often with the sidebar beside it. Without items coming, work is
// not held back and brings the waiting items along.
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

// `apply` gets the items of a frame and whether the work asked for with `nudge` goes in it.
// `follow`, when given, runs in the frame after each applying one, alone: items that came
// meanwhile wait a frame more unless it answers that it had nothing to do. It lets a second part of
// the page catch up in a frame of its own.
export function frameQueue<T>(
  apply: (items: T[], work: boolean) => void,
  schedule: Schedule = beforeNextFrame,
  follow?: () => boolean,
  { spacing = 0, now = () => performance.now(), later = afterTimeout }: Spacing = { spacing: 0 },
): FrameQueue<T> {
  let items: T[] = [];
  let cancel: (() => void) | null = null;
  // What `cancel` stops: a frame asked for, or the wait before asking for one, and when it ends.
  let askedFrame = false;
  let dueAt = -Infinity;
  let followNext = false;
  // A change made outside the frames (a flush) is shown by the next frame: the follow waits for
  // the one after (the items may still go in it), or the window shows both parts changed in one
  // update, and the web view laid out and repainted it whole as a run ended.
  let shownFirst = false;
  let nudged = false;
  let lastItems = -Infinity;
  let lastWork = -Infinity;
  // When the latest item came, and how long after the one before it.
  let lastPush = -Infinity;
  let pushGap = Infinity;
  // Items come: a frame with items less than `spacing` ago, or items waiting for the next, soon
  // after that frame or having come closer together than the spacing. A page that draws late
  // under load takes far longer than the spacing from one frame with items to the next while
  // events keep coming (and gets none while it is busy): judged by those frames alone, the work
  // went with the items, and the window painted the card from its head down to the row again.
  const flowing = () => {
    if (spacing <= 0) return false;
    const t = now();
    if (t < lastItems + spacing) return true;
    return items.length > 0 && (t < lastItems + 2 * spacing || pushGap < spacing);
  };
  // When waiting work may go: halfway after the last items, once between two frames with items.
  const workAt = () => {
    if (!flowing()) return -Infinity;
    return lastItems + (lastWork >= lastItems ? spacing : 0) + spacing / 2;
  };
  const itemsAt = () => Math.max(lastItems + spacing, lastWork + spacing / 2);
  const askFrame = () => {
    askedFrame = true;
    dueAt = -Infinity;
    cancel = schedule(frame);
  };
  // A frame at `at` on the clock (at once when it has passed), unless one comes before.
  const wakeAt = (at: number) => {
    if (cancel && (askedFrame || dueAt <= at)) return;
    cancel?.();
    cancel = null;
    const wait = at - now();
    if (wait <= 0) {
      askFrame();
      return;
    }
    askedFrame = false;
    dueAt = at;
    cancel = later(() => {
      cancel = null;
      askFrame();
    }, wait);
  };
  // Asks for the frame that what waits needs first.
  const wake = () => {
    if (nudged) wakeAt(workAt());
    if (items.length > 0) wakeAt(nudged && !flowing() ? -Infinity : itemsAt());
  };
  // Work alone while items come, else the items that may go, with the work when not.
  const take = () => {
    const t = now();
    const alone = nudged && flowing();
    if (alone && t >= workAt()) {
      nudged = false;
      lastWork = t;
      apply([], true);
    } else if ((items.length > 0 && t >= itemsAt()) || (nudged && !alone)) {
      const work = nudged && !alone;
      if (work) nudged = false;
      const taken = items;
      items = [];
      if (taken.length > 0) lastItems = t;
      apply(taken, work);
    } else return;
    if (follow) followNext = true;
  };
  const frame = () => {
    cancel = null;
    askedFrame = false;
    if (followNext && !shownFirst) {
      followNext = false;
      if (follow?.()) {
        wake();
        return;
      }
    }
    shownFirst = false;
    take();
    if (followNext) wakeAt(-Infinity);
    else wake();
  };
  return {
    push(item) {
      const t = spacing > 0 ? now() : 0;
      pushGap = t - lastPush;
      lastPush = t;
      items.push(item);
      wake();
    },
    flush() {
      cancel?.();
      cancel = null;
      askedFrame = false;
      const taken = items;
      items = [];
      if (taken.length > 0) {
        lastItems = now();
        apply(taken, false);
        if (follow) followNext = true;
      }
      // Flushed ahead of a change of the caller's own, with or without items.
      if (followNext) shownFirst = true;
      if (followNext) wakeAt(-Infinity);
      else wake();
    },
    nudge() {
      nudged = true;
      wake();
    },
    dispose() {
      cancel?.();
      cancel = null;
      askedFrame = false;
      items = [];
      followNext = false;
      shownFirst = false;
      nudged = false;
    },
  };
}
