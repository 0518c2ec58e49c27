import {
  useCallback,
  useEffect,
  useMemo,
  useRef,
  useState,
  type ChangeEvent,
  type FocusEvent,
  type KeyboardEvent,
} from 'react';
import { openDialog } from '../shell';
import { cx } from '../ui';
import { DocumentWorkspace } from './DocumentWorkspace';
import { ErrorBanner } from './ErrorBanner';
import { errorLine } from './errorLine';
import { Latest } from './latest';
import {
  MATERIALS,
  WORKING_DOCUMENTATION,
  type DocumentPage,
  type DocumentRecord,
  type Group,
  type Section,
  type PreviewPage,
  type SmartPageCandidate,
  type SmartSession,
  type UpdateCheckResult,
} from './records';
import { Splitter } from './Splitter';
import { TopBar } from './TopBar';
import { decorateHits } from './topbarText';
import { COL1, COL3, nextSidebarWidth, readWidth, SIDEBAR, writeWidth } from './widths';

const SEARCH_DEBOUNCE_MS = 250;
const SEARCH_MIN_LENGTH = 2;
const GUARDED_BUSY = new Set(['recognize', 'recognize-all', 'smart-import', 'smart-resume']);

function startSection(sections: Section[]): string {
  if (sections.some((s) => s.id === MATERIALS)) return MATERIALS;
  return sections[0]?.id ?? MATERIALS;
}

function isTextTarget(target: EventTarget | null): boolean {
  const el = target as HTMLElement | null;
  if (!el || !el.tagName) return false;
  const tag = el.tagName.toLowerCase();
  return tag === 'input' || tag === 'textarea' || tag === 'select' || el.isContentEditable;
}

// The root of the workspace: it owns every piece of state and the routines that load it, and
// hands both to the views.
export function WorkflowApp() {
  const api = window.api;

  const [projectRoot, setProjectRoot] = useState('');
  const [sections, setSections] = useState<Section[]>([]);
  const [currentSectionId, setCurrentSectionId] = useState(MATERIALS);
  const [groups, setGroups] = useState<Group[]>([]);
  const [groupsBySection, setGroupsBySection] = useState<Record<string, Group[]>>({});
  const [selectedGroupId, setSelectedGroupId] = useState<string | null>(null);
  const [documents, setDocuments] = useState<DocumentRecord[]>([]);
  const [selectedDocumentId, setSelectedDocumentId] = useState<string | null>(null);
  const [pages, setPages] = useState<PreviewPage[]>([]);
  const [currentPage, setCurrentPage] = useState(0);
  const [zoom, setZoom] = useState(1);
  const [previewExpanded, setPreviewExpanded] = useState(false);
  const [previewHidden, setPreviewHidden] = useState(false);
  const [col1Width, setCol1Width] = useState(() => readWidth(COL1));
  const [col3Width, setCol3Width] = useState(() => readWidth(COL3));
  const [sidebarWidth, setSidebarWidth] = useState(() => readWidth(SIDEBAR));
  const [busyAction] = useState('');
  const [errorText, setErrorText] = useState('');
  const [loading, setLoading] = useState(true);
  const [recognizingDocIds] = useState<ReadonlySet<string>>(() => new Set());
  const [fileDragging] = useState(false);
  const [fileDropTarget] = useState<'new-smart' | 'existing-group' | 'import-modal' | null>(null);
  // Read by the import and settings dialogs.
  const [, setImportOpen] = useState(false);
  const [, setUploadFiles] = useState<{ path: string; name: string; sectionId: string }[]>([]);
  const [, setUploadSectionId] = useState(MATERIALS);
  const [, setSmartProgress] = useState<unknown>(null);
  const [, setSettingsOpen] = useState(false);
  const [, setSettingsNotice] = useState('');
  const [smartSessions] = useState<SmartSession[]>([]);
  const [selectedSmartSessionId, setSelectedSmartSessionId] = useState<string | null>(null);
  const [selectedSmartPage, setSelectedSmartPage] = useState<SmartPageCandidate | null>(null);
  const [versionCheck, setVersionCheck] = useState<UpdateCheckResult | null>(null);
  const [searchQuery, setSearchQuery] = useState('');
  const [searchHits, setSearchHits] = useState<DocumentRecord[]>([]);
  const [searchOpen, setSearchOpen] = useState(false);
  const [searchLoading, setSearchLoading] = useState(false);

  const smartRunInFlight = useRef(false);
  const requestedPageIndex = useRef(0);
  const unloadGuard = useRef(false);
  const searchRef = useRef<HTMLInputElement>(null);

  // One ticket counter per routine whose replies can overtake each other.
  const seq = useRef({
    groups: new Latest(),
    allGroups: new Latest(),
    documents: new Latest(),
    pages: new Latest(),
    search: new Latest(),
  }).current;

  // Handlers installed once read the current values through this mirror.
  const live = useRef({ sections, searchHits, searchQuery, currentSectionId, previewExpanded });
  live.current = { sections, searchHits, searchQuery, currentSectionId, previewExpanded };

  // --- loading routines -------------------------------------------------------------------

  const loadDocumentPages = useCallback(
    async (documentId: string, pageIndex = 0) => {
      const ticket = seq.pages.take();
      let list: DocumentPage[];
      try {
        list = await api.getDocumentPages<DocumentPage[]>(documentId);
      } catch {
        list = [];
      }
      if (!seq.pages.isLatest(ticket)) return;
      setPages(list);
      setCurrentPage(Math.min(Math.max(0, pageIndex), Math.max(0, list.length - 1)));
      setZoom(1);
    },
    [api, seq],
  );

  const loadGroupDocuments = useCallback(
    async (groupId: string, preferredDocumentId: string | null = null) => {
      const ticket = seq.documents.take();
      const list = await api.listDocuments<DocumentRecord[]>(groupId);
      if (!seq.documents.isLatest(ticket)) return list;
      setDocuments(list);
      setSelectedDocumentId(
        preferredDocumentId !== null && list.some((d) => d.id === preferredDocumentId)
          ? preferredDocumentId
          : (list[0]?.id ?? null),
      );
      return list;
    },
    [api, seq],
  );

  const reloadSection = useCallback(
    async (sectionId: string, preferredGroupId: string | null = null, preferredDocumentId: string | null = null) => {
      const ticket = seq.groups.take();
      const list = await api.listGroups<Group[]>(sectionId);
      if (!seq.groups.isLatest(ticket)) return list;
      setGroups(list);
      setGroupsBySection((prev) => ({ ...prev, [sectionId]: list }));
      const groupId =
        preferredGroupId !== null && list.some((g) => g.id === preferredGroupId) ? preferredGroupId : (list[0]?.id ?? null);
      setSelectedGroupId(groupId);
      if (groupId !== null) {
        await loadGroupDocuments(groupId, preferredDocumentId);
      } else {
        seq.documents.drop();
        setDocuments([]);
        setSelectedDocumentId(null);
        setPages([]);
      }
      return list;
    },
    [api, seq, loadGroupDocuments],
  );

  const loadAllSectionGroups = useCallback(
    async (list: Section[]) => {
      if (list.length === 0) return;
      const ticket = seq.allGroups.take();
      const results = await Promise.all(
        list.map((s) => api.listGroups<Group[]>(s.id).catch(() => [] as Group[])),
      );
      if (!seq.allGroups.isLatest(ticket)) return;
      const map: Record<string, Group[]> = {};
      list.forEach((s, i) => {
        map[s.id] = results[i];
      });
      setGroupsBySection(map);
    },
    [api, seq],
  );

  // Smart imports left from earlier runs come back here; the smart-import flow fills it in.
  const restoreSmartBatches = useCallback(async (_sections: Section[]) => {}, []);

  const loadProject = useCallback(async () => {
    setLoading(true);
    setErrorText('');
    try {
      const folder = await api.getAppDir<string>();
      const root = await api.initProject<string>(folder);
      setProjectRoot(root || '');
      const list = await api.listSections<Section[]>();
      setSections(list);
      await restoreSmartBatches(list);
      const start = startSection(list);
      setCurrentSectionId(start);
      await loadAllSectionGroups(list);
      await reloadSection(start);
    } catch (e) {
      setErrorText(errorLine('Не удалось открыть проект', e));
    } finally {
      setLoading(false);
    }
  }, [api, restoreSmartBatches, loadAllSectionGroups, reloadSection]);

  // Choosing another project folder; no control offers it yet.
  const onOpenFolder = useCallback(async () => {
    try {
      const chosen = await openDialog({
        directory: true,
        multiple: false,
        title: 'Выберите папку с документами',
        ...(projectRoot ? { defaultPath: projectRoot } : {}),
      });
      if (chosen === null || Array.isArray(chosen)) return;
      await api.initProject(chosen);
      setProjectRoot(chosen);
      const list = await api.listSections<Section[]>();
      setSections(list);
      await restoreSmartBatches(list);
      const start = startSection(list);
      setCurrentSectionId(start);
      await loadAllSectionGroups(list);
      await reloadSection(start);
      setErrorText('');
    } catch (e) {
      setErrorText(errorLine('Не удалось открыть папку', e));
    }
  }, [api, projectRoot, restoreSmartBatches, loadAllSectionGroups, reloadSection]);

  // --- selections -------------------------------------------------------------------------

  const selectedDocument = useMemo(
    () => documents.find((d) => d.id === selectedDocumentId) ?? null,
    [documents, selectedDocumentId],
  );

  // A new record of the selected document (another document, a reload, an edit) reloads its pages.
  useEffect(() => {
    if (selectedDocument) {
      void loadDocumentPages(selectedDocument.id, requestedPageIndex.current);
    } else {
      seq.pages.drop();
      setPages([]);
    }
  }, [selectedDocument, loadDocumentPages, seq]);

  const onSelectDocument = useCallback(
    (documentId: string, pageIndex = 0) => {
      requestedPageIndex.current = pageIndex;
      setSelectedSmartPage(null);
      if (documentId === selectedDocumentId) void loadDocumentPages(documentId, pageIndex);
      setSelectedDocumentId(documentId);
    },
    [selectedDocumentId, loadDocumentPages],
  );

  const onSelectGroup = useCallback(
    (groupId: string) => {
      setSelectedGroupId(groupId);
      setSelectedSmartSessionId(null);
      setSelectedDocumentId(null);
      setSelectedSmartPage(null);
      setPages([]);
      loadGroupDocuments(groupId).catch(() => {});
    },
    [loadGroupDocuments],
  );

  const onSelectSmartSession = useCallback((batchId: string) => {
    setSelectedSmartSessionId(`smart:${batchId}`);
    setSelectedGroupId(null);
    setSelectedDocumentId(null);
    setSelectedSmartPage(null);
    setPages([]);
  }, []);

  // A smart page is shown alone in the preview.
  const onSelectSmartPage = useCallback(
    (page: SmartPageCandidate) => {
      seq.pages.drop();
      setSelectedDocumentId(null);
      setSelectedSmartPage(page);
      setPages([page]);
      setCurrentPage(0);
      setZoom(1);
    },
    [seq],
  );

  const onSectionChange = useCallback(
    (sectionId: string) => {
      if (!sectionId || sectionId === live.current.currentSectionId) return;
      setCurrentSectionId(sectionId);
      setSelectedGroupId(null);
      setSelectedSmartSessionId(null);
      setSelectedDocumentId(null);
      setSelectedSmartPage(null);
      setPages([]);
      // Documents of the previous section's group may still be on their way.
      seq.documents.drop();
      reloadSection(sectionId).catch(() => {});
    },
    [reloadSection, seq],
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

  // --- search -----------------------------------------------------------------------------

  useEffect(() => {
    const q = searchQuery.trim();
    if (q.length < SEARCH_MIN_LENGTH) {
      seq.search.drop();
      setSearchHits([]);
      setSearchLoading(false);
      return;
    }
    const timer = window.setTimeout(async () => {
      const ticket = seq.search.take();
      setSearchLoading(true);
      try {
        const hits = await api.searchDocuments<DocumentRecord[]>(q);
        if (!seq.search.isLatest(ticket)) return;
        setSearchHits(hits);
        setSearchOpen(true);
      } catch (e) {
        if (seq.search.isLatest(ticket)) setErrorText(errorLine('Ошибка поиска', e));
      } finally {
        if (seq.search.isLatest(ticket)) setSearchLoading(false);
      }
    }, SEARCH_DEBOUNCE_MS);
    return () => window.clearTimeout(timer);
  }, [searchQuery, api, seq]);

  const onSearchChange = useCallback((e: ChangeEvent<HTMLInputElement>) => {
    setSearchQuery(e.target.value);
    setSearchOpen(true);
  }, []);

  const onSearchFocus = useCallback((_e: FocusEvent<HTMLInputElement>) => {
    const { searchHits: hits, searchQuery: query } = live.current;
    if (hits.length > 0 || query.trim().length >= SEARCH_MIN_LENGTH) setSearchOpen(true);
  }, []);

  const onSearchKeyDown = useCallback((e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key === 'Escape') {
      setSearchOpen(false);
      setSearchQuery('');
    }
  }, []);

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

  const onNavigate = useCallback(
    async (groupId: string | null, documentId: string) => {
      if (!groupId) {
        setSearchOpen(false);
        setSearchQuery('');
        return;
      }
      for (const section of live.current.sections) {
        let list: Group[];
        try {
          list = await api.listGroups<Group[]>(section.id);
        } catch {
          return;
        }
        if (!list.some((g) => g.id === groupId)) continue;
        // From here on, earlier selections' replies are stale.
        const groupsTicket = seq.groups.take();
        const documentsTicket = seq.documents.take();
        setCurrentSectionId(section.id);
        setGroups(list);
        setSelectedGroupId(groupId);
        setSelectedSmartSessionId(null);
        setSelectedSmartPage(null);
        let docs: DocumentRecord[];
        try {
          docs = await api.listDocuments<DocumentRecord[]>(groupId);
        } catch {
          return;
        }
        if (!seq.groups.isLatest(groupsTicket) || !seq.documents.isLatest(documentsTicket)) return;
        requestedPageIndex.current = 0;
        setDocuments(docs);
        setSelectedDocumentId(documentId);
        setSearchOpen(false);
        setSearchQuery('');
        return;
      }
    },
    [api, seq],
  );

  // --- mount ------------------------------------------------------------------------------

  useEffect(() => {
    void loadProject();
    api
      .checkAppVersion<UpdateCheckResult>()
      .then(setVersionCheck)
      .catch(() => setVersionCheck(null));
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  useEffect(() => writeWidth(COL3, col3Width), [col3Width]);
  useEffect(() => writeWidth(COL1, col1Width), [col1Width]);
  useEffect(() => writeWidth(SIDEBAR, sidebarWidth), [sidebarWidth]);

  unloadGuard.current =
    smartRunInFlight.current || recognizingDocIds.size > 0 || GUARDED_BUSY.has(busyAction);
  useEffect(() => {
    const onBeforeUnload = (e: BeforeUnloadEvent) => {
      if (!unloadGuard.current) return;
      e.preventDefault();
      e.returnValue = '';
    };
    window.addEventListener('beforeunload', onBeforeUnload);
    return () => window.removeEventListener('beforeunload', onBeforeUnload);
  }, []);

  useEffect(() => {
    if (!previewExpanded) return;
    const onKey = (e: globalThis.KeyboardEvent) => {
      if (e.key === 'Escape') setPreviewExpanded(false);
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [previewExpanded]);

  // --- derived values ---------------------------------------------------------------------

  const selectedGroup = groups.find((g) => g.id === selectedGroupId) ?? null;
  const unresolvedCounts = useMemo(() => {
    const counts: Record<string, number> = {};
    for (const s of smartSessions) counts[s.sectionId] = (counts[s.sectionId] ?? 0) + 1;
    return counts;
  }, [smartSessions]);
  const sectionSessions = smartSessions.filter((s) => s.sectionId === currentSectionId);
  const selectedSmartKey = selectedSmartSessionId?.startsWith('smart:') ? selectedSmartSessionId.slice(6) : null;
  const sidebarSessions = sectionSessions.filter((s) => !s.targetGroupId);
  const activeSmartSession =
    selectedSmartKey === null
      ? null
      : (sectionSessions.find((s) => s.id === selectedSmartKey || s.batchId === selectedSmartKey) ?? null);
  const smartInMain = activeSmartSession !== null && sidebarSessions.includes(activeSmartSession);
  const mainDocuments = smartInMain ? [] : documents;
  const previewPages = selectedSmartPage ? [selectedSmartPage] : pages;
  const sectionName = sections.find((s) => s.id === currentSectionId)?.name ?? '';
  const searchResults = useMemo(() => decorateHits(searchHits, groupsBySection), [searchHits, groupsBySection]);

  const onCol3Change = useCallback((w: number) => setCol3Width(w), []);
  const onCol1Change = useCallback((w: number) => setCol1Width(w), []);

  return (
    <div
      className={cx(
        'wf-shell',
        fileDragging && 'is-file-dragging',
        fileDragging && fileDropTarget && `is-file-drop-${fileDropTarget}`,
      )}
      data-section={currentSectionId}
      data-group={selectedGroup?.id ?? ''}
      data-document={selectedDocumentId ?? ''}
    >
      <TopBar
        crumb={projectRoot || 'Папка проекта не выбрана'}
        sections={sections}
        currentSectionId={currentSectionId}
        unresolvedCounts={unresolvedCounts}
        onSectionChange={onSectionChange}
        onOpenImport={() => {
          setUploadFiles([]);
          setSmartProgress(null);
          setUploadSectionId(live.current.currentSectionId);
          setImportOpen(true);
        }}
        onOpenSettings={() => {
          setSettingsNotice('');
          setSettingsOpen(true);
        }}
        updateAvailable={!!versionCheck?.update_available}
        onOpenFolder={() => void onOpenFolder()}
        previewHidden={previewHidden}
        onTogglePreviewPanel={() => setPreviewHidden((h) => !h)}
        searchRef={searchRef}
        searchQuery={searchQuery}
        onSearchChange={onSearchChange}
        onSearchFocus={onSearchFocus}
        onSearchKeyDown={onSearchKeyDown}
        searchOpen={searchOpen}
        searchLoading={searchLoading}
        searchResults={searchResults}
        onNavigate={(groupId, id) => void onNavigate(groupId, id)}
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
            loading={loading}
            selectedDocumentId={selectedDocumentId}
            onSelectDocument={onSelectDocument}
            onSelectGroup={onSelectGroup}
            onSelectSmartSession={onSelectSmartSession}
            onSelectSmartPage={onSelectSmartPage}
            fileDropVisible={fileDropTarget === 'existing-group'}
            fileDropActive={fileDropTarget === 'existing-group'}
            onShowInFolder={onShowInFolder}
            onOpenFile={onOpenFile}
            sectionName={sectionName}
            isMaterials={currentSectionId === MATERIALS}
            isWorkingDocumentation={currentSectionId === WORKING_DOCUMENTATION}
            pages={previewPages}
            currentPage={currentPage}
            zoom={zoom}
            previewExpanded={previewExpanded}
            previewHidden={previewHidden}
            col1Width={col1Width}
            col3Width={col3Width}
            onCol1Change={onCol1Change}
            onCol3Change={onCol3Change}
          />
        </main>
      </div>
      {errorText && <ErrorBanner text={errorText} onClose={() => setErrorText('')} />}
    </div>
  );
}
