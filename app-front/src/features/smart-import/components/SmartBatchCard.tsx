import { ChevronDown, ChevronUp, Pause, Save, Sparkles, Split, Trash2, X } from 'lucide-react';
import {
  memo,
  useCallback,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  useSyncExternalStore,
  type KeyboardEvent, type MouseEvent, type PointerEvent as ReactPointerEvent } from 'react';
import type { Api } from '../../../api';
import { Button, cx, IconButton } from '../../../ui';
import type { SmartDocumentDraft, SmartProgress, SmartSession } from '../../../records/smart';
import {
  draftRows,
  progressPercent,
  sourceFileLayout,
  type PageView,
  type SourceFileGroup,
  type SourceFileLayout,
} from '../sessions';
import { countText } from '../../../lib/countText';
import { statusText } from '../statusText';
import { NearView, scrollingBox } from '../nearView';
import { NewDocumentDropZone } from './NewDocumentDropZone';
import { RowSlot } from './RowSlot';
import { RowWarmUp } from './RowWarmUp';
import { SmartDocumentCard } from './SmartDocumentCard';

// The busy markers during which no import may be saved, resumed or discarded.
export const SMART_BUSY = new Set(['smart-confirm', 'smart-discard', 'smart-import', 'smart-resume']);

// What a page drag of a draft's chip carries.
export interface SmartPageDrag {
  mode: 'smart';
  batchId: string;
  sourceDocId: string;
  candidateId: string;
  pageNum: number;
}

export interface SmartBatchCardProps {
  api: Api;
  result: SmartSession;
  progress: SmartProgress | null;
  busyAction: string;
  selectedPageId: string | null;
  isMaterials?: boolean;
  isWorkingDocumentation?: boolean;
  previewHidden?: boolean;
  onOpenPreview?: () => void;
  onConfirmSplit: (batchId: string | null) => void;
  onConfirmSingle: (batchId: string | null) => void;
  onDiscard: (batchId: string | null, sessionId: string) => void;
  onResume: (batchId: string | null) => void;
  onPause?: (batchId: string | null) => void;
  onRemoveDocument: (batchId: string | null, draft: SmartDocumentDraft) => void;
  onUpdateCandidateField: (page: PageView, key: string, value: string) => void;
  onUpdateDraftField: (draft: SmartDocumentDraft, key: string, value: string) => void;
  onStartPageDrag?: (event: ReactPointerEvent<HTMLElement>, drag: SmartPageDrag) => void;
  onSelectPage: (page: PageView, index: number) => void;
  // Runs `work` in a later frame of the card's own. Given, the rows that changed are drawn a few
  // per frame; without it all at once.
  requestFrame?: (work: () => void) => void;
}

// Source-file rows drawn again in one frame at most: a row drawn from its queue placeholder to
// its read values is the costliest part of a progress frame (tens of milliseconds on a busy
// machine), and the first events of a run change every row in view at once.
export const ROWS_PER_FRAME = 1;

const stop = (e: MouseEvent) => e.stopPropagation();

type Handlers = { current: SmartBatchCardProps };

// The source-file rows of a running import, kept per file. The card hands each new page list in
// while it draws; the list itself is drawn again only when files come or go, and a progress event
// wakes only the rows whose file changed, so the work per event does not grow with the batch.
// Rows in the page are woken a few per frame, in list order; a row out of the page takes its new
// state at once, as it costs nothing.
export class SourceFileRows {
  private layout: SourceFileLayout | null = null;
  private byId = new Map<string, SourceFileGroup>();
  // What each row shows.
  private shown = new Map<string, SourceFileGroup>();
  // Rows whose group changed since they were drawn, in list order.
  private waiting = new Set<string>();
  private listeners = new Set<() => void>();
  private rowListeners = new Map<string, Set<() => void>>();
  private rowSubscribers = new Map<string, (listener: () => void) => () => void>();
  private dirty = false;
  private asked = false;
  ids: readonly string[] = [];
  selectedPageId: string | null = null;
  private requestFrame: ((work: () => void) => void) | undefined = undefined;

  setFrames(requestFrame: ((work: () => void) => void) | undefined) {
    this.requestFrame = requestFrame;
  }

  set(pages: readonly PageView[], selectedPageId: string | null) {
    if (selectedPageId !== this.selectedPageId) {
      this.selectedPageId = selectedPageId;
      this.dirty = true;
    }
    const previous = this.layout;
    const layout = sourceFileLayout(pages, previous);
    if (layout === previous) return;
    this.layout = layout;
    if (!previous || layout.positions !== previous.positions) {
      this.ids = layout.groups.map((g) => g.id);
      this.byId = new Map(layout.groups.map((g) => [g.id, g]));
      this.shown = new Map(this.byId);
      this.waiting.clear();
      this.dirty = true;
      return;
    }
    if (layout.groups === previous.groups) return;
    for (const g of layout.groups) {
      if (this.byId.get(g.id) === g) continue;
      this.byId.set(g.id, g);
      if (this.rowListeners.has(g.id)) this.waiting.add(g.id);
      else this.shown.set(g.id, g);
    }
  }

  group = (id: string): SourceFileGroup | undefined => this.shown.get(id);

  subscribe = (listener: () => void) => {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  };

  // The subscription of one row, the same function for the same row.
  subscribeRow(id: string) {
    let subscribe = this.rowSubscribers.get(id);
    if (!subscribe) {
      subscribe = (listener: () => void) => {
        let set = this.rowListeners.get(id);
        if (!set) this.rowListeners.set(id, (set = new Set()));
        set.add(listener);
        return () => {
          set.delete(listener);
          if (set.size === 0) this.rowListeners.delete(id);
        };
      };
      this.rowSubscribers.set(id, subscribe);
    }
    return subscribe;
  }

  // Wakes the rows that wait. With frames of its own only in those frames (`inFrame`), a few at a
  // time; a call from the card's own drawing asks for such a frame.
  notify(inFrame = false) {
    if (this.dirty) {
      this.dirty = false;
      for (const listener of [...this.listeners]) listener();
    }
    let budget = !this.requestFrame ? Infinity : inFrame ? ROWS_PER_FRAME : 0;
    const woken: string[] = [];
    for (const id of this.waiting) {
      if (budget === 0) break;
      this.waiting.delete(id);
      const g = this.byId.get(id);
      if (!g || this.shown.get(id) === g) continue;
      this.shown.set(id, g);
      if (this.rowListeners.has(id)) {
        woken.push(id);
        budget -= 1;
      }
    }
    for (const id of woken) for (const listener of [...(this.rowListeners.get(id) ?? [])]) listener();
    if (this.waiting.size > 0 && this.requestFrame && !this.asked) {
      this.asked = true;
      this.requestFrame(() => {
        this.asked = false;
        this.notify(true);
      });
    }
  }
}

interface SourceFileCardProps {
  api: Api;
  group: SourceFileGroup;
  index: number;
  selected: boolean;
  isMaterials: boolean;
  isWorkingDocumentation: boolean;
  previewHidden: boolean;
  handlers: Handlers;
}

// A source file's row during recognition, drawn again only when one of its pages changed.
const SourceFileCard = memo(
  function SourceFileCard({ api, group: g, index, selected, isMaterials, isWorkingDocumentation, previewHidden, handlers }: SourceFileCardProps) {
    const pages = g.pages;
    return (
      <SmartDocumentCard
        api={api}
        isMaterials={isMaterials}
        isWorkingDocumentation={isWorkingDocumentation}
        previewHidden={previewHidden}
        onOpenPreview={() => handlers.current.onOpenPreview?.()}
        index={index}
        status={g.status}
        fields={g.recognition ?? {}}
        editable={!!g.recognition}
        pages={pages}
        thumb={{ path: g.stored_path, isPdf: g.is_pdf, label: g.source_file_name }}
        warnings={Array.isArray(g.recognition?.warnings) ? g.recognition.warnings : []}
        selected={selected}
        docId={null}
        onSelectPage={(i) => pages[i] && handlers.current.onSelectPage(pages[i], i)}
        onUpdateField={(key, value) => pages[0] && handlers.current.onUpdateCandidateField(pages[0], key, value)}
      />
    );
  },
  (a, b) =>
    a.api === b.api &&
    a.index === b.index &&
    a.selected === b.selected &&
    a.isMaterials === b.isMaterials &&
    a.isWorkingDocumentation === b.isWorkingDocumentation &&
    a.previewHidden === b.previewHidden &&
    a.handlers === b.handlers &&
    a.group.id === b.group.id &&
    a.group.pages.length === b.group.pages.length &&
    a.group.pages.every((p, i) => p === b.group.pages[i]),
);

interface SourceFileListProps {
  api: Api;
  rows: SourceFileRows;
  view: NearView;
  ids: readonly string[];
  isMaterials: boolean;
  isWorkingDocumentation: boolean;
  previewHidden: boolean;
  handlers: Handlers;
}

function SourceFileRow({ rows, id, ...rest }: Omit<SourceFileListProps, 'ids' | 'view'> & { id: string; index: number }) {
  const group = useSyncExternalStore(rows.subscribeRow(id), () => rows.group(id));
  const selectedPageId = useSyncExternalStore(rows.subscribe, () => rows.selectedPageId);
  const selected = useMemo(
    () => !!selectedPageId && !!group?.pages.some((p) => p.id === selectedPageId),
    [group, selectedPageId],
  );
  return group ? <SourceFileCard {...rest} group={group} selected={selected} /> : null;
}

const SourceFileList = memo(function SourceFileList({ ids, view, ...rest }: SourceFileListProps) {
  return (
    <>
      {ids.map((id, i) => (
        <RowSlot key={id} view={view} index={i}>
          <SourceFileRow {...rest} id={id} index={i} />
        </RowSlot>
      ))}
    </>
  );
});

// One smart import in the main column: its state, progress and actions, and its source files while
// it is read or its document drafts once composed.
export function SmartBatchCard(props: SmartBatchCardProps) {
  const { api, result, progress, busyAction, selectedPageId } = props;
  const isMaterials = props.isMaterials ?? true;
  const isWorkingDocumentation = props.isWorkingDocumentation ?? false;
  const [collapsed, setCollapsed] = useState(false);
  // The rows call the card's current handlers without being drawn again for new ones.
  const handlers = useRef(props);
  useLayoutEffect(() => {
    handlers.current = props;
  });
  const [fileRows] = useState(() => new SourceFileRows());
  const [view] = useState(() => new NearView());
  const listBox = useCallback(
    (element: HTMLDivElement | null) => {
      if (!element) return;
      view.attach(scrollingBox(element));
      return () => view.detach();
    },
    [view],
  );
  // Rows that were not drawn with this change pick theirs up before the screen shows it, or in the
  // frames after when many changed.
  useLayoutEffect(() => {
    fileRows.setFrames(props.requestFrame);
    view.setFrames(props.requestFrame);
    fileRows.notify();
  });
  const running = result.status === 'running';
  const interrupted = result.status === 'interrupted';
  const error = result.status === 'error';
  const composition = result.composition;
  const ready = result.status === 'ready' && !!composition;
  const busy = SMART_BUSY.has(busyAction);
  const percent = progressPercent(progress);
  const collapsible = !error && !interrupted;
  const rows = useMemo(() => draftRows(composition), [composition]);
  const showList = (running || interrupted || rows.length > 0) && !(collapsible && collapsed);
  const batchId = result.batchId;
  const movable = ready && !busy && !!props.onStartPageDrag && !!batchId;

  let title: string;
  let subtitle: string;
  if (running) {
    title = 'Авторазбор сканов';
    subtitle = statusText(progress?.status) || 'Готовлю документы';
  } else if (ready) {
    title = 'Разбор завершён';
    subtitle = `${countText(composition.documents.length, 'документ', 'документа', 'документов')}, ${countText(composition.candidates.length, 'страница', 'страницы', 'страниц')}`;
  } else if (interrupted) {
    title = 'Разбор прерван';
    subtitle = result.error || statusText(progress?.status) || 'Продолжите разбор, чтобы дочитать страницы';
  } else {
    title = 'Ошибка разбора';
    subtitle = result.error || 'Не удалось разобрать';
  }

  const toggle = () => setCollapsed((c) => !c);
  const onHeadKey = (e: KeyboardEvent<HTMLDivElement>) => {
    if (e.target !== e.currentTarget) return;
    if (e.key === 'Enter' || e.key === ' ') {
      e.preventDefault();
      toggle();
    }
  };

  const discard = (
    <IconButton
      size="sm"
      variant="ghost"
      aria-label="Отменить разбор"
      title="Отменить разбор"
      disabled={busy}
      onClick={() => props.onDiscard(batchId, result.id)}
    >
      <Trash2 />
    </IconButton>
  );

  let actions = null;
  if (interrupted) {
    actions = (
      <>
        <Button size="sm" variant="primary" disabled={busy} onClick={() => props.onResume(batchId)}>
          <Sparkles size={14} aria-hidden="true" />
          Продолжить
        </Button>
        {discard}
      </>
    );
  } else if (ready) {
    const single = isMaterials && composition.documents.length === 1;
    actions = (
      <>
        {single ? (
          <Button size="sm" variant="success" disabled={busy} onClick={() => props.onConfirmSingle(batchId)}>
            <Save size={14} aria-hidden="true" />
            Сохранить поставку
          </Button>
        ) : isMaterials ? (
          <>
            <Button size="sm" variant="primary" disabled={busy} onClick={() => props.onConfirmSplit(batchId)}>
              <Split size={14} aria-hidden="true" />
              Сохранить как отдельные поставки
            </Button>
            <Button size="sm" variant="success" disabled={busy} onClick={() => props.onConfirmSingle(batchId)}>
              <Save size={14} aria-hidden="true" />
              Сохранить как одну поставку
            </Button>
          </>
        ) : (
          <Button size="sm" variant="success" disabled={busy} onClick={() => props.onConfirmSplit(batchId)}>
            <Save size={14} aria-hidden="true" />
            Сохранить документы
          </Button>
        )}
        {discard}
      </>
    );
  }

  const common = { api, isMaterials, isWorkingDocumentation, previewHidden: props.previewHidden, onOpenPreview: props.onOpenPreview };
  let list = null;
  if (showList && (running || interrupted)) {
    fileRows.set(result.candidates, selectedPageId);
    list =
      fileRows.ids.length === 0 ? (
        <SmartDocumentCard
          {...common}
          index={0}
          status="pending"
          fields={{}}
          editable={false}
          pages={[]}
          thumb={{ path: '', isPdf: false, label: 'Подготовка файла' }}
          warnings={[]}
          selected={false}
          docId={null}
          onSelectPage={() => {}}
          onUpdateField={() => {}}
        />
      ) : (
        <SourceFileList
          api={api}
          rows={fileRows}
          view={view}
          ids={fileRows.ids}
          isMaterials={isMaterials}
          isWorkingDocumentation={isWorkingDocumentation}
          previewHidden={!!props.previewHidden}
          handlers={handlers}
        />
      );
  } else if (showList) {
    list = (
      <>
        {rows.map((r, i) => (
          <RowSlot key={r.draft.id} view={view} index={i}>
            <SmartDocumentCard
              {...common}
              index={i}
              status="draft"
              fields={r.fields}
              editable
              pages={r.pages}
              thumb={{ path: r.pages[0].stored_path, isPdf: r.pages[0].is_pdf, label: `Док. ${i + 1}` }}
              warnings={r.draft.warnings ?? []}
              selected={!!selectedPageId && r.pages.some((p) => p.id === selectedPageId)}
              docId={r.draft.id}
              onRemove={() => props.onRemoveDocument(batchId, r.draft)}
              onSelectPage={(index) => r.pages[index] && props.onSelectPage(r.pages[index], index)}
              onUpdateField={(key, value) => props.onUpdateDraftField(r.draft, key, value)}
              pagesDraggable={movable}
              onPageChipPointerDown={
                movable && batchId
                  ? (e, index) =>
                      props.onStartPageDrag?.(e, {
                        mode: 'smart',
                        batchId,
                        sourceDocId: r.draft.id,
                        candidateId: r.pages[index].id,
                        pageNum: index + 1,
                      })
                  : undefined
              }
            />
          </RowSlot>
        ))}
        {ready && movable && rows.length > 0 && <NewDocumentDropZone />}
      </>
    );
  }

  return (
    <section
      className={cx('wf-smart-result', running && 'is-running', error && 'is-error', interrupted && 'is-interrupted')}
      data-batch={batchId ?? ''}
    >
      <div
        className={cx('wf-smart-result__head', collapsible && 'is-collapsible')}
        {...(collapsible
          ? { role: 'button', tabIndex: 0, 'aria-expanded': !collapsed, onClick: toggle, onKeyDown: onHeadKey }
          : {})}
      >
        <div className="wf-smart-result__title">
          <strong>{title}</strong>
          <span title={subtitle}>{subtitle}</span>
        </div>
        {running && <span className="wf-smart-result__pct wf-smart-result__percent">{Math.round(percent)}%</span>}
        {running && props.onPause && !result.__pausing && (
          <span onClick={stop}>
            <IconButton
              size="sm"
              variant="ghost"
              aria-label="Поставить на паузу"
              title="Поставить разбор на паузу — незавершённые страницы можно будет дочитать кнопкой «Продолжить»"
              onClick={() => props.onPause?.(batchId)}
            >
              <Pause />
            </IconButton>
          </span>
        )}
        {collapsible && (
          <span onClick={stop}>
            <IconButton
              size="sm"
              variant="ghost"
              aria-label={collapsed ? 'Развернуть' : 'Свернуть'}
              onClick={toggle}
            >
              {collapsed ? <ChevronDown /> : <ChevronUp />}
            </IconButton>
          </span>
        )}
        {error && (
          <IconButton
            size="sm"
            variant="ghost"
            className="wf-smart-result__close"
            aria-label="Закрыть ошибку разбора"
            disabled={busy}
            onClick={() => props.onDiscard(batchId, result.id)}
          >
            <X />
          </IconButton>
        )}
      </div>
      {running && (
        <div className="wf-smart-result__progress">
          {/* Clipped, not resized: the bar's motion only repaints it. A moving or resizing box would be
              laid out each frame of the motion, and with the sidebar's entry changing in such a frame
              the whole window is laid out and repainted. */}
          <div style={{ clipPath: `inset(0 ${100 - percent}% 0 0 round 999px)` }} />
        </div>
      )}
      {actions && <div className="wf-smart-result__actions">{actions}</div>}
      {showList && list && (
        <div ref={listBox} className="wf-smart-doc-list">
          {list}
        </div>
      )}
      {(running || interrupted) && (
        <RowWarmUp api={api} isMaterials={isMaterials} isWorkingDocumentation={isWorkingDocumentation} />
      )}
    </section>
  );
}
