import {
  CalendarDays,
  ChevronDown,
  ChevronRight,
  FileText,
  List,
  ListTree,
  Plus,
  Search,
  Upload,
  X,
} from 'lucide-react';
import { memo, useState, type KeyboardEvent, type MouseEvent, type ReactNode, type UIEvent } from 'react';
import { cx, IconButton } from '../../ui';
import { EmptyState } from '../../ui/EmptyState';
import { DragGhost } from '../../features/dnd/components/DragGhost';
import { SupplyDropOverlay, useSupplyHover } from '../../features/dnd/components/SupplyDropOverlay';
import { dragWindow } from '../../features/dnd/dragState';
import { statusText } from '../../features/smart-import/statusText';
import { useListedSmartSession, type SmartOutline, type SmartStore } from '../../features/smart-import/store';
import type { Group } from '../../records/catalogue';
import {
  buildCategoryTree,
  categoryCount,
  displayDate,
  matchesSupplyFilter,
  supplyFolderBadge,
} from '../../features/catalogue/supplies';

export interface SupplyPanelProps {
  groups: Group[];
  smartSessions: readonly SmartOutline[];
  // Where the entries read their imports' state, each on its own.
  smartStore: SmartStore;
  selectedGroup: Group | null;
  selectedSmartSessionId: string | null;
  onSelectGroup: (groupId: string) => void;
  onSelectSmartSession: (batchId: string) => void;
  isMaterials: boolean;
  draggingDocId: string | null;
  onCreateEmptyGroup: () => void;
}

const onKeySelect = (select: () => void) => (e: KeyboardEvent) => {
  if (e.key === 'Enter' || e.key === ' ') {
    e.preventDefault();
    select();
  }
};

export function SupplyListItem({
  group,
  active,
  onSelect,
  draggingDocId,
}: {
  group: Group;
  active: boolean;
  onSelect: (groupId: string) => void;
  draggingDocId: string | null;
}) {
  const badge = supplyFolderBadge(group.folder_path);
  const { hover, ...hoverEvents } = useSupplyHover(group.id, !!draggingDocId);
  const onClick = (e: MouseEvent) => {
    if (draggingDocId || dragWindow().__quobelDraggingDocId) {
      e.preventDefault();
      e.stopPropagation();
      return;
    }
    onSelect(group.id);
  };
  return (
    <div
      className={cx('wf-supply', active && 'is-active', hover && 'is-drop-target')}
      role="button"
      tabIndex={0}
      data-supply-drop-id={group.id}
      {...hoverEvents}
      onClick={onClick}
      onKeyDown={onKeySelect(() => onSelect(group.id))}
    >
      <div className="wf-supply__head">
        <span className="wf-supply__name">{group.name || 'Группа документов'}</span>
        {badge && <span className="wf-supply__ext">{badge}</span>}
      </div>
      <div className="wf-supply__row">
        {group.received_date && (
          <span className="wf-supply__date">
            <CalendarDays size={13} aria-hidden="true" />
            {displayDate(group.received_date)}
          </span>
        )}
        {group.doc_count ? (
          <span className="wf-supply__count">
            <FileText size={13} aria-hidden="true" />
            {group.doc_count}
          </span>
        ) : (
          <span className="wf-supply__count is-empty">Документов нет</span>
        )}
      </div>
    </div>
  );
}

export function CategoryTreeNode({
  label,
  count,
  depth,
  collapsed,
  onToggle,
  children,
}: {
  label: string;
  count: number;
  depth: number;
  collapsed: boolean;
  onToggle: () => void;
  children?: ReactNode;
}) {
  const sub = depth >= 1;
  return (
    <div className={cx('wf-tree-node', sub && 'wf-tree-node--sub')}>
      <button
        type="button"
        className={cx('wf-tree-head', sub && 'wf-tree-head--sub')}
        style={sub ? { paddingLeft: 8 + 14 * depth } : undefined}
        aria-expanded={!collapsed}
        onClick={(e) => {
          e.stopPropagation();
          onToggle();
        }}
      >
        {collapsed ? <ChevronRight size={14} aria-hidden="true" /> : <ChevronDown size={14} aria-hidden="true" />}
        <span className="wf-tree-label">{label}</span>
        <span className="wf-tree-count">{count}</span>
      </button>
      {!collapsed && <div className="wf-tree-children">{children}</div>}
    </div>
  );
}

// An import's entry, drawn from the store of imports on its own.
function SmartBatchListItem({
  store,
  entry,
  active,
  onSelect,
  isMaterials,
}: {
  store: SmartStore;
  entry: SmartOutline;
  active: boolean;
  onSelect: (batchId: string) => void;
  isMaterials: boolean;
}) {
  const result = useListedSmartSession(store, entry.id);
  if (!result) return null;
  const key = result.batchId || result.id;
  const running = result.status === 'running';
  const c = result.composition;
  return (
    <div
      className={cx('wf-supply wf-supply--smart', running && 'is-running', active && 'is-active')}
      data-batch={result.batchId ?? ''}
      role="button"
      tabIndex={0}
      onClick={() => onSelect(key)}
      onKeyDown={onKeySelect(() => onSelect(key))}
    >
      <div className="wf-supply__head">
        <span className="wf-supply__name">{isMaterials ? 'Новая поставка' : 'Новый пакет документов'}</span>
      </div>
      <div className="wf-supply__row">
        <span className="wf-supply__chip">
          {running ? statusText(result.progress?.status) || 'Авторазбор сканов' : 'Готово к проверке'}
        </span>
        {c && c.supplies.length > 1 && <span className="wf-supply__count">{c.supplies.length} пакетов документов</span>}
        {c && c.documents.length > 0 && (
          <span className="wf-supply__count">
            <FileText size={13} aria-hidden="true" />
            {c.documents.length}
          </span>
        )}
        {c && c.candidates.length > 0 && <span className="wf-supply__count">{c.candidates.length} стр.</span>}
      </div>
    </div>
  );
}

// The panel's filter field, drawn again only when its own values change: React writes an input's
// name and type attributes at every render of it, and that change beside a card's (a smart
// import's start or end draws the workspace again) made the window lay out and repaint whole.
const SupplySearch = memo(function SupplySearch({
  noun,
  filter,
  setFilter,
}: {
  noun: string;
  filter: string;
  setFilter: (filter: string) => void;
}) {
  return (
    <label className="wf-supply-search">
      <Search size={14} aria-hidden="true" />
      <input
        type="text"
        placeholder={noun}
        aria-label={noun}
        value={filter}
        onChange={(e) => setFilter(e.target.value)}
      />
      {filter !== '' && (
        <button type="button" aria-label="Очистить" onClick={() => setFilter('')}>
          <X size={14} />
        </button>
      )}
    </label>
  );
});

// The groups (in the materials section: supplies) of the current section with its unfinished
// smart imports, a filter, the category tree and the button that creates an empty group.
export function SupplyPanel({
  groups,
  smartSessions,
  smartStore,
  selectedGroup,
  selectedSmartSessionId,
  onSelectGroup,
  onSelectSmartSession,
  isMaterials,
  draggingDocId,
  onCreateEmptyGroup,
}: SupplyPanelProps) {
  const [filter, setFilter] = useState('');
  const [grouping, setGrouping] = useState(true);
  const [collapsed, setCollapsed] = useState<Record<string, boolean>>({});
  const [scrolled, setScrolled] = useState(false);

  const query = filter.trim();
  const shown = groups.filter((g) => matchesSupplyFilter(g, query));
  const count = query !== '' ? shown.length : groups.length;
  const asTree = isMaterials && grouping && query === '';
  const toggle = (key: string) => setCollapsed((c) => ({ ...c, [key]: !c[key] }));
  const noun = isMaterials ? 'Поиск поставок' : 'Поиск групп';

  const item = (g: Group) => (
    <SupplyListItem
      key={g.id}
      group={g}
      active={g.id === selectedGroup?.id}
      onSelect={onSelectGroup}
      draggingDocId={draggingDocId}
    />
  );

  const list = asTree
    ? buildCategoryTree(shown).map((cat) => {
        const catKey = `cat:${cat.label}`;
        return (
          <CategoryTreeNode
            key={catKey}
            label={cat.label}
            count={categoryCount(cat)}
            depth={0}
            collapsed={!!collapsed[catKey]}
            onToggle={() => toggle(catKey)}
          >
            {cat.groups.map(item)}
            {cat.subtypes.map((sub) => {
              const subKey = `sub:${cat.label}|${sub.label}`;
              return (
                <CategoryTreeNode
                  key={subKey}
                  label={sub.label}
                  count={sub.groups.length}
                  depth={1}
                  collapsed={!!collapsed[subKey]}
                  onToggle={() => toggle(subKey)}
                >
                  {sub.groups.map(item)}
                </CategoryTreeNode>
              );
            })}
          </CategoryTreeNode>
        );
      })
    : shown.map(item);

  const selectedSmart = selectedSmartSessionId?.startsWith('smart:') ? selectedSmartSessionId.slice(6) : null;

  return (
    <div className="wf-supply-panel">
      <div className="wf-supply-panel__head">
        <span className="wf-supply-panel__title">{isMaterials ? 'Поставки' : 'Группы'}</span>
        <span className="wf-supply-panel__count">{count}</span>
        <div className="wf-spacer" />
        <IconButton
          size="sm"
          variant="ghost"
          title="Создать пустую группу"
          aria-label="Создать пустую группу"
          onClick={onCreateEmptyGroup}
        >
          <Plus />
        </IconButton>
        {isMaterials && (
          <IconButton
            size="sm"
            variant="ghost"
            aria-pressed={grouping}
            title={grouping ? 'Группировка включена' : 'Группировка выключена'}
            aria-label="Переключить группировку"
            onClick={() => setGrouping((g) => !g)}
          >
            {grouping ? <ListTree /> : <List />}
          </IconButton>
        )}
      </div>
      <SupplySearch noun={noun} filter={filter} setFilter={setFilter} />
      <div
        className={cx('wf-supply-panel__body', scrolled && 'is-scrolled')}
        onScroll={(e: UIEvent<HTMLDivElement>) => setScrolled(e.currentTarget.scrollTop > 0)}
      >
        {groups.length === 0 && smartSessions.length === 0 ? (
          <EmptyState
            className="wf-empty wf-empty--primary"
            icon={<Upload size={24} />}
            title="Перетащите сюда документ, чтобы начать"
          />
        ) : (
          <div className="wf-supply-list">
            {smartSessions.map((s) => (
              <SmartBatchListItem
                key={s.id}
                store={smartStore}
                entry={s}
                active={selectedSmart !== null && selectedSmart === (s.batchId || s.id)}
                onSelect={onSelectSmartSession}
                isMaterials={isMaterials}
              />
            ))}
            {list}
          </div>
        )}
        {draggingDocId && <SupplyDropOverlay isMaterials={isMaterials} />}
        {draggingDocId && <DragGhost />}
      </div>
    </div>
  );
}
