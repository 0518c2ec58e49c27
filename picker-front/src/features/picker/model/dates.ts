// Dates of the picker are texts d.m.yyyy (d.m.yy read as 20yy); this is the one reader of them.

const DATE = /(\d{1,2})\.(\d{1,2})\.(\d{2,4})/;
const DATE_ALL = /(\d{1,2})\.(\d{1,2})\.(\d{2,4})/g;

// The first date anywhere in the text, at local midnight; null when there is none or the day,
// month and year do not make a real date (31.02.2024).
export function parseRuDate(text: unknown): Date | null {
  if (typeof text !== 'string') return null;
  const m = DATE.exec(text);
  if (!m) return null;
  const day = Number(m[1]);
  const month = Number(m[2]);
  let year = Number(m[3]);
  if (m[3].length === 2) year += 2000;
  else if (year < 100) return null;
  const date = new Date(year, month - 1, day);
  if (date.getFullYear() !== year || date.getMonth() !== month - 1 || date.getDate() !== day) return null;
  return date;
}

export interface Person {
  [key: string]: unknown;
}

export function text(value: unknown): string {
  if (value === null || value === undefined) return '';
  return typeof value === 'string' ? value : String(value);
}

// The date of a person's mandate: its own column, else the last date written in the mandate.
export function mandateDate(person: Person): string {
  const own = text(person.mandateDate).trim();
  if (own !== '') return own;
  const all = [...text(person.mandate).matchAll(DATE_ALL)];
  return all.length > 0 ? all[all.length - 1][0] : '';
}

export interface Validity {
  invalid: boolean;
  reason: string;
}

// Whether a person may sign an act of the given date: not before his work starts, not after it
// ended, not before his mandate was issued. An act date that is no date makes everyone valid.
export function checkPersonValidity(person: Person, actDate: string): Validity {
  const act = parseRuDate(actDate);
  if (!act) return { invalid: false, reason: '' };
  const startText = text(person.startDate);
  const endText = text(person.endDate);
  const mandateText = mandateDate(person);
  const start = parseRuDate(startText);
  const end = parseRuDate(endText);
  const mandate = parseRuDate(mandateText);
  const reasons: string[] = [];
  if (start && act < start) reasons.push(`работа начинается ${startText}`);
  if (end && act > end) reasons.push(`работа закончилась ${endText}`);
  if (mandate && mandate > act) reasons.push(`приказ/доверенность от ${mandateText}`);
  if (reasons.length === 0) return { invalid: false, reason: '' };
  return { invalid: true, reason: `Не подходит для акта от ${actDate}: ${reasons.join(', ')}` };
}

// "Иное лицо 2" and the like are one role.
export function normalizeRole(role: unknown): string {
  const t = text(role).trim();
  if (/^Иное лицо(?:\s+[123])?$/.test(t)) return 'Иное лицо';
  return t;
}

export function periodText(person: Person): string {
  const start = text(person.startDate).trim();
  const end = text(person.endDate).trim();
  if (start && end) return `${start} — ${end}`;
  if (start) return `с ${start}`;
  if (end) return `по ${end}`;
  return '';
}

// A d.m.yyyy text as the date field's yyyy-mm-dd value; any other text gives "".
export function ruDateToIso(value: string): string {
  const m = /^(\d{1,2})\.(\d{1,2})\.(\d{4})$/.exec(value);
  if (!m) return '';
  return `${m[3]}-${m[2].padStart(2, '0')}-${m[1].padStart(2, '0')}`;
}

// The date field's value as dd.mm.yyyy; an empty or incomplete value gives "".
export function isoToRuDate(value: string): string {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(value);
  if (!m) return '';
  return `${m[3]}.${m[2]}.${m[1]}`;
}

// What a date field shows for its text: digits only, at most eight, with the dots put in after the
// day and the month (a typed dot is never needed).
export function maskRuDate(digits: string): string {
  const d = digits.replace(/\D/g, '').slice(0, 8);
  if (d.length <= 2) return d;
  if (d.length <= 4) return `${d.slice(0, 2)}.${d.slice(2)}`;
  return `${d.slice(0, 2)}.${d.slice(2, 4)}.${d.slice(4)}`;
}

// An edit of a masked date field: the text after the edit and the caret in it, read as the digits
// before and after the caret. Digits typed into a full field replace those after the caret (typing
// over), and a dot deleted alone takes the digit beside it along, so every key changes the date.
export function editRuDate(before: string, after: string, caret: number): { text: string; caret: number } {
  const head = after.slice(0, caret).replace(/\D/g, '');
  let tail = after.slice(caret).replace(/\D/g, '');
  let lead = head;
  const had = before.replace(/\D/g, '');
  if (head.length + tail.length > 8) tail = tail.slice(head.length + tail.length - 8);
  if (after.length < before.length && lead + tail === had && lead.length > 0) lead = lead.slice(0, -1);
  const text = maskRuDate(lead + tail);
  // The caret stands after as many digits as were before it.
  let pos = 0;
  for (let seen = 0; pos < text.length && seen < lead.length; pos++) if (/\d/.test(text[pos])) seen++;
  if (pos < text.length && text[pos] === '.' && lead.length > 0 && lead.length < 8 && tail.length === 0) pos++;
  return { text, caret: Math.min(pos, text.length) };
}

// A complete real date of the field as the workbook keeps it (dd.mm.yyyy), or null.
export function completeRuDate(text: string): string | null {
  if (!/^\d{2}\.\d{2}\.\d{4}$/.test(text)) return null;
  return parseRuDate(text) ? text : null;
}
