import { Check, Trash2 } from 'lucide-react';
import type { PointerEvent as ReactPointerEvent } from 'react';
import { useState } from 'react';
import type { Api } from '../../../api';
import { Pill } from '../../../ui';
import { SpinningLoaderIcon } from '../../../ui/maskIcons';
import { CardMenu } from '../../../ui/CardMenu';
import { DocumentCard, type CardFields, type CardKey } from '../../../ui/DocumentCard';
import { SmartThumbnail } from './SmartThumbnail';

export type SmartRowStatus = 'pending' | 'recognizing' | 'recognized' | 'draft';

const text = (v: unknown): string | null => (v === null || v === undefined || v === '' ? null : String(v));

// Card values from a recognition or a draft's values. The organisation shows whichever of the
// three the service filled.
export function smartCardFields(values: Record<string, unknown>): CardFields {
  return {
    document_type: text(values.document_type),
    document_number: text(values.document_number),
    document_date_from: text(values.document_date_from),
    document_date_to: text(values.document_date_to),
    material_name: text(values.material_name),
    manufacturer: text(values.manufacturer),
    organization: text(values.organization) ?? text(values.issuer_organization) ?? text(values.manufacturer),
    sheet_number: text(values.sheet_number),
    revision_number: text(values.revision_number),
  };
}

// The key a card's edit is saved under in a recognition.
export const recognitionKey = (key: CardKey): string => (key === 'organization' ? 'issuer_organization' : key);

// Each status is a pill of its own (its key), put in the page in place of the last: the same pill
// changing its text and width had the web view repaint the row from the window's left edge, the
// sidebar and everything between included.
function StatusPill({ status }: { status: SmartRowStatus }) {
  if (status === 'recognized')
    return (
      <Pill key="recognized" tone="success">
        <Check size={12} aria-hidden="true" />
        Готово
      </Pill>
    );
  if (status === 'recognizing')
    return (
      <Pill key="recognizing" tone="accent">
        <SpinningLoaderIcon size={12} />
        Распознаю
      </Pill>
    );
  if (status === 'pending') return <Pill key="pending" tone="muted">В очереди</Pill>;
  return null;
}

export interface SmartDocumentCardProps {
  api: Api;
  index: number;
  status: SmartRowStatus;
  fields: Record<string, unknown>;
  editable: boolean;
  pages: readonly { id: string }[];
  thumb: { path: string; isPdf: boolean; label: string };
  warnings: readonly string[];
  selected: boolean;
  docId: string | null;
  onRemove?: () => void;
  onSelectPage: (pageIndex: number) => void;
  onUpdateField: (key: string, value: string) => void;
  isMaterials: boolean;
  isWorkingDocumentation: boolean;
  pagesDraggable?: boolean;
  previewHidden?: boolean;
  onOpenPreview?: () => void;
  onPageChipPointerDown?: (event: ReactPointerEvent<HTMLButtonElement>, pageIndex: number) => void;
}

// A source file during recognition, or a document draft afterwards, as a document card.
export function SmartDocumentCard(props: SmartDocumentCardProps) {
  const { index, status, docId, onRemove } = props;
  const [menuOpen, setMenuOpen] = useState(false);
  const label = props.thumb.label || `Док. ${index + 1}`;
  const menu = docId ? (
    <CardMenu label="Действия" open={menuOpen} onToggle={() => setMenuOpen((o) => !o)} onClose={() => setMenuOpen(false)}>
      <button
        type="button"
        role="menuitem"
        className="wf-card-menu__item is-danger"
        onClick={() => {
          setMenuOpen(false);
          if (window.confirm('Удалить документ из поставки?')) onRemove?.();
        }}
      >
        <Trash2 size={14} aria-hidden="true" />
        Удалить
      </button>
    </CardMenu>
  ) : null;
  return (
    <DocumentCard
      smart
      index={index}
      status={status}
      statusNode={<StatusPill status={status} />}
      fields={smartCardFields(props.fields)}
      editable={props.editable}
      locked={false}
      pageCount={props.pages.length}
      pages={props.pages}
      thumb={<SmartThumbnail api={props.api} path={props.thumb.path} isPdf={props.thumb.isPdf} label={label} />}
      actions={menu}
      warnings={props.warnings}
      selected={props.selected}
      ariaLabel={`Документ ${index + 1}`}
      title=""
      onSelectPage={props.onSelectPage}
      onUpdateField={(key, value) => props.onUpdateField(recognitionKey(key), value)}
      previewHidden={!!props.previewHidden}
      onOpenPreview={props.onOpenPreview ?? (() => {})}
      isMaterials={props.isMaterials}
      isWorkingDocumentation={props.isWorkingDocumentation}
      docId={docId}
      pagesDraggable={props.pagesDraggable}
      onPageChipPointerDown={props.onPageChipPointerDown}
    />
  );
}
