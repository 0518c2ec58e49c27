// Width rules of the picker's columns (CSS pixels).
export const NAV_ALLOWANCE = 212;
export const ACT_MIN = 420;
export const SPARE = 40;
export const LEFT_MIN = 320;
export const RIGHT_MIN = 220;
// Narrower than this the preview cannot stand beside the act column at their least widths: it is
// laid over the act column instead.
export const PREVIEW_BESIDE_MIN = NAV_ALLOWANCE + LEFT_MIN + ACT_MIN + RIGHT_MIN + SPARE;

export interface Widths {
  leftWidth: number;
  rightWidth: number;
}

// The widths shown in a body of the given width: the stored ones, lowered as far as the body needs.
// They are worked out from the stored widths at every size, so a window that grows again gives the
// columns their stored widths back; the catalogue makes room for the preview beside it.
export function fitWidths(w: Widths, body: number, previewBeside: boolean): Widths {
  const rightWidth = Math.min(w.rightWidth, Math.max(RIGHT_MIN, body - NAV_ALLOWANCE - LEFT_MIN - ACT_MIN - SPARE));
  const preview = previewBeside ? rightWidth : 0;
  return {
    leftWidth: Math.min(w.leftWidth, Math.max(LEFT_MIN, body - NAV_ALLOWANCE - ACT_MIN - preview - SPARE)),
    rightWidth,
  };
}

export function dragLeft(l0: number, dx: number, body: number, preview: number): number {
  return Math.max(LEFT_MIN, Math.min(Math.max(LEFT_MIN, body - NAV_ALLOWANCE - ACT_MIN - preview - SPARE), l0 + dx));
}

export function dragRight(r0: number, dx: number, body: number, left: number): number {
  return Math.max(RIGHT_MIN, Math.min(Math.max(RIGHT_MIN, body - NAV_ALLOWANCE - left - ACT_MIN - SPARE), r0 - dx));
}
