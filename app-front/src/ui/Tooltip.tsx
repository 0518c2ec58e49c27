import * as T from '@radix-ui/react-tooltip';
import type { ReactElement, ReactNode } from 'react';
import { cx } from 'front-shared/cx';

export interface TooltipProps {
  content?: string;
  side?: 'top' | 'right' | 'bottom' | 'left';
  className?: string;
  children: ReactElement;
}

// The child becomes the trigger; an empty tip leaves it untouched.
export function Tooltip({ content, side = 'top', className, children }: TooltipProps) {
  if (!content) return children;
  return (
    <T.Root>
      <T.Trigger asChild>{children}</T.Trigger>
      <T.Portal>
        <T.Content side={side} sideOffset={6} className={cx('ui-tooltip', className)}>
          {content}
          <T.Arrow className="ui-tooltip__arrow" width={10} height={5} />
        </T.Content>
      </T.Portal>
    </T.Root>
  );
}

export interface TooltipProviderProps {
  delayDuration?: number;
  children?: ReactNode;
}

// Once around the whole application: tips open after the delay, at once when another one has
// just closed, and stay open while the pointer moves onto them.
export function TooltipProvider({ delayDuration = 300, children }: TooltipProviderProps) {
  return (
    <T.Provider delayDuration={delayDuration} skipDelayDuration={300}>
      {children}
    </T.Provider>
  );
}
