// The picker's model: what the act holds, filled once from the launch context, changed only by
// the operations below (each returns a new model and never changes a set, list or map in place,
// so the snapshot taken at load keeps the loaded state).
import { normalizeRole, text } from './dates';
import { CATALOG_KINDS, kindConfig, ROLES, isKind, type CatalogKind, type Item, type Kind } from './kinds';
import { addVolumes, formatNumber, leadingOr0, numberOr0, readLeadingNumber, readNumber, roundVolume } from './numbers';
import type { ActCells, CatalogTab, LaunchContext, PeopleContext, SaveCell, SaveDataArgs } from '../../../records/launch';

export const HEADER_KEYS = ['workTitle', 'actType', 'finalNumber', 'actDate', 'axes', 'marks', 'dateStart', 'dateEnd'] as const;
export type HeaderKey = (typeof HEADER_KEYS)[number];
export type Header = Record<HeaderKey, string>;

type PerKind<T> = Record<CatalogKind, T>;
export type Selection = Readonly<Record<string, readonly string[]>>;

export interface Snapshot {
  selectedIds: PerKind<ReadonlySet<string>>;
  actOrder: PerKind<readonly string[]>;
  volumes: PerKind<ReadonlyMap<string, number>>;
  header: Header;
  peopleSelection: Selection;
}

export interface PickerModel extends Snapshot {
  activeKind: Kind;
  tabs: Partial<Record<CatalogKind, CatalogTab>>;
  merged: PerKind<Item[]>;
  people: PeopleContext | null;
  loadedVolumes: PerKind<ReadonlyMap<string, number>>;
  actSheet: string;
  actCells: ActCells;
  snapshot: Snapshot | null;
  startCollapsed: boolean;
}

function perKind<T>(make: () => T): PerKind<T> {
  return Object.fromEntries(CATALOG_KINDS.map((k) => [k, make()])) as PerKind<T>;
}

const emptyHeader = (): Header => Object.fromEntries(HEADER_KEYS.map((k) => [k, ''])) as Header;

export function emptyModel(): PickerModel {
  return {
    activeKind: 'materials',
    tabs: {},
    merged: perKind(() => []),
    people: null,
    selectedIds: perKind(() => new Set<string>()),
    actOrder: perKind(() => []),
    volumes: perKind(() => new Map<string, number>()),
    loadedVolumes: perKind(() => new Map<string, number>()),
    peopleSelection: {},
    header: emptyHeader(),
    actSheet: '',
    actCells: {},
    snapshot: null,
    startCollapsed: false,
  };
}

// A list gives its non-empty members, a single non-empty value a list of it, nothing nothing.
export function idList(value: unknown): string[] {
  if (Array.isArray(value)) return value.map(text).filter((v) => v !== '');
  if (value === null || value === undefined) return [];
  const t = text(value);
  return t === '' ? [] : [t];
}

export function peopleCount(selection: Selection): number {
  return Object.values(selection).reduce((n, ids) => n + idList(ids).length, 0);
}

// Rows of one id merged into one item, in the order of each id's first row: its documents
// gathered in _allDocs and, for materials, its volumes and remains summed.
export function mergeRows(kind: CatalogKind, rows: readonly Item[]): Item[] {
  const cfg = kindConfig[kind];
  const byId = new Map<string, Item>();
  const out: Item[] = [];
  for (const row of rows) {
    const id = text(row.id);
    const doc = cfg.doc(row);
    const seen = byId.get(id);
    if (!seen) {
      const item: Item = { ...row, _allDocs: doc ? [doc] : [] };
      if (cfg.hasVolume) {
        item._totalVol = leadingOr0(row.volume);
        item._totalRemain = leadingOr0(row.remain);
      }
      byId.set(id, item);
      out.push(item);
      continue;
    }
    if (doc) seen._allDocs = [...(seen._allDocs as string[]), doc];
    if (cfg.hasVolume) {
      const vol = addVolumes(seen._totalVol as number, leadingOr0(row.volume));
      const remain = addVolumes(seen._totalRemain as number, leadingOr0(row.remain));
      seen._totalVol = vol;
      seen._totalRemain = remain;
      seen.volume = formatNumber(vol);
      seen.remain = formatNumber(remain);
    }
  }
  return out;
}

function selectedList(value: unknown): { id: unknown; volume?: unknown }[] {
  if (Array.isArray(value)) return value.filter((v) => v && typeof v === 'object');
  if (value && typeof value === 'object') return [value as { id: unknown }];
  return [];
}

// Fills a fresh model from the answer of load_data.
export function loadModel(ctx: LaunchContext | null | undefined): PickerModel {
  const c: LaunchContext = ctx ?? {};
  const m = emptyModel();
  const tabs = (c.tabs && typeof c.tabs === 'object' ? c.tabs : {}) as Record<string, CatalogTab>;
  m.people = c.people ?? null;
  m.header = Object.fromEntries(HEADER_KEYS.map((k) => [k, text(c[k])])) as Header;
  m.actSheet = text(c.actSheet);
  m.actCells = c.actCells && typeof c.actCells === 'object' ? c.actCells : {};
  m.activeKind = isKind(c.initialType) ? c.initialType : 'materials';

  for (const kind of CATALOG_KINDS) {
    const tab = tabs[kind];
    if (!tab) continue;
    m.tabs[kind] = tab;
    m.merged[kind] = mergeRows(kind, Array.isArray(tab.items) ? tab.items : []);
    const picked = selectedList(tab.selected);
    const volumes = new Map<string, number>();
    for (const s of picked) {
      const v = readNumber(s.volume);
      if (v !== null && v > 0) volumes.set(text(s.id), v);
    }
    m.selectedIds[kind] = new Set(picked.map((s) => text(s.id)));
    m.actOrder[kind] = picked.map((s) => text(s.id));
    m.volumes[kind] = volumes;
    m.loadedVolumes[kind] = new Map(volumes);
  }

  const selection: Record<string, string[]> = {};
  for (const slot of m.people?.slots ?? []) {
    const role = normalizeRole(slot.role);
    const list = selection[role] ?? [];
    for (const s of selectedList(slot.selected)) {
      const id = text(s.id);
      if (id !== '' && !list.includes(id)) list.push(id);
    }
    selection[role] = list;
  }
  m.peopleSelection = selection;

  if (m.activeKind === 'people') m.startCollapsed = peopleCount(selection) === 0;
  else m.startCollapsed = selectedList(tabs[m.activeKind]?.selected).length === 0;

  m.snapshot = {
    selectedIds: m.selectedIds,
    actOrder: m.actOrder,
    volumes: m.volumes,
    header: m.header,
    peopleSelection: m.peopleSelection,
  };
  return m;
}

// ---- derived values ----------------------------------------------------------------------------

export function activeItems(m: PickerModel): Item[] {
  if (m.activeKind === 'people') return (m.people?.items ?? []) as Item[];
  return m.merged[m.activeKind];
}

export function actList(m: PickerModel): Item[] {
  if (m.activeKind === 'people') return [];
  const byId = new Map(m.merged[m.activeKind].map((i) => [text(i.id), i]));
  return m.actOrder[m.activeKind].map((id) => byId.get(id)).filter((i): i is Item => !!i);
}

export function chosenCount(m: PickerModel, kind: Kind): number {
  return kind === 'people' ? peopleCount(m.peopleSelection) : m.selectedIds[kind].size;
}

// What this act may use of an item: what is left after all acts plus what this act held at load.
export function freeVolume(m: PickerModel, kind: CatalogKind, item: Item): number {
  return addVolumes(numberOr0(item.remain), m.loadedVolumes[kind].get(text(item.id)) ?? 0);
}

export function availableVolume(m: PickerModel, kind: CatalogKind, item: Item): number {
  return roundVolume(freeVolume(m, kind, item) - (m.volumes[kind].get(text(item.id)) ?? 0));
}

// ---- operations --------------------------------------------------------------------------------

function withKind<K extends keyof PickerModel>(m: PickerModel, key: K, kind: CatalogKind, value: unknown): PickerModel {
  return { ...m, [key]: { ...(m[key] as object), [kind]: value } };
}

export function switchKind(m: PickerModel, kind: Kind): PickerModel {
  return { ...m, activeKind: kind };
}

export function toggleItem(m: PickerModel, item: Item): PickerModel {
  const kind = m.activeKind;
  if (kind === 'people') return m;
  const id = text(item.id);
  const set = new Set(m.selectedIds[kind]);
  let order: string[];
  if (set.has(id)) {
    set.delete(id);
    order = m.actOrder[kind].filter((x) => x !== id);
  } else {
    set.add(id);
    order = [...m.actOrder[kind], id];
  }
  return withKind(withKind(m, 'selectedIds', kind, set), 'actOrder', kind, order);
}

export function removeItem(m: PickerModel, id: string): PickerModel {
  const kind = m.activeKind;
  if (kind === 'people') return m;
  const set = new Set(m.selectedIds[kind]);
  set.delete(id);
  return withKind(withKind(m, 'selectedIds', kind, set), 'actOrder', kind, m.actOrder[kind].filter((x) => x !== id));
}

// Moves the id to a place of the order as it was before the move (0 .. length).
export function moveItem(m: PickerModel, id: string, position: number): PickerModel {
  const kind = m.activeKind;
  if (kind === 'people') return m;
  const order = m.actOrder[kind];
  const from = order.indexOf(id);
  if (from < 0) return m;
  const next = [...order];
  next.splice(from, 1);
  const at = Math.max(0, Math.min(next.length, from < position ? position - 1 : position));
  next.splice(at, 0, id);
  return withKind(m, 'actOrder', kind, next);
}

export function setVolume(m: PickerModel, id: string, value: string): PickerModel {
  const kind = m.activeKind;
  if (kind === 'people') return m;
  const n = readLeadingNumber(value);
  const volumes = new Map(m.volumes[kind]);
  volumes.set(id, n !== null && n > 0 ? n : 0);
  return withKind(m, 'volumes', kind, volumes);
}

export function togglePerson(m: PickerModel, person: Item): PickerModel {
  const role = normalizeRole(person.role);
  if (role === '') return m;
  const id = text(person.id);
  const list = idList(m.peopleSelection[role]);
  let next: string[];
  if (role === 'Иное лицо') next = list.includes(id) ? list.filter((x) => x !== id) : [...list, id];
  else next = list[0] === id ? [] : [id];
  return { ...m, peopleSelection: { ...m.peopleSelection, [role]: next } };
}

export function removePerson(m: PickerModel, roleText: string, id?: string): PickerModel {
  const role = normalizeRole(roleText);
  const next = id === undefined ? [] : idList(m.peopleSelection[role]).filter((x) => x !== id);
  return { ...m, peopleSelection: { ...m.peopleSelection, [role]: next } };
}

export function setHeader(m: PickerModel, key: HeaderKey, value: string): PickerModel {
  return { ...m, header: { ...m.header, [key]: value } };
}

// ---- saving ------------------------------------------------------------------------------------

// Every cell of a present kind and every people slot, rewritten on each save.
export function buildSaveDataArgs(m: PickerModel): SaveDataArgs {
  const args: SaveDataArgs = {};
  for (const kind of CATALOG_KINDS) {
    const tab = m.tabs[kind];
    if (!tab) continue;
    const cfg = kindConfig[kind];
    const order = m.actOrder[kind];
    const place = new Map<string, number>();
    order.forEach((id, i) => place.set(id, i));
    const chosen = m.merged[kind].filter((i) => place.has(text(i.id)));
    chosen.sort((a, b) => place.get(text(a.id))! - place.get(text(b.id))!);
    const volumes = m.volumes[kind];
    const textOut = chosen.map((i) => cfg.entry(i, volumes.get(text(i.id)) ?? 0)).join(cfg.sep);
    args[kind] = { sheet: text(tab.cell?.sheet), cell: text(tab.cell?.cell), text: textOut };
  }
  const slots = m.people?.slots;
  if (m.people && Array.isArray(slots)) {
    const items = (m.people.items ?? []) as Item[];
    const byId = new Map<string, Item>();
    for (const p of items) if (!byId.has(text(p.id))) byId.set(text(p.id), p);
    const map: Record<string, SaveCell> = {};
    for (const slot of slots) {
      const ids = idList(m.peopleSelection[normalizeRole(slot.role)]);
      const persons = ids.map((id) => byId.get(id)).filter((p): p is Item => !!p);
      map[slot.role] = {
        sheet: text(slot.cell?.sheet),
        cell: text(slot.cell?.cell),
        text: persons.map((p) => kindConfig.people.entry(p, 0)).join('; '),
      };
    }
    args.people = { slots: map };
  }
  return args;
}

const HEADER_CELLS: [keyof ActCells, HeaderKey][] = [
  ['actType', 'actType'],
  ['title', 'workTitle'],
  ['axes', 'axes'],
  ['marks', 'marks'],
  ['dateStart', 'dateStart'],
  ['dateEnd', 'dateEnd'],
  ['actDate', 'actDate'],
];

// Header cell address to text; the act number is never written.
export function buildActFieldsPayload(m: PickerModel): Record<string, string> {
  const cells: Record<string, string> = {};
  for (const [cellKey, headerKey] of HEADER_CELLS) {
    const address = text(m.actCells[cellKey]);
    if (address !== '') cells[address] = m.header[headerKey];
  }
  return cells;
}

// ---- unsaved changes ---------------------------------------------------------------------------

function sameSet(a: ReadonlySet<string>, b: ReadonlySet<string>): boolean {
  if (a.size !== b.size) return false;
  for (const x of a) if (!b.has(x)) return false;
  return true;
}

function sameList(a: readonly string[], b: readonly string[]): boolean {
  return a.length === b.length && a.every((x, i) => x === b[i]);
}

function sameVolumes(a: ReadonlyMap<string, number>, b: ReadonlyMap<string, number>): boolean {
  for (const id of new Set([...a.keys(), ...b.keys()])) if ((a.get(id) ?? 0) !== (b.get(id) ?? 0)) return false;
  return true;
}

export function hasUnsavedChanges(m: PickerModel): boolean {
  const s = m.snapshot;
  if (!s) return false;
  if (HEADER_KEYS.some((k) => m.header[k] !== s.header[k])) return true;
  for (const kind of CATALOG_KINDS) {
    if (!sameSet(m.selectedIds[kind], s.selectedIds[kind])) return true;
    if (!sameList(m.actOrder[kind], s.actOrder[kind])) return true;
    if (!sameVolumes(m.volumes[kind], s.volumes[kind])) return true;
  }
  return ROLES.some((r) => !sameList(idList(m.peopleSelection[r]), idList(s.peopleSelection[r])));
}
