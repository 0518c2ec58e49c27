// Widths of the workspace kept in the web view's local storage between runs.

export interface WidthKey {
  key: string;
  fallback: number;
  min: number;
  max: number;
}

export const COL3: WidthKey = { key: 'wf.col3', fallback: 22, min: 8, max: 70 };
export const COL1: WidthKey = { key: 'wf.col1x', fallback: 42, min: 8, max: 70 };
export const SIDEBAR: WidthKey = { key: 'wf.sidebar', fallback: 264, min: 200, max: 480 };

export const MIN_COLUMN = 12;
export const MAX_PREVIEW = 70;
export const MIN_PREVIEW_PX = 360;

// A missing key counts as 0; anything not finite or out of range gives the default.
export function readWidth(w: WidthKey, storage: Pick<Storage, 'getItem'> | null = safeStorage()): number {
  let text: string | null = null;
  try {
    text = storage ? storage.getItem(w.key) : null;
  } catch {
    text = null;
  }
  const n = Number(text ?? 0);
  return Number.isFinite(n) && n >= w.min && n <= w.max ? n : w.fallback;
}

export function writeWidth(w: WidthKey, value: number, storage: Pick<Storage, 'setItem'> | null = safeStorage()) {
  try {
    storage?.setItem(w.key, String(value));
  } catch {
    // a full or refused storage only loses the width
  }
}

function safeStorage(): Storage | null {
  try {
    return typeof window !== 'undefined' ? window.localStorage : null;
  } catch {
    return null;
  }
}

// Percentages carry one decimal, halves rounded up.
export function round1(n: number): number {
  return Math.round(n * 10) / 10;
}

export function clamp(n: number, lo: number, hi: number): number {
  return Math.min(hi, Math.max(lo, n));
}

export function nextSidebarWidth(width: number, delta: number): number {
  return clamp(Math.round(width + delta), SIDEBAR.min, SIDEBAR.max);
}

// The preview is never narrower than 360 px, as a share of the main area, and never wider than 70 %.
export function previewFloor(areaWidth: number): number {
  return Math.min(MAX_PREVIEW, round1((MIN_PREVIEW_PX / areaWidth) * 100));
}

// Moving the preview's splitter right narrows the preview.
export function nextPreviewWidth(width: number, delta: number, areaWidth: number): number {
  const lo = Math.max(MIN_COLUMN, previewFloor(areaWidth));
  return clamp(round1(width - (delta / areaWidth) * 100), lo, MAX_PREVIEW);
}
