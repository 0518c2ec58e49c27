import { describe, expect, it } from 'vitest';
import { addEntries, chipMenuPosition, entryName, groupBySection, makeEntries, type UploadEntry } from './entries';

const entry = (path: string, sectionId = '3_Материалы'): UploadEntry => ({ path, name: entryName(path), sectionId });

describe('entries of the import dialog', () => {
  it.each([
    ['/home/u/скан 1.pdf', 'скан 1.pdf'],
    ['C:\\Users\\u\\акт.PDF', 'акт.PDF'],
    ['C:\\Users/u\\mixed/b.png', 'b.png'],
    ['plain.tif', 'plain.tif'],
  ])('names %s as %s', (path, name) => expect(entryName(path)).toBe(name));

  it('skips empty and repeated paths and gives the section, or the materials by default', () => {
    expect(makeEntries(['/a.pdf', '', '/a.pdf', null, '/b.docx'], '1_Схемы')).toEqual([
      entry('/a.pdf', '1_Схемы'),
      entry('/b.docx', '1_Схемы'),
    ]);
    expect(makeEntries(['/a.pdf'], null)).toEqual([entry('/a.pdf')]);
  });

  it('keeps the first entry of a path with its section; case counts', () => {
    const list = [entry('/a.pdf', '1_Схемы')];
    expect(addEntries(list, [entry('/a.pdf'), entry('/A.pdf'), entry('/c.png')])).toEqual([
      entry('/a.pdf', '1_Схемы'),
      entry('/A.pdf'),
      entry('/c.png'),
    ]);
  });

  it('groups files by section in the order of their first file', () => {
    expect(
      groupBySection([entry('/1', '3_Материалы'), entry('/2', '1_Схемы'), entry('/3', '3_Материалы'), entry('/4', '')]),
    ).toEqual([
      { sectionId: '3_Материалы', paths: ['/1', '/3', '/4'] },
      { sectionId: '1_Схемы', paths: ['/2'] },
    ]);
  });

  it.each([
    ['near the bottom right corner', { right: 1280, bottom: 800 }, { left: 1072, top: 590 }],
    ['near the left edge', { right: 100, bottom: 200 }, { left: 8, top: 206 }],
    ['in the middle', { right: 700, bottom: 300 }, { left: 500, top: 306 }],
  ])('opens the section list %s', (_, button, position) =>
    expect(chipMenuPosition(button, { width: 1280, height: 800 })).toEqual(position),
  );
});
