import { useCallback, useEffect, useMemo, useState } from 'react';
import { useVersionCheck } from '../features/account/hooks/useVersionCheck';
import { MATERIALS, WORKING_DOCUMENTATION } from '../features/catalogue/api/records';
import { useCatalogue } from '../features/catalogue/hooks/useCatalogue';
import { usePreviewPages } from '../features/preview/hooks/usePreviewPages';
import { usePreviewPanel } from '../features/preview/hooks/usePreviewPanel';
import { decorateHits } from '../features/search/hits';
import { useSearch } from '../features/search/hooks/useSearch';
import type { SmartPageCandidate } from '../features/smart-import/api/records';
import { useSmartSessions } from '../features/smart-import/hooks/useSmartSessions';
import { errorLine } from '../lib/errorLine';
import { cx } from '../ui';
import { DocumentWorkspace } from './components/DocumentWorkspace';
import { ErrorBanner } from './components/ErrorBanner';
import { Splitter } from './components/Splitter';
import { TopBar } from './components/TopBar';
import { useUnloadGuard } from './hooks/useUnloadGuard';
import { useWidths } from './hooks/useWidths';
import { nextSidebarWidth } from './widths';

// Running operations during which leaving the page asks first.
const GUARDED_BUSY = new Set(['recognize', 'recognize-all', 'smart-import', 'smart-resume']);

type FileDropTarget = 'new-smart' | 'existing-group' | 'import-modal';

// The root of the workspace: it holds the state of every feature through their hooks and hands
// state and routines to the views.
export function WorkflowApp() {
  const api = window.api;

  const [errorText, setErrorText] = useState('');
  const [busyAction] = useState('');
  const [recognizingDocIds] = useState<ReadonlySet<string>>(() => new Set());
  const [fileDragging] = useState(false);
  const [fileDropTarget] = useState<FileDropTarget | null>(null);

  const { smartSessions, restoreSmartBatches } = useSmartSessions();
  const catalogue = useCatalogue(api, { setErrorText, restoreSmartBatches });
  const { selection, select, currentSectionId, loadProject } = catalogue;
  const { loadDocumentPages, dropPages } = usePreviewPages(
    api,
    catalogue.selectedDocument,
    catalogue.requestedPageIndex,
    select,
  );
  const { previewExpanded, previewHidden, setPreviewHidden } = usePreviewPanel();
  const { col1Width, setCol1Width, col3Width, setCol3Width, sidebarWidth, setSidebarWidth } = useWidths();

  // The start-up; the update check below runs beside it.
  useEffect(() => {
    void loadProject();
  }, [loadProject]);
  const versionCheck = useVersionCheck(api);

  const search = useSearch(api, { setErrorText, goToDocument: catalogue.goToDocument });

  useUnloadGuard(recognizingDocIds.size > 0 || GUARDED_BUSY.has(busyAction));

  // --- selections that reach the preview ---------------------------------------------------

  const { chooseDocument } = catalogue;
  const onSelectDocument = useCallback(
    (documentId: string, pageIndex = 0) => {
      // The record does not change, so its pages are asked for here.
      if (documentId === selection.documentId) void loadDocumentPages(documentId, pageIndex);
      chooseDocument(documentId, pageIndex);
    },
    [selection.documentId, loadDocumentPages, chooseDocument],
  );

  // A smart page is shown alone in the preview.
  const onSelectSmartPage = useCallback(
    (page: SmartPageCandidate) => {
      dropPages();
      select({ type: 'smart-page-chosen', page });
    },
    [dropPages, select],
  );

  const onShowInFolder = useCallback(
    async (path: string) => {
      if (!path) return;
      try {
        await api.showInFolder(path);
        setErrorText('');
      } catch (e) {
        setErrorText(errorLine('Не удалось показать в папке', e));
      }
    },
    [api],
  );

  const onOpenFile = useCallback(
    async (path: string) => {
      if (!path) return;
      try {
        await api.openDocumentFile(path);
        setErrorText('');
      } catch (e) {
        setErrorText(errorLine('Не удалось открыть файл', e));
      }
    },
    [api],
  );

  // --- derived values ---------------------------------------------------------------------

  const selectedGroup = catalogue.selectedGroup;
  const unresolvedCounts = useMemo(() => {
    const counts: Record<string, number> = {};
    for (const s of smartSessions) counts[s.sectionId] = (counts[s.sectionId] ?? 0) + 1;
    return counts;
  }, [smartSessions]);
  const sectionSessions = smartSessions.filter((s) => s.sectionId === currentSectionId);
  const selectedSmartKey = selection.smartSessionKey?.startsWith('smart:') ? selection.smartSessionKey.slice(6) : null;
  const sidebarSessions = sectionSessions.filter((s) => !s.targetGroupId);
  const activeSmartSession =
    selectedSmartKey === null
      ? null
      : (sectionSessions.find((s) => s.id === selectedSmartKey || s.batchId === selectedSmartKey) ?? null);
  const smartInMain = activeSmartSession !== null && sidebarSessions.includes(activeSmartSession);
  const mainDocuments = smartInMain ? [] : catalogue.documents;
  const previewPages = selection.smartPage ? [selection.smartPage] : selection.pages;
  const sectionName = catalogue.sections.find((s) => s.id === currentSectionId)?.name ?? '';
  const searchResults = useMemo(
    () => decorateHits(search.searchHits, catalogue.groupsBySection),
    [search.searchHits, catalogue.groupsBySection],
  );

  return (
    <div
      className={cx(
        'wf-shell',
        fileDragging && 'is-file-dragging',
        fileDragging && fileDropTarget && `is-file-drop-${fileDropTarget}`,
      )}
      data-section={currentSectionId}
      data-group={selectedGroup?.id ?? ''}
      data-document={selection.documentId ?? ''}
    >
      <TopBar
        crumb={catalogue.projectRoot || 'Папка проекта не выбрана'}
        sections={catalogue.sections}
        currentSectionId={currentSectionId}
        unresolvedCounts={unresolvedCounts}
        onSectionChange={catalogue.changeSection}
        // The import and account dialogs open from here once they exist.
        onOpenImport={() => {}}
        onOpenSettings={() => {}}
        updateAvailable={!!versionCheck?.update_available}
        onOpenFolder={() => void catalogue.openFolder()}
        previewHidden={previewHidden}
        onTogglePreviewPanel={() => setPreviewHidden((h) => !h)}
        searchRef={search.searchRef}
        searchQuery={search.searchQuery}
        onSearchChange={search.onSearchChange}
        onSearchFocus={search.onSearchFocus}
        onSearchKeyDown={search.onSearchKeyDown}
        searchOpen={search.searchOpen}
        searchLoading={search.searchLoading}
        searchResults={searchResults}
        onNavigate={(groupId, id) => void search.onNavigate(groupId, id)}
      />
      <div className="wf-body">
        <aside
          className={cx(
            'wf-sidebar',
            fileDropTarget === 'new-smart' && 'is-file-drop-visible',
            fileDropTarget === 'new-smart' && 'is-file-drop-active',
          )}
          style={{ width: sidebarWidth }}
        />
        <Splitter aria-label="Ширина сайдбара" onDrag={(dx) => setSidebarWidth((w) => nextSidebarWidth(w, dx))} />
        <main className="wf-main">
          <DocumentWorkspace
            documents={mainDocuments}
            loading={catalogue.loading}
            selectedDocumentId={selection.documentId}
            onSelectDocument={onSelectDocument}
            onSelectGroup={catalogue.chooseGroup}
            onSelectSmartSession={catalogue.chooseSmartSession}
            onSelectSmartPage={onSelectSmartPage}
            fileDropVisible={fileDropTarget === 'existing-group'}
            fileDropActive={fileDropTarget === 'existing-group'}
            onShowInFolder={onShowInFolder}
            onOpenFile={onOpenFile}
            sectionName={sectionName}
            isMaterials={currentSectionId === MATERIALS}
            isWorkingDocumentation={currentSectionId === WORKING_DOCUMENTATION}
            pages={previewPages}
            currentPage={selection.currentPage}
            zoom={selection.zoom}
            previewExpanded={previewExpanded}
            previewHidden={previewHidden}
            col1Width={col1Width}
            col3Width={col3Width}
            onCol1Change={setCol1Width}
            onCol3Change={setCol3Width}
          />
        </main>
      </div>
      {errorText && <ErrorBanner text={errorText} onClose={() => setErrorText('')} />}
    </div>
  );
}
