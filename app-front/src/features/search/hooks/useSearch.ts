import {
  useCallback,
  useEffect,
  useLayoutEffect,
  useRef,
  useState,
  type ChangeEvent,
  type KeyboardEvent,
} from 'react';
import type { Api } from '../../../api';
import { errorLine } from '../../../lib/errorLine';
import { Latest } from '../../../lib/latest';
import type { DocumentRecord } from '../../../records/catalogue';
import type { WorkspaceStore } from '../../../store/workspace';

const SEARCH_DEBOUNCE_MS = 250;
export const SEARCH_MIN_LENGTH = 2;

function isTextTarget(target: EventTarget | null): boolean {
  const el = target as HTMLElement | null;
  if (!el || !el.tagName) return false;
  const tag = el.tagName.toLowerCase();
  return tag === 'input' || tag === 'textarea' || tag === 'select' || el.isContentEditable;
}

export interface SearchOptions {
  workspace: WorkspaceStore;
  // Shows the document of a hit; true once it is shown.
  goToDocument: (groupId: string, documentId: string) => Promise<boolean>;
}

// The global search: the query, its debounced request, the drop-down, and the keys that reach it.
export function useSearch(api: Api, { workspace, goToDocument }: SearchOptions) {
  const { setErrorText } = workspace;
  const [searchQuery, setSearchQuery] = useState('');
  const [searchHits, setSearchHits] = useState<DocumentRecord[]>([]);
  const [searchOpen, setSearchOpen] = useState(false);
  const [searchLoading, setSearchLoading] = useState(false);
  const searchRef = useRef<HTMLInputElement>(null);
  const [seq] = useState(() => new Latest());

  // The focus handler reads the current values.
  const live = useRef({ searchHits, searchQuery });
  useLayoutEffect(() => {
    live.current = { searchHits, searchQuery };
  }, [searchHits, searchQuery]);

  // Below the shortest query nothing is asked, and hits or a request in flight go.
  const changeQuery = useCallback(
    (query: string) => {
      setSearchQuery(query);
      if (query.trim().length < SEARCH_MIN_LENGTH) {
        seq.drop();
        setSearchHits([]);
        setSearchLoading(false);
      }
    },
    [seq],
  );

  useEffect(() => {
    const q = searchQuery.trim();
    if (q.length < SEARCH_MIN_LENGTH) return;
    const timer = window.setTimeout(async () => {
      const ticket = seq.take();
      setSearchLoading(true);
      try {
        const hits = await api.searchDocuments(q);
        if (!seq.isLatest(ticket)) return;
        setSearchHits(hits);
        setSearchOpen(true);
      } catch (e) {
        if (seq.isLatest(ticket)) setErrorText(errorLine('Ошибка поиска', e));
      } finally {
        if (seq.isLatest(ticket)) setSearchLoading(false);
      }
    }, SEARCH_DEBOUNCE_MS);
    return () => window.clearTimeout(timer);
  }, [searchQuery, api, seq, setErrorText]);

  const onSearchChange = useCallback(
    (e: ChangeEvent<HTMLInputElement>) => {
      changeQuery(e.target.value);
      setSearchOpen(true);
    },
    [changeQuery],
  );

  const onSearchFocus = useCallback(() => {
    const { searchHits: hits, searchQuery: query } = live.current;
    if (hits.length > 0 || query.trim().length >= SEARCH_MIN_LENGTH) setSearchOpen(true);
  }, []);

  const closeSearch = useCallback(() => {
    setSearchOpen(false);
    changeQuery('');
  }, [changeQuery]);

  const onSearchKeyDown = useCallback(
    (e: KeyboardEvent<HTMLInputElement>) => {
      if (e.key === 'Escape') closeSearch();
    },
    [closeSearch],
  );

  // Outside presses close the drop-down; Ctrl+F and "/" go to the search. Keys are matched by
  // their code, so they work with a Russian layout too.
  useEffect(() => {
    const openSearch = () => {
      const input = searchRef.current;
      if (!input) return;
      input.focus();
      input.select();
      setSearchOpen(true);
    };
    const onPointerDown = (e: MouseEvent) => {
      const shell = searchRef.current?.closest('.wf-search-shell');
      if (shell && e.target instanceof Node && shell.contains(e.target)) return;
      setSearchOpen(false);
    };
    const onKey = (e: globalThis.KeyboardEvent) => {
      if (e.code === 'KeyF' && (e.ctrlKey || e.metaKey)) {
        e.preventDefault();
        openSearch();
      } else if (e.code === 'Slash' && !e.ctrlKey && !e.metaKey && !e.altKey && !isTextTarget(e.target)) {
        e.preventDefault();
        openSearch();
      }
    };
    document.addEventListener('mousedown', onPointerDown);
    window.addEventListener('keydown', onKey);
    return () => {
      document.removeEventListener('mousedown', onPointerDown);
      window.removeEventListener('keydown', onKey);
    };
  }, []);

  // A hit without a group only closes the drop-down.
  const onNavigate = useCallback(
    async (groupId: string | null, documentId: string) => {
      if (!groupId || (await goToDocument(groupId, documentId))) closeSearch();
    },
    [goToDocument, closeSearch],
  );

  return {
    searchRef,
    searchQuery,
    searchHits,
    searchOpen,
    searchLoading,
    onSearchChange,
    onSearchFocus,
    onSearchKeyDown,
    onNavigate,
  };
}
