// @vitest-environment jsdom
import { cleanup, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { Button, IconButton } from './Button';
import { Pill } from './Field';
import { Modal } from './Modal';
import { Tooltip, TooltipProvider } from './Tooltip';
import { cx } from 'front-shared/cx';

afterEach(cleanup);

describe('class lists', () => {
  it('leave out false, empty and missing entries', () => {
    expect(cx('ui-btn', false, null, undefined, '', 'x')).toBe('ui-btn x');
  });

  // The stylesheet styles by class, in any order: each element has exactly these.
  const classes = (el: Element) => [...el.classList].sort();
  const only = (...names: string[]) => names.sort();

  it('give the base, the variant, the size and the caller class', () => {
    render(
      <>
        <Button variant="primary" size="sm" block className="extra">
          a
        </Button>
        <Button>b</Button>
        <IconButton variant="ghost" size="lg" aria-label="c" />
        <IconButton aria-label="d" />
        <Pill tone="success">e</Pill>
        <Pill>f</Pill>
      </>,
    );
    expect(classes(screen.getByText('a'))).toEqual(only('ui-btn', 'ui-btn--primary', 'ui-btn--sm', 'ui-btn--block', 'extra'));
    expect(classes(screen.getByText('b'))).toEqual(only('ui-btn', 'ui-btn--default'));
    expect((screen.getByText('b') as HTMLButtonElement).type).toBe('button');
    expect(classes(screen.getByLabelText('c'))).toEqual(only('ui-icon-btn', 'ui-icon-btn--ghost', 'ui-icon-btn--lg'));
    expect(classes(screen.getByLabelText('d'))).toEqual(only('ui-icon-btn'));
    expect(classes(screen.getByText('e'))).toEqual(only('ui-pill', 'ui-pill--success'));
    expect(classes(screen.getByText('f'))).toEqual(only('ui-pill', 'ui-pill--muted'));
  });
});

describe('Modal', () => {
  it('only asks its owner to close: Escape, the overlay and the cross', async () => {
    const onOpenChange = vi.fn();
    render(
      <Modal open onOpenChange={onOpenChange} title="Импорт" description="Файлы">
        <input aria-label="поле" />
      </Modal>,
    );
    const user = userEvent.setup({ pointerEventsCheck: 0 });
    await user.keyboard('{Escape}');
    expect(onOpenChange).toHaveBeenCalledTimes(1);
    await user.click(document.querySelector('.ui-modal-overlay')!);
    expect(onOpenChange).toHaveBeenCalledTimes(2);
    expect(screen.getByRole('dialog')).toBeTruthy();
    await user.click(screen.getByRole('button', { name: 'Закрыть' }));
    expect(onOpenChange.mock.calls).toEqual([[false], [false], [false]]);
    expect(screen.getByRole('dialog').classList.contains('ui-modal--md')).toBe(true);
  });

  it('has no header and no close button without a title and a description', () => {
    render(
      <Modal open onOpenChange={() => {}} size="wide" footer={<span>низ</span>}>
        тело
      </Modal>,
    );
    expect(screen.queryByRole('button', { name: 'Закрыть' })).toBeNull();
    expect(document.querySelector('.ui-modal__header')).toBeNull();
    expect(document.querySelector('.ui-modal--wide .ui-modal__footer')!.textContent).toBe('низ');
  });
});

describe('Tooltip', () => {
  it('with empty content renders its child unchanged', () => {
    const { container } = render(
      <TooltipProvider>
        <Tooltip content="">
          <button type="button">Аккаунт</button>
        </Tooltip>
      </TooltipProvider>,
    );
    expect(container.innerHTML).toBe('<button type="button">Аккаунт</button>');
  });
});
