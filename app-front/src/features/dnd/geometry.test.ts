// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';
import { clientPoint, dropTargetAt, movedFar, pageDropHit, popoverPlace, reorderIds } from './geometry';

describe('file drops', () => {
  it.each([
    [{ x: 200, y: 100 }, 2, { x: 100, y: 50 }],
    [{ x: 200, y: 100 }, 0, { x: 200, y: 100 }],
    [{ x: 200, y: 100 }, NaN, { x: 200, y: 100 }],
    [{ x: NaN, y: 100 }, 1, null],
    [{ x: Infinity, y: 1 }, 1, null],
    [null, 1, null],
  ])('position %j at ratio %d is %j', (position, ratio, point) => expect(clientPoint(position, ratio)).toEqual(point));

  const boxes = {
    sidebar: { left: 0, top: 50, right: 264, bottom: 800 },
    column: { left: 270, top: 50, right: 700, bottom: 800 },
  };
  it.each([
    ['the sidebar', { x: 100, y: 400 }, true, 'new-smart'],
    ['the sidebar edge', { x: 264, y: 50 }, false, 'new-smart'],
    ['the column of a selected group', { x: 500, y: 400 }, true, 'existing-group'],
    ['the column without a group', { x: 500, y: 400 }, false, null],
    ['the preview', { x: 900, y: 400 }, true, null],
    ['no point', null, true, null],
  ])('over %s', (_, point, selected, target) => expect(dropTargetAt(point, boxes, selected)).toBe(target));

  it('finds no column while the preview covers the area', () =>
    expect(dropTargetAt({ x: 500, y: 400 }, { sidebar: boxes.sidebar, column: null }, true)).toBeNull());
});

describe('reordering documents', () => {
  const ids = ['A', 'B', 'C', 'D'];
  it.each([
    ['A', 'C', ['B', 'C', 'A', 'D']],
    ['D', 'B', ['A', 'D', 'B', 'C']],
    ['B', 'A', ['B', 'A', 'C', 'D']],
    ['A', 'A', null],
    ['A', 'X', null],
  ])('%s dropped on %s', (dragged, hovered, order) => expect(reorderIds(ids, dragged, hovered)).toEqual(order));
});

describe('page drags', () => {
  it.each([
    [{ x: 3, y: 3 }, false],
    [{ x: 3, y: 4 }, true],
    [{ x: -5, y: 0 }, true],
  ])('a move to %j is far enough: %s', (now, far) => expect(movedFar({ x: 0, y: 0 }, now)).toBe(far));

  it('finds the zone, then a row, then in saved mode a group', () => {
    document.body.innerHTML = `
      <div data-supply-drop-id="M-1"><span id="g">group</span></div>
      <div data-page-drop-id="D-2"><span id="r">row</span><div data-page-drop-new="1"><b id="z">zone</b></div></div>
      <p id="none">x</p>`;
    const at = (id: string, mode: 'saved' | 'smart') => pageDropHit(document.getElementById(id), mode)?.hit ?? null;
    expect(at('z', 'smart')).toEqual({ kind: 'new-draft' });
    expect(at('r', 'smart')).toEqual({ kind: 'row', id: 'D-2' });
    expect(at('g', 'saved')).toEqual({ kind: 'supply', id: 'M-1' });
    expect(at('g', 'smart')).toBeNull();
    expect(at('none', 'saved')).toBeNull();
  });
});

describe('the copy/move popover', () => {
  const size = { width: 304, height: 90 };
  const win = { width: 1280, height: 800 };
  it.each([
    ['centred under a point with room', { x: 640, y: 300 }, { left: 488, top: 308 }],
    // A drop on the sidebar near the left edge: centred it began at -11 px.
    ['shifted right at the left edge', { x: 141, y: 300 }, { left: 8, top: 308 }],
    ['shifted left at the right edge', { x: 1270, y: 300 }, { left: 968, top: 308 }],
    ['above the point at the bottom', { x: 640, y: 760 }, { left: 488, top: 662 }],
    ['inside at a corner', { x: 0, y: 800 }, { left: 8, top: 702 }],
  ])('%s', (_, at, place) => expect(popoverPlace(at, size, win)).toEqual(place));
});
