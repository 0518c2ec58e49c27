// The six act kinds, their texts and how an item of each reads on a card and in a cell.
import { formatNumber } from './numbers';
import { normalizeRole, periodText, text } from './dates';

export const CATALOG_KINDS = ['materials', 'schemas', 'protocols', 'rd', 'ntd'] as const;
export const KINDS = [...CATALOG_KINDS, 'people'] as const;
export type CatalogKind = (typeof CATALOG_KINDS)[number];
export type Kind = (typeof KINDS)[number];

export const ROLES = ['СК Заказчика', 'Генподрядчик', 'СК Генподрядчика', 'Авторский надзор', 'Подрядчик', 'Иное лицо'] as const;
export const OTHER_ROLE = 'Иное лицо';

export const VIEW_MODES = ['byName', 'byDate', 'list'] as const;
export type ViewMode = (typeof VIEW_MODES)[number];
export const VIEW_MODE_LABELS: Record<ViewMode, string> = { byName: 'По типам', byDate: 'По датам', list: 'Список' };

export type Item = Record<string, unknown>;

export interface KindConfig {
  label: string;
  dbTitle: string;
  actTitle: string;
  hasVolume: boolean;
  hasDate: boolean;
  supplyIsDate: boolean;
  title(item: Item): string;
  doc(item: Item): string;
  meta(item: Item): string;
  metaGrouped(item: Item): string;
  cardDate(item: Item): string;
  cardAvail(item: Item): string;
  groupKey(item: Item): string;
  dateKey(item: Item): string;
  // One chosen item's part of the act cell; the volume only for materials.
  entry(item: Item, volume: number): string;
  sep: string;
}

const f = (item: Item, key: string) => text(item[key]);
const joined = (sep: string, ...parts: string[]) => parts.filter((p) => p !== '').join(sep);
const orElse = (...parts: string[]) => parts.find((p) => p !== '') ?? '';
const numberPart = (item: Item) => (f(item, 'docnum') ? `№${f(item, 'docnum')}` : '');
const sheetsAvail = (item: Item) => (f(item, 'sheets') ? `${f(item, 'sheets')} л.` : '');
const squeeze = (s: string) => s.replace(/\s+/g, ' ').trim();
const trimmedOr = (value: string, fallback: string) => value.trim() || fallback;
const none = () => '';
const noDate = () => 'Без даты';
const dateKey = (item: Item) => trimmedOr(f(item, 'date'), 'Без даты');
const doctypeKey = (item: Item) => trimmedOr(f(item, 'doctype'), 'Без типа');
const documentDoc = (item: Item) => joined(' · ', numberPart(item), f(item, 'org'));
const DOC_SEP = ';\n';

export const kindConfig: Record<Kind, KindConfig> = {
  materials: {
    label: 'Материалы',
    dbTitle: 'База материалов',
    actTitle: 'Материалы в акте',
    hasVolume: true,
    hasDate: true,
    supplyIsDate: true,
    title: (i) => orElse(f(i, 'name'), f(i, 'id')),
    doc: (i) => joined(' ', f(i, 'doctype'), numberPart(i), f(i, 'docdate') ? `от ${f(i, 'docdate')}` : ''),
    meta: (i) => f(i, 'category'),
    metaGrouped: none,
    cardDate: (i) => f(i, 'date'),
    cardAvail: none,
    groupKey: (i) => trimmedOr(f(i, 'category'), 'Без категории'),
    dateKey,
    entry: (i, volume) =>
      volume > 0 ? `[${f(i, 'id')}]_(${formatNumber(volume)})_${f(i, 'name')};` : `[${f(i, 'id')}]_${f(i, 'name')};`,
    sep: '\n',
  },
  schemas: {
    label: 'Исп. схемы',
    dbTitle: 'База исполнительных схем',
    actTitle: 'Исполнительные схемы в акте',
    hasVolume: false,
    hasDate: true,
    supplyIsDate: false,
    title: (i) => orElse(f(i, 'name'), f(i, 'id')),
    doc: documentDoc,
    meta: none,
    metaGrouped: none,
    cardDate: (i) => f(i, 'doctype'),
    cardAvail: sheetsAvail,
    groupKey: doctypeKey,
    dateKey,
    entry: (i) => squeeze(`[${f(i, 'id')}] ${f(i, 'name')} ${f(i, 'date')}`),
    sep: DOC_SEP,
  },
  protocols: {
    label: 'Протоколы',
    dbTitle: 'База протоколов испытаний',
    actTitle: 'Протоколы в акте',
    hasVolume: false,
    hasDate: true,
    supplyIsDate: false,
    title: (i) => orElse(f(i, 'name'), f(i, 'id')),
    doc: documentDoc,
    meta: none,
    metaGrouped: none,
    cardDate: (i) => f(i, 'doctype'),
    cardAvail: sheetsAvail,
    groupKey: doctypeKey,
    dateKey,
    entry: (i) => squeeze(`[${f(i, 'id')}] ${f(i, 'doctype')} ${f(i, 'docnum')} ${f(i, 'name')} ${f(i, 'date')}`),
    sep: DOC_SEP,
  },
  rd: {
    label: 'Рабочая док.',
    dbTitle: 'База рабочей документации',
    actTitle: 'Рабочая / проектная документация в акте',
    hasVolume: false,
    hasDate: true,
    supplyIsDate: true,
    title: (i) => orElse(f(i, 'name'), f(i, 'id')),
    doc: none,
    meta: (i) => f(i, 'org'),
    metaGrouped: none,
    cardDate: none,
    cardAvail: sheetsAvail,
    groupKey: (i) => trimmedOr(f(i, 'org'), 'Без организации'),
    dateKey: noDate,
    entry: (i) => `[${f(i, 'id')}]_${f(i, 'name')} л.${f(i, 'sheets')}`,
    sep: DOC_SEP,
  },
  ntd: {
    label: 'СП / СНиП',
    dbTitle: 'База НТД',
    actTitle: 'Нормативная документация в акте',
    hasVolume: false,
    hasDate: false,
    supplyIsDate: false,
    title: (i) => orElse(f(i, 'name'), f(i, 'designation'), f(i, 'id')),
    doc: none,
    meta: none,
    metaGrouped: none,
    cardDate: (i) => f(i, 'designation'),
    cardAvail: none,
    groupKey: (i) => trimmedOr(f(i, 'category'), 'Без категории'),
    dateKey: noDate,
    entry: (i) => `[${f(i, 'id')}]_${joined(' ', f(i, 'designation'), f(i, 'name'))}`,
    sep: DOC_SEP,
  },
  people: {
    label: 'Люди',
    dbTitle: 'База представителей',
    actTitle: 'Представители в акте',
    hasVolume: false,
    hasDate: false,
    supplyIsDate: false,
    title: (i) => orElse(f(i, 'fio'), f(i, 'id')),
    doc: (i) => joined(' · ', f(i, 'org'), f(i, 'position')),
    meta: none,
    metaGrouped: none,
    cardDate: (i) => periodText(i),
    cardAvail: none,
    groupKey: (i) => normalizeRole(i.role) || 'Без типа',
    dateKey: noDate,
    entry: (i) => `[${f(i, 'id')}]_${f(i, 'fio')}`,
    sep: '; ',
  },
};

export function isKind(value: unknown): value is Kind {
  return typeof value === 'string' && (KINDS as readonly string[]).includes(value);
}
