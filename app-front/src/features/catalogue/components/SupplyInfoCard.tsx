import { CalendarDays, Check, FolderSearch, Layers, Ruler, Sparkles, Tag, Trash2, Truck } from 'lucide-react';
import type { ReactNode } from 'react';
import { cx, DateField, InlineEdit } from '../../../ui';
import type { Group } from '../../../records/catalogue';
import { CardMenu, MenuItem } from '../../../ui/CardMenu';

export interface SupplyInfoCardProps {
  group: Group;
  busyAction: string;
  // Locked while the group's supply is being confirmed.
  locked: boolean;
  onUpdateField: (group: Group, field: keyof Group, text: string) => void;
  onRecognize: () => void;
  hasDocuments: boolean;
  onConfirmSupply: () => void;
  menuOpen: boolean;
  onToggleMenu: () => void;
  onCloseMenu: () => void;
  onRequestDelete: () => void;
  onShowInFolder: (() => void) | null;
  isMaterials: boolean;
}

function Meta({ icon, wide = false, children }: { icon: ReactNode; wide?: boolean; children: ReactNode }) {
  return <div className={cx('wf-supply-field', wide && 'wf-supply-field--wide')}>{icon}{children}</div>;
}

// The selected group's own fields and menu above its documents.
export function SupplyInfoCard({
  group,
  busyAction,
  locked,
  onUpdateField,
  onRecognize,
  hasDocuments,
  onConfirmSupply,
  menuOpen,
  onToggleMenu,
  onCloseMenu,
  onRequestDelete,
  onShowInFolder,
  isMaterials,
}: SupplyInfoCardProps) {
  const interactive = !locked;
  const edit = (field: keyof Group) => (text: string) => onUpdateField(group, field, text);
  const item = { onClose: onCloseMenu };
  const text = (field: keyof Group, placeholder: string) => (
    <InlineEdit
      value={(group[field] as string | null) ?? ''}
      alwaysEditing
      singleLine
      interactive={interactive}
      placeholder={placeholder}
      onCommit={edit(field)}
    />
  );
  return (
    <div className="wf-supply-info">
      <div className="wf-supply-info__head">
        {isMaterials ? (
          <div className="wf-supply-info__name">
            <InlineEdit
              value={group.name}
              alwaysEditing
              interactive={interactive}
              placeholder="Название поставки"
              onCommit={(name) => onUpdateField(group, 'name', name || 'Поставка материала')}
            />
          </div>
        ) : (
          <div className="wf-supply-info__name wf-supply-info__title">{group.name || 'Группа'}</div>
        )}
        <CardMenu label="Действия поставки" open={menuOpen} onToggle={onToggleMenu} onClose={onCloseMenu}>
          {group.is_incoming && (
            <MenuItem
              {...item}
              icon={<Check size={14} />}
              disabled={busyAction === 'confirm-supply'}
              onSelect={onConfirmSupply}
            >
              {isMaterials ? 'Подтвердить поставку' : 'Подтвердить группу'}
            </MenuItem>
          )}
          <MenuItem
            {...item}
            icon={<Sparkles size={14} />}
            disabled={!hasDocuments || busyAction === 'recognize-all'}
            onSelect={onRecognize}
          >
            Распознать все
          </MenuItem>
          <MenuItem
            {...item}
            icon={<FolderSearch size={14} />}
            disabled={!onShowInFolder}
            onSelect={() => onShowInFolder?.()}
          >
            Показать в папке
          </MenuItem>
          <MenuItem
            {...item}
            icon={<Trash2 size={14} />}
            danger
            disabled={busyAction === 'delete-group'}
            onSelect={onRequestDelete}
          >
            Удалить
          </MenuItem>
        </CardMenu>
      </div>
      {isMaterials && (
        <div className="wf-supply-info__meta">
          <Meta icon={<Tag size={14} aria-hidden="true" />}>{text('material_category', 'категория')}</Meta>
          <Meta icon={<Layers size={14} aria-hidden="true" />}>{text('material_subtype', 'подкатегория')}</Meta>
          <Meta icon={<CalendarDays size={14} aria-hidden="true" />}>
            <DateField
              value={group.received_date}
              placeholder="дата поставки"
              interactive={interactive}
              onCommit={edit('received_date')}
            />
          </Meta>
          <Meta wide icon={<Truck size={14} aria-hidden="true" />}>
            {text('organization', 'поставщик')}
          </Meta>
          <Meta icon={<Ruler size={14} aria-hidden="true" />}>
            <InlineEdit
              value={group.volume === null ? '' : String(group.volume)}
              alwaysEditing
              singleLine
              interactive={interactive}
              placeholder="объём"
              inputMode="decimal"
              onCommit={edit('volume')}
            />
            {text('unit', 'ед.')}
          </Meta>
        </div>
      )}
    </div>
  );
}
