// Reading and writing the dates of DateField. Stored dates are YYYY-MM-DD; people type and paste
// them day first with any separators.

export interface DateParts {
  day: string;
  month: string;
  year: string;
}

export const EMPTY_PARTS: DateParts = { day: '', month: '', year: '' };

// Reads a stored, typed or pasted date text into its parts; text it cannot read gives empty parts.
export function readDateText(text: string | null | undefined): DateParts {
  const t = (text ?? '').trim();
  if (t === '') return { ...EMPTY_PARTS };
  const iso = /^(\d{4})-(\d{2})-(\d{2})$/.exec(t);
  if (iso) return { year: iso[1], month: iso[2], day: iso[3] };
  const pieces = t.split(/[^0-9]+/).filter((p) => p !== '');
  if (pieces.length >= 3) {
    return { day: pieces[0].slice(0, 2), month: pieces[1].slice(0, 2), year: pieces[2].slice(0, 4) };
  }
  const digits = t.replace(/[^0-9]/g, '');
  if (digits.length >= 8) return { day: digits.slice(0, 2), month: digits.slice(2, 4), year: digits.slice(4, 8) };
  return { ...EMPTY_PARTS };
}

// The parts as shown: no zeros are added, so 1.2.2024 stays so.
export function formatDateParts(parts: DateParts): string {
  if (parts.day === '' || parts.month === '' || parts.year === '') return '';
  return `${parts.day}.${parts.month}.${parts.year}`;
}

export function allPartsEmpty(parts: DateParts): boolean {
  return parts.day === '' && parts.month === '' && parts.year === '';
}

const MONTH_DAYS = [31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31];

function daysInMonth(year: number, month: number): number {
  const leap = (year % 4 === 0 && year % 100 !== 0) || year % 400 === 0;
  return month === 2 && leap ? 29 : MONTH_DAYS[month - 1];
}

// The stored form of the parts: "" when all are empty, YYYY-MM-DD for a date that exists,
// null for anything else.
export function writeDate(parts: DateParts): string | null {
  if (allPartsEmpty(parts)) return '';
  const isDigits = (s: string) => /^\d+$/.test(s);
  if (!isDigits(parts.day) || !isDigits(parts.month) || !isDigits(parts.year) || parts.year.length < 4) return null;
  const year = Number(parts.year);
  const month = Number(parts.month);
  const day = Number(parts.day);
  if (year < 100 || month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month)) return null;
  return `${String(year).padStart(4, '0')}-${String(month).padStart(2, '0')}-${String(day).padStart(2, '0')}`;
}
