import { describe, expect, it } from 'vitest';
import { countText, emptyText, groupItems, listOrder, searchTextOf, visibleItems } from './catalogView';
import type { Item } from './kinds';

const titles = (groups: { title: string }[]) => groups.map((g) => g.title);

describe('groups', () => {
  const dated: Item[] = [{ date: 'Без даты' }, { date: '15.03.2024' }, { date: '' }, { date: '01.02.2024' }, { date: '31.02.2024' }, { date: '5.3.24' }];
  it.each([
    ['asc', ['01.02.2024', '5.3.24', '15.03.2024', 'Без даты', '31.02.2024']],
    ['desc', ['Без даты', '31.02.2024', '15.03.2024', '5.3.24', '01.02.2024']],
    ['off', ['Без даты', '15.03.2024', '01.02.2024', '31.02.2024', '5.3.24']],
  ] as const)('by date, %s', (sort, expected) => {
    expect(titles(groupItems(dated, 'materials', 'byDate', sort))).toEqual(expected);
  });

  it('orders people by the role list, other titles first', () => {
    const people: Item[] = [
      { fio: 'a', role: 'Иное лицо 2' },
      { fio: 'b', role: 'Подрядчик' },
      { fio: 'c', role: 'СК Заказчика' },
      { fio: 'd', role: '' },
      { fio: 'e', role: 'Сторож' },
      { fio: 'f', role: 'Иное лицо' },
    ];
    const groups = groupItems(people, 'people', 'byName', 'off');
    expect(titles(groups)).toEqual(['Без типа', 'Сторож', 'СК Заказчика', 'Подрядчик', 'Иное лицо']);
    expect(groups[4].items.map((i) => i.fio)).toEqual(['a', 'f']);
  });

  it('sorts by name and keeps catalogue order inside a group', () => {
    const items: Item[] = [{ category: 'Бетон', id: '2' }, { category: 'Арматура', id: '1' }, { category: 'Бетон', id: '3' }];
    const groups = groupItems(items, 'materials', 'byName', 'desc');
    expect(titles(groups)).toEqual(['Бетон', 'Арматура']);
    expect(groups[0].items.map((i) => i.id)).toEqual(['2', '3']);
  });
});

describe('list view', () => {
  const items: Item[] = [{ id: '1', name: 'б' }, { id: '2', name: 'А' }, { id: '3', name: 'Б' }, { id: '4', name: 'б' }];
  it.each([
    ['off', ['1', '2', '3', '4']],
    ['asc', ['2', '1', '4', '3']],
  ] as const)('sort %s', (sort, ids) => {
    const order = listOrder(items, 'materials', sort).map((i) => i.id);
    if (sort === 'off') expect(order).toEqual(ids);
    else expect(order[0]).toBe('2');
  });

  it('keeps equal titles in catalogue order in both directions', () => {
    const same: Item[] = [{ id: '1', name: 'x' }, { id: '2', name: 'x' }];
    expect(listOrder(same, 'materials', 'asc').map((i) => i.id)).toEqual(['1', '2']);
    expect(listOrder(same, 'materials', 'desc').map((i) => i.id)).toEqual(['1', '2']);
  });
});

describe('visible items and search', () => {
  const base = { showAdded: false, search: '', selectedIds: new Set<string>(), peopleSelection: {} };

  it('matches every value, lists member by member, across value borders', () => {
    const item: Item = { id: '5', name: 'Бетон', unit: 'м³', zero: 0, no: false, nested: { x: 'скрыто' }, _allDocs: ['Паспорт №1'], _totalVol: 6.5 };
    expect(searchTextOf(item)).toBe('5 бетон м³   паспорт №1 6.5');
    for (const query of ['БЕТОН М³', 'паспорт №1', '6.5'])
      expect.soft(visibleItems([item], 'materials', { ...base, search: query }), query).toHaveLength(1);
    for (const query of ['скрыто', 'false'])
      expect.soft(visibleItems([item], 'materials', { ...base, search: query }), query).toHaveLength(0);
  });

  it('keeps ё and е apart', () => {
    expect(visibleItems([{ name: 'Щётка' }], 'materials', { ...base, search: 'щетка' })).toHaveLength(0);
  });

  it('leaves out chosen items and persons without a name', () => {
    const people: Item[] = [{ id: '1', fio: 'А', role: 'Подрядчик' }, { id: '2', fio: ' ', role: 'Подрядчик' }, { id: '3', fio: 'В', role: 'Подрядчик' }];
    const shown = visibleItems(people, 'people', { ...base, peopleSelection: { 'Генподрядчик': ['3'] } });
    expect(shown.map((p) => p.id)).toEqual(['1']);
    expect(visibleItems(people, 'people', { ...base, showAdded: true }).map((p) => p.id)).toEqual(['1', '3']);
  });

  it.each([
    [0, '', false, 3, 'Все добавленные скрыты', 'Все добавленные скрыты'],
    [0, ' ', false, 3, 'Ничего не найдено', 'Ничего не найдено'],
    [0, '', false, 0, 'Ничего не найдено', 'Нет данных'],
    [0, '', true, 3, 'Ничего не найдено', 'Нет данных'],
    [21, '', false, 0, 'Найдено 21 позиция', 'Нет данных'],
  ])('%i visible, search %j, show added %s, chosen %i', (visible, search, showAdded, chosen, count, empty) => {
    expect(countText(visible, search, showAdded, chosen)).toBe(count);
    expect(emptyText(search, showAdded, chosen)).toBe(empty);
  });
});
