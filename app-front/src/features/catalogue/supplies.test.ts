import { describe, expect, it } from 'vitest';
import { group } from '../../test/records';
import {
  buildCategoryTree,
  categoryCount,
  defaultGroupName,
  displayDate,
  matchesSupplyFilter,
  supplyFolderBadge,
} from './supplies';

describe('folder badge', () => {
  it.each([
    ['3_Материалы/M010', '#10'],
    ['1_Схемы/S001', '#1'],
    ['2_Протоколы\\P003', '#3'],
    ['3_Материалы/M001/', '#1'],
    ['4_Рабочая документация/R001', ''],
    ['3_Материалы/M1000', ''],
    ['3_Материалы/_Входящие', ''],
    [null, ''],
  ])('%s gives %j', (folder, badge) => {
    expect(supplyFolderBadge(folder)).toBe(badge);
  });
});

describe('received date', () => {
  it.each([
    ['2024-03-05', '05.03.2024'],
    ['05.03.2024', '05.03.2024'],
    ['2024-3-5', '2024-3-5'],
  ])('%s is shown as %s', (stored, shown) => {
    expect(displayDate(stored)).toBe(shown);
  });
});

describe('supply filter', () => {
  const g = group({
    name: 'Арматура А500С',
    material_category: 'Металл',
    material_subtype: 'Прокат',
    folder_path: '3_Материалы/M001',
  });
  it.each([
    ['  m001 ', true],
    ['#1', false],
    ['АРМАТУРА', true],
    ['металл прокат', true],
    ['прокат m001', true],
    ['бетон', false],
    ['', true],
  ])('%j matches: %s', (query, matches) => {
    expect(matchesSupplyFilter(g, query)).toBe(matches);
  });
});

describe('category tree', () => {
  it('groups by trimmed category then subtype, in the order they first occur', () => {
    const tree = buildCategoryTree([
      group({ id: 'M-1', material_category: ' Бетон ', material_subtype: null }),
      group({ id: 'M-2', material_category: 'Металл', material_subtype: 'Прокат' }),
      group({ id: 'M-3', material_category: '', material_subtype: null }),
      group({ id: 'M-4', material_category: 'Бетон', material_subtype: ' B25 ' }),
      group({ id: 'M-5', material_category: 'Без категории', material_subtype: null }),
      group({ id: 'M-6', material_category: 'Металл', material_subtype: 'Прокат' }),
    ]);
    expect(
      tree.map((c) => [c.label, categoryCount(c), c.groups.map((g) => g.id), c.subtypes.map((s) => [s.label, s.groups.map((g) => g.id)])]),
    ).toEqual([
      ['Бетон', 2, ['M-1'], [['B25', ['M-4']]]],
      ['Металл', 2, [], [['Прокат', ['M-2', 'M-6']]]],
      ['Без категории', 2, ['M-3', 'M-5'], []],
    ]);
  });
});

describe('default group name', () => {
  it('names a supply in materials and a group elsewhere, with the date as DD.MM.YYYY', () => {
    const day = new Date(2024, 2, 5);
    expect(defaultGroupName(true, day)).toBe('Новая поставка 05.03.2024');
    expect(defaultGroupName(false, day)).toBe('Новая группа 05.03.2024');
  });
});
