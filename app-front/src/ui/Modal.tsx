import * as Dialog from '@radix-ui/react-dialog';
import { X } from 'lucide-react';
import type { ReactNode } from 'react';
import { cx } from 'front-shared/cx';

export interface ModalProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  title?: string;
  description?: string;
  size?: 'md' | 'wide';
  footer?: ReactNode;
  className?: string;
  children?: ReactNode;
}

// A controlled dialog: the close button, Escape and a press on the overlay only ask the owner to
// close it, so an owner busy with an import can keep it open.
export function Modal({ open, onOpenChange, title, description, size = 'md', footer, className, children }: ModalProps) {
  const hasHeader = !!title || !!description;
  return (
    <Dialog.Root open={open} onOpenChange={onOpenChange}>
      <Dialog.Portal>
        <Dialog.Overlay className="ui-modal-overlay" />
        <Dialog.Content
          className={cx('ui-modal', `ui-modal--${size}`, className)}
          // Lists that open above the dialog (a section picker's) belong to it.
          onInteractOutside={(e) => {
            if (e.target instanceof Element && e.target.closest('[data-above-modal]')) e.preventDefault();
          }}
          {...(description ? {} : { 'aria-describedby': undefined })}
        >
          {hasHeader && (
            <div className="ui-modal__header">
              <div className="ui-modal__heading">
                {title && <Dialog.Title className="ui-modal__title">{title}</Dialog.Title>}
                {description && <Dialog.Description className="ui-modal__desc">{description}</Dialog.Description>}
              </div>
              <Dialog.Close className="ui-icon-btn ui-icon-btn--sm ui-modal__close" aria-label="Закрыть">
                <X size={16} />
              </Dialog.Close>
            </div>
          )}
          <div className="ui-modal__body">{children}</div>
          {footer && <div className="ui-modal__footer">{footer}</div>}
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}
