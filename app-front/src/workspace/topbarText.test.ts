import { describe, expect, it } from 'vitest';
import { errorLine } from './errorLine';
import { doc } from '../test/records';
import type { Group, Section } from './records';
import { decorateHits, lastPathPart, orderTabs, splitHighlight, tabLabel } from './topbarText';

const section = (id: string, name: string): Section => ({ id, name, sort_order: 0 });

const group = (id: string, name: string, received_date: string | null = null) =>
  ({ id, name, received_date }) as Group;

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

describe('search results', () => {
  const bySection = {
    '3_Материалы': [group('M-000001', 'Арматура А500С', '2024-02-01')],
    '1_Схемы': [group('S-000001', 'Схема узлов')],
  };

  it('adds the group name, a headline and a subline', () => {
    const [hit] = decorateHits(
      [
        doc({
          group_id: 'M-000001',
          doc_type: 'Сертификат качества',
          doc_number: '17',
          doc_date_from: '2024-03-05',
          material_name: 'Арматура',
          manufacturer: 'ММК',
        }),
      ],
      bySection,
    );
    expect([hit.supply, hit.headline, hit.subline]).toEqual([
      'Арматура А500С',
      '2024-03-05 · Сертификат качества',
      '№ 17 · Арматура',
    ]);
  });

  it('falls back to the group date and to the maker or organisation, and leaves empty parts out', () => {
    const hits = decorateHits(
      [
        doc({ group_id: 'M-000001', manufacturer: 'ММК' }),
        doc({ group_id: 'S-000001', doc_type: 'Схема', organization: 'СтройПроект' }),
        doc({ group_id: null, doc_number: '', doc_type: 'Паспорт' }),
        doc({ group_id: 'X-000404' }),
      ],
      bySection,
    );
    expect(hits.map((h) => [h.supply, h.headline, h.subline])).toEqual([
      ['Арматура А500С', '2024-02-01', 'ММК'],
      ['Схема узлов', 'Схема', 'СтройПроект'],
      ['', 'Паспорт', ''],
      ['', '', ''],
    ]);
  });

  it('marks only the first occurrence, ignoring case and the blanks around the query', () => {
    expect(splitHighlight('Сертификат на Арматуру, арматура', '  арматур ')).toEqual([
      'Сертификат на ',
      'Арматур',
      'у, арматура',
    ]);
    expect(splitHighlight('Паспорт', 'сертификат')).toBeNull();
    expect(splitHighlight('Паспорт', '   ')).toBeNull();
  });
});

describe('error line', () => {
  it('shows a message property when there is one, else the value as text', () => {
    expect(errorLine('Ошибка поиска', new Error('database is locked'))).toBe('Ошибка поиска: database is locked');
    expect(errorLine('Ошибка поиска', { message: 'Нет связи' })).toBe('Ошибка поиска: Нет связи');
    expect(errorLine('Не удалось открыть проект', 'Project not initialized')).toBe(
      'Не удалось открыть проект: Project not initialized',
    );
  });
});
