import { useCallback, useLayoutEffect, useMemo, useRef, type ReactNode, type RefObject } from 'react';
import {
  ArrowDownNarrowWide,
  ArrowUpNarrowWide,
  ChevronRight,
  ChevronsDownUp,
  ChevronsUpDown,
  Eye,
  EyeOff,
  Search,
  X,
} from 'lucide-react';
import { cx } from 'front-shared/cx';
import { checkPersonValidity, text } from '../model/dates';
import { kindConfig, VIEW_MODE_LABELS, VIEW_MODES, type Item, type Kind, type ViewMode } from '../model/kinds';
import {
  countText,
  emptyText,
  groupItems,
  groupKeySet,
  listOrder,
  personChosen,
  type SortOrder,
} from '../model/catalogView';
import { availableVolume, chosenCount, type PickerModel } from '../model/model';
import { CatalogCard } from './CatalogCard';
import { VIEW_MODE_ICONS } from './icons';
import { useRevealed } from './useRevealed';

export interface CatalogViewState {
  mode: ViewMode;
  sort: SortOrder;
  showAdded: boolean;
  search: string;
  collapsed: ReadonlySet<string>;
}

export interface CatalogColumnProps {
  model: PickerModel;
  // view drives the controls; listView, which may lag behind it, the list
  view: CatalogViewState;
  listView: CatalogViewState;
  visible: Item[];
  width: number;
  errorLine: ReactNode;
  searchRef: RefObject<HTMLInputElement | null>;
  onView: (change: (v: CatalogViewState) => CatalogViewState) => void;
  onCard: (item: Item) => void;
}

const SORT_TIPS: Record<SortOrder, string> = {
  asc: 'Сортировка по возрастанию',
  desc: 'Сортировка по убыванию',
  off: 'Без сортировки',
};

export function setViewMode(v: CatalogViewState, mode: ViewMode): CatalogViewState {
  return {
    ...v,
    mode,
    sort: mode !== 'list' && v.sort === 'off' ? 'asc' : v.sort,
    collapsed: mode === 'list' ? v.collapsed : new Set(),
  };
}

function nextSort(v: CatalogViewState): SortOrder {
  if (v.mode === 'list') return v.sort === 'asc' ? 'desc' : v.sort === 'desc' ? 'off' : 'asc';
  return v.sort === 'asc' ? 'desc' : 'asc';
}

export function CatalogColumn({ model, view, listView, visible, width, errorLine, searchRef, onView, onCard }: CatalogColumnProps) {
  const kind: Kind = model.activeKind;
  const cfg = kindConfig[kind];
  const grouped = listView.mode !== 'list';
  const chosen = chosenCount(model, kind);
  const actDate = model.header.actDate;

  const onToggleGroup = useCallback(
    (title: string) =>
      onView((v) => {
        const next = new Set(v.collapsed);
        if (next.has(title)) next.delete(title);
        else next.add(title);
        return { ...v, collapsed: next };
      }),
    [onView],
  );

  const ordered = useMemo(() => (grouped ? null : listOrder(visible, kind, listView.sort)), [grouped, visible, kind, listView.sort]);
  const groups = useMemo(
    () => (grouped ? groupItems(visible, kind, listView.mode, listView.sort) : null),
    [grouped, visible, kind, listView.mode, listView.sort],
  );

  // The list is built again only when what it shows changes, not on every keystroke in the
  // search field or press of a tool button.
  const selectedIds = kind === 'people' ? null : model.selectedIds[kind];
  const volumes = kind === 'people' ? null : model.volumes[kind];
  const collapsed = listView.collapsed;
  const mode = listView.mode;
  const { search, showAdded } = listView;
  // A new search, order or view starts the list again from its top slice.
  const rows = visible.length + (groups?.length ?? 0);
  const { count: revealed, sentinel } = useRevealed(rows, [kind, mode, listView.sort, search, showAdded].join('\n'));
  const listBody = useMemo(() => {
    // Keys follow the item, not its place, so narrowing the list keeps the cards that stay.
    const seen = new Map<string, number>();
    const card = (item: Item) => {
      const id = text(item.id);
      const n = seen.get(id) ?? 0;
      seen.set(id, n + 1);
      const isPeople = kind === 'people';
      const selected = isPeople ? personChosen(item, model.peopleSelection) : model.selectedIds[kind].has(id);
      const reason = isPeople ? checkPersonValidity(item, actDate).reason : '';
      const available = cfg.hasVolume && kind !== 'people' ? availableVolume(model, kind, item) : null;
      return (
        <CatalogCard
          key={n === 0 ? id : `${id}#${n}`}
          item={item}
          kind={kind}
          mode={mode}
          selected={selected}
          invalidReason={reason}
          available={available}
          onClick={onCard}
        />
      );
    };

    if (visible.length === 0) return <div className="picker__empty">{emptyText(search, showAdded, chosen)}</div>;
    if (!groups) return ordered!.slice(0, revealed).map((item) => card(item));
    // A group header counts as a row of the slice, as its cards do.
    let left = revealed;
    const shown = [];
    for (const g of groups) {
      if (left <= 0) break;
      const open = !collapsed.has(g.title);
      const items = open ? g.items.slice(0, left - 1) : [];
      left -= 1 + items.length;
      shown.push(
        <div key={g.title} className="group">
          <button type="button" className="group__header" onClick={() => onToggleGroup(g.title)}>
            <ChevronRight size={14} className={cx('group__chevron', open && 'is-open')} />
            <span className="group__title">{g.title}</span>
            <span className="group__count">{g.items.length}</span>
          </button>
          {open && <div className="group__body">{items.map((item) => card(item))}</div>}
        </div>,
      );
    }
    return shown;
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [visible, groups, ordered, revealed, collapsed, mode, kind, selectedIds, volumes, model.loadedVolumes, model.peopleSelection, actDate, search, showAdded, chosen, onCard, onToggleGroup]);

  // Another kind's list starts at its top, not at the offset the last kind's list was left at;
  // set before the new list is painted.
  const bodyRef = useRef<HTMLDivElement | null>(null);
  const shownKind = useRef(kind);
  useLayoutEffect(() => {
    if (shownKind.current === kind) return;
    shownKind.current = kind;
    if (bodyRef.current) bodyRef.current.scrollTop = 0;
  }, [kind]);

  const SortIcon = view.sort === 'asc' ? ArrowDownNarrowWide : ArrowUpNarrowWide;
  const showAddedTip = view.showAdded ? 'Скрыть добавленные' : 'Показать добавленные';

  return (
    <aside className="col picker__left" style={{ width }}>
      <div className="picker__db-head">
        <div className="picker__db-title">{cfg.dbTitle || cfg.label}</div>
      </div>
      <label className="picker__search">
        <Search size={16} />
        <input
          ref={searchRef}
          type="text"
          placeholder="Поиск…"
          value={view.search}
          onChange={(e) => {
            const search = e.target.value;
            onView((v) => ({ ...v, search }));
          }}
        />
        {view.search !== '' && (
          <button
            type="button"
            className="picker__search-clear"
            title="Очистить"
            aria-label="Очистить поиск"
            onClick={() => onView((v) => ({ ...v, search: '' }))}
          >
            <X size={14} />
          </button>
        )}
      </label>
      <div className="col__head">
        <div className="picker__modes">
          {VIEW_MODES.map((mode) => {
            const Icon = VIEW_MODE_ICONS[mode];
            const disabled = mode === 'byDate' && !cfg.hasDate;
            return (
              <button
                key={mode}
                type="button"
                disabled={disabled}
                className={cx('picker__mode', view.mode === mode && 'is-active', disabled && 'is-disabled')}
                onClick={() => onView((v) => setViewMode(v, mode))}
              >
                <Icon size={14} />
                {VIEW_MODE_LABELS[mode]}
              </button>
            );
          })}
        </div>
      </div>
      <div className="aside-meta">
        <span className="picker__count-top">{countText(visible.length, listView.search, listView.showAdded, chosen)}</span>
        <div className="aside-meta__actions">
          <button
            type="button"
            className={cx('picker__collapse-btn', view.showAdded && 'is-active')}
            title={showAddedTip}
            aria-label={showAddedTip}
            aria-pressed={view.showAdded}
            onClick={() => onView((v) => ({ ...v, showAdded: !v.showAdded }))}
          >
            {view.showAdded ? <Eye size={15} /> : <EyeOff size={15} />}
          </button>
          <button
            type="button"
            className={cx('picker__collapse-btn', view.mode === 'list' && view.sort !== 'off' && 'is-active')}
            title={SORT_TIPS[view.sort]}
            aria-label={SORT_TIPS[view.sort]}
            onClick={() => onView((v) => ({ ...v, sort: nextSort(v) }))}
          >
            <SortIcon size={15} className={cx(view.sort === 'off' && 'picker__sort-off')} />
          </button>
          {view.mode !== 'list' && (
            <>
              <button
                type="button"
                className="picker__collapse-btn"
                title="Свернуть все"
                aria-label="Свернуть все"
                onClick={() => onView((v) => ({ ...v, collapsed: groupKeySet(visible, v.mode, kind) }))}
              >
                <ChevronsDownUp size={15} />
              </button>
              <button
                type="button"
                className="picker__collapse-btn"
                title="Развернуть все"
                aria-label="Развернуть все"
                onClick={() => onView((v) => ({ ...v, collapsed: new Set() }))}
              >
                <ChevronsUpDown size={15} />
              </button>
            </>
          )}
        </div>
      </div>
      {errorLine}
      <div className="col__body" ref={bodyRef}>
        {listBody}
        {revealed < rows && <div ref={sentinel} className="picker__more" />}
      </div>
    </aside>
  );
}
