import { useCallback, useEffect, useLayoutEffect, useRef } from 'react';
import { flushSync } from 'react-dom';
import { listen } from 'front-shared/shell';
import type { Api } from '../../../api';
import { errorLine, errorMessage } from '../../../lib/errorLine';
import type { SelectionAction } from '../../../store/selection';
import { MATERIALS, type Group } from '../../../records/catalogue';
import type { SmartBatchComposition, SmartDocumentDraft, SmartProgress, SmartSession } from '../../../records/smart';
import {
  applyProgressEvents,
  candidateFromRow,
  cleanPaths,
  draftMetadata,
  editedRecognition,
  pausedProgress,
  pendingId,
  recognisedCount,
  withDraftMetadata,
  withFields,
  withPageRecognition,
  withPausing,
  type PageView,
} from '../sessions';
import { runToEnd, type RunPlan } from '../run';
import { afterPaint, frameQueue, type FrameQueue } from '../frameQueue';
import type { SmartStore } from '../store';
import type { WorkspaceStore } from '../../../store/workspace';

export const NO_TOKEN_NOTICE = 'Для умного разбора нужен токен доступа. Добавьте его в настройках ниже.';
// The least time from one progress frame to the next, in ms: twenty a second.
const PROGRESS_FRAME_SPACING = 50;

// What the smart-import flow needs of the workspace.
export interface SmartImportContext {
  currentSectionId: string;
  selectedGroupId: string | null;
  // Makes the section current and shows its groups without selecting one.
  enterSection: (sectionId: string) => Promise<void>;
  select: (action: SelectionAction) => void;
  reloadSection: (sectionId: string, groupId?: string | null, documentId?: string | null) => Promise<Group[]>;
  workspace: WorkspaceStore;
  ensureAuthToken: (actionWords?: string) => Promise<boolean>;
  openSettings: (notice: string) => Promise<void>;
  closeImport: () => void;
}

// Every smart import of the workspace: starting, the progress events, pausing, resuming, composing,
// regrouping, editing, saving and discarding. The imports live in `store`, which the views showing
// them subscribe to (the workspace is not drawn again for a progress event); the workspace makes it
// and brings the unfinished imports of a project back into it (`restoredSessions`).
export function useSmartSessions(api: Api, store: SmartStore, context: SmartImportContext) {
  const ctx = useRef(context);
  useLayoutEffect(() => {
    ctx.current = context;
  });

  // Progress events come faster than the page can draw: those that arrive before a frame are
  // applied in one change. Every other change applies the waiting ones first, so the order stays
  // as sent.
  const events = useRef<FrameQueue<SmartProgress> | null>(null);
  const applyPending = useCallback(() => events.current?.flush(), []);
  const update = useCallback(
    (fn: (list: readonly SmartSession[]) => SmartSession[]) => {
      applyPending();
      store.set(fn(store.sessions));
    },
    [applyPending, store],
  );
  const setSmartProgress = useCallback(
    (progress: SmartProgress | null) => {
      applyPending();
      store.setProgress(progress);
    },
    [applyPending, store],
  );
  // A run is on its way: a ref, not state, so that its start and end draw the import's views alone.
  const inFlight = useRef(false);
  const setInFlight = useCallback((value: boolean) => {
    inFlight.current = value;
  }, []);
  const runInFlight = useCallback(() => inFlight.current, []);

  const patch = useCallback(
    (match: (s: SmartSession) => boolean, fields: Partial<SmartSession>) =>
      update((list) => withFields(list, match, fields)),
    [update],
  );
  const byBatch = (batchId: string) => (s: SmartSession) => s.batchId === batchId;
  const removeWhere = useCallback(
    (match: (s: SmartSession) => boolean) => update((list) => list.filter((s) => !match(s))),
    [update],
  );
  const findBatch = useCallback(
    (batchId: string) => store.sessions.find((s) => s.batchId === batchId) ?? null,
    [store],
  );

  const listPages = useCallback(
    async (batchId: string): Promise<PageView[]> => (await api.getSmartBatchCandidates(batchId)).map(candidateFromRow),
    [api],
  );

  // The progress events, for the whole life of the workspace.
  useEffect(() => {
    const queue = frameQueue<SmartProgress>(
      (taken, work) => {
        // Drawn now, in the frame about to be shown, not in a task after it; what the cards left
        // for a frame of theirs goes in the frames the queue gives it.
        if (taken.length > 0) {
          const list = applyProgressEvents(store.sessions, taken);
          flushSync(() => store.setLive(list, taken[taken.length - 1]));
        }
        if (work) flushSync(() => store.runCardWork());
      },
      undefined,
      // The sidebar's entries in the frame after.
      () => {
        let moved = false;
        flushSync(() => {
          moved = store.catchUp();
        });
        return moved;
      },
      { spacing: PROGRESS_FRAME_SPACING },
    );
    events.current = queue;
    store.setFrames(
      () => queue.nudge(),
      () => queue.flush(),
    );
    let stop: (() => void) | null = null;
    let gone = false;
    listen<SmartProgress | null>('smart-progress', ({ payload }) => queue.push(payload ?? {}))
      .then((unlisten) => {
        if (gone) unlisten();
        else stop = unlisten;
      })
      .catch(() => {});
    return () => {
      gone = true;
      stop?.();
      queue.flush();
      store.setFrames(null);
      store.runCardWork();
      events.current = null;
    };
  }, [store]);

  // A run answered that it was paused: the import waits to be resumed.
  const markPaused = useCallback(
    async (batchId: string) => {
      const pages = await listPages(batchId).catch((): PageView[] => []);
      const { k, n } = recognisedCount(pages);
      patch(byBatch(batchId), {
        candidates: pages,
        composition: null,
        progress: pausedProgress(k, n),
        status: 'interrupted',
        error: null,
      });
      ctx.current.workspace.setErrorText('');
    },
    [listPages, patch],
  );

  const endRun = useCallback(() => {
    setInFlight(false);
    setSmartProgress(null);
    store.setBusy('');
  }, [setInFlight, setSmartProgress, store]);

  // Runs an import to its end (see `runToEnd`): a composed import waits on its card for the user, one
  // filed into a supply leaves the imports and the supply is shown with its first new document.
  const runBatch = useCallback(
    async (plan: RunPlan, sectionId: () => string, cleared: SelectionAction) => {
      const id = plan.batchId;
      await runToEnd(api, plan, {
        progress: setSmartProgress,
        paused: () => markPaused(id),
        filed: async (confirmed) => {
          removeWhere(byBatch(id));
          ctx.current.select(cleared);
          await ctx.current.reloadSection(sectionId(), plan.targetGroupId, confirmed.confirmed_document_ids[0] ?? null);
          ctx.current.workspace.setErrorText('');
        },
        composed: (composition) => {
          patch(byBatch(id), { composition, progress: null, status: 'ready' });
          setSmartProgress({ current: 1, total: 1, status: 'Разбор завершён' });
          ctx.current.workspace.setErrorText('');
        },
      });
    },
    [api, markPaused, patch, removeWhere, setSmartProgress],
  );

  // One operation of the imports at a time per kind: a second click while the first waits is
  // dropped. The marker shows on the import's views; the error line says how it ended.
  const whileBusy = useCallback(
    async (marker: string, failure: string, work: () => Promise<void>) => {
      if (store.busy === marker) return;
      store.setBusy(marker);
      try {
        await work();
        ctx.current.workspace.setErrorText('');
      } catch (e) {
        ctx.current.workspace.setErrorText(errorLine(failure, e));
      } finally {
        store.setBusy('');
      }
    },
    [store],
  );

  const startSmartImport = useCallback(
    async (paths: readonly unknown[], sectionId?: string | null, targetGroupId: string | null = null) => {
      if (inFlight.current) return;
      const files = cleanPaths(paths);
      if (files.length === 0) return;
      setInFlight(true);
      store.setBusy('smart-import');
      const tempId = pendingId();
      let batchId: string | null = null;
      const section = sectionId || ctx.current.currentSectionId || MATERIALS;
      try {
        if (section !== ctx.current.currentSectionId) await ctx.current.enterSection(section);
        if (targetGroupId) ctx.current.select({ type: 'group-found', groupId: targetGroupId });
        else ctx.current.select({ type: 'smart-session-chosen', batchId: tempId });
        const preparing = { current: 0, total: 1, status: 'Подготовка страниц…' };
        update((list) => [
          {
            id: tempId,
            batchId: null,
            sectionId: section,
            targetGroupId,
            candidates: [],
            composition: null,
            progress: preparing,
            status: 'running',
            error: null,
          },
          ...list,
        ]);
        if (!(await api.getAuthTokenExists().catch(() => false))) {
          removeWhere((s) => s.id === tempId);
          void ctx.current.openSettings(NO_TOKEN_NOTICE);
          return;
        }
        setSmartProgress(preparing);
        try {
          const batch = await api.prepareSmartBatch(section, files);
          const id = batch.id;
          batchId = id;
          const pages = await listPages(id);
          patch((s) => s.id === tempId, { id, batchId: id, status: 'running', candidates: pages });
          if (!targetGroupId) ctx.current.select({ type: 'smart-session-chosen', batchId: id });
          ctx.current.closeImport();
          setSmartProgress({ current: 0, total: 1, status: 'Распознавание страниц…' });
          // The run starts once the card has drawn its new list of files: its first events came
          // while the page still built and painted it, and waited 40-70 ms.
          await afterPaint();
          await runBatch(
            {
              batchId: id,
              targetGroupId,
              composing: { current: 0, total: 1, status: 'Сборка документов…' },
              filing: { current: 1, total: 1, status: 'Добавление в поставку…' },
            },
            () => section,
            { type: 'smart-cleared' },
          );
        } catch (e) {
          const known = batchId;
          const own = (s: SmartSession) => s.id === tempId || (known !== null && s.batchId === known);
          let pages = store.sessions.find(own)?.candidates ?? [];
          if (known) pages = await listPages(known).catch(() => pages);
          ctx.current.workspace.setErrorText(errorLine('Ошибка умного разбора', e));
          patch(own, {
            id: known ?? tempId,
            batchId: known,
            candidates: pages,
            progress: null,
            status: known ? 'interrupted' : 'error',
            error: errorMessage(e),
          });
          if (known && !targetGroupId) ctx.current.select({ type: 'smart-session-chosen', batchId: known });
          ctx.current.closeImport();
        }
      } finally {
        endRun();
      }
    },
    [api, endRun, listPages, patch, removeWhere, runBatch, setInFlight, setSmartProgress, store, update],
  );

  // The import dialog's request: one batch per section, each started once the previous one ended.
  const startSmartImports = useCallback(
    async (bySection: readonly { sectionId: string; paths: string[] }[]) => {
      for (const { sectionId, paths } of bySection) {
        if (inFlight.current) continue;
        await startSmartImport(paths, sectionId, null);
      }
    },
    [startSmartImport],
  );

  const startSmartImportFromDocument = useCallback(
    async (documentId: string) => {
      try {
        if (!(await ctx.current.ensureAuthToken('умного разбора'))) return;
        const pages = await api.getDocumentPages(documentId).catch(() => []);
        const paths = pages.map((p) => p.stored_path).filter((p) => !!p);
        if (paths.length === 0) return;
        await startSmartImport(paths, ctx.current.currentSectionId, null);
      } catch (e) {
        ctx.current.workspace.setErrorText(errorLine('Ошибка создания пакета', e));
      }
    },
    [api, startSmartImport],
  );

  const onPauseSmartBatch = useCallback(
    (batchId: string | null | undefined) => {
      if (!batchId) return;
      update((list) => withPausing(list, batchId));
      api.pauseSmartBatch(batchId).catch((e: unknown) => {
        ctx.current.workspace.setErrorText(errorLine('Не удалось поставить на паузу', e));
        patch(byBatch(batchId), { __pausing: false });
      });
    },
    [api, patch, update],
  );

  const resumeSmartImport = useCallback(
    async (batchId: string | null | undefined) => {
      if (!batchId || inFlight.current) return;
      if (!(await ctx.current.ensureAuthToken('возобновления разбора'))) return;
      if (inFlight.current) return;
      setInFlight(true);
      store.setBusy('smart-resume');
      const session = findBatch(batchId);
      const target = session?.targetGroupId ?? null;
      try {
        const { k, n } = recognisedCount(session?.candidates ?? []);
        if (!target) ctx.current.select({ type: 'smart-session-chosen', batchId });
        const resuming = { current: k, total: n, status: 'Продолжаю распознавание…' };
        patch(byBatch(batchId), { status: 'running', __pausing: false, progress: resuming, error: null });
        setSmartProgress(resuming);
        await runBatch(
          {
            batchId,
            targetGroupId: target,
            composing: { current: 1, total: 1, status: 'Сборка документов…' },
            filing: null,
          },
          () => session?.sectionId ?? ctx.current.currentSectionId,
          { type: 'smart-page-cleared' },
        );
      } catch (e) {
        ctx.current.workspace.setErrorText(errorLine('Ошибка возобновления разбора', e));
        const old = findBatch(batchId)?.candidates ?? [];
        const pages = await listPages(batchId).catch(() => old);
        patch(byBatch(batchId), { candidates: pages, progress: null, status: 'interrupted', error: errorMessage(e) });
      } finally {
        endRun();
      }
    },
    [endRun, findBatch, listPages, patch, runBatch, setInFlight, setSmartProgress, store],
  );

  const confirmWith = useCallback(
    async (batchId: string | null | undefined, compose: (id: string) => Promise<SmartBatchComposition>, prefix: string) => {
      if (!batchId) return;
      await whileBusy('smart-confirm', prefix, async () => {
        const session = findBatch(batchId);
        const composition = await compose(batchId);
        patch(byBatch(batchId), { composition, status: 'ready' });
        const confirmed = await api.confirmSmartBatch(batchId);
        removeWhere(byBatch(batchId));
        ctx.current.select({ type: 'smart-cleared' });
        await ctx.current.reloadSection(
          session?.sectionId || ctx.current.currentSectionId,
          confirmed.confirmed_group_ids[0] ?? null,
          confirmed.confirmed_document_ids[0] ?? null,
        );
      });
    },
    [api, findBatch, patch, removeWhere, whileBusy],
  );

  const onConfirmSmartBatch = useCallback(
    (batchId: string | null | undefined) =>
      confirmWith(batchId, (id) => api.composeSmartBatchAsSeparateSupplies(id), 'Ошибка подтверждения'),
    [api, confirmWith],
  );
  const onConfirmSmartBatchAsSingleSupply = useCallback(
    (batchId: string | null | undefined) =>
      confirmWith(batchId, (id) => api.composeSmartBatchAsSingleSupply(id), 'Ошибка сохранения одной поставкой'),
    [api, confirmWith],
  );

  const onMoveSmartPages = useCallback(
    async (batchId: string | null | undefined, pageIds: string[], targetDraftId: string | null) => {
      if (!batchId || pageIds.length === 0) return;
      await whileBusy('smart-move-pages', 'Ошибка переноса листа', async () => {
        const composition = await api.moveSmartPages(batchId, pageIds, targetDraftId);
        patch(byBatch(batchId), { composition, status: 'ready' });
      });
    },
    [api, patch, whileBusy],
  );

  const onRemoveSmartDocumentDraft = useCallback(
    async (batchId: string | null | undefined, draft: SmartDocumentDraft) => {
      if (!batchId) return;
      await whileBusy('smart-remove-doc', 'Ошибка удаления', async () => {
        const composition = await api.removeSmartDocumentDraft(batchId, draft.id);
        patch(byBatch(batchId), { composition, status: 'ready' });
      });
    },
    [api, patch, whileBusy],
  );

  // A page's value shown at once and saved; a refused save puts the stored value back, so the
  // screen never shows a value that is not kept.
  const onUpdateSmartCandidateField = useCallback(
    (page: PageView, key: string, value: unknown) => {
      const before = page.recognition;
      const edited = editedRecognition(before, key, value);
      update((list) => withPageRecognition(list, page.id, edited));
      api.updateSmartCandidateRecognition(page.id, edited).catch((e: unknown) => {
        ctx.current.workspace.setErrorText(errorLine('Не удалось сохранить поле', e));
        update((list) => withPageRecognition(list, page.id, before, edited));
      });
    },
    [api, update],
  );

  const onUpdateSmartDraftField = useCallback(
    (draft: SmartDocumentDraft, key: string, value: unknown) => {
      const current =
        store.sessions.flatMap((s) => s.composition?.documents ?? []).find((d) => d.id === draft.id) ?? draft;
      const before = current.metadata_json;
      const edited = editedRecognition(draftMetadata(current), key, value);
      const text = JSON.stringify(edited);
      update((list) => withDraftMetadata(list, draft.id, text));
      api.updateSmartDocumentDraft(draft.id, edited).catch((e: unknown) => {
        ctx.current.workspace.setErrorText(errorLine('Не удалось сохранить поле', e));
        update((list) => withDraftMetadata(list, draft.id, before, text));
      });
    },
    [api, store, update],
  );

  const onDiscardSmartBatch = useCallback(
    async (batchId: string | null | undefined, sessionId?: string) => {
      if (store.busy === 'smart-discard') return;
      if (!batchId) {
        // A failed import that never got a batch: only its card goes.
        if (sessionId) removeWhere((s) => s.id === sessionId && !s.batchId);
        ctx.current.select({ type: 'smart-session-cleared' });
        return;
      }
      await whileBusy('smart-discard', 'Ошибка отмены', async () => {
        await api.discardSmartBatch(batchId);
        removeWhere(byBatch(batchId));
        ctx.current.select({ type: 'smart-cleared' });
      });
    },
    [api, removeWhere, store, whileBusy],
  );

  return {
    setSmartProgress,
    runInFlight,
    startSmartImport,
    startSmartImports,
    startSmartImportFromDocument,
    onPauseSmartBatch,
    resumeSmartImport,
    onConfirmSmartBatch,
    onConfirmSmartBatchAsSingleSupply,
    onMoveSmartPages,
    onRemoveSmartDocumentDraft,
    onUpdateSmartCandidateField,
    onUpdateSmartDraftField,
    onDiscardSmartBatch,
  };
}
