// The picker's two column widths, kept between starts in the web view's local storage.

export const LAYOUT_KEY = 'zt-picker.settings.v1';

export interface LayoutSettings {
  leftWidth: number;
  rightWidth: number;
}

const DEFAULTS: Readonly<LayoutSettings> = Object.freeze({ leftWidth: 440, rightWidth: 340 });
const RANGES: Record<keyof LayoutSettings, [number, number]> = { leftWidth: [320, 1200], rightWidth: [220, 1200] };

function toNumber(value: unknown): number | undefined {
  if (typeof value === 'number') return value;
  if (value === null || value === false) return 0;
  if (value === true) return 1;
  if (typeof value === 'string') return value.trim() === '' ? 0 : Number(value);
  return undefined;
}

export function normalizeLayoutSettings(value: unknown): LayoutSettings {
  const obj = value && typeof value === 'object' ? (value as Record<string, unknown>) : {};
  const width = (key: keyof LayoutSettings) => {
    const n = Object.prototype.hasOwnProperty.call(obj, key) ? toNumber(obj[key]) : undefined;
    if (n === undefined || !Number.isFinite(n)) return DEFAULTS[key];
    const [lo, hi] = RANGES[key];
    return Math.floor(Math.min(hi, Math.max(lo, n)) + 0.5);
  };
  return { leftWidth: width('leftWidth'), rightWidth: width('rightWidth') };
}

function pageStorage(): Storage | undefined {
  try {
    return typeof localStorage === 'undefined' ? undefined : localStorage;
  } catch {
    return undefined;
  }
}

export function loadLayoutSettings(storage: Storage | undefined = pageStorage()): LayoutSettings {
  try {
    const entry = storage?.getItem(LAYOUT_KEY);
    if (!entry) return normalizeLayoutSettings(undefined);
    return normalizeLayoutSettings(JSON.parse(entry));
  } catch {
    return { ...DEFAULTS };
  }
}

export function saveLayoutSettings(storage: Storage | undefined, record: LayoutSettings): void {
  try {
    const n = normalizeLayoutSettings(record);
    storage?.setItem(LAYOUT_KEY, JSON.stringify({ leftWidth: n.leftWidth, rightWidth: n.rightWidth }));
  } catch {
    // full or refused: the widths are simply not kept
  }
}

export function defaultStorage(): Storage | undefined {
  return pageStorage();
}
