import { startTransition, useCallback, useLayoutEffect, useMemo, useReducer, useRef, useState } from 'react';
import type { Api } from '../../../api';
import { errorLine } from '../../../lib/errorLine';
import { Latest } from '../../../lib/latest';
import { openDialog } from 'front-shared/shell';
import { NOTHING_SELECTED, selectionReducer } from '../../../store/selection';
import type { SmartBatch } from '../../../records/smart';
import { MATERIALS, type DocumentRecord, type Group, type Section } from '../../../records/catalogue';
import { startSection, takeProjectOpening, type FirstView } from '../projectOpening';
import type { WorkspaceStore } from '../../../store/workspace';

export interface CatalogueOptions {
  // Sets the error line; the empty text hides it.
  workspace: WorkspaceStore;
  // Brings back the smart imports of the sections just opened, from the list given when it was
  // asked for already.
  restoreSmartBatches: (sections: Section[], batches?: Promise<SmartBatch[]>) => Promise<void>;
}

// The project, its sections, the groups of the current section and the documents of the selected
// group, with the selection and the routines that load them.
export function useCatalogue(api: Api, { workspace, restoreSmartBatches }: CatalogueOptions) {
  const { setErrorText } = workspace;
  const [projectRoot, setProjectRoot] = useState('');
  const [sections, setSections] = useState<Section[]>([]);
  const [currentSectionId, setCurrentSectionId] = useState(MATERIALS);
  const [groups, setGroups] = useState<Group[]>([]);
  const [groupsBySection, setGroupsBySection] = useState<Record<string, Group[]>>({});
  const [documents, setDocuments] = useState<DocumentRecord[]>([]);
  const [loading, setLoading] = useState(true);
  const [selection, select] = useReducer(selectionReducer, NOTHING_SELECTED);
  // The page index passed with the last explicit choice of a document.
  const requestedPageIndex = useRef(0);

  // One ticket counter per routine whose replies can overtake each other.
  const [seq] = useState(() => ({ groups: new Latest(), allGroups: new Latest(), documents: new Latest() }));

  // Handlers that outlive a render read the current values here.
  const live = useRef({ sections, currentSectionId });
  useLayoutEffect(() => {
    live.current = { sections, currentSectionId };
  }, [sections, currentSectionId]);

  // Shows a group's documents from `answer` (a list asked for now, or at the opening) and selects
  // the preferred one, else the first.
  const showGroupDocuments = useCallback(
    async (answer: Promise<DocumentRecord[]>, preferredDocumentId: string | null) => {
      const ticket = seq.documents.take();
      const list = await answer;
      if (!seq.documents.isLatest(ticket)) return list;
      const documentId =
        preferredDocumentId !== null && list.some((d) => d.id === preferredDocumentId)
          ? preferredDocumentId
          : (list[0]?.id ?? null);
      // Drawn as a change that yields to input: the cards' rendering came straight after the
      // frame of the choice itself and held the page for both.
      startTransition(() => {
        setDocuments(list);
        select({ type: 'documents-loaded', documentId });
      });
      return list;
    },
    [seq],
  );

  const loadGroupDocuments = useCallback(
    (groupId: string, preferredDocumentId: string | null = null) =>
      showGroupDocuments(api.listDocuments(groupId), preferredDocumentId),
    [api, showGroupDocuments],
  );

  // Shows a section's groups from `answer`, selects the preferred group, else the first, and shows
  // its documents, taken from the opening's first view when it asked for that group's.
  const showSection = useCallback(
    async (
      sectionId: string,
      answer: Promise<Group[]>,
      preferredGroupId: string | null,
      preferredDocumentId: string | null,
      first: FirstView | null,
    ) => {
      const ticket = seq.groups.take();
      const list = await answer;
      if (!seq.groups.isLatest(ticket)) return list;
      setGroups(list);
      setGroupsBySection((prev) => ({ ...prev, [sectionId]: list }));
      const groupId =
        preferredGroupId !== null && list.some((g) => g.id === preferredGroupId) ? preferredGroupId : (list[0]?.id ?? null);
      select({ type: 'group-loaded', groupId });
      if (groupId !== null) {
        const early = first ? await first.documents : null;
        const documents = early?.groupId === groupId ? early.list : api.listDocuments(groupId);
        await showGroupDocuments(documents, preferredDocumentId);
      } else {
        seq.documents.drop();
        setDocuments([]);
      }
      return list;
    },
    [api, seq, showGroupDocuments],
  );

  const reloadSection = useCallback(
    (sectionId: string, preferredGroupId: string | null = null, preferredDocumentId: string | null = null) =>
      showSection(sectionId, api.listGroups(sectionId), preferredGroupId, preferredDocumentId, null),
    [api, showSection],
  );

  const loadAllSectionGroups = useCallback(
    async (list: Section[], asked: ReadonlyMap<string, Promise<Group[]>> | null) => {
      if (list.length === 0) return;
      const ticket = seq.allGroups.take();
      const results = await Promise.all(
        list.map((s) => (asked?.get(s.id) ?? api.listGroups(s.id)).catch((): Group[] => [])),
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

  // The smart imports, every section's groups and the start section's groups, asked for together,
  // or taken from the opening's first view that asked for them already.
  const showSections = useCallback(
    async (list: Section[], first: FirstView | null) => {
      setSections(list);
      const start = startSection(list);
      setCurrentSectionId(start);
      const startGroups = first?.groups.get(start) ?? api.listGroups(start);
      await Promise.all([
        restoreSmartBatches(list, first?.smartBatches),
        loadAllSectionGroups(list, first?.groups ?? null),
        showSection(start, startGroups, null, null, first),
      ]);
    },
    [api, restoreSmartBatches, loadAllSectionGroups, showSection],
  );

  const openSections = useCallback(async () => showSections(await api.listSections(), null), [api, showSections]);

  const loadProject = useCallback(async () => {
    setLoading(true);
    setErrorText('');
    try {
      const opening = takeProjectOpening(api);
      const root = await opening.root;
      setProjectRoot(root || '');
      const sections = await opening.sections;
      await showSections(sections, await opening.firstView);
    } catch (e) {
      setErrorText(errorLine('Не удалось открыть проект', e));
    } finally {
      setLoading(false);
    }
  }, [api, setErrorText, showSections]);

  // Choosing another project folder; no control offers it yet.
  const openFolder = useCallback(async () => {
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
      await openSections();
      setErrorText('');
    } catch (e) {
      setErrorText(errorLine('Не удалось открыть папку', e));
    }
  }, [api, projectRoot, setErrorText, openSections]);

  const chooseGroup = useCallback(
    (groupId: string) => {
      select({ type: 'group-chosen', groupId });
      loadGroupDocuments(groupId).catch(() => {});
    },
    [loadGroupDocuments],
  );

  const chooseDocument = useCallback((documentId: string, pageIndex: number) => {
    requestedPageIndex.current = pageIndex;
    select({ type: 'document-chosen', documentId });
  }, []);

  const chooseSmartSession = useCallback((batchId: string) => select({ type: 'smart-session-chosen', batchId }), []);

  const changeSection = useCallback(
    (sectionId: string) => {
      if (!sectionId || sectionId === live.current.currentSectionId) return;
      setCurrentSectionId(sectionId);
      select({ type: 'section-changed' });
      // Documents of the previous section's group may still be on their way.
      seq.documents.drop();
      reloadSection(sectionId).catch(() => {});
    },
    [reloadSection, seq],
  );

  // A smart import of another section makes that section current: its groups are shown, none is
  // selected.
  const enterSection = useCallback(
    async (sectionId: string) => {
      setCurrentSectionId(sectionId);
      live.current = { ...live.current, currentSectionId: sectionId };
      select({ type: 'section-changed' });
      seq.documents.drop();
      setDocuments([]);
      const ticket = seq.groups.take();
      const list = await api.listGroups(sectionId).catch((): Group[] | null => null);
      if (list === null || !seq.groups.isLatest(ticket)) return;
      setGroups(list);
      setGroupsBySection((prev) => ({ ...prev, [sectionId]: list }));
    },
    [api, seq],
  );

  // Goes to the section, group and document of a search hit; true once they are shown.
  const goToDocument = useCallback(
    async (groupId: string, documentId: string): Promise<boolean> => {
      for (const section of live.current.sections) {
        let list: Group[];
        try {
          list = await api.listGroups(section.id);
        } catch {
          return false;
        }
        if (!list.some((g) => g.id === groupId)) continue;
        // From here on, earlier selections' replies are stale.
        const groupsTicket = seq.groups.take();
        const documentsTicket = seq.documents.take();
        setCurrentSectionId(section.id);
        setGroups(list);
        select({ type: 'group-found', groupId });
        let docs: DocumentRecord[];
        try {
          docs = await api.listDocuments(groupId);
        } catch {
          return false;
        }
        if (!seq.groups.isLatest(groupsTicket) || !seq.documents.isLatest(documentsTicket)) return false;
        requestedPageIndex.current = 0;
        setDocuments(docs);
        select({ type: 'documents-loaded', documentId });
        return true;
      }
      return false;
    },
    [api, seq],
  );

  // A fresh list of a section's groups, also kept for the search's supply names.
  const showSectionGroups = useCallback((sectionId: string, list: Group[]) => {
    setGroups(list);
    setGroupsBySection((prev) => ({ ...prev, [sectionId]: list }));
  }, []);

  const selectedGroup = useMemo(() => groups.find((g) => g.id === selection.groupId) ?? null, [groups, selection.groupId]);
  const selectedDocument = useMemo(
    () => documents.find((d) => d.id === selection.documentId) ?? null,
    [documents, selection.documentId],
  );

  return {
    projectRoot,
    sections,
    currentSectionId,
    groups,
    setGroups,
    showSectionGroups,
    groupsBySection,
    documents,
    setDocuments,
    loading,
    selection,
    select,
    selectedGroup,
    selectedDocument,
    requestedPageIndex,
    loadProject,
    openFolder,
    reloadSection,
    loadGroupDocuments,
    chooseGroup,
    chooseDocument,
    chooseSmartSession,
    changeSection,
    enterSection,
    goToDocument,
  };
}
