import { Check, ExternalLink, FolderSearch, Sparkles, Trash2 } from 'lucide-react';
import { Button } from '../../../ui';
import { CheckIcon, SparklesIcon } from '../../../ui/maskIcons';
import type { DocumentRecord } from '../../../records/catalogue';
import { CardMenu, MenuItem } from '../../../ui/CardMenu';

export interface DocumentActionsProps {
  doc: DocumentRecord;
  busyAction: string;
  isRecognizing: boolean;
  menuOpen: boolean;
  onToggleMenu: () => void;
  onCloseMenu: () => void;
  onRecognize: (doc: DocumentRecord) => void;
  onVerify: (doc: DocumentRecord) => void;
  onOpenFile: (doc: DocumentRecord) => void;
  onShowInFolder: (doc: DocumentRecord) => void;
  onDelete: (doc: DocumentRecord) => void;
}

const BUSY = new Set(['recognize', 'verify', 'delete-document']);

// The buttons of a document card: the one step its status calls for, and its menu.
export function DocumentActions({
  doc,
  busyAction,
  isRecognizing,
  menuOpen,
  onToggleMenu,
  onCloseMenu,
  onRecognize,
  onVerify,
  onOpenFile,
  onShowInFolder,
  onDelete,
}: DocumentActionsProps) {
  const busy = BUSY.has(busyAction);
  const pending = doc.status === 'pending';
  const verified = doc.status === 'verified';
  const item = { onClose: onCloseMenu };
  return (
    <div className="wf-doc-actions" onClick={(e) => e.stopPropagation()} onKeyDown={(e) => e.stopPropagation()}>
      {pending && (
        <Button
          size="sm"
          variant="primary"
          className="wf-doc-primary-action"
          disabled={busy || isRecognizing}
          onClick={() => onRecognize(doc)}
        >
          <SparklesIcon />
          Распознать
        </Button>
      )}
      {!pending && !verified && (
        <Button
          size="sm"
          variant="success"
          className="wf-doc-primary-action"
          disabled={busy}
          onClick={() => onVerify(doc)}
        >
          <CheckIcon />
          Подтвердить
        </Button>
      )}
      <CardMenu label="Действия документа" open={menuOpen} onToggle={onToggleMenu} onClose={onCloseMenu}>
        {!pending && (
          <MenuItem
            {...item}
            icon={<Sparkles size={14} />}
            disabled={busyAction === 'recognize' || isRecognizing}
            onSelect={() => onRecognize(doc)}
          >
            Распознать повторно
          </MenuItem>
        )}
        {!pending && !verified && (
          <MenuItem {...item} icon={<Check size={14} />} disabled={busyAction === 'verify'} onSelect={() => onVerify(doc)}>
            Подтвердить верность
          </MenuItem>
        )}
        <MenuItem {...item} icon={<ExternalLink size={14} />} onSelect={() => onOpenFile(doc)}>
          Открыть файл
        </MenuItem>
        <MenuItem {...item} icon={<FolderSearch size={14} />} onSelect={() => onShowInFolder(doc)}>
          Показать в папке
        </MenuItem>
        <MenuItem
          {...item}
          icon={<Trash2 size={14} />}
          danger
          disabled={busyAction === 'delete-document'}
          onSelect={() => onDelete(doc)}
        >
          Удалить
        </MenuItem>
      </CardMenu>
    </div>
  );
}
