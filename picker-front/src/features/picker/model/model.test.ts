import { describe, expect, it } from 'vitest';
import { kindConfig, type CatalogKind } from './kinds';
import {
  availableVolume,
  buildActFieldsPayload,
  buildSaveDataArgs,
  hasUnsavedChanges,
  loadModel,
  mergeRows,
  moveItem,
  removeItem,
  removePerson,
  setHeader,
  setVolume,
  switchKind,
  toggleItem,
  togglePerson,
} from './model';
import type { LaunchContext } from '../../../records/launch';

const cell = (c: string) => ({ sheet: 'БД', cell: c });

describe('cell entries of each kind', () => {
  const cases: [CatalogKind | 'people', Record<string, string>, number, string][] = [
    ['materials', { id: '5', name: 'Бетон В20' }, 0, '[5]_Бетон В20;'],
    ['materials', { id: '5', name: 'Бетон В20' }, 2.5, '[5]_(2.5)_Бетон В20;'],
    ['materials', { id: '5', name: 'Бетон В20' }, 4, '[5]_(4)_Бетон В20;'],
    ['materials', { id: '5', name: 'Бетон' }, 1e-7, '[5]_(1e-7)_Бетон;'],
    ['schemas', { id: 'ИС-04', name: 'Схема' }, 0, '[ИС-04] Схема'],
    ['schemas', { id: 'ИС-04', name: ' Схема\u00a0 армирования\n', date: '22.03.2024' }, 0, '[ИС-04] Схема армирования 22.03.2024'],
    ['protocols', { id: 'ПР-1', name: 'Протокол' }, 0, '[ПР-1] Протокол'],
    ['protocols', { id: 'ПР-1', doctype: 'Протокол испытаний', docnum: '118', name: 'Бетон', date: '24.03.2024' }, 0,
      '[ПР-1] Протокол испытаний 118 Бетон 24.03.2024'],
    ['rd', { id: 'КЖ-12', name: 'Чертёж' }, 0, '[КЖ-12]_Чертёж л.'],
    ['rd', { id: 'КЖ-12', name: 'Чертёж', sheets: '6' }, 0, '[КЖ-12]_Чертёж л.6'],
    ['ntd', { id: '1', name: 'Прокат' }, 0, '[1]_Прокат'],
    ['ntd', { id: '1', designation: 'ГОСТ 34028-2016', name: 'Прокат' }, 0, '[1]_ГОСТ 34028-2016 Прокат'],
    ['people', { id: '7', fio: 'Иванов Иван Иванович' }, 0, '[7]_Иванов Иван Иванович'],
  ];
  it.each(cases)('%s %j volume %s', (kind, item, volume, expected) => {
    expect(kindConfig[kind].entry(item, volume)).toBe(expected);
  });

  it('separates entries per kind', () => {
    expect(kindConfig.materials.sep).toBe('\n');
    for (const k of ['schemas', 'protocols', 'rd', 'ntd'] as const) expect.soft(kindConfig[k].sep, k).toBe(';\n');
  });
});

describe('card texts', () => {
  it.each([
    ['materials', 'doc', { doctype: 'Паспорт', docnum: 'ПБ-1', docdate: '12.07.2023' }, 'Паспорт №ПБ-1 от 12.07.2023'],
    ['materials', 'doc', { doctype: 'Паспорт' }, 'Паспорт'],
    ['schemas', 'doc', { docnum: 'ИС-04', org: 'СтройМонтаж' }, '№ИС-04 · СтройМонтаж'],
    ['schemas', 'cardAvail', { sheets: '3' }, '3 л.'],
    ['schemas', 'groupKey', { doctype: '  ' }, 'Без типа'],
    ['rd', 'groupKey', {}, 'Без организации'],
    ['ntd', 'title', { designation: 'СП 63' }, 'СП 63'],
    ['materials', 'dateKey', {}, 'Без даты'],
    ['people', 'groupKey', { role: 'Иное лицо 2' }, 'Иное лицо'],
    ['people', 'groupKey', { role: '' }, 'Без типа'],
    ['people', 'cardDate', { startDate: '1.1.24', endDate: '2.2.24' }, '1.1.24 — 2.2.24'],
    ['people', 'cardDate', { endDate: '2.2.24' }, 'по 2.2.24'],
  ] as const)('%s %s of %j', (kind, key, item, expected) => {
    expect(kindConfig[kind][key](item as Record<string, string>)).toBe(expected);
  });
});

describe('merging rows by id', () => {
  it('gathers documents and sums volumes into one item', () => {
    const rows = [
      { id: '5', name: 'Бетон', doctype: 'Паспорт', docnum: '1', volume: '4', remain: '8' },
      { id: '6', name: 'Песок', volume: '1', remain: '1' },
      { id: '5', name: 'другое имя', doctype: 'Паспорт', docnum: '2', volume: '2.5', remain: '0' },
    ];
    const merged = mergeRows('materials', rows);
    expect(merged.map((i) => i.id)).toEqual(['5', '6']);
    expect(merged[0]).toMatchObject({ name: 'Бетон', volume: '6.5', remain: '8', _allDocs: ['Паспорт №1', 'Паспорт №2'] });
    expect(merged[1]).toMatchObject({ volume: '1', remain: '1', _totalVol: 1 });
  });

  it('rounds sums to the precision of their terms', () => {
    const merged = mergeRows('materials', [
      { id: '1', volume: '0.1', remain: '0.1' },
      { id: '1', volume: '0.2', remain: '0.2' },
    ]);
    expect(merged[0]).toMatchObject({ volume: '0.3', remain: '0.3', _totalVol: 0.3 });
  });

  it('keeps texts of an id with a single row', () => {
    expect(mergeRows('materials', [{ id: '1', volume: '7,5', remain: 'x' }])[0]).toMatchObject({ volume: '7,5', remain: 'x' });
  });
});

function context(extra: Partial<LaunchContext> = {}): LaunchContext {
  return {
    workTitle: 'Работы',
    actType: 'АОСР',
    finalNumber: '1',
    actDate: '25.03.2024',
    initialType: 'materials',
    actSheet: 'Акт',
    actCells: { actType: 'B2', number: 'A2', title: 'A3', actDate: 'D8', dateStart: '', dateEnd: 'D8' },
    tabs: {
      materials: {
        items: [
          { id: '1', name: 'Арматура', remain: '7.5' },
          { id: '2', name: 'Бетон', remain: '10' },
          { id: '3', name: 'Кирпич', remain: '0.3' },
        ],
        selected: [
          { id: '2', volume: 3 },
          { id: '1', volume: 0 },
        ],
        cell: cell('B4'),
      },
      schemas: { items: [{ id: 'С1', name: 'Схема' }], selected: [], cell: cell('C4') },
    },
    people: {
      items: [
        { id: '1', role: 'СК Заказчика', fio: 'Первый' },
        { id: '6', role: 'Иное лицо', fio: 'Шестой' },
        { id: '7', role: 'Иное лицо 2', fio: 'Седьмой' },
        { id: '9', role: 'Сторож', fio: 'Девятый' },
      ],
      slots: [
        { role: 'СК Заказчика', cell: { sheet: 'Акты', cell: 'X3' }, selected: [{ id: '1', volume: 0 }] },
        { role: 'Иное лицо', cell: { sheet: 'Акты', cell: 'AC3' }, selected: [{ id: '6', volume: 0 }] },
        { role: 'Иное лицо 2', cell: { sheet: 'Акты', cell: 'AD3' }, selected: [{ id: '7', volume: 0 }, { id: '6', volume: 0 }] },
      ],
    },
    ...extra,
  };
}

describe('loading', () => {
  it.each([
    ['people', 'people'],
    ['', 'materials'],
    ['unknown', 'materials'],
    [undefined, 'materials'],
    ['ntd', 'ntd'],
  ])('initialType %j opens %s', (initialType, kind) => {
    expect(loadModel(context({ initialType })).activeKind).toBe(kind);
  });

  it('takes choices, volumes and order from the cells', () => {
    const m = loadModel(context());
    expect([...m.selectedIds.materials]).toEqual(['2', '1']);
    expect(m.actOrder.materials).toEqual(['2', '1']);
    expect([...m.volumes.materials]).toEqual([['2', 3]]);
    expect(m.peopleSelection['Иное лицо']).toEqual(['6', '7']);
    expect(hasUnsavedChanges(m)).toBe(false);
  });

  it.each([
    ['materials', false],
    ['schemas', true],
    ['rd', true],
    ['people', false],
  ])('start collapsed for %s: %s', (initialType, collapsed) => {
    expect(loadModel(context({ initialType })).startCollapsed).toBe(collapsed);
  });

  it('an empty answer gives an empty model', () => {
    const m = loadModel(null);
    expect(buildSaveDataArgs(m)).toEqual({});
    expect(buildActFieldsPayload(m)).toEqual({});
  });
});

describe('save arguments', () => {
  it('writes the chosen items in act order with their volumes', () => {
    let m = loadModel(context());
    m = setVolume(m, '1', '2.5');
    const args = buildSaveDataArgs(m);
    expect(args.materials).toEqual({ sheet: 'БД', cell: 'B4', text: '[2]_(3)_Бетон;\n[1]_(2.5)_Арматура;' });
    expect(args.schemas).toEqual({ sheet: 'БД', cell: 'C4', text: '' });
    expect(args.protocols).toBeUndefined();
  });

  it('orders an id named twice by its last place and drops ids the catalogue lacks', () => {
    const m = loadModel(
      context({
        tabs: {
          schemas: {
            items: [{ id: 'A', name: 'a' }, { id: 'B', name: 'b' }],
            selected: [{ id: 'A', volume: 0 }, { id: 'X', volume: 0 }, { id: 'B', volume: 0 }, { id: 'A', volume: 0 }],
            cell: cell('C4'),
          },
        },
      }),
    );
    expect(buildSaveDataArgs(m).schemas!.text).toBe('[B] b;\n[A] a');
  });

  it('fills people slots, slots of one role sharing the last cell', () => {
    let m = loadModel(context());
    m = togglePerson(m, { id: '9', role: 'Сторож' });
    expect(buildSaveDataArgs(m).people).toEqual({
      slots: {
        'СК Заказчика': { sheet: 'Акты', cell: 'X3', text: '[1]_Первый' },
        'Иное лицо': { sheet: 'Акты', cell: 'AC3', text: '[6]_Шестой; [7]_Седьмой' },
        'Иное лицо 2': { sheet: 'Акты', cell: 'AD3', text: '[6]_Шестой; [7]_Седьмой' },
      },
    });
    // a role outside the six is counted but not a change
    expect(hasUnsavedChanges(m)).toBe(false);
  });

  it('maps header cells, a later field winning a shared address, never the number', () => {
    const m = setHeader(loadModel(context()), 'dateEnd', '20.03.2024');
    expect(buildActFieldsPayload(m)).toEqual({ B2: 'АОСР', A3: 'Работы', D8: '25.03.2024' });
  });
});

describe('operations and unsaved changes', () => {
  it.each([
    ['move first below last', (m: ReturnType<typeof loadModel>) => moveItem(m, 'a', 3), ['b', 'c', 'a']],
    ['move last to top', (m: ReturnType<typeof loadModel>) => moveItem(m, 'c', 0), ['c', 'a', 'b']],
    ['drop just after itself', (m: ReturnType<typeof loadModel>) => moveItem(m, 'b', 2), ['a', 'b', 'c']],
    ['unknown id', (m: ReturnType<typeof loadModel>) => moveItem(m, 'z', 0), ['a', 'b', 'c']],
  ] as const)('%s', (_name, op, expected) => {
    const m = loadModel({
      tabs: {
        rd: {
          items: [{ id: 'a' }, { id: 'b' }, { id: 'c' }],
          selected: [{ id: 'a', volume: 0 }, { id: 'b', volume: 0 }, { id: 'c', volume: 0 }],
          cell: cell('E4'),
        },
      },
      initialType: 'rd',
    });
    expect(op(m).actOrder.rd).toEqual(expected);
  });

  it('reordering and moving back is no change', () => {
    let m = switchKind(loadModel(context()), 'materials');
    m = moveItem(m, '1', 0);
    expect(hasUnsavedChanges(m)).toBe(true);
    m = moveItem(m, '2', 0);
    expect(hasUnsavedChanges(m)).toBe(false);
  });

  it('a typed volume of a removed item is still a change and comes back with the item', () => {
    let m = loadModel(context());
    m = setVolume(m, '3', '5');
    m = toggleItem(m, { id: '3' });
    m = removeItem(m, '3');
    expect(m.actOrder.materials).toEqual(['2', '1']);
    expect(hasUnsavedChanges(m)).toBe(true);
    m = toggleItem(m, { id: '3' });
    expect(m.volumes.materials.get('3')).toBe(5);
  });

  it.each([
    ['7', 7],
    ['7,5', 7],
    [' 2.5x', 2.5],
    ['0', 0],
    ['-3', 0],
    ['', 0],
    ['abc', 0],
  ])('volume text %j stores %s', (input, stored) => {
    expect(setVolume(loadModel(context()), '2', input).volumes.materials.get('2')).toBe(stored);
  });

  it('header edits are changes', () => {
    const m = loadModel(context());
    expect(hasUnsavedChanges(setHeader(m, 'axes', 'А-Б'))).toBe(true);
    expect(hasUnsavedChanges(setHeader(m, 'axes', ''))).toBe(false);
  });

  it('people: one person per role, any number of others', () => {
    let m = loadModel(context());
    m = togglePerson(m, { id: '2', role: 'СК Заказчика' });
    expect(m.peopleSelection['СК Заказчика']).toEqual(['2']);
    m = togglePerson(m, { id: '2', role: 'СК Заказчика' });
    expect(m.peopleSelection['СК Заказчика']).toEqual([]);
    m = togglePerson(m, { id: '8', role: 'Иное лицо 3' });
    expect(m.peopleSelection['Иное лицо']).toEqual(['6', '7', '8']);
    m = removePerson(m, 'Иное лицо', '7');
    expect(m.peopleSelection['Иное лицо']).toEqual(['6', '8']);
    m = removePerson(m, 'Иное лицо');
    expect(m.peopleSelection['Иное лицо']).toEqual([]);
    expect(togglePerson(m, { id: '1', role: ' ' })).toBe(m);
  });

  it.each([
    ['10', 3, 5, 8],
    ['10', 3, 14, -1],
    ['0.3', 0, 0.1, 0.2],
    ['x', 0, 2, -2],
  ])('remain %s, loaded %s, typed %s: available %s', (remain, loaded, typed, available) => {
    let m = loadModel({
      tabs: { materials: { items: [{ id: '1', remain }], selected: loaded ? [{ id: '1', volume: loaded }] : [], cell: cell('B4') } },
    });
    m = setVolume(m, '1', String(typed));
    expect(availableVolume(m, 'materials', m.merged.materials[0])).toBe(available);
  });
});
