import { describe, expect, it } from 'vitest';
import { frameQueue } from './frameQueue';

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

  it('with nothing to catch up, the waiting items take that frame', () => {
    const { frames, log, queue } = setup(() => false);
    queue.push(1);
    frames.draw();
    queue.push(2);
    frames.draw();
    expect(log).toEqual([[1], [2]]);
  });

  it('a change that does not wait applies the items at once and still lets the other part catch up', () => {
    const { frames, log, queue } = setup(() => true);
    queue.push(1);
    queue.flush();
    expect(log).toEqual([[1]]);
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
