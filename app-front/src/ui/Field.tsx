import { forwardRef, useId, type HTMLAttributes, type ReactNode } from 'react';
import { cx } from 'front-shared/cx';

export interface FieldProps {
  label?: string;
  hint?: ReactNode;
  className?: string;
  children?: ReactNode;
}

export function Field({ label, hint, className, children }: FieldProps) {
  const id = useId();
  return (
    <div className={cx('ui-field', className)}>
      {label && (
        <label className="ui-field__label" htmlFor={id}>
          <span>{label}</span>
        </label>
      )}
      <div className="ui-field__control" id={id}>
        {children}
      </div>
      {hint && <div className="ui-field__hint">{hint}</div>}
    </div>
  );
}

export type PillTone = 'muted' | 'accent' | 'success' | 'danger' | 'warning';

export interface PillProps extends HTMLAttributes<HTMLSpanElement> {
  tone?: PillTone;
}

export const Pill = forwardRef<HTMLSpanElement, PillProps>(function Pill({ tone = 'muted', className, ...rest }, ref) {
  return <span ref={ref} className={cx('ui-pill', `ui-pill--${tone}`, className)} {...rest} />;
});
