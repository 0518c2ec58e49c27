import {
  memo,
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type PointerEvent as ReactPointerEvent,
  type ReactNode,
  type UIEvent,
} from 'react';
import type { PageDrag } from '../../features/dnd/hooks/usePageDrag';
import type { Api } from '../../api';
import type { DocumentRecord, Group } from '../../records/catalogue';
import { DeleteConfirmDialog, type DeleteTarget } from '../../features/catalogue/components/DeleteConfirmDialog';
import { SupplyInfoCard } from '../../features/catalogue/components/SupplyInfoCard';
import { holdThumbnails } from '../../pictures/thumbnailQueue';
import { PageViewer } from '../../features/preview/components/PageViewer';
import { PreviewToolbar } from '../../features/preview/components/PreviewToolbar';
import type { PreviewView } from '../../features/preview/previewView';
import { cx } from '../../ui';
import { useFrameLater } from '../hooks/useFrameLater';
import { keepInView } from '../hooks/keepInView';
import { useRevealedCount } from '../hooks/useRevealedCount';
import { ColumnLayout } from './ColumnLayout';
import { DocumentRow, type DocumentRowActions } from './DocumentRow';
import { EmptyState } from '../../ui/EmptyState';
import type { useCatalogueActions } from '../../features/catalogue/hooks/useCatalogueActions';
import { busyOf, recognizingOf, useWorkspaceValue, type WorkspaceStore } from '../../store/workspace';

type CatalogueActions = ReturnType<typeof useCatalogueActions>;

export interface DocumentWorkspaceProps {
  api: Api;
  selectedGroup: Group | null;
  documents: DocumentRecord[];
  // The result cards of the smart imports shown above the documents.
  smartCards?: ReactNode[];
  // The document drag: the dragged document, the one it would land before, and how a drag starts.
  draggingDocId?: string | null;
  dropBeforeId?: string | null;
  onHandlePointerDown?: (docId: string) => (event: ReactPointerEvent<HTMLElement>) => void;
  onStartPageDrag?: (event: ReactPointerEvent<HTMLElement>, drag: PageDrag) => void;
  loading: boolean;
  selectedDocumentId: string | null;
  onSelectDocument: (documentId: string, pageIndex?: number) => void;
  // Holds the busy marker and the documents being recognised, which this view subscribes to.
  workspace: WorkspaceStore;
  // The changes made from the group card and the document cards, with the group being confirmed.
  actions: CatalogueActions;
  fileDropVisible: boolean;
  fileDropActive: boolean;
  onShowInFolder: (path: string) => void;
  onOpenFile: (path: string) => void;
  isMaterials: boolean;
  isWorkingDocumentation: boolean;
  preview: PreviewView;
  col1Width: number;
  col3Width: number;
  onCol1Change: (width: number) => void;
  onCol3Change: (width: number) => void;
  // What the list shows (section, group or import): another one starts at the top of its list.
  viewKey?: string;
}

interface DocumentListProps {
  api: Api;
  documents: DocumentRecord[];
  // Another list starts again from its first rows.
  listKey: string | null;
  selectedDocumentId: string | null;
  recognizingDocIds: ReadonlySet<string>;
  busyAction: string;
  menu: string | null;
  draggingDocId: string | null;
  dropBeforeId: string | null;
  draggable: boolean;
  previewHidden: boolean;
  isMaterials: boolean;
  isWorkingDocumentation: boolean;
  actions: DocumentRowActions;
}

// The group's cards, a few more each frame: a part of its own, so the frames that add cards draw
// the list alone, not the group's card, the preview and the rest of the workspace with it.
const DocumentList = memo(function DocumentList({
  api,
  documents,
  listKey,
  selectedDocumentId,
  recognizingDocIds,
  busyAction,
  menu,
  draggingDocId,
  dropBeforeId,
  draggable,
  previewHidden,
  isMaterials,
  isWorkingDocumentation,
  actions,
}: DocumentListProps) {
  const selectedIndex = documents.findIndex((d) => d.id === selectedDocumentId);
  const revealedCount = useRevealedCount(documents.length, listKey, selectedIndex);
  // The thumbnails wait until the whole list is in.
  const listComing = revealedCount < documents.length;
  useEffect(() => (listComing ? holdThumbnails() : undefined), [listComing]);
  return (
    <div className="wf-doc-list">
      {documents.slice(0, revealedCount).map((doc, index) => (
        <DocumentRow
          key={doc.id}
          api={api}
          doc={doc}
          index={index}
          selected={doc.id === selectedDocumentId}
          locked={recognizingDocIds.has(doc.id)}
          busyAction={busyAction}
          menuOpen={menu === doc.id}
          dragging={draggingDocId === doc.id}
          dropBefore={dropBeforeId === doc.id}
          draggable={draggable}
          previewHidden={previewHidden}
          isMaterials={isMaterials}
          isWorkingDocumentation={isWorkingDocumentation}
          actions={actions}
        />
      ))}
    </div>
  );
});

// The main area: the group card with its documents, and the page preview.
export function DocumentWorkspace(props: DocumentWorkspaceProps) {
  const {
    api,
    selectedGroup,
    documents,
    loading,
    selectedDocumentId,
    workspace,
    actions,
    preview,
    isMaterials,
    isWorkingDocumentation,
  } = props;
  const { pages, currentPage, zoom, rotation, expanded: previewExpanded, hidden: previewHidden, shown: previewShown } = preview;
  const busyAction = useWorkspaceValue(workspace, busyOf);
  const recognizingDocIds = useWorkspaceValue(workspace, recognizingOf);
  const [menu, setMenu] = useState<string | null>(null);
  const [deleteTarget, setDeleteTarget] = useState<DeleteTarget | null>(null);
  const [scrolled, setScrolled] = useState(false);
  const toggleMenu = (key: string) => setMenu((open) => (open === key ? null : key));
  const closeMenu = () => setMenu(null);

  // Another group or section starts at the top of its list, not at the offset the last one had.
  const listRef = useRef<HTMLDivElement>(null);
  const viewKey = props.viewKey ?? selectedGroup?.id ?? '';
  const shownView = useRef(viewKey);
  useLayoutEffect(() => {
    if (shownView.current === viewKey) return;
    shownView.current = viewKey;
    if (listRef.current) listRef.current.scrollTop = 0;
    setScrolled(false);
  }, [viewKey]);
  // A document chosen anywhere (the search, a move onto another group, a click) is brought into
  // view once its card is drawn in the list of its own group; the user's own scrolling afterwards
  // is left alone.
  const revealed = useRef('');
  const release = useRef<(() => void) | null>(null);
  useLayoutEffect(() => {
    const list = listRef.current;
    if (!list || !selectedDocumentId) return;
    const key = `${viewKey}\n${selectedDocumentId}`;
    if (revealed.current === key) return;
    const chosen = documents.find((d) => d.id === selectedDocumentId);
    if (!chosen || (selectedGroup && chosen.group_id !== selectedGroup.id)) return;
    // The first card of a list at its top is in view already: a chosen group's own first document
    // costs no look at the boxes while its cards come in.
    if (documents[0] === chosen && !scrolled && !props.smartCards?.length) {
      revealed.current = key;
      release.current?.();
      release.current = null;
      return;
    }
    const selector = `.wf-doc-drag-wrap[data-doc-drop-id="${selectedDocumentId.replace(/["\\]/g, '\\$&')}"]`;
    if (!list.querySelector(selector)) return;
    revealed.current = key;
    release.current?.();
    release.current = keepInView(list, () => list.querySelector(selector));
  });
  useEffect(() => () => release.current?.(), []);

  // The rows' routines read the handlers of the latest render, so the rows need not be drawn again
  // when the workspace passes new ones.
  const live = useRef(props);
  useLayoutEffect(() => {
    live.current = props;
  });
  const rowActions = useMemo<DocumentRowActions>(
    () => ({
      handlePointerDown: (docId, event) => live.current.onHandlePointerDown?.(docId)(event),
      startPageDrag: (event, drag) => live.current.onStartPageDrag?.(event, drag),
      selectDocument: (documentId, pageIndex) => live.current.onSelectDocument(documentId, pageIndex),
      updateField: (doc, field, value) => void live.current.actions.onUpdateField(doc, field, value),
      recognize: (doc) => void live.current.actions.onRecognizeDocument(doc),
      verify: (doc) => void live.current.actions.onVerifyDocument(doc),
      openFile: (doc) => void live.current.actions.onOpenDocumentFile(doc),
      showInFolder: (doc) => void live.current.actions.onShowDocumentInFolder(doc),
      requestDelete: (doc) => setDeleteTarget({ kind: 'document', doc }),
      toggleMenu: (key) => setMenu((open) => (open === key ? null : key)),
      closeMenu: () => setMenu(null),
      openPreview: () => live.current.preview.open(),
    }),
    [],
  );
  // The preview follows a new list a frame later: the frame that puts a group's first cards in
  // the page then changes the list's own column alone, which the page lays out and paints by
  // itself; changed with the preview's title and stage, the whole window was laid out and
  // painted again in that frame.
  const chosen = useMemo(
    () => ({ document: documents.find((d) => d.id === selectedDocumentId) ?? null, pages, currentPage }),
    [documents, selectedDocumentId, pages, currentPage],
  );
  const later = useFrameLater(chosen, documents);
  const selectedDocument = later.document;
  const page = later.pages[later.currentPage] ?? null;
  const title =
    selectedDocument?.original_name ||
    (page && 'filename' in page ? page.filename : '') ||
    (page && 'source_file_name' in page ? page.source_file_name : '') ||
    selectedDocument?.id ||
    'Нет документа';
  const pagePath = page?.stored_path ?? '';

  const left = (
    <div className="wf-existing-supply-drop-zone">
      {selectedGroup && (
        <SupplyInfoCard
          group={selectedGroup}
          busyAction={busyAction}
          locked={actions.confirmingGroupId === selectedGroup.id}
          onUpdateField={(group, field, text) => void actions.onUpdateGroupField(group, field, text)}
          onRecognize={() => void actions.onRecognizeGroup()}
          hasDocuments={documents.length > 0}
          onConfirmSupply={() => void actions.onConfirmSupply()}
          menuOpen={menu === `group:${selectedGroup.id}`}
          onToggleMenu={() => toggleMenu(`group:${selectedGroup.id}`)}
          onCloseMenu={closeMenu}
          onRequestDelete={() => setDeleteTarget({ kind: 'group', group: selectedGroup })}
          onShowInFolder={
            selectedGroup.folder_path ? () => props.onShowInFolder(selectedGroup.folder_path ?? '') : null
          }
          isMaterials={isMaterials}
        />
      )}
      <div
        ref={listRef}
        className={cx('wf-col__body', scrolled && 'is-scrolled')}
        onScroll={(e: UIEvent<HTMLDivElement>) => setScrolled(e.currentTarget.scrollTop > 0)}
      >
        {props.smartCards}
        {loading ? (
          <EmptyState className="wf-empty wf-empty--text" title="Загрузка документов" />
        ) : documents.length === 0 && !props.smartCards?.length ? (
          <EmptyState className="wf-empty wf-empty--text" title="Нет документов" />
        ) : documents.length === 0 ? null : (
          <DocumentList
            api={api}
            documents={documents}
            listKey={selectedGroup?.id ?? null}
            selectedDocumentId={selectedDocumentId}
            recognizingDocIds={recognizingDocIds}
            busyAction={busyAction}
            menu={menu}
            draggingDocId={props.draggingDocId ?? null}
            dropBeforeId={props.dropBeforeId ?? null}
            draggable={!!props.onHandlePointerDown}
            previewHidden={!previewShown}
            isMaterials={isMaterials}
            isWorkingDocumentation={isWorkingDocumentation}
            actions={rowActions}
          />
        )}
      </div>
      <DeleteConfirmDialog
        target={deleteTarget}
        busyAction={busyAction}
        onClose={() => setDeleteTarget(null)}
        onConfirm={(target) => {
          if (target.kind === 'document') void actions.onDeleteDocument(target.doc);
          else void actions.onDeleteGroup();
        }}
      />
    </div>
  );

  const right = (
    <>
      <PreviewToolbar
        title={title}
        pages={later.pages}
        currentPage={later.currentPage}
        previewExpanded={previewExpanded}
        onTogglePreview={preview.toggleExpanded}
        onPrevPage={preview.prevPage}
        onNextPage={preview.nextPage}
        onZoomReset={preview.zoomReset}
        onZoomIn={() => preview.zoomBy(0.25)}
        onZoomOut={() => preview.zoomBy(-0.25)}
        onOpenFile={pagePath ? () => props.onOpenFile(pagePath) : undefined}
        onShowInFolder={pagePath ? () => props.onShowInFolder(pagePath) : undefined}
        onRotate={preview.rotate}
        rotation={rotation}
        onClose={preview.overlay ? preview.close : undefined}
      />
      <div
        className="wf-stage"
        onDoubleClick={() => {
          if (page) preview.toggleExpanded();
        }}
      >
        {page ? (
          <PageViewer api={api} page={page} zoom={zoom} rotation={rotation} onZoomBy={preview.zoomBy} />
        ) : (
          <EmptyState className="wf-empty wf-empty--text" title="Нет превью" />
        )}
      </div>
    </>
  );

  return (
    <ColumnLayout
      left={left}
      right={right}
      col1Width={props.col1Width}
      col3Width={props.col3Width}
      onCol1Change={props.onCol1Change}
      onCol3Change={props.onCol3Change}
      previewExpanded={previewExpanded}
      previewHidden={previewHidden}
      previewNarrow={preview.narrow}
      previewOverlay={preview.overlay}
      supplyDropVisible={props.fileDropVisible}
      supplyDropActive={props.fileDropActive}
    />
  );
}
