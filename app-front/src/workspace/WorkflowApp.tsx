import { useCallback, useEffect, useMemo, useState, type ReactNode } from 'react';
import { SettingsDialog } from '../features/account/components/SettingsDialog';
import { useAccount } from '../features/account/hooks/useAccount';
import { MATERIALS, WORKING_DOCUMENTATION, type Section } from '../records/catalogue';
import { SupplyPanel } from './components/SupplyPanel';
import { ImportDialog } from '../features/import/components/ImportDialog';
import { useImportDialog } from '../features/import/hooks/useImportDialog';
import { CopyMovePopover } from '../features/dnd/components/CopyMovePopover';
import { useDocumentDrag } from '../features/dnd/hooks/useDocumentDrag';
import { useDragActions } from '../features/dnd/hooks/useDragActions';
import { useFileDrop } from '../features/dnd/hooks/useFileDrop';
import { usePageDrag } from '../features/dnd/hooks/usePageDrag';
import { useCatalogue } from '../features/catalogue/hooks/useCatalogue';
import { useCatalogueActions } from '../features/catalogue/hooks/useCatalogueActions';
import { usePreviewPages } from '../features/preview/hooks/usePreviewPages';
import { usePreviewPanel } from '../features/preview/hooks/usePreviewPanel';
import { preloadPdfJs } from '../pictures/pdf';
import { usePreviewRotation } from '../features/preview/hooks/usePreviewRotation';
import { WorkspaceSearch } from '../features/search/components/WorkspaceSearch';
import type { SmartBatch } from '../records/smart';
import { LiveSmartBatchCard } from '../features/smart-import/components/LiveSmartBatchCard';
import { SmartProgressView } from '../features/smart-import/components/SmartProgressView';
import { useSmartSessions } from '../features/smart-import/hooks/useSmartSessions';
import type { PageView } from '../features/smart-import/sessions';
import { restoredSessions } from '../features/smart-import/restore';
import { SmartStore, useSmartOutline, useSmartPage, type SmartOutline } from '../features/smart-import/store';
import { errorLine } from '../lib/errorLine';
import { busyOf, WorkspaceStore, useWorkspaceValue } from '../store/workspace';
import { afterPaint, markAfterPaint, markStart } from '../lib/startMarks';
import { cx } from '../ui';
import { DocumentWorkspace } from './components/DocumentWorkspace';
import { ErrorBanner } from './components/ErrorBanner';
import { Splitter } from './components/Splitter';
import { TopBar } from './components/TopBar';
import { useUnloadGuard } from './hooks/useUnloadGuard';
import { useWidths } from './hooks/useWidths';
import { nextSidebarWidth } from './widths';

// Running operations during which leaving the page asks first.
const GUARDED_BUSY = new Set(['recognize', 'recognize-all']);

// The root of the workspace: it holds the state of every feature through their hooks and hands
// state and routines to the views.
export function WorkflowApp() {
  const api = window.api;

  // The error line, the busy marker and the documents being recognised; the views that show them
  // subscribe to them.
  const [workspace] = useState(() => new WorkspaceStore());
  const { setErrorText } = workspace;

  // The smart imports, which the views showing them subscribe to; those a project left unfinished
  // are brought back whenever it opens.
  const [smartStore] = useState(() => new SmartStore());
  const restoreSmartBatches = useCallback(
    async (sections: Section[], batches?: Promise<SmartBatch[]>) =>
      smartStore.replace(await restoredSessions(api, sections, batches)),
    [api, smartStore],
  );
  const catalogue = useCatalogue(api, { workspace, restoreSmartBatches });
  const { selection, select, currentSectionId, loadProject } = catalogue;
  const { loadDocumentPages } = usePreviewPages(
    api,
    catalogue.selectedDocument,
    catalogue.requestedPageIndex,
    select,
  );
  const preview = usePreviewPanel();
  const { previewExpanded, setPreviewExpanded, previewHidden, previewShown } = preview;
  const { col1Width, setCol1Width, col3Width, setCol3Width, sidebarWidth, setSidebarWidth } = useWidths();

  // The start-up; the update check below runs beside it.
  useEffect(() => {
    void loadProject();
  }, [loadProject]);
  useEffect(() => {
    if (catalogue.loading) return;
    markStart('quobel:data');
    markAfterPaint('quobel:painted');
    // pdf.js is made ready once the workspace is on screen: left to the first preview, its script
    // was compiled while a chosen group's first cards were drawn, holding the page a tenth of a
    // second longer.
    return afterPaint(preloadPdfJs);
  }, [catalogue.loading]);
  const account = useAccount(api, { workspace });
  const { versionCheck } = account;

  const smart = useSmartSessions(api, smartStore, {
    currentSectionId,
    selectedGroupId: selection.groupId,
    enterSection: catalogue.enterSection,
    select,
    reloadSection: catalogue.reloadSection,
    workspace,
    ensureAuthToken: account.ensureAuthToken,
    openSettings: account.openSettings,
    closeImport: () => importDialog.setImportOpen(false),
  });
  const importDialog = useImportDialog({
    currentSectionId,
    workspace,
    clearSmartProgress: () => smart.setSmartProgress(null),
    ensureAuthToken: account.ensureAuthToken,
    startSmartImports: smart.startSmartImports,
    pathIsFile: (path) => api.pathIsFile(path),
  });
  // Which imports there are and where; their progress reaches only the views that show it.
  const smartSessions = useSmartOutline(smartStore);
  const { fileDragging, fileDropTarget } = useFileDrop({
    importOpen: () => importDialog.importOpenRef.current,
    groupSelectedId: selection.smartSessionKey ? null : selection.groupId,
    currentSectionId,
    addToImport: importDialog.addPaths,
    startSmartImport: smart.startSmartImport,
  });
  const drops = useDragActions(api, {
    currentSectionId,
    selectedGroupId: selection.groupId,
    selectedDocumentId: selection.documentId,
    documents: catalogue.documents,
    setDocuments: catalogue.setDocuments,
    chooseDocument: catalogue.chooseDocument,
    reloadSection: catalogue.reloadSection,
    loadGroupDocuments: catalogue.loadGroupDocuments,
    workspace,
    clearDocDrag: () => docDrag.clearDocDrag(),
    startSmartImportFromDocument: smart.startSmartImportFromDocument,
  });
  const docDrag = useDocumentDrag({
    documentIds: catalogue.documents.map((d) => d.id),
    onDropOnSupply: drops.onDropOnSupply,
    onReorderDocuments: (ids, dragged) => void drops.onReorderDocuments(ids, dragged),
  });
  const pageDrag = usePageDrag({
    onMoveSmartPages: (batchId, ids, target) => void smart.onMoveSmartPages(batchId, ids, target),
    onMoveSavedPage: (source, page, doc, group) => void drops.onMoveSavedPage(source, page, doc, group),
    onCreateSupplyForPage: (source, page) => void drops.onCreateSupplyForPage(source, page),
  });
  useUnloadGuard(
    () => workspace.recognizing.size > 0 || smart.runInFlight() || GUARDED_BUSY.has(workspace.busy),
  );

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
    [api, setErrorText],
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
    [api, setErrorText],
  );

  const isMaterials = currentSectionId === MATERIALS;
  const actions = useCatalogueActions(api, catalogue, {
    workspace,
    ensureAuthToken: account.ensureAuthToken,
    showInFolder: onShowInFolder,
    openFile: onOpenFile,
  });

  // --- preview ------------------------------------------------------------------------------

  // A smart page turns by its recognition's rotation, as the imports hold it after the last edit.
  const smartPageView = useSmartPage(smartStore, selection.smartPage?.id ?? null);
  const { previewPages, rotation, onRotate } = usePreviewRotation(api, selection, select, {
    smartRotation: smartPageView?.recognition?.rotation,
    turnSmartPage: smartPageView
      ? (degrees) => smart.onUpdateSmartCandidateField(smartPageView, 'rotation', degrees)
      : null,
  });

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
  const mainSessions: SmartOutline[] = smartInMain
    ? [activeSmartSession]
    : selectedGroup
      ? sectionSessions.filter((s) => s.targetGroupId === selectedGroup.id)
      : [];
  const onSelectSmartPage = (page: PageView) =>
    select({
      type: 'smart-page-chosen',
      page: {
        id: page.id,
        source_file_name: page.source_file_name,
        source_file_index: page.source_file_index,
        source_page_num: page.source_page_num,
        stored_path: page.stored_path,
        is_pdf: page.is_pdf,
        file_size: null,
        recognition_json: page.recognition ? JSON.stringify(page.recognition) : null,
      },
    });
  const smartCards = mainSessions.map((s) => (
    <LiveSmartBatchCard
      key={s.id}
      store={smartStore}
      sessionId={s.id}
      api={api}
      selectedPageId={selection.smartPage?.id ?? null}
      isMaterials={isMaterials}
      isWorkingDocumentation={currentSectionId === WORKING_DOCUMENTATION}
      previewHidden={!previewShown}
      onOpenPreview={preview.openPreview}
      onConfirmSplit={(id) => void smart.onConfirmSmartBatch(id)}
      onConfirmSingle={(id) => void smart.onConfirmSmartBatchAsSingleSupply(id)}
      onDiscard={(id, sessionId) => void smart.onDiscardSmartBatch(id, sessionId)}
      onResume={(id) => void smart.resumeSmartImport(id)}
      onPause={smart.onPauseSmartBatch}
      onRemoveDocument={(id, draft) => void smart.onRemoveSmartDocumentDraft(id, draft)}
      onUpdateCandidateField={smart.onUpdateSmartCandidateField}
      onUpdateDraftField={smart.onUpdateSmartDraftField}
      onSelectPage={onSelectSmartPage}
      onStartPageDrag={pageDrag.onStartPageDrag}
    />
  ));

  const { copyMovePrompt } = drops;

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
        onOpenImport={importDialog.onOpenImport}
        onOpenSettings={() => void account.openSettings()}
        updateAvailable={!!versionCheck?.update_available}
        onOpenFolder={() => void catalogue.openFolder()}
        previewShown={previewShown}
        onTogglePreviewPanel={preview.togglePreview}
        search={
          <WorkspaceSearch
            api={api}
            workspace={workspace}
            goToDocument={catalogue.goToDocument}
            groupsBySection={catalogue.groupsBySection}
          />
        }
      />
      <div className="wf-body">
        <aside
          className={cx(
            'wf-sidebar',
            fileDropTarget === 'new-smart' && 'is-file-drop-visible',
            fileDropTarget === 'new-smart' && 'is-file-drop-active',
          )}
          style={{ width: sidebarWidth }}
        >
          <SupplyPanel
            groups={catalogue.groups}
            smartSessions={sidebarSessions}
            smartStore={smartStore}
            selectedGroup={smartInMain ? null : selectedGroup}
            selectedSmartSessionId={selection.smartSessionKey}
            onSelectGroup={catalogue.chooseGroup}
            onSelectSmartSession={catalogue.chooseSmartSession}
            isMaterials={isMaterials}
            draggingDocId={docDrag.draggingDocId}
            onCreateEmptyGroup={() => void actions.onCreateEmptyGroup()}
          />
        </aside>
        <Splitter aria-label="Ширина сайдбара" onDrag={(dx) => setSidebarWidth((w) => nextSidebarWidth(w, dx))} />
        <main className="wf-main">
          <DocumentWorkspace
            api={api}
            selectedGroup={smartInMain ? null : selectedGroup}
            viewKey={`${currentSectionId}\n${smartInMain ? `smart:${activeSmartSession.id}` : (selectedGroup?.id ?? '')}`}
            documents={mainDocuments}
            smartCards={smartCards}
            draggingDocId={docDrag.draggingDocId}
            dropBeforeId={docDrag.dropBeforeId}
            onHandlePointerDown={docDrag.onHandlePointerDown}
            onStartPageDrag={pageDrag.onStartPageDrag}
            loading={catalogue.loading}
            selectedDocumentId={selection.documentId}
            onSelectDocument={onSelectDocument}
            workspace={workspace}
            actions={actions}
            fileDropVisible={fileDropTarget === 'existing-group'}
            fileDropActive={fileDropTarget === 'existing-group'}
            onShowInFolder={(path) => void onShowInFolder(path)}
            onOpenFile={(path) => void onOpenFile(path)}
            isMaterials={isMaterials}
            isWorkingDocumentation={currentSectionId === WORKING_DOCUMENTATION}
            preview={{
              pages: previewPages,
              currentPage: selection.currentPage,
              zoom: selection.zoom,
              rotation,
              expanded: previewExpanded,
              hidden: previewHidden,
              shown: previewShown,
              narrow: preview.narrow,
              overlay: preview.previewOverlay,
              close: preview.closeOverlay,
              toggleExpanded: () => setPreviewExpanded((x) => !x),
              open: preview.openPreview,
              prevPage: () => select({ type: 'page-step', delta: -1 }),
              nextPage: () => select({ type: 'page-step', delta: 1 }),
              zoomBy: (delta) => select({ type: 'zoom-by', delta }),
              zoomReset: () => select({ type: 'zoom-reset' }),
              rotate: onRotate,
            }}
            col1Width={col1Width}
            col3Width={col3Width}
            onCol1Change={setCol1Width}
            onCol3Change={setCol3Width}
          />
        </main>
      </div>
      <SmartProgressView store={smartStore}>
        {(smartProgress, smartBusy) => (
          <ImportDialog
            open={importDialog.importOpen}
            onOpenChange={importDialog.setImportOpen}
            sections={catalogue.sections}
            uploadSectionId={importDialog.uploadSectionId}
            onSectionChange={importDialog.onSectionChange}
            onRecognize={() => void importDialog.onRecognize()}
            onSelectFiles={() => void importDialog.onSelectFiles()}
            uploadFiles={importDialog.uploadFiles}
            onRemoveFile={importDialog.onRemoveFile}
            onChangeFileSection={importDialog.onChangeFileSection}
            importDragOver={fileDragging && fileDropTarget === 'import-modal'}
            smartProgress={smartProgress}
            busyAction={smartBusy}
          />
        )}
      </SmartProgressView>
      {copyMovePrompt && (
        <WithBusy workspace={workspace}>
          {(busyAction) => (
            <CopyMovePopover
              prompt={copyMovePrompt}
              busyAction={busyAction}
              onApply={(mode) => void drops.applyCopyMove(mode)}
              onClose={drops.closeCopyMove}
            />
          )}
        </WithBusy>
      )}
      <ErrorBanner workspace={workspace} />
      <WithBusy workspace={workspace}>
        {(busyAction) => (
          <SettingsDialog
            open={account.settingsOpen}
            onOpenChange={account.onOpenChange}
            notice={account.settingsNotice}
            settingsForm={account.settingsForm}
            setSettingsForm={account.setSettingsForm}
            showScannerToken={account.showScannerToken}
            onToggleScannerToken={account.onToggleScannerToken}
            busyAction={busyAction}
            onSave={() => void account.onSave()}
            onDeleteToken={() => void account.onDeleteToken()}
            onOpenTokens={() => void account.onOpenTokens()}
            scannerBalance={account.scannerBalance}
            scannerBalanceLoading={account.scannerBalanceLoading}
            scannerBalanceError={account.scannerBalanceError}
            onRefreshBalance={() => void account.onRefreshBalance()}
            versionCheck={versionCheck}
            onDownloadUpdate={() => void account.onDownloadUpdate()}
          />
        )}
      </WithBusy>
    </div>
  );
}

// Draws its child again when the busy marker changes, and nothing around it.
function WithBusy({ workspace, children }: { workspace: WorkspaceStore; children: (busy: string) => ReactNode }) {
  return children(useWorkspaceValue(workspace, busyOf));
}
