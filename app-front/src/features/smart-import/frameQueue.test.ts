import { afterEach, describe, expect, it, vi } from 'vitest';
import { afterPaint, frameQueue } from './frameQueue';

// A frame that comes only when the test says so.
function manualFrames() {
  let waiting: (() => void)[] = [];
  return {
    schedule: (run: () => void) => {
      waiting.push(run);
      return () => {
        waiting = waiting.filter((r) => r !== run);
      };
    },
    get pending() {
      return waiting.length;
    },
    draw() {
      const runs = waiting;
      waiting = [];
      for (const run of runs) run();
    },
  };
}

describe('progress events waiting for a frame', () => {
  it.each([
    ['one event', [1], [[1]]],
    ['many events before one frame', [1, 2, 3, 4], [[1, 2, 3, 4]]],
  ])('%s: handed over together, in order, once per frame', (_, pushed, applied) => {
    const frames = manualFrames();
    const got: number[][] = [];
    const queue = frameQueue<number>((items) => got.push(items), frames.schedule);
    for (const item of pushed) queue.push(item);
    expect(frames.pending).toBe(1);
    expect(got).toEqual([]);
    frames.draw();
    expect(got).toEqual(applied);
    frames.draw();
    expect(got).toEqual(applied);
  });

  it('a change that does not wait for the frame takes the waiting events first, and the frame brings nothing twice', () => {
    const frames = manualFrames();
    const got: number[][] = [];
    const queue = frameQueue<number>((items) => got.push(items), frames.schedule);
    queue.push(1);
    queue.push(2);
    queue.flush();
    expect(got).toEqual([[1, 2]]);
    expect(frames.pending).toBe(0);
    queue.flush();
    queue.push(3);
    frames.draw();
    expect(got).toEqual([[1, 2], [3]]);
  });

  it('events that come while the waiting ones are applied wait for the next frame', () => {
    const frames = manualFrames();
    const got: number[][] = [];
    const queue = frameQueue<number>((items) => {
      got.push(items);
      if (items[0] === 1) queue.push(2);
    }, frames.schedule);
    queue.push(1);
    frames.draw();
    expect(got).toEqual([[1]]);
    frames.draw();
    expect(got).toEqual([[1], [2]]);
  });

  it('a disposed queue applies nothing', () => {
    const frames = manualFrames();
    const got: number[][] = [];
    const queue = frameQueue<number>((items) => got.push(items), frames.schedule);
    queue.push(1);
    queue.dispose();
    frames.draw();
    queue.flush();
    expect(got).toEqual([]);
  });
});

describe('a second part of the page catching up in a frame of its own', () => {
  // Each frame's record: the items applied, or 'follow' for the catching-up step.
  function setup(hasWork: () => boolean) {
    const frames = manualFrames();
    const log: (number[] | 'follow')[] = [];
    const queue = frameQueue<number>(
      (items) => log.push(items),
      frames.schedule,
      () => {
        if (!hasWork()) return false;
        log.push('follow');
        return true;
      },
    );
    return { frames, log, queue };
  }

  it('alternates with the items while they keep coming, and catches up after the last', () => {
    const { frames, log, queue } = setup(() => true);
    queue.push(1);
    frames.draw();
    queue.push(2);
    frames.draw();
    queue.push(3);
    frames.draw();
    expect(log).toEqual([[1], 'follow', [2, 3]]);
    expect(frames.pending).toBe(1);
    frames.draw();
    expect(log).toEqual([[1], 'follow', [2, 3], 'follow']);
    expect(frames.pending).toBe(0);
  });

  it('a change made outside the frames while the other part waits to catch up puts it off by a frame', () => {
    const { frames, log, queue } = setup(() => true);
    queue.push(1);
    frames.draw();
    queue.flush(); // nothing waits: the caller's own change follows
    frames.draw();
    expect(log).toEqual([[1]]);
    frames.draw();
    expect(log).toEqual([[1], 'follow']);
    expect(frames.pending).toBe(0);
  });

  it('with nothing to catch up, the waiting items take that frame', () => {
    const { frames, log, queue } = setup(() => false);
    queue.push(1);
    frames.draw();
    queue.push(2);
    frames.draw();
    expect(log).toEqual([[1], [2]]);
  });

  it('a change that does not wait applies the items at once, and the other part catches up in the frame after the one that shows it', () => {
    const { frames, log, queue } = setup(() => true);
    queue.push(1);
    queue.flush();
    expect(log).toEqual([[1]]);
    frames.draw();
    expect(log).toEqual([[1]]);
    expect(frames.pending).toBe(1);
    frames.draw();
    expect(log).toEqual([[1], 'follow']);
    queue.dispose();
    queue.push(2);
    queue.dispose();
    frames.draw();
    expect(log).toEqual([[1], 'follow']);
  });
});

describe('a frame asked for without items', () => {
  it('applies nothing once, then comes no more', () => {
    const frames = manualFrames();
    const got: number[][] = [];
    const queue = frameQueue<number>((items) => got.push(items), frames.schedule);
    queue.nudge();
    queue.nudge();
    expect(frames.pending).toBe(1);
    frames.draw();
    expect(got).toEqual([[]]);
    frames.draw();
    expect(got).toEqual([[]]);
    expect(frames.pending).toBe(0);
  });
});

describe('frames with items spaced out', () => {
  // A clock and timers that move only when the test says so, beside frames that come when drawn.
  function setup(hasWork?: () => boolean) {
    const frames = manualFrames();
    let time = 0;
    let timers: { at: number; run: () => void }[] = [];
    const log: (number[] | 'follow' | 'work')[] = [];
    const queue = frameQueue<number>(
      (items, work) => {
        if (items.length > 0) log.push(items);
        if (work) log.push('work');
      },
      frames.schedule,
      hasWork &&
        (() => {
          if (!hasWork()) return false;
          log.push('follow');
          return true;
        }),
      {
        spacing: 50,
        now: () => time,
        later: (run, ms) => {
          const timer = { at: time + ms, run };
          timers.push(timer);
          return () => {
            timers = timers.filter((t) => t !== timer);
          };
        },
      },
    );
    const pass = (ms: number) => {
      time += ms;
      const due = timers.filter((t) => t.at <= time);
      timers = timers.filter((t) => t.at > time);
      for (const t of due) t.run();
    };
    return { frames, log, queue, pass, timersWaiting: () => timers.length };
  }

  it('items that come soon after a frame with items wait out the rest of the spacing, then go in one frame', () => {
    const { frames, log, queue, pass } = setup();
    queue.push(1);
    expect(frames.pending).toBe(1); // the first frame is not held back
    frames.draw();
    pass(10);
    queue.push(2);
    queue.push(3);
    expect(frames.pending).toBe(0);
    pass(39);
    expect(frames.pending).toBe(0);
    pass(1);
    expect(frames.pending).toBe(1);
    frames.draw();
    expect(log).toEqual([[1], [2, 3]]);
    pass(60);
    queue.push(4); // long after the last: at the next frame
    expect(frames.pending).toBe(1);
    frames.draw();
    expect(log).toEqual([[1], [2, 3], [4]]);
  });

  it('while items come, work asked for goes alone halfway to their next frame, once between two, and items keep their spacing', () => {
    const { frames, log, queue, pass } = setup();
    queue.push(1);
    frames.draw();
    queue.push(2);
    queue.nudge();
    pass(24);
    expect(frames.pending).toBe(0);
    pass(1);
    frames.draw();
    expect(log).toEqual([[1], 'work']);
    queue.nudge(); // more work: after the next items
    pass(24);
    expect(frames.pending).toBe(0);
    pass(1);
    frames.draw();
    expect(log).toEqual([[1], 'work', [2]]);
    pass(24);
    expect(frames.pending).toBe(0);
    pass(1);
    frames.draw();
    expect(log).toEqual([[1], 'work', [2], 'work']);
    pass(100);
    expect(frames.pending).toBe(0);
  });

  it('while items keep coming to a page that draws late, work asked for still goes alone', () => {
    const { frames, log, queue, pass } = setup();
    queue.push(1);
    frames.draw();
    queue.nudge();
    // Events every few milliseconds; the frame asked for comes long after the spacing, after a
    // while with none delivered as the page was busy.
    for (let i = 2; i <= 25; i++) {
      pass(5);
      queue.push(i);
    }
    pass(60);
    expect(frames.pending).toBe(1);
    frames.draw();
    expect(log).toEqual([[1], 'work']);
    pass(24);
    expect(frames.pending).toBe(0);
    pass(1);
    frames.draw();
    expect(log).toEqual([[1], 'work', Array.from({ length: 24 }, (_, i) => i + 2)]);
  });

  it('without items coming, work asked for is not held back and brings the waiting items along', () => {
    const { frames, log, queue, pass, timersWaiting } = setup();
    queue.push(1);
    frames.draw();
    pass(100);
    queue.push(2);
    queue.nudge();
    expect(timersWaiting()).toBe(0);
    expect(frames.pending).toBe(1);
    frames.draw();
    expect(log).toEqual([[1], [2], 'work']);
    pass(100);
    expect(frames.pending).toBe(0);
  });

  it('a change that does not wait applies the waiting items at once', () => {
    const { frames, log, queue, pass, timersWaiting } = setup();
    queue.push(1);
    frames.draw();
    queue.push(2);
    queue.flush();
    expect(log).toEqual([[1], [2]]);
    expect(timersWaiting()).toBe(0);
    pass(100);
    expect(frames.pending).toBe(0);
  });

  it.each([
    ['with something to catch up', true, [[1], 'follow', [2]]],
    ['with nothing to catch up', false, [[1], [2]]],
  ])('the catching-up frame comes at once, %s, and the items after it wait out the spacing', (_, work, expected) => {
    const { frames, log, queue, pass } = setup(() => work);
    queue.push(1);
    frames.draw();
    queue.push(2);
    pass(16);
    frames.draw(); // the frame after the items'
    expect(log).toEqual(work ? [[1], 'follow'] : [[1]]);
    expect(frames.pending).toBe(0);
    pass(34);
    frames.draw();
    expect(log).toEqual(expected);
  });
});

describe('waiting until the page has drawn', () => {
  afterEach(() => {
    vi.useRealTimers();
    vi.unstubAllGlobals();
  });

  it('resolves in the task after the next frame, not before it', async () => {
    vi.useFakeTimers();
    const frames: FrameRequestCallback[] = [];
    vi.stubGlobal('document', { visibilityState: 'visible' });
    vi.stubGlobal('requestAnimationFrame', (f: FrameRequestCallback) => frames.push(f));
    let done = false;
    void afterPaint().then(() => (done = true));
    await vi.advanceTimersByTimeAsync(0);
    expect(done).toBe(false);
    for (const f of frames.splice(0)) f(0);
    expect(done).toBe(false);
    await vi.advanceTimersByTimeAsync(0);
    expect(done).toBe(true);
  });

  it('resolves after its time at most when no frame comes', async () => {
    vi.useFakeTimers();
    vi.stubGlobal('document', { visibilityState: 'visible' });
    vi.stubGlobal('requestAnimationFrame', () => 1);
    let done = false;
    void afterPaint(100).then(() => (done = true));
    await vi.advanceTimersByTimeAsync(99);
    expect(done).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(done).toBe(true);
  });
});
