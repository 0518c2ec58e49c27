import { describe, expect, it } from 'vitest';
import { ACT_MIN, dragLeft, dragRight, fitWidths, NAV_ALLOWANCE, PREVIEW_BESIDE_MIN, SPARE } from './layout';

describe('column width rules', () => {
  it.each([
    [1100, false, { leftWidth: 440, rightWidth: 340 }, { leftWidth: 428, rightWidth: 220 }],
    [1400, true, { leftWidth: 440, rightWidth: 340 }, { leftWidth: 388, rightWidth: 340 }],
    // the catalogue makes room for the preview's own fitted width, so the act keeps its least width
    [1400, true, { leftWidth: 440, rightWidth: 1200 }, { leftWidth: 320, rightWidth: 408 }],
    [1280, true, { leftWidth: 440, rightWidth: 340 }, { leftWidth: 320, rightWidth: 288 }],
    [1920, true, { leftWidth: 1200, rightWidth: 340 }, { leftWidth: 908, rightWidth: 340 }],
    [3000, false, { leftWidth: 320, rightWidth: 220 }, { leftWidth: 320, rightWidth: 220 }],
  ])('body %i, preview beside %s: %j shows as %j', (body, preview, start, fitted) => {
    const shown = fitWidths(start, body, preview);
    expect(shown).toEqual(fitted);
    // nav, catalogue, act at its least width and the preview fit the body
    expect(NAV_ALLOWANCE + shown.leftWidth + ACT_MIN + (preview ? shown.rightWidth : 0) + SPARE).toBeLessThanOrEqual(Math.max(body, PREVIEW_BESIDE_MIN));
  });

  it('gives the stored widths back when the body grows again', () => {
    const stored = { leftWidth: 440, rightWidth: 340 };
    expect(fitWidths(stored, 1100, false)).toEqual({ leftWidth: 428, rightWidth: 220 });
    expect(fitWidths(stored, 1920, true)).toEqual(stored);
  });

  it('stops the drags at their bounds', () => {
    expect(dragLeft(440, -1000, 1400, 0)).toBe(320);
    expect(dragLeft(440, 1000, 1400, 340)).toBe(388);
    expect(dragRight(340, -1000, 1400, 388)).toBe(340);
    expect(dragRight(340, 1000, 1400, 388)).toBe(220);
    expect(dragRight(300, -10, 1920, 320)).toBe(310);
  });
});
