import { Search } from 'lucide-react';
import type { ChangeEvent, FocusEvent, KeyboardEvent, ReactNode, RefObject } from 'react';
import { splitHighlight, type SearchResult } from '../hits';

export interface SearchBoxProps {
  searchRef: RefObject<HTMLInputElement | null>;
  searchQuery: string;
  onSearchChange: (e: ChangeEvent<HTMLInputElement>) => void;
  onSearchFocus: (e: FocusEvent<HTMLInputElement>) => void;
  onSearchKeyDown: (e: KeyboardEvent<HTMLInputElement>) => void;
  searchOpen: boolean;
  searchLoading: boolean;
  searchResults: SearchResult[];
  onNavigate: (groupId: string | null, documentId: string) => void;
}

function Highlighted({ text, query }: { text: string; query: string }) {
  const split = splitHighlight(text, query);
  if (!split) return <>{text}</>;
  return (
    <>
      {split[0]}
      <mark className="wf-search-hl">{split[1]}</mark>
      {split[2]}
    </>
  );
}

// The search field of the top bar with its drop-down of hits.
export function SearchBox({
  searchRef,
  searchQuery,
  onSearchChange,
  onSearchFocus,
  onSearchKeyDown,
  searchOpen,
  searchLoading,
  searchResults,
  onNavigate,
}: SearchBoxProps) {
  const q = searchQuery.trim();

  let dropdown: ReactNode = null;
  if (searchOpen) {
    let state: string | null = null;
    if (searchLoading) state = 'Ищу…';
    else if (q.length < 2) state = 'Введите минимум 2 символа';
    else if (searchResults.length === 0) state = 'Ничего не найдено';
    dropdown = (
      <div className="wf-search-dropdown">
        {state !== null ? (
          <div className="wf-search-state">{state}</div>
        ) : (
          searchResults.map((hit) => (
            <button
              key={hit.id}
              type="button"
              className="wf-search-result"
              onClick={() => onNavigate(hit.group_id, hit.id)}
            >
              <span className="wf-search-result__main">
                {hit.supply && (
                  <span className="wf-search-result__supply">
                    <Highlighted text={hit.supply} query={q} />
                  </span>
                )}
                {hit.headline && (
                  <span className="wf-search-result__headline">
                    <Highlighted text={hit.headline} query={q} />
                  </span>
                )}
                {hit.subline && (
                  <span className="wf-search-result__subline">
                    <Highlighted text={hit.subline} query={q} />
                  </span>
                )}
              </span>
            </button>
          ))
        )}
      </div>
    );
  }

  return (
    <div className="wf-search-shell">
      <label className="wf-search">
        <Search size={16} aria-hidden="true" />
        <input
          ref={searchRef}
          type="text"
          placeholder="Поиск по всем документам…  (Ctrl+F)"
          value={searchQuery}
          onChange={onSearchChange}
          onFocus={onSearchFocus}
          onKeyDown={onSearchKeyDown}
        />
      </label>
      {dropdown}
    </div>
  );
}
