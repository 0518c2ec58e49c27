// @vitest-environment jsdom
import { act, cleanup, render } from '@testing-library/react';
import { useCallback, useState } from 'react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { RowSlot } from './components/RowSlot';
import {
  FIRST_ROWS,
  FIRST_ROWS_IN_FRAMES,
  NEAR_MARGIN_PX,
  NearView,
  ROW_HEIGHT_GUESS_PX,
  ROWS_DRAWN_PER_FRAME,
  scrollingBox,
} from './nearView';
import { FakeObserver } from '../../test/fakeObserver';

const observer = () => FakeObserver.all[FakeObserver.all.length - 1];

function List({ count, frames }: { count: number; frames?: (work: () => void) => void }) {
  const [view] = useState(() => {
    const near = new NearView();
    near.setFrames(frames);
    return near;
  });
  const box = useCallback(
    (el: HTMLDivElement | null) => {
      if (!el) return;
      view.attach(scrollingBox(el));
      return () => view.detach();
    },
    [view],
  );
  return (
    <div className="scroller" style={{ overflowY: 'auto' }}>
      <div ref={box}>
        {Array.from({ length: count }, (_, i) => (
          <RowSlot key={i} view={view} index={i}>
            <div className="row">
              row {i}
              <input aria-label={`field ${i}`} />
            </div>
          </RowSlot>
        ))}
      </div>
    </div>
  );
}

const slots = (c: HTMLElement) => [...c.querySelectorAll<HTMLElement>('.wf-smart-row-slot')];
const drawn = (c: HTMLElement) => slots(c).map((s) => !!s.querySelector('.row'));

describe('rows of a long list drawn near the view only', () => {
  beforeEach(() => {
    FakeObserver.all = [];
    (globalThis as { IntersectionObserver?: unknown }).IntersectionObserver = FakeObserver;
  });
  afterEach(() => {
    cleanup();
    delete (globalThis as { IntersectionObserver?: unknown }).IntersectionObserver;
  });

  it('draws the first rows at once and holds the place of the others; a row is drawn when it comes near', () => {
    const { container } = render(<List count={FIRST_ROWS + 3} />);
    expect(drawn(container)).toEqual(Array.from({ length: FIRST_ROWS + 3 }, (_, i) => i < FIRST_ROWS));
    expect(slots(container)[FIRST_ROWS].style.height).toBe(`${ROW_HEIGHT_GUESS_PX}px`);
    // The rows are watched within their scrolling box, with a margin to draw them ahead.
    expect(observer().options.root).toBe(container.querySelector('.scroller'));
    expect(observer().options.rootMargin).toBe(`${NEAR_MARGIN_PX}px 0px`);
    observer().report(slots(container)[FIRST_ROWS + 1], true, ROW_HEIGHT_GUESS_PX);
    expect(drawn(container)[FIRST_ROWS + 1]).toBe(true);
    expect(slots(container)[FIRST_ROWS + 1].style.height).toBe('');
  });

  it('empties a row that leaves the view, keeping its height for it and as the guess for rows never drawn', () => {
    const { container, rerender } = render(<List count={FIRST_ROWS + 2} />);
    observer().report(slots(container)[0], false, 87);
    expect(drawn(container)[0]).toBe(false);
    expect(slots(container)[0].style.height).toBe('87px');
    rerender(<List count={FIRST_ROWS + 3} />);
    expect(slots(container)[FIRST_ROWS + 2].style.height).toBe('87px');
    // A row drawn anew is measured by its content again.
    observer().report(slots(container)[0], true, 87);
    expect(drawn(container)[0]).toBe(true);
    expect(slots(container)[0].style.height).toBe('');
  });

  it('keeps a row drawn while it holds the focus, so an edit under way is not dropped', () => {
    const { container, getByLabelText } = render(<List count={3} />);
    getByLabelText('field 1').focus();
    observer().report(slots(container)[1], false, 90);
    expect(drawn(container)).toEqual([true, true, true]);
    expect(document.activeElement).toBe(getByLabelText('field 1'));
  });

  it('with frames of its own draws few rows first and the rows that come near a few per frame, in report order', () => {
    const queued: (() => void)[] = [];
    const frame = () => act(() => queued.splice(0).forEach((work) => work()));
    const { container } = render(<List count={12} frames={(work) => queued.push(work)} />);
    expect(drawn(container).filter(Boolean)).toHaveLength(FIRST_ROWS_IN_FRAMES);
    for (const i of [9, 5, 6, 7, 8]) observer().report(slots(container)[i], true, ROW_HEIGHT_GUESS_PX);
    // A row that leaves before its frame is not drawn; leaving takes no frame.
    observer().report(slots(container)[8], false, ROW_HEIGHT_GUESS_PX);
    expect(drawn(container)[9]).toBe(false);
    const seen: number[][] = [];
    while (queued.length > 0) {
      frame();
      seen.push(drawn(container).flatMap((d, i) => (d && i >= FIRST_ROWS_IN_FRAMES ? [i] : [])));
    }
    // In report order: 9 and 5, then 6 and 7; 8 left before its frame.
    const reported = [9, 5, 6, 7];
    expect(seen).toEqual(
      Array.from({ length: Math.ceil(reported.length / ROWS_DRAWN_PER_FRAME) }, (_, k) =>
        reported.slice(0, (k + 1) * ROWS_DRAWN_PER_FRAME).sort((a, b) => a - b),
      ),
    );
  });

  it('stops watching rows that are gone', () => {
    const { container, rerender } = render(<List count={3} />);
    const last = slots(container)[2];
    expect(observer().targets.has(last)).toBe(true);
    rerender(<List count={2} />);
    expect(observer().targets.has(last)).toBe(false);
  });
});

describe('without IntersectionObserver', () => {
  afterEach(cleanup);
  it('draws every row', () => {
    const { container } = render(<List count={FIRST_ROWS + 5} />);
    expect(drawn(container).every(Boolean)).toBe(true);
  });
});
