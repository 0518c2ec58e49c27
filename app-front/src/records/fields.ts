// Rules for the values typed into document and supply cards.

export const canonicalDocumentTypes = [
  'Акт входного контроля',
  'Декларация о соответствии',
  'Документ о качестве',
  'Документ о качестве бетонной смеси',
  'Документ о качестве растворной смеси',
  'Документ о качестве стальных строительных конструкций',
  'Информационное письмо',
  'Накладная М-15',
  'Отказное письмо',
  'Отказное письмо сертификации',
  'Паспорт',
  'Паспорт качества',
  'Письмо',
  'Протокол испытаний',
  'Реестр документов',
  'Решение',
  'Свидетельство',
  'Сертификат',
  'Сертификат качества',
  'Сертификат качества и количества',
  'Технический паспорт',
];

const lower = (s: string) => s.toLocaleLowerCase('ru-RU');
const CANONICAL = new Map(canonicalDocumentTypes.map((t) => [lower(t), t]));

// Blanks squeezed; a known type in its canonical spelling; any other text in lower case with a
// capital first letter.
export function normalizeDocumentType(text: string): string {
  const squeezed = text.replace(/\s+/g, ' ').trim();
  if (squeezed === '') return '';
  const key = lower(squeezed);
  const canonical = CANONICAL.get(key);
  if (canonical) return canonical;
  const first = [...key][0];
  return first.toLocaleUpperCase('ru-RU') + key.slice(first.length);
}

// A supply's volume: the leading decimal number of the text, a comma read as the point; null when
// there is none ("12,5 м3" gives 12.5).
export function parseVolume(text: string): number | null {
  const value = Number.parseFloat(text.replace(',', '.'));
  return Number.isFinite(value) ? value : null;
}

// A revision of zero is no revision: shown empty.
export function displayRevision(stored: string | null | undefined): string {
  const text = (stored ?? '').trim();
  if (text === '') return '';
  return /^[+-]?(\d+\.?\d*|\.\d+)$/.test(text) && Number(text) === 0 ? '' : text;
}
