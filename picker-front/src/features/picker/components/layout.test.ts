import { describe, expect, it } from 'vitest';
import { dragLeft, dragRight, fitWidths } from './layout';

describe('column width rules', () => {
  it.each([
    [1100, 0, { leftWidth: 440, rightWidth: 340 }, { leftWidth: 428, rightWidth: 220 }],
    [1400, 340, { leftWidth: 440, rightWidth: 340 }, { leftWidth: 388, rightWidth: 340 }],
    [1400, 340, { leftWidth: 440, rightWidth: 1200 }, { leftWidth: 388, rightWidth: 408 }],
    [1920, 340, { leftWidth: 1200, rightWidth: 340 }, { leftWidth: 908, rightWidth: 340 }],
    [3000, 0, { leftWidth: 320, rightWidth: 220 }, { leftWidth: 320, rightWidth: 220 }],
  ])('body %i, preview %i: %j fits to %j', (body, preview, start, fitted) => {
    expect(fitWidths(start, body, preview)).toEqual(fitted);
  });

  it('stops the drags at their bounds', () => {
    expect(dragLeft(440, -1000, 1400, 0)).toBe(320);
    expect(dragLeft(440, 1000, 1400, 340)).toBe(388);
    expect(dragRight(340, -1000, 1400, 388)).toBe(340);
    expect(dragRight(340, 1000, 1400, 388)).toBe(220);
    expect(dragRight(300, -10, 1920, 320)).toBe(310);
  });
});
