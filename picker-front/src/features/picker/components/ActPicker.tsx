import {
  useCallback,
  useDeferredValue,
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type MouseEvent as ReactMouseEvent,
} from 'react';
import { PanelRightClose, PanelRightOpen } from 'lucide-react';
import { cx } from 'front-shared/cx';
import { LaunchRequiredScreen } from '../../../ui/LaunchRequiredScreen';
import { api } from '../../../api';
import { errorText } from '../../../platform/invoke';
import { classifyLaunchError } from '../../../platform/launchError';
import { defaultStorage, loadLayoutSettings, saveLayoutSettings } from '../../../platform/layoutSettings';
import { closeCurrentWindow } from '../../../platform/window';
import { FilePreview } from '../../../pictures/FilePreview';
import { groupKeySet, visibleItems } from '../model/catalogView';
import { CATALOG_KINDS, kindConfig, KINDS, type CatalogKind, type Item, type Kind } from '../model/kinds';
import {
  activeItems,
  buildActFieldsPayload,
  buildSaveDataArgs,
  chosenCount,
  emptyModel,
  hasUnsavedChanges,
  loadModel,
  moveItem,
  removeItem,
  removePerson,
  setHeader,
  setVolume,
  switchKind,
  toggleItem,
  togglePerson,
  type HeaderKey,
  type PickerModel,
} from '../model/model';
import type { FileEntry, LaunchContext } from '../../../records/launch';
import { parseRuDate } from '../model/dates';
import { ActColumn, fileListKey } from './ActColumn';
import { ActHeaderDialog, ActSummary, UnsavedChangesDialog } from './ActHeader';
import { CatalogColumn, type CatalogViewState } from './CatalogColumn';
import { KindNav } from './KindNav';
import { dragLeft, dragRight, fitWidths, PREVIEW_BESIDE_MIN, type Widths } from './layout';
import { PickerSkeleton } from './PickerSkeleton';

// Closes the picker's window, which ends the picker; failures are swallowed.
export const closePickerWindow = closeCurrentWindow;

// The view the loaded kind opens in; once per window, a kind that had nothing chosen starts with
// every group closed.
function initialView(v: CatalogViewState, m: PickerModel): CatalogViewState {
  const mode = kindConfig[m.activeKind].hasDate ? v.mode : 'byName';
  let collapsed: ReadonlySet<string> = new Set();
  if (m.startCollapsed && mode !== 'list') {
    const shown = visibleItems(activeItems(m), m.activeKind, {
      showAdded: v.showAdded,
      search: v.search,
      selectedIds: m.activeKind === 'people' ? new Set() : m.selectedIds[m.activeKind],
      peopleSelection: m.peopleSelection,
    });
    collapsed = groupKeySet(shown, mode, m.activeKind);
  }
  return { ...v, mode, collapsed };
}

const perKindSets = () => Object.fromEntries(CATALOG_KINDS.map((k) => [k, new Set<string>()])) as Record<CatalogKind, Set<string>>;

export function ActPicker() {
  const [model, setModel] = useState<PickerModel>(emptyModel);
  const modelRef = useRef(model);
  const [loading, setLoading] = useState(true);
  const [errorLine, setErrorLine] = useState('');
  // The widths the user gave the columns (kept between starts); those shown are fitted to the body.
  const [widths, setWidths] = useState<Widths>(() => loadLayoutSettings());
  const [bodyWidth, setBodyWidth] = useState(0);
  const shownRef = useRef(widths);
  const [previewShown, setPreviewShown] = useState(false);
  const [previewFile, setPreviewFile] = useState<FileEntry | null>(null);
  const previewFileRef = useRef(previewFile);
  const previewShownRef = useRef(previewShown);
  const [view, setView] = useState<CatalogViewState>({ mode: 'byName', sort: 'asc', showAdded: false, search: '', collapsed: new Set() });
  const [openFiles, setOpenFiles] = useState(perKindSets);
  const [fileLists, setFileLists] = useState<Record<string, FileEntry[]>>({});
  const asked = useRef(new Set<string>());
  const [compact, setCompact] = useState<ReadonlySet<string>>(new Set());
  const [headerOpen, setHeaderOpen] = useState(false);
  const [unsavedOpen, setUnsavedOpen] = useState(false);
  const [saving, setSaving] = useState(false);
  const savingRef = useRef(false);
  const bodyRef = useRef<HTMLDivElement | null>(null);
  const searchRef = useRef<HTMLInputElement | null>(null);
  const loadCall = useRef<Promise<unknown> | null>(null);

  // Handlers read the state of the last commit.
  useLayoutEffect(() => {
    modelRef.current = model;
    previewFileRef.current = previewFile;
    previewShownRef.current = previewShown;
  });

  // The launch files are deleted by the first read, so load_data is called once per window,
  // also when a development build runs effects twice.
  useEffect(() => {
    let alive = true;
    loadCall.current ??= api.loadData();
    loadCall.current
      .then((answer) => {
        if (!alive) return;
        const loaded = loadModel(answer as LaunchContext | null);
        setModel(loaded);
        setView((v) => initialView(v, loaded));
      })
      .catch((e) => alive && setErrorLine(errorText(e)))
      .finally(() => alive && setLoading(false));
    return () => {
      alive = false;
    };
  }, []);

  const kind = model.activeKind;
  // The catalogue list follows the model and the controls in a background render, so a
  // keystroke in a catalogue of thousands of rows paints at once and the list catches up
  // without blocking the page.
  const listView = useDeferredValue(view);
  const listModel = useDeferredValue(model);
  const listKind = listModel.activeKind;
  const items = useMemo(() => activeItems(listModel), [listModel.activeKind, listModel.merged, listModel.people]); // eslint-disable-line react-hooks/exhaustive-deps
  const selectedIds = listKind === 'people' ? null : listModel.selectedIds[listKind];
  const visible = useMemo(
    () =>
      visibleItems(items, listKind, {
        showAdded: listView.showAdded,
        search: listView.search,
        selectedIds: selectedIds ?? new Set(),
        peopleSelection: listModel.peopleSelection,
      }),
    [items, listKind, listView.showAdded, listView.search, selectedIds, listModel.peopleSelection],
  );

  // The search field takes the focus when the working picker first shows.
  const working = !loading && !(errorLine !== '' && classifyLaunchError(errorLine) === 'no-launch-context');
  useEffect(() => {
    if (working) searchRef.current?.focus();
  }, [working]);

  // File lists of open rows of the active kind, each asked for once per window.
  useEffect(() => {
    if (kind === 'people') return;
    for (const id of openFiles[kind]) {
      const key = fileListKey(kind, id);
      if (asked.current.has(key)) continue;
      asked.current.add(key);
      api.listFiles(kind, id).then(
        (list) => setFileLists((all) => ({ ...all, [key]: Array.isArray(list) ? list : [] })),
        () => setFileLists((all) => ({ ...all, [key]: [] })),
      );
    }
  }, [kind, openFiles]);

  // Widths: kept at every change; the body's width is followed for the fit.
  useEffect(() => {
    saveLayoutSettings(defaultStorage(), widths);
  }, [widths]);

  const showBody = working;
  useLayoutEffect(() => {
    if (!showBody) return;
    const body = bodyRef.current;
    if (!body) return;
    const measure = () => setBodyWidth(body.clientWidth);
    measure();
    const onResize = () => {
      body.style.minWidth = '0px';
      measure();
    };
    window.addEventListener('resize', onResize);
    const observer = typeof ResizeObserver !== 'undefined' ? new ResizeObserver(measure) : null;
    observer?.observe(body);
    return () => {
      window.removeEventListener('resize', onResize);
      observer?.disconnect();
    };
  }, [showBody]);

  // Where the columns cannot all stand at their least widths the preview lies over the act column;
  // the fit follows whether the preview is shown, in the same render that shows or hides it.
  const previewBeside = bodyWidth === 0 || bodyWidth >= PREVIEW_BESIDE_MIN;
  const shown = bodyWidth > 0 ? fitWidths(widths, bodyWidth, previewShown && previewBeside) : widths;
  useLayoutEffect(() => {
    shownRef.current = shown;
  });

  const beginColumnDrag = (side: 'left' | 'right', e: ReactMouseEvent) => {
    e.preventDefault();
    document.body.classList.add('is-col-resizing');
    const x0 = e.clientX;
    const { leftWidth: l0, rightWidth: r0 } = shownRef.current;
    const move = (ev: MouseEvent) => {
      const dx = ev.clientX - x0;
      const body = bodyRef.current?.clientWidth ?? 0;
      const preview = document.querySelector<HTMLElement>('.picker__body > .picker__preview')?.offsetWidth ?? 0;
      if (side === 'left') setWidths((w) => ({ ...w, leftWidth: dragLeft(l0, dx, body, preview) }));
      else setWidths((w) => ({ ...w, rightWidth: dragRight(r0, dx, body, shownRef.current.leftWidth) }));
    };
    const up = () => {
      document.removeEventListener('mousemove', move);
      document.removeEventListener('mouseup', up);
      document.body.classList.remove('is-col-resizing');
    };
    document.addEventListener('mousemove', move);
    document.addEventListener('mouseup', up);
  };

  // ---- model actions ----------------------------------------------------------------------------

  const onSwitchKind = useCallback((next: Kind) => {
    setModel((m) => switchKind(m, next));
    setView((v) => ({ ...v, search: '', collapsed: new Set(), mode: kindConfig[next].hasDate ? v.mode : 'byName' }));
    setPreviewFile(null);
  }, []);

  const onCard = useCallback((item: Item) => {
    setModel((m) => (m.activeKind === 'people' ? togglePerson(m, item) : toggleItem(m, item)));
  }, []);

  const onRemove = useCallback((id: string) => {
    const k = modelRef.current.activeKind;
    setModel((m) => removeItem(m, id));
    if (k !== 'people')
      setOpenFiles((all) => {
        if (!all[k].has(id)) return all;
        const next = new Set(all[k]);
        next.delete(id);
        return { ...all, [k]: next };
      });
  }, []);

  const onToggleFiles = useCallback((id: string) => {
    const k = modelRef.current.activeKind;
    if (k === 'people') return;
    setOpenFiles((all) => {
      const next = new Set(all[k]);
      if (next.has(id)) next.delete(id);
      else next.add(id);
      return { ...all, [k]: next };
    });
  }, []);

  const onCompact = useCallback((ids: string[], on: boolean) => {
    setCompact((set) => {
      const next = new Set(set);
      for (const id of ids) {
        if (on) next.add(id);
        else next.delete(id);
      }
      return next;
    });
  }, []);

  // The active thumbnail empties the shown preview; another one shows its file.
  const onThumb = useCallback((file: FileEntry) => {
    // With the preview hidden the thumbnail shows its file again.
    if (previewFileRef.current?.path === file.path && previewShownRef.current) {
      setPreviewFile(null);
      return;
    }
    setPreviewFile(file);
    setPreviewShown(true);
  }, []);

  const onHeader = useCallback((key: HeaderKey, value: string) => setModel((m) => setHeader(m, key, value)), []);

  // A later end date pulls an earlier act date along.
  const onEndDate = useCallback((value: string) => {
    setModel((m) => {
      let next = setHeader(m, 'dateEnd', value);
      const end = parseRuDate(value);
      const act = parseRuDate(next.header.actDate);
      if (end && act && act < end) next = setHeader(next, 'actDate', value);
      return next;
    });
  }, []);

  // ---- saving -----------------------------------------------------------------------------------

  const saveAndClose = useCallback(async () => {
    if (savingRef.current) return;
    savingRef.current = true;
    setSaving(true);
    const m = modelRef.current;
    const dataArgs = buildSaveDataArgs(m);
    const cells = buildActFieldsPayload(m);
    try {
      await api.saveData(dataArgs.materials, dataArgs.schemas, dataArgs.protocols, dataArgs.rd, dataArgs.ntd, dataArgs.people);
      if (m.actSheet !== '' && Object.keys(cells).length > 0) {
        await api.saveActFields({ sheet: m.actSheet, cells });
      }
    } catch (e) {
      setErrorLine(errorText(e));
      savingRef.current = false;
      setSaving(false);
      return;
    }
    await closePickerWindow();
  }, []);

  const requestClose = useCallback(() => {
    if (hasUnsavedChanges(modelRef.current)) setUnsavedOpen(true);
    else void closePickerWindow();
  }, []);

  // ---- screens ----------------------------------------------------------------------------------

  if (loading) return <PickerSkeleton />;
  if (!working) return <LaunchRequiredScreen onClose={() => void closePickerWindow()} />;

  const counts = Object.fromEntries(KINDS.map((k) => [k, chosenCount(model, k)])) as Record<Kind, number>;
  const errorBox = errorLine !== '' ? <div className="picker__error">{errorLine}</div> : null;
  const footer = (
    <div className="buf-footer">
      <button type="button" className="picker__btn" onClick={requestClose}>
        Отмена
      </button>
      <button type="button" className="picker__btn picker__btn--primary" disabled={saving} onClick={() => void saveAndClose()}>
        {saving ? '...' : 'Сохранить'}
      </button>
    </div>
  );

  const preview = <FilePreview file={previewFile} onClose={() => setPreviewShown(false)} />;

  return (
    <div className={cx('picker', (headerOpen || unsavedOpen) && 'has-modal')}>
      <div className="picker__topbar">
        <ActSummary header={model.header} onOpen={() => setHeaderOpen(true)} />
        <span className="spacer" />
        <button
          type="button"
          className="picker__topbar-btn"
          title={previewShown ? 'Скрыть превью' : 'Показать превью'}
          onClick={() => setPreviewShown((s) => !s)}
        >
          {previewShown ? <PanelRightClose size={16} /> : <PanelRightOpen size={16} />}
        </button>
      </div>
      {headerOpen && (
        <ActHeaderDialog header={model.header} onChange={onHeader} onEndDate={onEndDate} onClose={() => setHeaderOpen(false)} />
      )}
      {unsavedOpen && (
        <UnsavedChangesDialog
          onCancel={() => setUnsavedOpen(false)}
          onDiscard={() => {
            setUnsavedOpen(false);
            void closePickerWindow();
          }}
          onSave={() => {
            setUnsavedOpen(false);
            void saveAndClose();
          }}
        />
      )}
      <div className="picker__body" ref={bodyRef}>
        <KindNav active={kind} counts={counts} onSwitch={onSwitchKind} />
        <CatalogColumn
          model={listModel}
          view={view}
          listView={listView}
          visible={visible}
          width={shown.leftWidth}
          errorLine={errorBox}
          searchRef={searchRef}
          onView={setView}
          onCard={onCard}
        />
        <div className="splitter" onMouseDown={(e) => beginColumnDrag('left', e)} />
        <ActColumn
          model={model}
          openFiles={kind === 'people' ? new Set() : openFiles[kind]}
          fileLists={fileLists}
          compact={compact}
          previewPath={previewFile?.path ?? null}
          footer={footer}
          onRemove={onRemove}
          onMove={(id, position) => setModel((m) => moveItem(m, id, position))}
          onVolume={(id, value) => setModel((m) => setVolume(m, id, value))}
          onToggleFiles={onToggleFiles}
          onCompact={onCompact}
          onThumb={onThumb}
          onRemovePerson={(role, id) => setModel((m) => removePerson(m, role, id))}
          overlay={
            previewShown && !previewBeside ? <aside className="col picker__preview picker__preview--overlay">{preview}</aside> : null
          }
        />
        {previewShown && previewBeside && (
          <>
            <div className="splitter splitter--preview" onMouseDown={(e) => beginColumnDrag('right', e)} />
            <aside className="col picker__preview" style={{ width: shown.rightWidth }}>
              {preview}
            </aside>
          </>
        )}
      </div>
    </div>
  );
}
