import { describe, expect, it } from 'vitest';
import { COL1, COL3, nextPreviewWidth, nextSidebarWidth, previewFloor, readWidth, SIDEBAR, writeWidth } from './widths';

function storage(values: Record<string, string>) {
  return { getItem: (k: string) => (k in values ? values[k] : null) };
}

describe('stored widths', () => {
  it.each([
    [COL3, '7.9', 22],
    [COL3, '70.1', 22],
    [COL3, '70', 70],
    [COL3, '8', 8],
    [COL3, '37.5', 37.5],
    [COL3, 'abc', 22],
    [COL3, 'Infinity', 22],
    [COL3, '', 22],
    [COL1, '55', 55],
    [SIDEBAR, '199', 264],
    [SIDEBAR, '480', 480],
    [SIDEBAR, '300', 300],
  ])('%j holding %j reads as %j', (key, text, width) => {
    expect(readWidth(key, storage({ [key.key]: text }))).toBe(width);
  });

  it('falls back to the defaults when a key is missing or storage is unreadable', () => {
    expect(readWidth(SIDEBAR, storage({}))).toBe(264);
    const broken = {
      getItem: () => {
        throw new Error('denied');
      },
    };
    expect(readWidth(COL1, broken)).toBe(42);
  });

  it('ignores a failing write', () => {
    const full = {
      setItem: () => {
        throw new Error('quota');
      },
    };
    expect(() => writeWidth(COL3, 30, full)).not.toThrow();
  });
});

describe('dragging', () => {
  it('keeps the sidebar within 200 to 480 whole pixels', () => {
    expect(nextSidebarWidth(264, -1000)).toBe(200);
    expect(nextSidebarWidth(264, 1000)).toBe(480);
    expect(nextSidebarWidth(264, 2.6)).toBe(267);
  });

  it('never lets the preview be narrower than 360 px nor wider than 70 %', () => {
    expect(previewFloor(400)).toBe(70);
    expect(previewFloor(1200)).toBe(30);
    expect(previewFloor(1100)).toBe(32.7);
    expect(nextPreviewWidth(40, 1000, 1200)).toBe(30);
    expect(nextPreviewWidth(40, -1000, 1200)).toBe(70);
    expect(nextPreviewWidth(50, 100, 400)).toBe(70);
  });

  it('narrows the preview when moving right, in tenths of a percent', () => {
    expect(nextPreviewWidth(40, 12, 1000)).toBe(38.8);
    expect(nextPreviewWidth(40, -3, 2000)).toBe(40.2);
    // The smallest column share holds even for a very wide area.
    expect(nextPreviewWidth(13, 100, 10000)).toBe(12);
  });
});
