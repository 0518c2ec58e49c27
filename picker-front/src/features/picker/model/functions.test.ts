import { describe, expect, it } from 'vitest';
import { checkPersonValidity, completeRuDate, editRuDate, isoToRuDate, mandateDate, normalizeRole, parseRuDate, ruDateToIso } from './dates';
import { addVolumes, formatNumber, readLeadingNumber, readNumber, roundVolume } from './numbers';
import { pageWord, positionsWord, representativesWord } from '../../../lib/words';

describe('parseRuDate', () => {
  it.each([
    ['1.2.24', [2024, 1, 1]],
    ['25.03.2024', [2024, 2, 25]],
    ['приказ от 5.3.24 г.', [2024, 2, 5]],
    ['01.02.999', [999, 1, 1]],
  ] as const)('%s', (input, [y, m, d]) => {
    expect(parseRuDate(input)).toEqual(new Date(y, m, d));
  });
  it.each(['31.02.2024', '01.13.2024', '01.01.0024', 'Без даты', '', '1.2.3'])('%j gives nothing', (input) => {
    expect(parseRuDate(input)).toBeNull();
  });
});

describe('person validity', () => {
  const person = { startDate: '20.03.2024', endDate: '', mandate: 'приказ № 1 от 01.04.24' };
  it.each([
    ['25.03.2024', person, 'Не подходит для акта от 25.03.2024: приказ/доверенность от 01.04.24'],
    ['19.03.2024', person,
      'Не подходит для акта от 19.03.2024: работа начинается 20.03.2024, приказ/доверенность от 01.04.24'],
    ['01.04.2024', person, ''],
    ['20.03.2024', { startDate: '20.03.2024' }, ''],
    ['01.01.2026', { endDate: '31.12.2025' }, 'Не подходит для акта от 01.01.2026: работа закончилась 31.12.2025'],
    ['не дата', person, ''],
  ])('act %s', (act, p, reason) => {
    const v = checkPersonValidity(p, act);
    expect(v.reason).toBe(reason);
    expect(v.invalid).toBe(reason !== '');
  });

  it('takes the own mandate date before the one in the text', () => {
    expect(mandateDate({ mandateDate: ' 02.02.2024 ', mandate: 'от 01.01.24' })).toBe('02.02.2024');
    expect(mandateDate({ mandate: 'от 01.01.24 и от 03.01.24' })).toBe('03.01.24');
    expect(mandateDate({ mandate: 'без даты' })).toBe('');
  });
});

describe('roles', () => {
  it.each([
    ['Иное лицо 2', 'Иное лицо'],
    ['  Иное лицо  ', 'Иное лицо'],
    ['Иное лицо 4', 'Иное лицо 4'],
    [' Подрядчик ', 'Подрядчик'],
  ])('%j → %j', (input, out) => expect(normalizeRole(input)).toBe(out));
});

describe('count words', () => {
  it.each([
    [1, 'позиция', 'представитель', 'страница'],
    [2, 'позиции', 'представителя', 'страницы'],
    [4, 'позиции', 'представителя', 'страницы'],
    [5, 'позиций', 'представителей', 'страниц'],
    [11, 'позиций', 'представителей', 'страниц'],
    [12, 'позиций', 'представителей', 'страниц'],
    [14, 'позиций', 'представителей', 'страниц'],
    [21, 'позиция', 'представитель', 'страница'],
    [22, 'позиции', 'представителя', 'страницы'],
    [25, 'позиций', 'представителей', 'страниц'],
    [101, 'позиция', 'представитель', 'страница'],
    [111, 'позиций', 'представителей', 'страниц'],
    [0, 'позиций', 'представителей', 'страниц'],
  ])('%i', (n, pos, rep, page) => {
    expect([positionsWord(n), representativesWord(n), pageWord(n)]).toEqual([pos, rep, page]);
  });
});

describe('numbers', () => {
  it.each([
    [' 4 ', 4],
    ['', 0],
    ['2.5', 2.5],
    ['7,5', null],
    ['1e3', 1000],
    ['abc', null],
  ])('read %j as %s', (input, out) => expect(readNumber(input)).toBe(out));

  it.each([
    ['7,5', 7],
    ['  .5кг', 0.5],
    ['x1', null],
  ])('leading number of %j is %s', (input, out) => expect(readLeadingNumber(input)).toBe(out));

  it.each([
    [4, '4'],
    [2.5, '2.5'],
    [0.125, '0.125'],
    [1e-7, '1e-7'],
    [1e21, '1e+21'],
    [-0, '0'],
  ])('format %s', (n, out) => expect(formatNumber(n)).toBe(out));

  it.each([
    [0.30000000000000004, 0.3],
    [0.0000005, 0.000001],
    [-0.0000001, 0],
    [2.4999994, 2.499999],
  ])('roundVolume %s', (x, out) => expect(roundVolume(x)).toBe(out));

  it.each([
    [0.1, 0.2, 0.3],
    [1.005, 2, 3.005],
    [4, 2.5, 6.5],
    [1e-7, 2e-7, 3e-7],
  ])('%s + %s = %s', (a, b, sum) => expect(addVolumes(a, b)).toBe(sum));
});

describe('date field values', () => {
  it.each([
    ['5.3.2024', '2024-03-05'],
    ['05.03.24', ''],
    [' 5.3.2024', ''],
    ['', ''],
  ])('%j shows as %j', (ru, iso) => expect(ruDateToIso(ru)).toBe(iso));
  it.each([
    ['2024-03-05', '05.03.2024'],
    ['', ''],
    ['2024-3-5', ''],
  ])('%j stores %j', (iso, ru) => expect(isoToRuDate(iso)).toBe(ru));
});

describe('the masked date field', () => {
  // [shown before, text after the key, caret after the key, shown after, caret after]
  it.each([
    ['', '0', 1, '0', 1],
    ['01', '010', 3, '01.0', 4],
    ['01.04.202', '01.04.2024', 10, '01.04.2024', 10],
    // a digit typed into a full field replaces the one after the caret
    ['01.04.2024', '017.04.2024', 3, '01.74.2024', 4],
    ['01.04.2024', '01.04.20245', 10, '01.04.2024', 10],
    // Backspace on a dot takes the digit before it
    ['01.04.2024', '01.042024', 5, '01.02.024', 4],
    // a pasted date in any punctuation
    ['', '1/4/2024', 8, '14.20.24', 8],
    ['', '01-04-2024', 10, '01.04.2024', 10],
    ['25.03.2024', '', 0, '', 0],
  ])('%j, typed to %j at %i, shows %j', (before, after, caret, text, at) => {
    expect(editRuDate(before, after, caret)).toEqual({ text, caret: at });
  });

  it.each([
    ['01.04.2024', '01.04.2024'],
    ['31.02.2024', null],
    ['1.4.2024', null],
    ['01.04.24', null],
  ])('%j is stored as %j', (text, stored) => expect(completeRuDate(text)).toBe(stored));
});
