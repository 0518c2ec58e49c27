import { describe, expect, it } from 'vitest';
import type { Section } from './catalogue';
import { lastPathPart, orderTabs, tabLabel } from './sections';

const section = (id: string, name: string): Section => ({ id, name, sort_order: 0 });

describe('section tabs', () => {
  it('puts the four known sections first in their fixed order, others after in the order received', () => {
    const list = [
      section('9_Прочее', 'Прочее'),
      section('1_Схемы', 'Схемы'),
      section('4_Рабочая документация', 'Рабочая документация'),
      section('0_Архив', 'Архив'),
      section('3_Материалы', 'Материалы'),
      section('2_Протоколы', 'Протоколы'),
    ];
    expect(orderTabs(list).map((s) => s.id)).toEqual([
      '3_Материалы',
      '1_Схемы',
      '2_Протоколы',
      '4_Рабочая документация',
      '9_Прочее',
      '0_Архив',
    ]);
    expect(orderTabs(list).map(tabLabel)).toEqual(['Материалы', 'Схемы', 'Протоколы', 'ПД / РД', 'Прочее', 'Архив']);
  });
});

describe('path chip', () => {
  it.each([
    ['/home/user/Объект 7', 'Объект 7'],
    ['/home/user/Объект 7/', 'Объект 7'],
    ['C:\\Проекты\\Дом', 'Дом'],
    ['Папка проекта не выбрана', 'Папка проекта не выбрана'],
    ['///', '///'],
  ])('%j shows %j', (path, shown) => {
    expect(lastPathPart(path)).toBe(shown);
  });
});
