export { Button, IconButton } from './Button';
export type { ButtonProps, IconButtonProps } from './Button';
export { cx } from 'front-shared/cx';
export { DateField } from './DateField';
export { Field, Pill } from './Field';
export { InlineEdit } from './InlineEdit';
export { Modal } from './Modal';
export { Tooltip, TooltipProvider } from './Tooltip';
