import { describe, expect, it } from 'vitest';
import { displayRevision, normalizeDocumentType, parseVolume } from './fields';

describe('document type', () => {
  it.each([
    ['  ПАСПОРТ   КАЧЕСТВА ', 'Паспорт качества'],
    ['накладная м-15', 'Накладная М-15'],
    ['Акт ОСВИДЕТЕЛЬСТВОВАНИЯ', 'Акт освидетельствования'],
    ['ГОСТ сертификат', 'Гост сертификат'],
    ['сертификат', 'Сертификат'],
    ['   ', ''],
  ])('%j becomes %j', (typed, saved) => {
    expect(normalizeDocumentType(typed)).toBe(saved);
  });
});

describe('supply volume', () => {
  it.each([
    ['12,5', 12.5],
    ['12,5 м3', 12.5],
    ['  7.25т', 7.25],
    ['м3', null],
    ['', null],
    ['1,5,6', 1.5],
  ])('%j is saved as %s', (typed, saved) => {
    expect(parseVolume(typed)).toBe(saved);
  });
});

describe('revision', () => {
  it.each([
    ['0', ''],
    ['00', ''],
    [' 0.0 ', ''],
    [null, ''],
    ['1', '1'],
    ['А', 'А'],
    ['0а', '0а'],
  ])('%j is shown as %j', (stored, shown) => {
    expect(displayRevision(stored)).toBe(shown);
  });
});
