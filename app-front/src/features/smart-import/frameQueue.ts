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
  dispose: () => void;
}

export function frameQueue<T>(apply: (items: T[]) => void, schedule: Schedule = beforeNextFrame): FrameQueue<T> {
  let items: T[] = [];
  let cancel: (() => void) | null = null;
  const flush = () => {
    cancel?.();
    cancel = null;
    if (items.length === 0) return;
    const taken = items;
    items = [];
    apply(taken);
  };
  return {
    push(item) {
      items.push(item);
      cancel ??= schedule(flush);
    },
    flush,
    dispose() {
      cancel?.();
      cancel = null;
      items = [];
    },
  };
}
