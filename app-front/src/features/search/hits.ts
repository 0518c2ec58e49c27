import type { DocumentRecord, Group } from '../../records/catalogue';

// Search hits as the drop-down shows them.
export interface SearchResult extends DocumentRecord {
  supply: string;
  headline: string;
  subline: string;
}

const nonEmpty = (s: string | null | undefined): s is string => !!s;

export function decorateHits(hits: DocumentRecord[], groupsBySection: Record<string, Group[]>): SearchResult[] {
  const groups = new Map<string, Group>();
  for (const list of Object.values(groupsBySection)) for (const g of list) if (!groups.has(g.id)) groups.set(g.id, g);
  return hits.map((doc) => {
    const group = doc.group_id ? groups.get(doc.group_id) : undefined;
    const date = doc.doc_date_from || group?.received_date || '';
    const number = doc.doc_number ? `№ ${doc.doc_number}` : '';
    const what = doc.material_name || doc.manufacturer || doc.organization || '';
    return {
      ...doc,
      supply: group?.name ?? '',
      headline: [date, doc.doc_type].filter(nonEmpty).join(' · '),
      subline: [number, what].filter(nonEmpty).join(' · '),
    };
  });
}

// Splits a text around the first occurrence of the query, compared in lower case; the text keeps
// its own letters.
export function splitHighlight(text: string, query: string): [string, string, string] | null {
  const q = query.trim();
  if (q === '') return null;
  const lq = q.toLowerCase();
  const at = text.toLowerCase().indexOf(lq);
  if (at < 0) return null;
  // Lower-casing keeps the length of nearly every text; where it does not, mark nothing rather
  // than the wrong letters.
  if (text.toLowerCase().length !== text.length) return null;
  return [text.slice(0, at), text.slice(at, at + lq.length), text.slice(at + lq.length)];
}
