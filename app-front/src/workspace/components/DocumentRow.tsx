import { memo, type PointerEvent as ReactPointerEvent } from 'react';
import type { Api } from '../../api';
import type { DocumentRecord } from '../../records/catalogue';
import { DocumentActions } from '../../features/catalogue/components/DocumentActions';
import { DocumentCard, type CardFields, type CardKey } from '../../ui/DocumentCard';
import { DocumentThumbnail } from '../../features/catalogue/components/DocumentThumbnail';
import { normalizeDocumentType } from '../../records/fields';
import type { PageDrag } from '../../features/dnd/hooks/usePageDrag';
import { cx } from '../../ui';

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

// What a row does, the same object for every row and every render: each routine reads the
// workspace's current handlers when it is called.
export interface DocumentRowActions {
  handlePointerDown: (docId: string, event: ReactPointerEvent<HTMLElement>) => void;
  startPageDrag: (event: ReactPointerEvent<HTMLElement>, drag: PageDrag) => void;
  selectDocument: (documentId: string, pageIndex?: number) => void;
  updateField: (doc: DocumentRecord, field: keyof DocumentRecord, value: string) => void;
  recognize: (doc: DocumentRecord) => void;
  verify: (doc: DocumentRecord) => void;
  openFile: (doc: DocumentRecord) => void;
  showInFolder: (doc: DocumentRecord) => void;
  requestDelete: (doc: DocumentRecord) => void;
  toggleMenu: (key: string) => void;
  closeMenu: () => void;
  openPreview: () => void;
}

export interface DocumentRowProps {
  api: Api;
  doc: DocumentRecord;
  index: number;
  selected: boolean;
  locked: boolean;
  busyAction: string;
  menuOpen: boolean;
  dragging: boolean;
  dropBefore: boolean;
  draggable: boolean;
  previewHidden: boolean;
  isMaterials: boolean;
  isWorkingDocumentation: boolean;
  actions: DocumentRowActions;
}

// One document of the group's list. It is drawn again only when its own props change, so a
// choice, a page turn or a zoom step draws the rows they touch, not every card of a long list.
export const DocumentRow = memo(function DocumentRow({
  api,
  doc,
  index,
  selected,
  locked,
  busyAction,
  menuOpen,
  dragging,
  dropBefore,
  draggable,
  previewHidden,
  isMaterials,
  isWorkingDocumentation,
  actions,
}: DocumentRowProps) {
  const name = doc.original_name || doc.id;
  return (
    <div
      className={cx('wf-doc-drag-wrap', dragging && 'is-dragging', dropBefore && 'is-drop-before')}
      data-doc-drop-id={doc.id}
    >
      <DocumentCard
        index={index}
        docId={doc.id}
        pagesDraggable
        onHandlePointerDown={draggable ? (e) => actions.handlePointerDown(doc.id, e) : undefined}
        onPageChipPointerDown={(e, i) => actions.startPageDrag(e, { mode: 'saved', sourceDocId: doc.id, pageIndex: i })}
        fields={cardFields(doc)}
        editable
        locked={locked}
        pageCount={doc.page_count || 1}
        selected={selected}
        title={name}
        ariaLabel={`Документ ${name}`}
        thumb={
          <DocumentThumbnail api={api} docId={doc.id} pageCount={doc.page_count} updatedAt={doc.updated_at} title={name} />
        }
        actions={
          <DocumentActions
            doc={doc}
            busyAction={busyAction}
            isRecognizing={locked}
            menuOpen={menuOpen}
            onToggleMenu={() => actions.toggleMenu(doc.id)}
            onCloseMenu={actions.closeMenu}
            onRecognize={actions.recognize}
            onVerify={actions.verify}
            onOpenFile={actions.openFile}
            onShowInFolder={actions.showInFolder}
            onDelete={actions.requestDelete}
          />
        }
        onSelectPage={(pageIndex) => actions.selectDocument(doc.id, pageIndex)}
        onUpdateField={(key, value) => {
          const text = key === 'document_type' ? normalizeDocumentType(value) : value;
          actions.updateField(doc, FIELD_OF[key], text);
        }}
        previewHidden={previewHidden}
        onOpenPreview={actions.openPreview}
        isMaterials={isMaterials}
        isWorkingDocumentation={isWorkingDocumentation}
      />
    </div>
  );
});
