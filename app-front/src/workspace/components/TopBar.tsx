import {
  Box,
  ClipboardCheck,
  PanelRightClose,
  PanelRightOpen,
  PencilRuler,
  Plus,
  Stamp,
  User,
  type LucideIcon,
} from 'lucide-react';
import type { ReactNode } from 'react';
import type { Section } from '../../records/catalogue';
import { useMediaQuery } from '../../lib/useMediaQuery';
import { Button, cx, IconButton, Tooltip } from '../../ui';
import { lastPathPart, orderTabs, tabLabel } from '../../records/sections';

const SECTION_ICONS: Record<string, LucideIcon> = {
  '3_Материалы': Box,
  '1_Схемы': PencilRuler,
  '2_Протоколы': ClipboardCheck,
  '4_Рабочая документация': Stamp,
};

export interface TopBarProps {
  // The search box, drawn by its own component.
  search: ReactNode;
  crumb: string;
  sections: Section[];
  currentSectionId: string;
  unresolvedCounts: Record<string, number>;
  onSectionChange: (sectionId: string) => void;
  onOpenImport: () => void;
  onOpenSettings: () => void;
  updateAvailable: boolean;
  onOpenFolder: () => void;
  // The preview's column, or in a narrow window the preview over the documents, is on screen.
  previewShown: boolean;
  onTogglePreviewPanel: () => void;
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
    previewShown,
    onTogglePreviewPanel,
    onOpenFolder: _onOpenFolder,
    search,
  } = props;
  const addAsIcon = useMediaQuery('(min-width: 821px) and (max-width: 1040px)');
  const previewLabel = previewShown ? 'Скрыть превью' : 'Показать превью';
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
      {search}
      <div className="wf-spacer" />
      <Tooltip content={crumb}>
        <span className="wf-path-chip">{lastPathPart(crumb)}</span>
      </Tooltip>
      <Tooltip content={previewLabel}>
        <IconButton
          variant={previewShown ? 'default' : 'ghost'}
          className={cx(previewShown && 'is-active')}
          aria-label={previewLabel}
          aria-pressed={previewShown}
          onClick={onTogglePreviewPanel}
        >
          {previewShown ? <PanelRightClose /> : <PanelRightOpen />}
        </IconButton>
      </Tooltip>
      {addAsIcon ? (
        <Tooltip content="Добавить документы">
          <Button variant="primary" className="wf-add-button" aria-label="Добавить документы" onClick={onOpenImport}>
            <Plus />
          </Button>
        </Tooltip>
      ) : (
        <Button variant="primary" className="wf-add-button" onClick={onOpenImport}>
          <Plus />
          <span className="wf-add-button__label">Добавить документы</span>
        </Button>
      )}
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
