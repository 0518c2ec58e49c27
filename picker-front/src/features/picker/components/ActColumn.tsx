import { useEffect, useLayoutEffect, useRef, useState, type DragEvent, type ReactNode } from 'react';
import { FileText, List } from 'lucide-react';
import { cx } from 'front-shared/cx';
import { text } from '../model/dates';
import { kindConfig, type CatalogKind, type Item } from '../model/kinds';
import { actList, freeVolume, peopleCount, type PickerModel } from '../model/model';
import type { FileEntry } from '../../../records/launch';
import { positionsWord, representativesWord } from '../../../lib/words';
import { ActItem } from './ActItem';
import { PeopleSlots } from './PeopleSlots';

export interface ActColumnProps {
  model: PickerModel;
  openFiles: ReadonlySet<string>;
  fileLists: Readonly<Record<string, FileEntry[]>>;
  compact: ReadonlySet<string>;
  previewPath: string | null;
  footer: ReactNode;
  onRemove: (id: string) => void;
  onMove: (id: string, position: number) => void;
  onVolume: (id: string, value: string) => void;
  onToggleFiles: (id: string) => void;
  onCompact: (ids: string[], on: boolean) => void;
  onThumb: (file: FileEntry) => void;
  onRemovePerson: (role: string, id: string) => void;
  // Laid over the whole column (the preview, where the window is too narrow for it beside).
  overlay?: ReactNode;
}

export function fileListKey(kind: string, id: string): string {
  return `${kind}|${id}`;
}

export function ActColumn(p: ActColumnProps) {
  const { model } = p;
  const kind = model.activeKind;
  const cfg = kindConfig[kind];
  const rows = kind === 'people' ? [] : actList(model);
  const [dragged, setDragged] = useState<string | null>(null);
  const [dropPos, setDropPos] = useState<number | null>(null);
  const [gripHeld, setGripHeld] = useState(false);
  const bodyRef = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (!gripHeld) return;
    const release = () => setGripHeld(false);
    window.addEventListener('mouseup', release);
    return () => window.removeEventListener('mouseup', release);
  }, [gripHeld]);

  const clearDrag = () => {
    setDragged(null);
    setDropPos(null);
  };

  const dropPositionAt = (y: number): number => {
    const shown = bodyRef.current ? [...bodyRef.current.querySelectorAll<HTMLElement>('[data-buf-index]')] : [];
    const i = shown.findIndex((el) => {
      const r = el.getBoundingClientRect();
      return r.top + r.height / 2 > y;
    });
    return i < 0 ? shown.length : i;
  };

  // Both dragenter and dragover accept the drop: WebKit sends only dragenter when the pointer
  // comes onto another element, and takes its answer for that step, so a drop released right
  // after such a step was refused when only dragover accepted it.
  const onDragOver = (e: DragEvent) => {
    if (dragged === null) return;
    e.preventDefault();
    e.dataTransfer.dropEffect = 'move';
    setDropPos(dropPositionAt(e.clientY));
  };

  // The place in the act's order of the row shown at `pos`, or the end past the last one.
  const orderPosition = (pos: number) => {
    const order = model.actOrder[kind as CatalogKind];
    return pos < rows.length ? order.indexOf(text(rows[pos].id)) : order.length;
  };

  const onDrop = (e: DragEvent) => {
    if (dragged === null) return;
    e.preventDefault();
    p.onMove(dragged, orderPosition(dropPositionAt(e.clientY)));
    clearDrag();
  };

  // A step from the keyboard is the drop of the row before the row above it or after the row
  // below it. The moved row is drawn anew: its grip takes the focus back.
  const refocus = useRef<number | null>(null);
  const onStep = (id: string, by: -1 | 1) => {
    const from = rows.findIndex((r) => text(r.id) === id);
    const to = from + by;
    if (from < 0 || to < 0 || to >= rows.length) return;
    refocus.current = to;
    p.onMove(id, orderPosition(by < 0 ? to : to + 1));
  };
  useLayoutEffect(() => {
    if (refocus.current === null) return;
    bodyRef.current?.querySelector<HTMLElement>(`[data-buf-index="${refocus.current}"] .buf-item__handle`)?.focus();
    refocus.current = null;
  });

  let count = '';
  if (kind === 'people') {
    const n = peopleCount(model.peopleSelection);
    if (n > 0) count = `${n} ${representativesWord(n)}`;
  } else if (rows.length > 0) {
    count = `${rows.length} ${positionsWord(rows.length)}`;
  }
  const shownIds = rows.map((r) => text(r.id));
  const allCompact = shownIds.length > 0 && shownIds.every((id) => p.compact.has(id));
  const compactTip = allCompact ? 'Полный режим карточек' : 'Компактный режим строк';

  let body: ReactNode;
  if (kind === 'people') {
    body = (
      <PeopleSlots
        persons={(model.people?.items ?? []) as Item[]}
        selection={model.peopleSelection}
        actDate={model.header.actDate}
        onRemove={p.onRemovePerson}
      />
    );
  } else if (rows.length === 0) {
    body = (
      <div className="buf-empty">
        <FileText size={24} />
        <p>
          Выберите документ слева,
          <br />
          чтобы добавить его в акт
        </p>
      </div>
    );
  } else {
    const catalogKind = kind as CatalogKind;
    body = rows.map((item, index) => {
      const id = text(item.id);
      const others = dragged !== null && id !== dragged;
      const next = rows[index + 1];
      return (
        <ActItem
          key={`${id}#${index}`}
          item={item}
          kind={catalogKind}
          index={index}
          compact={p.compact.has(id)}
          filesOpen={p.openFiles.has(id)}
          files={p.fileLists[fileListKey(kind, id)]}
          previewPath={p.previewPath}
          volume={model.volumes[catalogKind].get(id) ?? 0}
          free={freeVolume(model, catalogKind, item)}
          dragging={dragged === id}
          dropBefore={others && dropPos === index}
          dropAfter={others && dropPos === index + 1 && (next === undefined || text(next.id) === dragged)}
          draggable={gripHeld || dragged === id}
          onGrip={() => setGripHeld(true)}
          onStep={onStep}
          onDragStart={(e, dragId) => {
            e.dataTransfer.effectAllowed = 'move';
            e.dataTransfer.setData('text/plain', dragId);
            setDragged(dragId);
          }}
          onDragEnd={clearDrag}
          onRemove={p.onRemove}
          onFold={(foldId) => p.onCompact([foldId], !p.compact.has(foldId))}
          onToggleFiles={p.onToggleFiles}
          onVolume={p.onVolume}
          onThumb={p.onThumb}
        />
      );
    });
  }

  return (
    <aside className="col picker__buf">
      <div className="buf-head">
        <div className="buf-head__title">{cfg.actTitle || cfg.label}</div>
        {count !== '' && <span className="buf-head__count">{count}</span>}
        {kind !== 'people' && rows.length > 0 && (
          <button
            type="button"
            className={cx('buf-head__toggle', allCompact && 'is-active')}
            title={compactTip}
            aria-label={compactTip}
            onClick={() => p.onCompact(shownIds, !allCompact)}
          >
            <List size={14} />
          </button>
        )}
      </div>
      <div className="col__body" ref={bodyRef} onDragEnter={onDragOver} onDragOver={onDragOver} onDrop={onDrop}>
        {body}
      </div>
      {p.footer}
      {p.overlay}
    </aside>
  );
}
