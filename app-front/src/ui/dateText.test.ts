import { describe, expect, it } from 'vitest';
import { formatDateParts, readDateText, writeDate } from './dateText';

describe('reading a date text', () => {
  it.each([
    ['2024-03-05', { day: '05', month: '03', year: '2024' }],
    ['  2024-03-05 ', { day: '05', month: '03', year: '2024' }],
    ['5/3/2024', { day: '5', month: '3', year: '2024' }],
    ['05.03.2024 г.', { day: '05', month: '03', year: '2024' }],
    ['123.456.202456', { day: '12', month: '45', year: '2024' }],
    ['05032024', { day: '05', month: '03', year: '2024' }],
    ['от 0503 2024', { day: '05', month: '03', year: '2024' }],
    ['2024-3-5', { day: '20', month: '3', year: '5' }],
    ['0503202', { day: '', month: '', year: '' }],
    ['нет даты', { day: '', month: '', year: '' }],
    ['', { day: '', month: '', year: '' }],
  ])('%j', (text, parts) => {
    expect(readDateText(text)).toEqual(parts);
  });

  it('reads null as empty', () => {
    expect(readDateText(null)).toEqual({ day: '', month: '', year: '' });
  });

  it('shows the parts without added zeros, or nothing when one is missing', () => {
    expect(formatDateParts({ day: '1', month: '2', year: '2024' })).toBe('1.2.2024');
    expect(formatDateParts({ day: '05', month: '03', year: '2024' })).toBe('05.03.2024');
    expect(formatDateParts({ day: '05', month: '', year: '2024' })).toBe('');
  });
});

describe('writing a date', () => {
  it.each([
    [{ day: '', month: '', year: '' }, ''],
    [{ day: '5', month: '3', year: '2024' }, '2024-03-05'],
    [{ day: '29', month: '02', year: '2024' }, '2024-02-29'],
    [{ day: '29', month: '02', year: '2023' }, null],
    [{ day: '29', month: '02', year: '1900' }, null],
    [{ day: '29', month: '02', year: '2000' }, '2000-02-29'],
    [{ day: '31', month: '02', year: '2024' }, null],
    [{ day: '31', month: '04', year: '2024' }, null],
    [{ day: '0', month: '3', year: '2024' }, null],
    [{ day: '1', month: '0', year: '2024' }, null],
    [{ day: '1', month: '13', year: '2024' }, null],
    [{ day: '1', month: '1', year: '0050' }, null],
    [{ day: '1', month: '1', year: '0100' }, '0100-01-01'],
    [{ day: '1', month: '1', year: '202' }, null],
    [{ day: '', month: '1', year: '2024' }, null],
    [{ day: '1', month: '', year: '' }, null],
  ])('%j gives %j', (parts, result) => {
    expect(writeDate(parts)).toBe(result);
  });
});
