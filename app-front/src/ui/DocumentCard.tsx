import { AlertTriangle } from 'lucide-react';
import type { KeyboardEvent, PointerEvent as ReactPointerEvent, ReactNode } from 'react';
import { cx, DateField, InlineEdit } from './index';
import {
  CalendarDaysIcon as CalendarDays,
  EyeIcon as Eye,
  FactoryIcon as Factory,
  GripVerticalIcon as GripVertical,
  PackageIcon as Package,
} from './maskIcons';
import { canonicalDocumentTypes, displayRevision, normalizeDocumentType } from '../records/fields';

// The values a card shows and edits, under the card's own keys.
export interface CardFields {
  document_type: string | null;
  document_number: string | null;
  document_date_from: string | null;
  document_date_to: string | null;
  material_name: string | null;
  manufacturer: string | null;
  organization: string | null;
  sheet_number: string | null;
  revision_number: string | null;
}

export type CardKey = keyof CardFields;

export interface DocumentCardProps {
  index: number;
  fields: CardFields;
  editable: boolean;
  // Locked while the document's recognition runs.
  locked: boolean;
  pageCount: number;
  thumb: ReactNode;
  actions: ReactNode;
  selected: boolean;
  ariaLabel: string;
  title: string;
  onSelectPage: (pageIndex: number) => void;
  onUpdateField: (key: CardKey, value: string) => void;
  previewHidden: boolean;
  onOpenPreview: () => void;
  isMaterials: boolean;
  isWorkingDocumentation: boolean;
  // The saved document's id, or a smart draft's; none for a smart import's source file.
  docId: string | null;
  // Smart mode: a row of a smart import, with its status and the service's warnings.
  smart?: boolean;
  status?: string;
  statusNode?: ReactNode;
  warnings?: readonly string[];
  // Page entries, when the card has them; else `pageCount` numbered entries.
  pages?: readonly unknown[];
  pagesDraggable?: boolean;
  onPageChipPointerDown?: (event: ReactPointerEvent<HTMLButtonElement>, pageIndex: number) => void;
  onHandlePointerDown?: (event: ReactPointerEvent<HTMLSpanElement>) => void;
}

// Whether the click that ends a page drag is on its way: it must not select the page.
function pageDragMoved(): boolean {
  return !!(window as { __quobelPageDragMoved?: boolean }).__quobelPageDragMoved;
}

function TextField({
  className,
  icon,
  mark,
  title,
  value,
  shown,
  interactive,
  singleLine = false,
  suggested,
  onFocus,
  onCommit,
  emptyMark = true,
}: {
  className?: string;
  icon?: ReactNode;
  mark?: ReactNode;
  title?: string;
  value: string | null;
  shown?: string;
  interactive: boolean;
  singleLine?: boolean;
  suggested?: string;
  onFocus: () => void;
  onCommit: (text: string) => void;
  emptyMark?: boolean;
}) {
  const text = shown ?? value ?? '';
  return (
    <div className={cx('wf-doc-field', className, emptyMark && text === '' && 'is-empty')} title={title}>
      {icon}
      {mark}
      <InlineEdit
        value={text}
        interactive={interactive}
        singleLine={singleLine}
        suggested={suggested}
        placeholder=""
        onFocus={onFocus}
        onCommit={onCommit}
      />
    </div>
  );
}

// One saved document: its index, type, thumbnail, the fields its section uses, page chips and
// buttons. Fields of a card that is not selected are locked, so the first click selects it.
export function DocumentCard({
  index,
  fields,
  editable,
  locked,
  pageCount,
  thumb,
  actions,
  selected,
  ariaLabel,
  title,
  onSelectPage,
  onUpdateField,
  previewHidden,
  onOpenPreview,
  isMaterials,
  isWorkingDocumentation,
  docId,
  smart = false,
  status,
  statusNode,
  warnings = [],
  pages: pageEntries,
  pagesDraggable = false,
  onPageChipPointerDown,
  onHandlePointerDown,
}: DocumentCardProps) {
  const interactive = editable && selected && !locked;
  const selectFirst = () => onSelectPage(0);
  const onKeyDown = (e: KeyboardEvent<HTMLDivElement>) => {
    if (e.target !== e.currentTarget) return;
    if (e.key === 'Enter' || e.key === ' ') {
      e.preventDefault();
      selectFirst();
    }
  };
  const common = { interactive, onFocus: selectFirst };
  const commit = (key: CardKey) => (text: string) => onUpdateField(key, text);
  const pages = Math.max(1, pageEntries ? pageEntries.length : pageCount);

  const type = (
    <div className="wf-doc-type">
      <InlineEdit
        value={fields.document_type}
        interactive={interactive}
        singleLine
        options={canonicalDocumentTypes}
        suggested="Тип документа"
        onFocus={selectFirst}
        onCommit={(text) => onUpdateField('document_type', normalizeDocumentType(text))}
      />
    </div>
  );
  const number = (label?: string) => (
    <TextField
      {...common}
      className="wf-doc-field--number"
      title={label}
      mark={<span className="wf-doc-field__mark">№</span>}
      value={fields.document_number}
      onCommit={commit('document_number')}
    />
  );
  const date = (key: 'document_date_from' | 'document_date_to', label?: string) => (
    <div className={cx('wf-doc-date-grp', !fields[key] && 'is-empty')} title={label}>
      <CalendarDays size={14} aria-hidden="true" />
      <DateField value={fields[key]} interactive={interactive} onFocus={selectFirst} onCommit={commit(key)} />
    </div>
  );
  const name = (label?: string) => (
    <TextField
      {...common}
      title={label}
      icon={<Package size={14} aria-hidden="true" />}
      value={fields.material_name}
      onCommit={commit('material_name')}
    />
  );

  let fieldList: ReactNode;
  if (isWorkingDocumentation) {
    fieldList = (
      <>
        {number('Шифр')}
        {date('document_date_from', 'В производство работ')}
        {name('Название')}
        <TextField
          {...common}
          title="Лист"
          singleLine
          mark={<span className="wf-doc-field__mark wf-doc-field__mark--txt">Лист</span>}
          value={fields.sheet_number}
          onCommit={commit('sheet_number')}
        />
        <TextField
          {...common}
          className="wf-doc-dash"
          title="Изменение"
          singleLine
          emptyMark={false}
          suggested="—"
          mark={<span className="wf-doc-field__mark wf-doc-field__mark--txt">Изм.</span>}
          value={fields.revision_number}
          shown={displayRevision(fields.revision_number)}
          onCommit={commit('revision_number')}
        />
      </>
    );
  } else if (isMaterials) {
    const noDates = !fields.document_date_from && !fields.document_date_to;
    fieldList = (
      <>
        {number()}
        <div className={cx('wf-doc-dates', noDates && 'is-empty')}>
          {date('document_date_from')}
          {date('document_date_to')}
        </div>
        {name()}
        <TextField
          {...common}
          icon={<Factory size={14} aria-hidden="true" />}
          value={fields.manufacturer}
          onCommit={commit('manufacturer')}
        />
      </>
    );
  } else {
    fieldList = (
      <>
        {number()}
        {date('document_date_from')}
        {name()}
        <TextField
          {...common}
          icon={<Factory size={14} aria-hidden="true" />}
          value={fields.organization || fields.manufacturer}
          onCommit={commit('organization')}
        />
      </>
    );
  }

  return (
    <div
      className={cx('wf-doc-row', smart && 'wf-doc-row--smart', smart && status && `is-${status}`, selected && 'is-active')}
      role="button"
      tabIndex={0}
      draggable={false}
      title={title || ariaLabel}
      aria-label={ariaLabel}
      data-page-drop-id={docId && pagesDraggable ? docId : undefined}
      onClick={selectFirst}
      onKeyDown={onKeyDown}
    >
      <div className="wf-doc-top">
        <span
          className="wf-doc-drag-handle"
          title="Перетащите, чтобы переместить"
          aria-label="Перетащить документ"
          onClick={(e) => e.stopPropagation()}
          onPointerDown={smart ? undefined : onHandlePointerDown}
        >
          <GripVertical size={14} />
        </span>
        <span className="wf-doc-idx">#{index + 1}</span>
        {isWorkingDocumentation ? <span className="wf-rd-kind">Рабочая документация</span> : type}
        {smart && statusNode}
        {!isMaterials && <span className="wf-doc-pages">{pages} л.</span>}
        {actions}
      </div>
      <div className="wf-doc-main">
        <div
          className="wf-doc-thumb"
          role="button"
          tabIndex={-1}
          aria-label="Открыть превью документа"
          onClick={(e) => {
            e.stopPropagation();
            selectFirst();
            if (previewHidden) onOpenPreview();
          }}
        >
          {thumb}
          <Eye size={18} className="wf-doc-thumb__icon" aria-hidden="true" />
        </div>
        {editable || !smart ? (
          <div className="wf-doc-fields">{fieldList}</div>
        ) : (
          <div className="wf-doc-fields">
            {[58, 42, 66].map((width) => (
              <div
                key={width}
                className={cx('wf-smart-skel', status === 'recognizing' && 'is-active')}
                style={{ width: `${width}%` }}
              />
            ))}
          </div>
        )}
      </div>
      {pages > 1 && (
        <div className="wf-smart-page-strip">
          {Array.from({ length: pages }, (_, i) => (
            <button
              key={i}
              type="button"
              className={cx(pagesDraggable && 'is-page-draggable')}
              title={pagesDraggable ? `Перетащите лист ${i + 1} в другой документ или поставку` : `Страница ${i + 1}`}
              onPointerDown={(e) => {
                if (onPageChipPointerDown) onPageChipPointerDown(e, i);
                else (window as { __quobelPageDragMoved?: boolean }).__quobelPageDragMoved = false;
              }}
              onClick={(e) => {
                e.stopPropagation();
                if (pageDragMoved()) return;
                onSelectPage(i);
              }}
            >
              {i + 1}
            </button>
          ))}
        </div>
      )}
      {warnings.length > 0 && (
        <div className="wf-smart-card-warnings">
          {warnings.slice(0, 2).map((w, i) => (
            <div key={i}>
              <AlertTriangle size={13} aria-hidden="true" />
              <span>{w}</span>
            </div>
          ))}
        </div>
      )}
    </div>
  );
}
