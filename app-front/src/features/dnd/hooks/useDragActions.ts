import { useCallback, useLayoutEffect, useRef, useState } from 'react';
import type { Api } from '../../../api';
import { errorLine } from '../../../lib/errorLine';
import type { DocumentRecord, Group } from '../../../records/catalogue';
import { dottedDate } from '../geometry';
import type { WorkspaceStore } from '../../../store/workspace';

export interface CopyMovePrompt {
  docId: string;
  targetGroupId: string;
  x: number;
  y: number;
}

export interface DragActionsContext {
  currentSectionId: string;
  selectedGroupId: string | null;
  selectedDocumentId: string | null;
  documents: DocumentRecord[];
  setDocuments: (list: DocumentRecord[]) => void;
  chooseDocument: (documentId: string, pageIndex: number) => void;
  reloadSection: (sectionId: string, groupId?: string | null, documentId?: string | null) => Promise<Group[]>;
  loadGroupDocuments: (groupId: string, documentId?: string | null) => Promise<DocumentRecord[]>;
  workspace: WorkspaceStore;
  clearDocDrag: () => void;
  startSmartImportFromDocument: (documentId: string) => Promise<void>;
}

const newSupplyName = () => `Поставка ${dottedDate(new Date())}`;

// A chip stands at its page's place in the document's list, but stored numbers can have gaps
// (a page cut out of a shared PDF keeps its own), so the command gets the number read back.
async function storedPageNum(api: Api, docId: string, pageIndex: number): Promise<number> {
  const page = (await api.getDocumentPages(docId))[pageIndex];
  if (!page) throw new Error('Страница не найдена');
  return page.page_num;
}

// What the drops of documents and pages do to the catalogue.
export function useDragActions(api: Api, context: DragActionsContext) {
  const ctx = useRef(context);
  useLayoutEffect(() => {
    ctx.current = context;
  });
  const [copyMovePrompt, setCopyMovePrompt] = useState<CopyMovePrompt | null>(null);
  const copyMovePromptRef = useRef(copyMovePrompt);
  useLayoutEffect(() => {
    copyMovePromptRef.current = copyMovePrompt;
  });

  const onReorderDocuments = useCallback(
    async (orderedIds: string[], draggedId: string) => {
      const c = ctx.current;
      const groupId = c.selectedGroupId;
      if (!groupId || orderedIds.length === 0) return;
      c.workspace.setBusyAction('reorder-documents');
      try {
        const reply = await api.reorderDocumentsInGroup(groupId, orderedIds);
        ctx.current.setDocuments(Array.isArray(reply) ? reply : await api.listDocuments(groupId));
        ctx.current.chooseDocument(draggedId, 0);
        ctx.current.workspace.setErrorText('');
      } catch (e) {
        ctx.current.workspace.setErrorText(errorLine('Ошибка изменения порядка', e));
        await ctx.current.loadGroupDocuments(groupId, draggedId).catch(() => {});
      } finally {
        ctx.current.workspace.setBusyAction('');
        ctx.current.clearDocDrag();
      }
    },
    [api],
  );

  const onDropOnSupply = useCallback((docId: string, targetId: string, point: { x: number; y: number } | null) => {
    const c = ctx.current;
    const source = c.documents.find((d) => d.id === docId)?.group_id ?? c.selectedGroupId;
    c.clearDocDrag();
    if (targetId === source) return;
    if (targetId === '__smart__') {
      void c.startSmartImportFromDocument(docId);
      return;
    }
    const at = point ?? { x: Math.round(window.innerWidth / 2), y: Math.round(window.innerHeight / 2) };
    setCopyMovePrompt({ docId, targetGroupId: targetId, x: at.x, y: at.y });
  }, []);

  const applyCopyMove = useCallback(
    async (mode: 'copy' | 'move') => {
      const prompt = copyMovePromptRef.current;
      setCopyMovePrompt(null);
      if (!prompt) return;
      const c = ctx.current;
      const sectionId = c.currentSectionId;
      if (prompt.targetGroupId === '__new__') {
        const fallback = newSupplyName();
        const answer = window.prompt('Название новой поставки', fallback);
        if (answer === null) return;
        c.workspace.setBusyAction('compose-create');
        try {
          const group = await api.createNewSupplyFromDocuments([prompt.docId], sectionId, answer.trim() || fallback, mode);
          await ctx.current.reloadSection(sectionId, group.id, mode === 'move' ? prompt.docId : null);
          ctx.current.workspace.setErrorText('');
        } catch (e) {
          ctx.current.workspace.setErrorText(errorLine('Ошибка создания поставки', e));
        } finally {
          ctx.current.workspace.setBusyAction('');
        }
        return;
      }
      c.workspace.setBusyAction('compose-move');
      try {
        let select: string | null;
        if (mode === 'copy') {
          const copies = await api.copyDocumentsToSupply([prompt.docId], prompt.targetGroupId);
          select = copies[0]?.id ?? null;
        } else {
          await api.moveDocumentsToSupply([prompt.docId], prompt.targetGroupId);
          select = prompt.docId;
        }
        await ctx.current.reloadSection(sectionId, prompt.targetGroupId, select);
        ctx.current.workspace.setErrorText('');
      } catch (e) {
        ctx.current.workspace.setErrorText(errorLine(mode === 'copy' ? 'Ошибка копирования' : 'Ошибка переноса', e));
      } finally {
        ctx.current.workspace.setBusyAction('');
      }
    },
    [api],
  );
  const onMoveSavedPage = useCallback(
    async (sourceDocId: string, pageIndex: number, targetDocId: string | null, targetGroupId: string | null) => {
      const c = ctx.current;
      if (c.workspace.busy === 'move-page' || !sourceDocId || pageIndex < 0) return;
      c.workspace.setBusyAction('move-page');
      try {
        const pageNum = await storedPageNum(api, sourceDocId, pageIndex);
        const reply = await api.moveSavedPage(sourceDocId, pageNum, targetDocId, targetGroupId);
        const now = ctx.current;
        await now.reloadSection(
          now.currentSectionId,
          reply?.group_id ?? targetGroupId ?? now.selectedGroupId,
          reply?.id ?? now.selectedDocumentId,
        );
        ctx.current.workspace.setErrorText('');
      } catch (e) {
        ctx.current.workspace.setErrorText(errorLine('Ошибка переноса листа', e));
      } finally {
        ctx.current.workspace.setBusyAction('');
      }
    },
    [api],
  );

  const onCreateSupplyForPage = useCallback(
    async (sourceDocId: string, pageIndex: number) => {
      const c = ctx.current;
      if (c.workspace.busy === 'move-page') return;
      const fallback = newSupplyName();
      const answer = window.prompt('Название новой поставки', fallback);
      if (answer === null) return;
      c.workspace.setBusyAction('move-page');
      try {
        const pageNum = await storedPageNum(api, sourceDocId, pageIndex);
        const group = await api.createGroup(c.currentSectionId, answer.trim() || fallback);
        const reply = await api.moveSavedPage(sourceDocId, pageNum, null, group.id);
        await ctx.current.reloadSection(ctx.current.currentSectionId, group.id, reply?.id ?? null);
        ctx.current.workspace.setErrorText('');
      } catch (e) {
        ctx.current.workspace.setErrorText(errorLine('Ошибка переноса листа', e));
      } finally {
        ctx.current.workspace.setBusyAction('');
      }
    },
    [api],
  );

  return {
    copyMovePrompt,
    closeCopyMove: () => setCopyMovePrompt(null),
    onReorderDocuments,
    onDropOnSupply,
    applyCopyMove,
    onMoveSavedPage,
    onCreateSupplyForPage,
  };
}
