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

// `follow`, when given, runs in the frame after each one that applied items, alone: items that came
// meanwhile wait a frame more unless it answers that it had nothing to do. It lets a second part of
// the page catch up in a frame of its own.
export function frameQueue<T>(
  apply: (items: T[]) => void,
  schedule: Schedule = beforeNextFrame,
  follow?: () => boolean,
): FrameQueue<T> {
  let items: T[] = [];
  let cancel: (() => void) | null = null;
  let followNext = false;
  let nudged = false;
  const take = () => {
    if (items.length === 0 && !nudged) return;
    nudged = false;
    const taken = items;
    items = [];
    apply(taken);
    if (follow) followNext = true;
  };
  const wake = () => {
    cancel ??= schedule(frame);
  };
  const frame = () => {
    cancel = null;
    if (followNext) {
      followNext = false;
      if (follow?.()) {
        if (items.length > 0 || nudged) wake();
        return;
      }
    }
    take();
    if (followNext) wake();
  };
  return {
    push(item) {
      items.push(item);
      wake();
    },
    flush() {
      cancel?.();
      cancel = null;
      take();
      if (followNext || items.length > 0) wake();
    },
    nudge() {
      nudged = true;
      wake();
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
