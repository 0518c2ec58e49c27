import type { ReactNode } from 'react';
import { cx } from './index';

export interface EmptyStateProps {
  icon?: ReactNode;
  title?: ReactNode;
  text?: ReactNode;
  className?: string;
}

export function EmptyState({ icon, title, text, className }: EmptyStateProps) {
  return (
    <div className={cx('catalog-empty', className)}>
      {icon && <div className="catalog-empty-icon">{icon}</div>}
      {title && <div className="catalog-empty-title">{title}</div>}
      {text && <div className="catalog-empty-text">{text}</div>}
    </div>
  );
}
