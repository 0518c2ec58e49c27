// Width rules of the picker's columns (CSS pixels).
export const NAV_ALLOWANCE = 212;
export const ACT_MIN = 420;
export const SPARE = 40;
export const LEFT_MIN = 320;
export const RIGHT_MIN = 220;
export const NARROW_QUERY = '(max-width: 1150px)';

export interface Widths {
  leftWidth: number;
  rightWidth: number;
}

// The fit only lowers widths; a window that grows again does not give them back.
export function fitWidths(w: Widths, body: number, preview: number): Widths {
  return {
    leftWidth: Math.min(w.leftWidth, Math.max(LEFT_MIN, body - NAV_ALLOWANCE - ACT_MIN - preview - SPARE)),
    rightWidth: Math.min(w.rightWidth, Math.max(RIGHT_MIN, body - NAV_ALLOWANCE - LEFT_MIN - ACT_MIN - SPARE)),
  };
}

export function dragLeft(l0: number, dx: number, body: number, preview: number): number {
  return Math.max(LEFT_MIN, Math.min(Math.max(LEFT_MIN, body - NAV_ALLOWANCE - ACT_MIN - preview - SPARE), l0 + dx));
}

export function dragRight(r0: number, dx: number, body: number, left: number): number {
  return Math.max(RIGHT_MIN, Math.min(Math.max(RIGHT_MIN, body - NAV_ALLOWANCE - left - ACT_MIN - SPARE), r0 - dx));
}
