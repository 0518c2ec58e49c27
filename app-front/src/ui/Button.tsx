import { forwardRef, type ButtonHTMLAttributes } from 'react';
import { cx } from 'front-shared/cx';

export type ButtonVariant = 'default' | 'primary' | 'success' | 'danger' | 'ghost';
export type ButtonSize = 'sm' | 'md' | 'lg';

export interface ButtonProps extends ButtonHTMLAttributes<HTMLButtonElement> {
  variant?: ButtonVariant;
  size?: ButtonSize;
  block?: boolean;
}

const BUTTON_VARIANTS: Record<string, string> = {
  default: 'ui-btn--default',
  primary: 'ui-btn--primary',
  success: 'ui-btn--success',
  danger: 'ui-btn--danger',
  ghost: 'ui-btn--ghost',
};
const BUTTON_SIZES: Record<string, string> = { sm: 'ui-btn--sm', lg: 'ui-btn--lg' };

export const Button = forwardRef<HTMLButtonElement, ButtonProps>(function Button(
  { variant = 'default', size = 'md', block = false, type = 'button', className, ...rest },
  ref,
) {
  return (
    <button
      ref={ref}
      type={type}
      className={cx('ui-btn', BUTTON_VARIANTS[variant], BUTTON_SIZES[size], block && 'ui-btn--block', className)}
      {...rest}
    />
  );
});

export type IconButtonVariant = 'default' | 'primary' | 'danger' | 'ghost';

export interface IconButtonProps extends ButtonHTMLAttributes<HTMLButtonElement> {
  variant?: IconButtonVariant;
  size?: ButtonSize;
}

const ICON_VARIANTS: Record<string, string> = {
  primary: 'ui-icon-btn--primary',
  danger: 'ui-icon-btn--danger',
  ghost: 'ui-icon-btn--ghost',
};
const ICON_SIZES: Record<string, string> = { sm: 'ui-icon-btn--sm', lg: 'ui-icon-btn--lg' };

export const IconButton = forwardRef<HTMLButtonElement, IconButtonProps>(function IconButton(
  { variant = 'default', size = 'md', type = 'button', className, ...rest },
  ref,
) {
  return (
    <button
      ref={ref}
      type={type}
      className={cx('ui-icon-btn', ICON_VARIANTS[variant], ICON_SIZES[size], className)}
      {...rest}
    />
  );
});
