import { memo, useMemo } from 'react';
import type { Api } from '../../../api';
import type { Group } from '../../../records/catalogue';
import { decorateHits } from '../hits';
import { useSearch } from '../hooks/useSearch';
import { SearchBox } from './SearchBox';
import type { WorkspaceStore } from '../../../store/workspace';

export interface WorkspaceSearchProps {
  api: Api;
  workspace: WorkspaceStore;
  // Shows the document of a hit; true once it is shown.
  goToDocument: (groupId: string, documentId: string) => Promise<boolean>;
  // The supply names of the hits.
  groupsBySection: Record<string, Group[]>;
}

// The search with its own state: a keystroke draws the search box and its drop-down again, not
// the workspace with its list of documents.
export const WorkspaceSearch = memo(function WorkspaceSearch({
  api,
  workspace,
  goToDocument,
  groupsBySection,
}: WorkspaceSearchProps) {
  const search = useSearch(api, { workspace, goToDocument });
  const { onNavigate } = search;
  const searchResults = useMemo(() => decorateHits(search.searchHits, groupsBySection), [search.searchHits, groupsBySection]);
  return (
    <SearchBox
      searchRef={search.searchRef}
      searchQuery={search.searchQuery}
      onSearchChange={search.onSearchChange}
      onSearchFocus={search.onSearchFocus}
      onSearchKeyDown={search.onSearchKeyDown}
      searchOpen={search.searchOpen}
      searchLoading={search.searchLoading}
      searchResults={searchResults}
      onNavigate={(groupId, id) => void onNavigate(groupId, id)}
    />
  );
});
