import { describe, expect, it } from 'vitest';
import { pageInFile } from './pageInFile';

describe('pageInFile', () => {
  it.each([
    ['a page within its PDF', 3, 5, 3],
    ['a cut-out page at place 5 of its document, in a one-page PDF', 5, 1, 1],
    ['a number past a PDF of several pages', 9, 4, 4],
    ['the file not read yet', 4, 0, 4],
    ['no number', Number.NaN, 3, 1],
    ['a number below 1', 0, 3, 1],
  ])('%s', (_name, wanted, pageCount, shown) => {
    expect(pageInFile(wanted, pageCount)).toBe(shown);
  });
});
