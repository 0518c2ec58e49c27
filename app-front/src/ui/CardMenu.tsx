import { useEffect, useRef, type ReactNode } from 'react';
import { IconButton } from './index';
import { EllipsisVerticalIcon } from './maskIcons';

// A card's menu button with its popup; a press anywhere outside a menu closes it.
export function CardMenu({
  label,
  open,
  onToggle,
  onClose,
  children,
}: {
  label: string;
  open: boolean;
  onToggle: () => void;
  onClose: () => void;
  children: ReactNode;
}) {
  const close = useRef(onClose);
  useEffect(() => {
    close.current = onClose;
  }, [onClose]);
  useEffect(() => {
    if (!open) return;
    const onPointerDown = (e: PointerEvent | MouseEvent) => {
      if (e.target instanceof Element && e.target.closest('.wf-card-menu')) return;
      close.current();
    };
    document.addEventListener('mousedown', onPointerDown);
    return () => document.removeEventListener('mousedown', onPointerDown);
  }, [open]);
  return (
    <div className="wf-card-menu" onClick={(e) => e.stopPropagation()}>
      <IconButton size="sm" variant="ghost" aria-label={label} aria-expanded={open} onClick={onToggle}>
        <EllipsisVerticalIcon />
      </IconButton>
      {open && (
        <div className="wf-card-menu__popup" role="menu">
          {children}
        </div>
      )}
    </div>
  );
}

export function MenuItem({
  icon,
  danger = false,
  disabled = false,
  onSelect,
  onClose,
  children,
}: {
  icon: ReactNode;
  danger?: boolean;
  disabled?: boolean;
  onSelect: () => void;
  onClose: () => void;
  children: ReactNode;
}) {
  return (
    <button
      type="button"
      role="menuitem"
      className={danger ? 'is-danger' : undefined}
      disabled={disabled}
      onClick={() => {
        onClose();
        onSelect();
      }}
    >
      {icon}
      {children}
    </button>
  );
}
