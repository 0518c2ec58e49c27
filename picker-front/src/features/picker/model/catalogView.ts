// What the catalogue column lists: the visible items of the active kind, their order in the list
// view and their groups in the grouped views.
import { normalizeRole, parseRuDate, text } from './dates';
import { kindConfig, ROLES, type Item, type Kind, type ViewMode } from './kinds';
import { idList, type Selection } from './model';
import { positionsWord } from '../../../lib/words';

export type SortOrder = 'asc' | 'desc' | 'off';

const collator = new Intl.Collator('ru');

function valueText(value: unknown): string {
  if (value === null || value === undefined || value === false || value === 0 || value === '') return '';
  return String(value);
}

const searchTexts = new WeakMap<Item, string>();

// Every value of the item in key order, lists member by member, nested objects left out;
// lower-cased once per item.
export function searchTextOf(item: Item): string {
  let cached = searchTexts.get(item);
  if (cached === undefined) {
    const parts: string[] = [];
    for (const value of Object.values(item)) {
      if (Array.isArray(value)) for (const member of value) parts.push(valueText(member));
      else if (value && typeof value === 'object') continue;
      else parts.push(valueText(value));
    }
    cached = parts.join(' ').toLowerCase();
    searchTexts.set(item, cached);
  }
  return cached;
}

export interface VisibleOptions {
  showAdded: boolean;
  search: string;
  selectedIds: ReadonlySet<string>;
  peopleSelection: Selection;
}

export function visibleItems(items: readonly Item[], kind: Kind, o: VisibleOptions): Item[] {
  const query = o.search.trim().toLowerCase();
  let chosenPeople: Set<string> | null = null;
  if (kind === 'people' && !o.showAdded) chosenPeople = new Set(Object.values(o.peopleSelection).flatMap((ids) => idList(ids)));
  return items.filter((item) => {
    const id = text(item.id);
    if (kind === 'people' && text(item.fio).trim() === '') return false;
    if (!o.showAdded) {
      if (chosenPeople ? chosenPeople.has(id) : kind !== 'people' && o.selectedIds.has(id)) return false;
    }
    return query === '' || searchTextOf(item).includes(query);
  });
}

export function listOrder(items: readonly Item[], kind: Kind, sort: SortOrder): Item[] {
  if (sort === 'off') return [...items];
  const dir = sort === 'asc' ? 1 : -1;
  const title = kindConfig[kind].title;
  const keyed = items.map((item) => ({ item, key: title(item) }));
  keyed.sort((a, b) => dir * collator.compare(a.key, b.key));
  return keyed.map((k) => k.item);
}

export interface Group {
  title: string;
  items: Item[];
}

export function groupTitle(item: Item, kind: Kind, mode: ViewMode): string {
  return mode === 'byDate' ? kindConfig[kind].dateKey(item) : kindConfig[kind].groupKey(item);
}

function compareDates(a: string, b: string): number {
  const da = parseRuDate(a);
  const db = parseRuDate(b);
  if (da && db) return da.getTime() - db.getTime();
  if (da) return -1;
  if (db) return 1;
  return 0;
}

export function groupItems(items: readonly Item[], kind: Kind, mode: ViewMode, sort: SortOrder): Group[] {
  const byTitle = new Map<string, Item[]>();
  for (const item of items) {
    const t = groupTitle(item, kind, mode);
    const list = byTitle.get(t);
    if (list) list.push(item);
    else byTitle.set(t, [item]);
  }
  const groups = [...byTitle].map(([title, list]) => ({ title, items: list }));
  if (kind === 'people' && mode === 'byName') {
    const rank = (t: string) => (ROLES as readonly string[]).indexOf(t);
    groups.sort((a, b) => {
      const ra = rank(a.title);
      const rb = rank(b.title);
      if (ra < 0 && rb < 0) return collator.compare(a.title, b.title);
      if (ra < 0) return -1;
      if (rb < 0) return 1;
      return ra - rb;
    });
  } else if (sort !== 'off') {
    const dir = sort === 'asc' ? 1 : -1;
    const cmp = mode === 'byDate' ? compareDates : (a: string, b: string) => collator.compare(a, b);
    groups.sort((a, b) => dir * cmp(a.title, b.title));
  }
  return groups;
}

export function groupKeySet(items: readonly Item[], mode: ViewMode, kind: Kind): Set<string> {
  if (mode === 'list') return new Set();
  return new Set(items.map((i) => groupTitle(i, kind, mode)));
}

export function countText(visible: number, search: string, showAdded: boolean, chosen: number): string {
  if (visible > 0) return `Найдено ${visible} ${positionsWord(visible)}`;
  if (search === '' && !showAdded && chosen > 0) return 'Все добавленные скрыты';
  return 'Ничего не найдено';
}

export function emptyText(search: string, showAdded: boolean, chosen: number): string {
  if (search !== '') return 'Ничего не найдено';
  if (!showAdded && chosen > 0) return 'Все добавленные скрыты';
  return 'Нет данных';
}

// A person counts as chosen on his card when he stands under his own role.
export function personChosen(person: Item, selection: Selection): boolean {
  return idList(selection[normalizeRole(person.role)]).includes(text(person.id));
}
