// Number readings of the picker. Catalogue cells are texts; two readings are used and must not be
// confused: the whole text as a number, and the leading number of a text (7,5 reads as 7).

const WHOLE = /^[+-]?(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?$/;
const LEADING = /^[+-]?(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?/;

// The whole text, white space around it ignored: "" reads as 0, anything else that is no decimal
// number with a point gives null. Numbers pass through.
export function readNumber(value: unknown): number | null {
  if (typeof value === 'number') return Number.isFinite(value) ? value : null;
  if (value === null || value === undefined) return 0;
  const text = String(value).trim();
  if (text === '') return 0;
  if (!WHOLE.test(text)) return null;
  const n = Number(text);
  return Number.isFinite(n) ? n : null;
}

// readNumber with every non-number counted as 0.
export function numberOr0(value: unknown): number {
  return readNumber(value) ?? 0;
}

// The longest leading decimal number of the text (after leading white space), or null.
export function readLeadingNumber(value: unknown): number | null {
  if (typeof value === 'number') return Number.isFinite(value) ? value : null;
  if (value === null || value === undefined) return null;
  const m = LEADING.exec(String(value).trimStart());
  if (!m) return null;
  const n = Number(m[0]);
  return Number.isFinite(n) ? n : null;
}

export function leadingOr0(value: unknown): number {
  return readLeadingNumber(value) ?? 0;
}

// Shortest decimal text that reads back as the same number, with a point (4, 2.5, 1e-7).
export function formatNumber(n: number): string {
  if (Object.is(n, -0)) return '0';
  return String(n);
}

// Rounded to the nearest millionth, halves up; never a negative zero.
export function roundVolume(x: number): number {
  const r = Math.floor(x * 1e6 + 0.5) / 1e6;
  return r === 0 ? 0 : r;
}

// Digits after the point in the shortest text of n (1e-7 has 7).
function decimals(n: number): number {
  const text = String(Math.abs(n));
  const [mantissa, exp] = text.split('e');
  const point = mantissa.indexOf('.');
  const frac = point < 0 ? 0 : mantissa.length - point - 1;
  return Math.max(0, frac - (exp ? Number(exp) : 0));
}

// A sum of volumes carried only to the precision its terms carry, so 0.1 + 0.2 is 0.3 and not
// 0.30000000000000004 on a card or in a workbook cell.
export function addVolumes(a: number, b: number): number {
  const places = Math.min(20, Math.max(decimals(a), decimals(b)));
  const sum = Number((a + b).toFixed(places));
  return sum === 0 ? 0 : sum;
}
