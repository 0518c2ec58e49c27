import { useState, type PointerEvent as ReactPointerEvent, type ReactNode, type UIEvent } from 'react';
import type { PageDrag } from '../../features/dnd/hooks/usePageDrag';
import type { Api } from '../../api';
import type { DocumentRecord, Group } from '../../features/catalogue/api/records';
import { DeleteConfirmDialog, type DeleteTarget } from '../../features/catalogue/components/DeleteConfirmDialog';
import { DocumentActions } from '../../features/catalogue/components/DocumentActions';
import { DocumentCard, type CardFields, type CardKey } from '../../features/catalogue/components/DocumentCard';
import { DocumentThumbnail } from '../../features/catalogue/components/DocumentThumbnail';
import { SupplyInfoCard } from '../../features/catalogue/components/SupplyInfoCard';
import { normalizeDocumentType } from '../../features/catalogue/fields';
import type { PreviewPage } from '../../features/preview/api/records';
import { PageViewer } from '../../features/preview/components/PageViewer';
import { PreviewToolbar } from '../../features/preview/components/PreviewToolbar';
import { cx } from '../../ui';
import { ColumnLayout } from './ColumnLayout';
import { EmptyState } from './EmptyState';

// Card keys and the document fields they are stored in.
const FIELD_OF: Record<CardKey, keyof DocumentRecord> = {
  document_type: 'doc_type',
  document_number: 'doc_number',
  document_date_from: 'doc_date_from',
  document_date_to: 'doc_date_to',
  material_name: 'material_name',
  manufacturer: 'manufacturer',
  organization: 'organization',
  sheet_number: 'sheet_number',
  revision_number: 'revision_number',
};

function cardFields(doc: DocumentRecord): CardFields {
  return {
    document_type: doc.doc_type,
    document_number: doc.doc_number,
    document_date_from: doc.doc_date_from,
    document_date_to: doc.doc_date_to,
    material_name: doc.material_name,
    manufacturer: doc.manufacturer,
    organization: doc.organization,
    sheet_number: doc.sheet_number,
    revision_number: doc.revision_number,
  };
}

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
  busyAction: string;
  recognizingDocIds: ReadonlySet<string>;
  confirmingGroupId: string | null;
  onRecognizeDocument: (doc: DocumentRecord) => void;
  onRecognizeGroup: () => void;
  onVerifyDocument: (doc: DocumentRecord) => void;
  onConfirmSupply: () => void;
  onUpdateField: (doc: DocumentRecord, field: keyof DocumentRecord, value: string) => void;
  onUpdateGroupField: (group: Group, field: keyof Group, text: string) => void;
  onDeleteDocument: (doc: DocumentRecord) => void;
  onDeleteGroup: () => void;
  onOpenDocumentFile: (doc: DocumentRecord) => void;
  onShowDocumentInFolder: (doc: DocumentRecord) => void;
  fileDropVisible: boolean;
  fileDropActive: boolean;
  onShowInFolder: (path: string) => void;
  onOpenFile: (path: string) => void;
  isMaterials: boolean;
  isWorkingDocumentation: boolean;
  pages: PreviewPage[];
  currentPage: number;
  zoom: number;
  rotation: number;
  previewExpanded: boolean;
  previewHidden: boolean;
  onTogglePreview: () => void;
  onOpenPreview: () => void;
  onPrevPage: () => void;
  onNextPage: () => void;
  onZoomBy: (delta: number) => void;
  onZoomReset: () => void;
  onRotate: () => void;
  col1Width: number;
  col3Width: number;
  onCol1Change: (width: number) => void;
  onCol3Change: (width: number) => void;
}

// The main area: the group card with its documents, and the page preview.
export function DocumentWorkspace(props: DocumentWorkspaceProps) {
  const {
    api,
    selectedGroup,
    documents,
    loading,
    selectedDocumentId,
    onSelectDocument,
    busyAction,
    recognizingDocIds,
    pages,
    currentPage,
    zoom,
    rotation,
    previewExpanded,
    previewHidden,
    isMaterials,
    isWorkingDocumentation,
  } = props;
  const [menu, setMenu] = useState<string | null>(null);
  const [deleteTarget, setDeleteTarget] = useState<DeleteTarget | null>(null);
  const [scrolled, setScrolled] = useState(false);
  const toggleMenu = (key: string) => setMenu((open) => (open === key ? null : key));
  const closeMenu = () => setMenu(null);

  const selectedDocument = documents.find((d) => d.id === selectedDocumentId) ?? null;
  const page = pages[currentPage] ?? null;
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
          locked={props.confirmingGroupId === selectedGroup.id}
          onUpdateField={props.onUpdateGroupField}
          onRecognize={props.onRecognizeGroup}
          hasDocuments={documents.length > 0}
          onConfirmSupply={props.onConfirmSupply}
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
        className={cx('wf-col__body', scrolled && 'is-scrolled')}
        onScroll={(e: UIEvent<HTMLDivElement>) => setScrolled(e.currentTarget.scrollTop > 0)}
      >
        {props.smartCards}
        {loading ? (
          <EmptyState className="wf-empty wf-empty--text" title="Загрузка документов" />
        ) : documents.length === 0 && !props.smartCards?.length ? (
          <EmptyState className="wf-empty wf-empty--text" title="Нет документов" />
        ) : documents.length === 0 ? null : (
          <div className="wf-doc-list">
            {documents.map((doc, index) => {
              const name = doc.original_name || doc.id;
              return (
                <div
                  key={doc.id}
                  className={cx(
                    'wf-doc-drag-wrap',
                    props.draggingDocId === doc.id && 'is-dragging',
                    props.dropBeforeId === doc.id && 'is-drop-before',
                  )}
                  data-doc-drop-id={doc.id}
                >
                  <DocumentCard
                    index={index}
                    docId={doc.id}
                    pagesDraggable
                    onHandlePointerDown={props.onHandlePointerDown?.(doc.id)}
                    onPageChipPointerDown={(e, i) =>
                      props.onStartPageDrag?.(e, { mode: 'saved', sourceDocId: doc.id, pageNum: i + 1 })
                    }
                    fields={cardFields(doc)}
                    editable
                    locked={recognizingDocIds.has(doc.id)}
                    pageCount={doc.page_count || 1}
                    selected={doc.id === selectedDocumentId}
                    title={name}
                    ariaLabel={`Документ ${name}`}
                    thumb={<DocumentThumbnail api={api} docId={doc.id} title={name} />}
                    actions={
                      <DocumentActions
                        doc={doc}
                        busyAction={busyAction}
                        isRecognizing={recognizingDocIds.has(doc.id)}
                        menuOpen={menu === doc.id}
                        onToggleMenu={() => toggleMenu(doc.id)}
                        onCloseMenu={closeMenu}
                        onRecognize={props.onRecognizeDocument}
                        onVerify={props.onVerifyDocument}
                        onOpenFile={props.onOpenDocumentFile}
                        onShowInFolder={props.onShowDocumentInFolder}
                        onDelete={(d) => setDeleteTarget({ kind: 'document', doc: d })}
                      />
                    }
                    onSelectPage={(pageIndex) => onSelectDocument(doc.id, pageIndex)}
                    onUpdateField={(key, value) => {
                      const text = key === 'document_type' ? normalizeDocumentType(value) : value;
                      props.onUpdateField(doc, FIELD_OF[key], text);
                    }}
                    previewHidden={previewHidden}
                    onOpenPreview={props.onOpenPreview}
                    isMaterials={isMaterials}
                    isWorkingDocumentation={isWorkingDocumentation}
                  />
                </div>
              );
            })}
          </div>
        )}
      </div>
      <DeleteConfirmDialog
        target={deleteTarget}
        busyAction={busyAction}
        onClose={() => setDeleteTarget(null)}
        onConfirm={(target) => {
          if (target.kind === 'document') props.onDeleteDocument(target.doc);
          else props.onDeleteGroup();
        }}
      />
    </div>
  );

  const right = (
    <>
      <PreviewToolbar
        title={title}
        pages={pages}
        currentPage={currentPage}
        previewExpanded={previewExpanded}
        onTogglePreview={props.onTogglePreview}
        onPrevPage={props.onPrevPage}
        onNextPage={props.onNextPage}
        onZoomReset={props.onZoomReset}
        onZoomIn={() => props.onZoomBy(0.25)}
        onZoomOut={() => props.onZoomBy(-0.25)}
        onOpenFile={pagePath ? () => props.onOpenFile(pagePath) : undefined}
        onShowInFolder={pagePath ? () => props.onShowInFolder(pagePath) : undefined}
        onRotate={props.onRotate}
        rotation={rotation}
      />
      <div
        className="wf-stage"
        onDoubleClick={() => {
          if (page) props.onTogglePreview();
        }}
      >
        {page ? (
          <PageViewer api={api} page={page} zoom={zoom} rotation={rotation} onZoomBy={props.onZoomBy} />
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
      supplyDropVisible={props.fileDropVisible}
      supplyDropActive={props.fileDropActive}
    />
  );
}
