import { describe, expect, it } from 'vitest';
import { classifyLaunchError } from './launchError';
import { LAYOUT_KEY, loadLayoutSettings, normalizeLayoutSettings, saveLayoutSettings } from './layoutSettings';

function storage(entry?: string): Storage {
  const data = new Map<string, string>(entry === undefined ? [] : [[LAYOUT_KEY, entry]]);
  return {
    getItem: (k: string) => data.get(k) ?? null,
    setItem: (k: string, v: string) => void data.set(k, v),
    removeItem: (k: string) => void data.delete(k),
    clear: () => data.clear(),
    key: () => null,
    get length() {
      return data.size;
    },
  };
}

describe('layout settings', () => {
  it.each([
    [undefined, 440, 340],
    ['', 440, 340],
    ['{"leftWidth":100,"rightWidth":5000}', 320, 1200],
    ['{"leftWidth":440.5,"rightWidth":340}', 441, 340],
    ['{"leftWidth":440.4,"rightWidth":340}', 440, 340],
    ['{"leftWidth":"500"}', 500, 340],
    ['{"rightWidth":300}', 440, 300],
    ['not json', 440, 340],
    ['{"leftWidth":null,"rightWidth":true}', 320, 220],
    ['{"leftWidth":"abc","rightWidth":{}}', 440, 340],
    ['[1,2]', 440, 340],
    ['"text"', 440, 340],
  ])('entry %j reads as %i and %i', (entry, left, right) => {
    expect(loadLayoutSettings(storage(entry))).toEqual({ leftWidth: left, rightWidth: right });
  });

  it('reads without storage and from a throwing one, and never fails to write', () => {
    expect(loadLayoutSettings(undefined)).toEqual({ leftWidth: 440, rightWidth: 340 });
    const broken = { ...storage(), getItem: () => { throw new Error('denied'); }, setItem: () => { throw new Error('full'); } } as Storage;
    expect(loadLayoutSettings(broken)).toEqual({ leftWidth: 440, rightWidth: 340 });
    expect(() => saveLayoutSettings(broken, { leftWidth: 500, rightWidth: 300 })).not.toThrow();
    const s = storage();
    saveLayoutSettings(s, { leftWidth: 10, rightWidth: 300.6 });
    expect(s.getItem(LAYOUT_KEY)).toBe('{"leftWidth":320,"rightWidth":301}');
  });

  it('hands out a fresh copy of the defaults', () => {
    const a = normalizeLayoutSettings(null);
    a.leftWidth = 999;
    expect(normalizeLayoutSettings(null).leftWidth).toBe(440);
  });
});

describe('launch error classes', () => {
  it.each([
    ['ERR_NO_LAUNCH_CONTEXT: Не найден контекст запуска (ctx.tab): нет файла', 'no-launch-context'],
    [new Error('x ERR_NO_LAUNCH_CONTEXT y'), 'no-launch-context'],
    ['err_no_launch_context', 'generic'],
    ['Ошибка чтения каталога', 'generic'],
    [undefined, 'generic'],
    [{ message: 42 }, 'generic'],
  ])('%j is %s', (error, cls) => expect(classifyLaunchError(error)).toBe(cls));
});
