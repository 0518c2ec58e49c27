import { Button, Modal } from '../../../ui';
import type { DocumentRecord, Group } from '../../../records/catalogue';

export type DeleteTarget = { kind: 'document'; doc: DocumentRecord } | { kind: 'group'; group: Group };

// The one confirmation before a document or a whole group is deleted.
export function DeleteConfirmDialog({
  target,
  busyAction,
  onClose,
  onConfirm,
}: {
  target: DeleteTarget | null;
  busyAction: string;
  onClose: () => void;
  onConfirm: (target: DeleteTarget) => void;
}) {
  const busy = busyAction === 'delete-document' || busyAction === 'delete-group';
  const isDocument = target?.kind === 'document';
  let name = '';
  if (target?.kind === 'document') name = target.doc.original_name || target.doc.id;
  else if (target?.kind === 'group') name = target.group.name || target.group.id;
  return (
    <Modal
      open={target !== null}
      onOpenChange={(open) => {
        if (!open) onClose();
      }}
      title={isDocument ? 'Удалить документ?' : 'Удалить поставку?'}
      description={
        isDocument
          ? 'Документ будет удален из текущей поставки.'
          : 'Поставка и все документы внутри нее будут удалены.'
      }
      footer={
        <>
          <Button variant="ghost" disabled={busy} onClick={onClose}>
            Отмена
          </Button>
          <Button
            variant="danger"
            disabled={busy}
            onClick={() => {
              if (!target) return;
              onConfirm(target);
              onClose();
            }}
          >
            {busy ? 'Удаляю' : 'Удалить'}
          </Button>
        </>
      }
    >
      <div className="wf-delete-confirm__name">{name}</div>
    </Modal>
  );
}
