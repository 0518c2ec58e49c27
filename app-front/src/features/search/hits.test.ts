import { describe, expect, it } from 'vitest';
import { doc } from '../../test/records';
import type { Group } from '../../records/catalogue';
import { decorateHits, splitHighlight } from './hits';

const group = (id: string, name: string, received_date: string | null = null) =>
  ({ id, name, received_date }) as Group;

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
