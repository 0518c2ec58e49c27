import type { Group } from '../../records/catalogue';

// The last non-empty component of a folder path, split at both kinds of slashes.
function lastComponent(path: string | null | undefined): string {
  const parts = (path ?? '').split(/[/\\]/).filter((p) => p !== '');
  return parts.length > 0 ? parts[parts.length - 1] : '';
}

// A supply's own folder is named by a letter of its section and three digits (M001, S012, P003).
const FOLDER_CODE = /^[MSP]\d{3}$/;

// The folder's code as typed into the filter ("M001"), or "" when the folder has none.
export function supplyFolderCode(folderPath: string | null | undefined): string {
  const last = lastComponent(folderPath);
  return FOLDER_CODE.test(last) ? last : '';
}

// "#" and the folder's number without leading zeros (M001 gives #1), or "" when it has none.
export function supplyFolderBadge(folderPath: string | null | undefined): string {
  const code = supplyFolderCode(folderPath);
  return code ? `#${Number(code.slice(1))}` : '';
}

// A stored YYYY-MM-DD is shown as DD.MM.YYYY; any other text as stored.
export function displayDate(text: string): string {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(text);
  return m ? `${m[3]}.${m[2]}.${m[1]}` : text;
}

// The trimmed, lower-cased query is looked for in the name, category, subtype and folder code.
export function matchesSupplyFilter(group: Group, query: string): boolean {
  const q = query.trim().toLowerCase();
  if (q === '') return true;
  const text = [group.name, group.material_category, group.material_subtype, supplyFolderCode(group.folder_path)]
    .map((v) => v ?? '')
    .join(' ')
    .toLowerCase();
  return text.includes(q);
}

export const NO_CATEGORY = 'Без категории';

export interface SubtypeNode {
  label: string;
  groups: Group[];
}

export interface CategoryNode {
  label: string;
  groups: Group[];
  subtypes: SubtypeNode[];
}

export function categoryCount(node: CategoryNode): number {
  return node.groups.length + node.subtypes.reduce((n, s) => n + s.groups.length, 0);
}

// Supplies by category, then by subtype; categories and subtypes keep the order they first occur in.
export function buildCategoryTree(groups: Group[]): CategoryNode[] {
  const categories = new Map<string, CategoryNode>();
  for (const group of groups) {
    const label = (group.material_category ?? '').trim() || NO_CATEGORY;
    let node = categories.get(label);
    if (!node) {
      node = { label, groups: [], subtypes: [] };
      categories.set(label, node);
    }
    const subtype = (group.material_subtype ?? '').trim();
    if (subtype === '') {
      node.groups.push(group);
      continue;
    }
    let bucket = node.subtypes.find((s) => s.label === subtype);
    if (!bucket) {
      bucket = { label: subtype, groups: [] };
      node.subtypes.push(bucket);
    }
    bucket.groups.push(group);
  }
  return [...categories.values()];
}

// Today's date in the Russian short form, two-digit day and month.
export function shortDate(date: Date): string {
  const dd = String(date.getDate()).padStart(2, '0');
  const mm = String(date.getMonth() + 1).padStart(2, '0');
  return `${dd}.${mm}.${date.getFullYear()}`;
}

export function defaultGroupName(isMaterials: boolean, today: Date): string {
  return `${isMaterials ? 'Новая поставка' : 'Новая группа'} ${shortDate(today)}`;
}
