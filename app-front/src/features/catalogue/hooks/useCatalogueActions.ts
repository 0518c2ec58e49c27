import { useCallback, useLayoutEffect, useRef, useState, type Dispatch, type SetStateAction } from 'react';
import type { Api } from '../../../api';
import { errorLine } from '../../../lib/errorLine';
import { MATERIALS, type DocumentPage, type DocumentRecord, type Group } from '../../../records/catalogue';
import { defaultGroupName } from '../supplies';
import { parseVolume } from '../../../records/fields';
import type { WorkspaceStore } from '../../../store/workspace';
import type { useCatalogue } from './useCatalogue';

type Catalogue = ReturnType<typeof useCatalogue>;

// What the catalogue actions read when they run: the catalogue's state and routines as of the
// latest render, and what the workspace lends them.
interface ActionsView extends CatalogueActionsContext {
  currentSectionId: string;
  isMaterials: boolean;
  groups: Group[];
  documents: DocumentRecord[];
  selectedGroup: Group | null;
  selectedDocumentId: string | null;
  // Pages of the selected document as the preview holds them.
  pages: DocumentPage[];
  setGroups: (update: (groups: Group[]) => Group[]) => void;
  // Shows a fresh list of the section's groups, also for the search's supply names.
  showSectionGroups: (sectionId: string, groups: Group[]) => void;
  setDocuments: Dispatch<SetStateAction<DocumentRecord[]>>;
  reloadSection: (sectionId: string, groupId?: string | null, documentId?: string | null) => Promise<Group[]>;
  loadGroupDocuments: (groupId: string, documentId?: string | null) => Promise<DocumentRecord[]>;
  chooseGroup: (groupId: string) => void;
  chooseDocument: (documentId: string, pageIndex: number) => void;
}

// What the catalogue actions need beyond the catalogue itself.
export interface CatalogueActionsContext {
  workspace: WorkspaceStore;
  ensureAuthToken: (actionWords?: string) => Promise<boolean>;
  showInFolder: (path: string) => Promise<void>;
  openFile: (path: string) => Promise<void>;
}

const replaceById = <T extends { id: string }>(list: T[], record: T) =>
  list.map((item) => (item.id === record.id ? record : item));

function actionsView(catalogue: Catalogue, context: CatalogueActionsContext): ActionsView {
  return {
    ...context,
    currentSectionId: catalogue.currentSectionId,
    isMaterials: catalogue.currentSectionId === MATERIALS,
    groups: catalogue.groups,
    documents: catalogue.documents,
    selectedGroup: catalogue.selectedGroup,
    selectedDocumentId: catalogue.selection.documentId,
    pages: catalogue.selection.pages,
    setGroups: catalogue.setGroups,
    showSectionGroups: catalogue.showSectionGroups,
    setDocuments: catalogue.setDocuments,
    reloadSection: catalogue.reloadSection,
    loadGroupDocuments: catalogue.loadGroupDocuments,
    chooseGroup: catalogue.chooseGroup,
    chooseDocument: catalogue.chooseDocument,
  };
}

// The changes made from the sidebar, the group card and the document cards.
export function useCatalogueActions(api: Api, catalogue: Catalogue, context: CatalogueActionsContext) {
  // Actions that wait for commands read the workspace as it is when they go on.
  const ctx = useRef(actionsView(catalogue, context));
  useLayoutEffect(() => {
    ctx.current = actionsView(catalogue, context);
  });
  const markRecognizing = useCallback((ids: ReadonlySet<string>) => ctx.current.workspace.setRecognizingDocIds(ids), []);
  // The group whose supply is being confirmed: its fields stay locked meanwhile, so an edit cannot
  // send the record from before the confirmation over the confirmed one.
  const [confirmingGroupId, setConfirmingGroupId] = useState<string | null>(null);

  const onCreateEmptyGroup = useCallback(async () => {
    const c = ctx.current;
    const fallback = defaultGroupName(c.isMaterials, new Date());
    const answer = window.prompt('Название', fallback);
    if (answer === null) return;
    const sectionId = c.currentSectionId;
    c.workspace.setBusyAction('create-group');
    try {
      const group = await api.createGroup(sectionId, answer.trim() || fallback);
      c.workspace.setErrorText('');
      const list = await api.listGroups(sectionId);
      ctx.current.showSectionGroups(sectionId, list);
      ctx.current.chooseGroup(group.id);
    } catch (e) {
      ctx.current.workspace.setErrorText(errorLine('Ошибка создания', e));
    } finally {
      ctx.current.workspace.setBusyAction('');
    }
  }, [api]);

  const mergeRecognised = useCallback((reply: DocumentRecord) => {
    ctx.current.setDocuments((list) => list.map((d) => (d.id === reply.id ? { ...d, ...reply } : d)));
  }, []);

  const onRecognizeDocument = useCallback(
    async (doc?: DocumentRecord) => {
      const c = ctx.current;
      const target = doc ?? c.documents.find((d) => d.id === c.selectedDocumentId);
      if (!target) return;
      if (!(await c.ensureAuthToken('распознавания'))) return;
      ctx.current.chooseDocument(target.id, 0);
      ctx.current.workspace.setBusyAction('recognize');
      markRecognizing(new Set([target.id]));
      try {
        mergeRecognised(await api.recognizeDocument(target.id));
      } catch (e) {
        ctx.current.workspace.setErrorText(errorLine('Ошибка распознавания', e));
      } finally {
        markRecognizing(new Set());
        ctx.current.workspace.setBusyAction('');
      }
    },
    [api, markRecognizing, mergeRecognised],
  );

  const onRecognizeGroup = useCallback(async () => {
    const c = ctx.current;
    const list = c.documents;
    if (list.length === 0) return;
    if (!(await c.ensureAuthToken('распознавания всех документов'))) return;
    const start = ctx.current;
    const sectionId = start.currentSectionId;
    const groupId = start.selectedGroup?.id ?? null;
    const documentId = start.selectedDocumentId;
    start.workspace.setBusyAction('recognize-all');
    try {
      for (const doc of list) {
        markRecognizing(new Set([doc.id]));
        mergeRecognised(await api.recognizeDocument(doc.id));
      }
      markRecognizing(new Set());
      await ctx.current.reloadSection(sectionId, groupId, documentId);
    } catch (e) {
      ctx.current.workspace.setErrorText(errorLine('Ошибка распознавания', e));
    } finally {
      markRecognizing(new Set());
      ctx.current.workspace.setBusyAction('');
    }
  }, [api, markRecognizing, mergeRecognised]);

  const onVerifyDocument = useCallback(
    async (doc?: DocumentRecord) => {
      const c = ctx.current;
      const group = c.selectedGroup;
      const target = doc ?? c.documents.find((d) => d.id === c.selectedDocumentId);
      if (!group || !target) return;
      c.chooseDocument(target.id, 0);
      c.workspace.setBusyAction('verify');
      try {
        await api.verifyDocument(target.id);
        await ctx.current.loadGroupDocuments(group.id, target.id);
      } catch (e) {
        ctx.current.workspace.setErrorText(errorLine('Ошибка подтверждения', e));
      } finally {
        ctx.current.workspace.setBusyAction('');
      }
    },
    [api],
  );

  const onConfirmSupply = useCallback(async () => {
    const c = ctx.current;
    const group = c.selectedGroup;
    if (!group?.is_incoming) return;
    c.workspace.setBusyAction('confirm-supply');
    setConfirmingGroupId(group.id);
    try {
      await api.confirmIncomingSupply(group.id);
      await ctx.current.reloadSection(ctx.current.currentSectionId, group.id);
    } catch (e) {
      ctx.current.workspace.setErrorText(errorLine('Ошибка подтверждения поставки', e));
    } finally {
      setConfirmingGroupId(null);
      ctx.current.workspace.setBusyAction('');
    }
  }, [api]);

  const onUpdateField = useCallback(
    async (doc: DocumentRecord, field: keyof DocumentRecord, value: string) => {
      // The edit is shown at once and taken back when the save fails.
      const next = { ...doc, [field]: value };
      ctx.current.setDocuments((list) => replaceById(list, next));
      ctx.current.workspace.setBusyAction(`save:${doc.id}:${field}`);
      try {
        await api.updateDocumentFields(next);
      } catch (e) {
        ctx.current.setDocuments((list) => replaceById(list, doc));
        ctx.current.workspace.setErrorText(errorLine('Ошибка сохранения', e));
      } finally {
        ctx.current.workspace.setBusyAction('');
      }
    },
    [api],
  );

  const onUpdateGroupField = useCallback(
    async (group: Group, field: keyof Group, text: string) => {
      const value = field === 'volume' ? parseVolume(text) : text;
      const next = { ...group, [field]: value };
      ctx.current.setGroups((list) => replaceById(list, next));
      ctx.current.workspace.setBusyAction(`group:${group.id}:${field}`);
      try {
        await api.updateGroup(next);
      } catch (e) {
        ctx.current.setGroups((list) => replaceById(list, group));
        ctx.current.workspace.setErrorText(errorLine('Ошибка сохранения поставки', e));
      } finally {
        ctx.current.workspace.setBusyAction('');
      }
    },
    [api],
  );

  const onDeleteDocument = useCallback(
    async (doc: DocumentRecord) => {
      const group = ctx.current.selectedGroup;
      if (!group) return;
      ctx.current.workspace.setBusyAction('delete-document');
      try {
        await api.deleteDocument(doc.id);
        const left = await ctx.current.loadGroupDocuments(group.id);
        // The sidebar's count follows at once, not at the section's next reload.
        ctx.current.setGroups((list) => list.map((g) => (g.id === group.id ? { ...g, doc_count: left.length } : g)));
      } catch (e) {
        ctx.current.workspace.setErrorText(errorLine('Ошибка удаления', e));
      } finally {
        ctx.current.workspace.setBusyAction('');
      }
    },
    [api],
  );

  const onDeleteGroup = useCallback(async () => {
    const group = ctx.current.selectedGroup;
    if (!group) return;
    ctx.current.workspace.setBusyAction('delete-group');
    try {
      await api.deleteGroup(group.id);
      await ctx.current.reloadSection(ctx.current.currentSectionId);
    } catch (e) {
      ctx.current.workspace.setErrorText(errorLine('Ошибка удаления', e));
    } finally {
      ctx.current.workspace.setBusyAction('');
    }
  }, [api]);

  // A document's file is its first page's: the loaded pages when it is the one shown.
  const firstPagePath = useCallback(
    async (doc: DocumentRecord) => {
      const c = ctx.current;
      const loaded = c.selectedDocumentId === doc.id && c.pages.length > 0 ? c.pages : null;
      const pages = loaded ?? (await api.getDocumentPages(doc.id).catch((): DocumentPage[] => []));
      return pages[0]?.stored_path ?? '';
    },
    [api],
  );

  const onOpenDocumentFile = useCallback(
    async (doc: DocumentRecord) => {
      const path = await firstPagePath(doc);
      if (path) await ctx.current.openFile(path);
    },
    [firstPagePath],
  );

  const onShowDocumentInFolder = useCallback(
    async (doc: DocumentRecord) => {
      const path = await firstPagePath(doc);
      if (path) await ctx.current.showInFolder(path);
    },
    [firstPagePath],
  );

  return {
    confirmingGroupId,
    onCreateEmptyGroup,
    onRecognizeDocument,
    onRecognizeGroup,
    onVerifyDocument,
    onConfirmSupply,
    onUpdateField,
    onUpdateGroupField,
    onDeleteDocument,
    onDeleteGroup,
    onOpenDocumentFile,
    onShowDocumentInFolder,
  };
}
