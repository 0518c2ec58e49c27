import { ChevronDown, FolderOpen, GripVertical, Truck, X } from 'lucide-react';
import { Fragment, type DragEvent } from 'react';
import { cx } from 'front-shared/cx';
import { FileThumb } from '../../../pictures/FileThumb';
import { text } from '../model/dates';
import { kindConfig, type CatalogKind, type Item } from '../model/kinds';
import { formatNumber, readNumber } from '../model/numbers';
import type { FileEntry } from '../../../records/launch';

export interface ActItemProps {
  item: Item;
  kind: CatalogKind;
  index: number;
  compact: boolean;
  filesOpen: boolean;
  files: FileEntry[] | undefined;
  previewPath: string | null;
  volume: number;
  free: number;
  dragging: boolean;
  dropBefore: boolean;
  dropAfter: boolean;
  draggable: boolean;
  onGrip: () => void;
  // One place up (-1) or down (1), from the keyboard.
  onStep: (id: string, by: -1 | 1) => void;
  onDragStart: (e: DragEvent, id: string) => void;
  onDragEnd: () => void;
  onRemove: (id: string) => void;
  onFold: (id: string) => void;
  onToggleFiles: (id: string) => void;
  onVolume: (id: string, value: string) => void;
  onThumb: (file: FileEntry) => void;
}

export function ActItem(p: ActItemProps) {
  const { item, kind } = p;
  const cfg = kindConfig[kind];
  const id = text(item.id);
  const docs = Array.isArray(item._allDocs) ? (item._allDocs as string[]) : [];
  const cardDate = cfg.cardDate(item);
  const classes = cx(
    'buf-item',
    p.compact && 'buf-item--compact is-collapsed',
    !p.compact && p.filesOpen && 'is-open',
    p.dragging && 'is-dragging',
    p.dropBefore && 'is-drop-before',
    p.dropAfter && 'is-drop-after',
  );
  const stop = (e: { stopPropagation(): void }) => e.stopPropagation();

  const top = (
    <div className="buf-item__top">
      {/* A stop of the keyboard too: the arrows (Alt with them as well) move the row as a drag does. */}
      <button
        type="button"
        className="buf-item__handle"
        title="Перетащите, чтобы переместить"
        aria-label="Переместить позицию"
        aria-keyshortcuts="ArrowUp ArrowDown Alt+ArrowUp Alt+ArrowDown"
        onMouseDown={p.onGrip}
        onKeyDown={(e) => {
          const by = e.key === 'ArrowUp' ? -1 : e.key === 'ArrowDown' ? 1 : 0;
          if (by === 0 || e.ctrlKey || e.metaKey || e.shiftKey) return;
          e.preventDefault();
          p.onStep(id, by);
        }}
      >
        <GripVertical size={16} />
      </button>
      <span className={cx('buf-item__name', p.compact && 'buf-item__name--wrap')}>{cfg.title(item)}</span>
      <button
        type="button"
        className="buf-item__fold"
        title={p.compact ? 'Развернуть карточку' : 'Свернуть карточку'}
        aria-label={p.compact ? 'Развернуть карточку' : 'Свернуть карточку'}
        aria-expanded={!p.compact}
        onClick={(e) => {
          stop(e);
          p.onFold(id);
        }}
      >
        <ChevronDown size={15} />
      </button>
      <button
        type="button"
        className="buf-item__remove"
        title="Удалить"
        onClick={(e) => {
          stop(e);
          p.onRemove(id);
        }}
      >
        <X size={15} />
      </button>
    </div>
  );

  const filesButton = (
    <button
      type="button"
      className="buf-item__expand"
      title={p.filesOpen ? 'Свернуть файлы' : 'Показать файлы'}
      aria-label={p.filesOpen ? 'Свернуть файлы' : 'Показать файлы'}
      onClick={(e) => {
        stop(e);
        p.onToggleFiles(id);
      }}
    >
      <ChevronDown size={14} />
      Файлы
    </button>
  );
  const idText = <span className="buf-item__id">#{id}</span>;

  let volumeRow = null;
  if (cfg.hasVolume) {
    const declared = readNumber(item.volume);
    const total = declared !== null && declared > 0 ? text(item.volume) : p.free > 0 ? formatNumber(p.free) : null;
    const unit = text(item.unit);
    const unitText = total !== null ? `из ${total}${unit ? ` ${unit}` : ''}` : unit;
    volumeRow = (
      <div className="buf-item__vol-row">
        <label className="buf-item__vol" onClick={stop}>
          <input
            className="buf-item__vol-input"
            type="number"
            step="any"
            min={0}
            placeholder="объём"
            value={p.volume > 0 ? formatNumber(p.volume) : ''}
            onChange={(e) => p.onVolume(id, e.target.value)}
          />
        </label>
        <span className="buf-item__vol-unit">{unitText}</span>
        {p.volume > 0 && p.free > 0 && p.volume > p.free && <span className="buf-item__warn">превышение!</span>}
        {total !== null && (
          <button
            type="button"
            className="buf-item__all-vol"
            onClick={(e) => {
              stop(e);
              p.onVolume(id, formatNumber(p.free));
            }}
          >
            Весь объём
          </button>
        )}
        {filesButton}
        {idText}
      </div>
    );
  }

  return (
    <div
      className={classes}
      data-buf-index={p.index}
      draggable={p.draggable}
      onDragStart={(e) => p.onDragStart(e, id)}
      onDragEnd={p.onDragEnd}
    >
      {top}
      {!p.compact && (
        <>
          {(cardDate !== '' || docs.length > 0) && (
            <div className={cx('buf-item__meta-row', docs.length > 1 && 'buf-item__meta-row--docs-stack')}>
              {cardDate !== '' && (
                <span className="buf-item__supply" title={cfg.supplyIsDate ? 'Дата поставки' : undefined}>
                  {cfg.supplyIsDate && <Truck size={12} />}
                  {cardDate}
                </span>
              )}
              {cardDate !== '' && docs.length > 0 && <span className="meta-dot" />}
              {docs.map((d, i) => (
                <Fragment key={i}>
                  <span className="buf-item__meta">{d}</span>
                  {i < docs.length - 1 && <span className="meta-dot" />}
                </Fragment>
              ))}
            </div>
          )}
          {volumeRow ?? (
            <div className="buf-item__bottom">
              {filesButton}
              {idText}
            </div>
          )}
          {p.filesOpen && p.files && (
            <div className="buf-files" onClick={stop}>
              {p.files.length === 0 ? (
                <div className="buf-files__empty">
                  <FolderOpen size={16} />
                  Нет файлов
                </div>
              ) : (
                <div className="buf-thumbs">
                  {p.files.map((f, i) => (
                    <FileThumb key={`${f.path}#${i}`} file={f} isActive={f.path === p.previewPath} onClick={() => p.onThumb(f)} />
                  ))}
                </div>
              )}
            </div>
          )}
        </>
      )}
    </div>
  );
}
