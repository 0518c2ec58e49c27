import {
  Box,
  ClipboardCheck,
  PanelRightClose,
  PanelRightOpen,
  PencilRuler,
  Plus,
  Search,
  Stamp,
  User,
  type LucideIcon,
} from 'lucide-react';
import type { ChangeEvent, FocusEvent, KeyboardEvent, ReactNode, RefObject } from 'react';
import { Button, cx, IconButton, Tooltip } from '../ui';
import type { Section } from './records';
import { lastPathPart, orderTabs, splitHighlight, tabLabel, type SearchResult } from './topbarText';

const SECTION_ICONS: Record<string, LucideIcon> = {
  '3_Материалы': Box,
  '1_Схемы': PencilRuler,
  '2_Протоколы': ClipboardCheck,
  '4_Рабочая документация': Stamp,
};

export interface TopBarProps {
  crumb: string;
  sections: Section[];
  currentSectionId: string;
  unresolvedCounts: Record<string, number>;
  onSectionChange: (sectionId: string) => void;
  onOpenImport: () => void;
  onOpenSettings: () => void;
  updateAvailable: boolean;
  onOpenFolder: () => void;
  previewHidden: boolean;
  onTogglePreviewPanel: () => void;
  searchRef: RefObject<HTMLInputElement | null>;
  searchQuery: string;
  onSearchChange: (e: ChangeEvent<HTMLInputElement>) => void;
  onSearchFocus: (e: FocusEvent<HTMLInputElement>) => void;
  onSearchKeyDown: (e: KeyboardEvent<HTMLInputElement>) => void;
  searchOpen: boolean;
  searchLoading: boolean;
  searchResults: SearchResult[];
  onNavigate: (groupId: string | null, documentId: string) => void;
}

function Highlighted({ text, query }: { text: string; query: string }) {
  const split = splitHighlight(text, query);
  if (!split) return <>{text}</>;
  return (
    <>
      {split[0]}
      <mark className="wf-search-hl">{split[1]}</mark>
      {split[2]}
    </>
  );
}

export function TopBar(props: TopBarProps) {
  const {
    crumb,
    sections,
    currentSectionId,
    unresolvedCounts,
    onSectionChange,
    onOpenImport,
    onOpenSettings,
    updateAvailable,
    previewHidden,
    onTogglePreviewPanel,
    searchRef,
    searchQuery,
    onSearchChange,
    onSearchFocus,
    onSearchKeyDown,
    searchOpen,
    searchLoading,
    searchResults,
    onNavigate,
  } = props;
  const q = searchQuery.trim();

  let dropdown: ReactNode = null;
  if (searchOpen) {
    let state: string | null = null;
    if (searchLoading) state = 'Ищу…';
    else if (q.length < 2) state = 'Введите минимум 2 символа';
    else if (searchResults.length === 0) state = 'Ничего не найдено';
    dropdown = (
      <div className="wf-search-dropdown">
        {state !== null ? (
          <div className="wf-search-state">{state}</div>
        ) : (
          searchResults.map((hit) => (
            <button
              key={hit.id}
              type="button"
              className="wf-search-result"
              onClick={() => onNavigate(hit.group_id, hit.id)}
            >
              <span className="wf-search-result__main">
                {hit.supply && (
                  <span className="wf-search-result__supply">
                    <Highlighted text={hit.supply} query={q} />
                  </span>
                )}
                {hit.headline && (
                  <span className="wf-search-result__headline">
                    <Highlighted text={hit.headline} query={q} />
                  </span>
                )}
                {hit.subline && (
                  <span className="wf-search-result__subline">
                    <Highlighted text={hit.subline} query={q} />
                  </span>
                )}
              </span>
            </button>
          ))
        )}
      </div>
    );
  }

  const previewLabel = previewHidden ? 'Показать превью' : 'Скрыть превью';
  const accountLabel = updateAvailable ? 'Аккаунт, доступна новая версия' : 'Аккаунт';

  return (
    <header className="wf-header">
      {sections.length > 0 && (
        <nav className="wf-section-tabs" aria-label="Раздел документов">
          {orderTabs(sections).map((section) => {
            const Icon = SECTION_ICONS[section.id];
            const active = section.id === currentSectionId;
            const count = unresolvedCounts[section.id] ?? 0;
            return (
              <button
                key={section.id}
                type="button"
                className={cx('wf-section-tab', active && 'is-active')}
                aria-current={active ? 'page' : undefined}
                onClick={() => onSectionChange(section.id)}
              >
                {Icon && <Icon size={15} aria-hidden="true" />}
                <span className="wf-section-tab__label">{tabLabel(section)}</span>
                {count !== 0 && (
                  <span className="wf-section-tab__badge" aria-label={`Нераспознанных документов: ${count}`}>
                    {count}
                  </span>
                )}
              </button>
            );
          })}
        </nav>
      )}
      <div className="wf-search-shell">
        <label className="wf-search">
          <Search size={16} aria-hidden="true" />
          <input
            ref={searchRef}
            type="text"
            placeholder="Поиск по всем документам…  (Ctrl+F)"
            value={searchQuery}
            onChange={onSearchChange}
            onFocus={onSearchFocus}
            onKeyDown={onSearchKeyDown}
          />
        </label>
        {dropdown}
      </div>
      <div className="wf-spacer" />
      <Tooltip content={crumb}>
        <span className="wf-path-chip">{lastPathPart(crumb)}</span>
      </Tooltip>
      <Tooltip content={previewLabel}>
        <IconButton
          variant={previewHidden ? 'ghost' : 'default'}
          className={cx(!previewHidden && 'is-active')}
          aria-label={previewLabel}
          aria-pressed={!previewHidden}
          onClick={onTogglePreviewPanel}
        >
          {previewHidden ? <PanelRightOpen /> : <PanelRightClose />}
        </IconButton>
      </Tooltip>
      <Button variant="primary" onClick={onOpenImport}>
        <Plus />
        Добавить документы
      </Button>
      <Tooltip content="Аккаунт">
        <IconButton
          className={cx('wf-settings-button', updateAvailable && 'has-update')}
          aria-label={accountLabel}
          onClick={onOpenSettings}
        >
          <User />
          {updateAvailable && <span className="wf-settings-button__dot" aria-hidden="true" />}
        </IconButton>
      </Tooltip>
    </header>
  );
}
