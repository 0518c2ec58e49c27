import type { Section } from './catalogue';

export const TAB_ORDER = ['3_Материалы', '1_Схемы', '2_Протоколы', '4_Рабочая документация'];

// Known sections first in their fixed order, then any other in the order received.
export function orderTabs(sections: Section[]): Section[] {
  const known = TAB_ORDER.map((id) => sections.find((s) => s.id === id)).filter((s): s is Section => !!s);
  const others = sections.filter((s) => !TAB_ORDER.includes(s.id));
  return [...known, ...others];
}

export function tabLabel(section: Section): string {
  return section.id === '4_Рабочая документация' ? 'ПД / РД' : section.name;
}

// The last component of a path, split at both kinds of slashes.
export function lastPathPart(path: string): string {
  const parts = path.split(/[/\\]/).filter((p) => p !== '');
  return parts.length > 0 ? parts[parts.length - 1] : path;
}
