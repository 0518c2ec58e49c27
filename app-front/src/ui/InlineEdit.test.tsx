// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { InlineEdit } from './InlineEdit';

afterEach(cleanup);

function setup(props: Partial<React.ComponentProps<typeof InlineEdit>> = {}) {
  const onCommit = vi.fn();
  const onParentPress = vi.fn();
  const utils = render(
    <div onMouseDown={onParentPress} onClick={onParentPress}>
      <InlineEdit value="Сертификат" onCommit={onCommit} {...props} />
    </div>,
  );
  return { ...utils, onCommit, onParentPress, user: userEvent.setup() };
}

const editor = () => document.querySelector('.ui-edit__editor') as HTMLInputElement | HTMLTextAreaElement;

describe('InlineEdit', () => {
  it('opens on the pencil, and commits nothing when only blanks were added', async () => {
    const { user, onCommit } = setup();
    await user.click(screen.getByRole('button', { name: 'Редактировать поле' }));
    expect(document.activeElement).toBe(editor());
    await user.type(editor(), '   ');
    await user.click(document.body);
    expect(onCommit).not.toHaveBeenCalled();
    expect(document.querySelector('.ui-edit--editing')).toBeNull();
  });

  it('commits the trimmed text, and the empty text when emptied', async () => {
    const { user, onCommit, rerender } = setup();
    fireEvent.doubleClick(screen.getByText('Сертификат'));
    await user.clear(editor());
    await user.type(editor(), '  Паспорт  ');
    await user.tab();
    expect(onCommit).toHaveBeenLastCalledWith('Паспорт');

    rerender(<InlineEdit value="Паспорт" onCommit={onCommit} />);
    fireEvent.doubleClick(screen.getByText('Паспорт'));
    await user.clear(editor());
    await user.tab();
    expect(onCommit).toHaveBeenLastCalledWith('');
  });

  it('restores the old text on Escape and commits nothing', async () => {
    const { user, onCommit } = setup();
    fireEvent.doubleClick(screen.getByText('Сертификат'));
    await user.type(editor(), ' качества');
    await user.keyboard('{Escape}');
    expect(onCommit).not.toHaveBeenCalled();
    expect(screen.getByText('Сертификат')).toBeTruthy();
  });

  it('commits on Enter in a multi-line field; Shift+Enter adds a line there', async () => {
    const { user, onCommit } = setup();
    fireEvent.doubleClick(screen.getByText('Сертификат'));
    expect(editor().tagName).toBe('TEXTAREA');
    await user.type(editor(), '{Shift>}{Enter}{/Shift}№ 5');
    expect(editor().value).toBe('Сертификат\n№ 5');
    expect(onCommit).not.toHaveBeenCalled();
    await user.keyboard('{Enter}');
    expect(onCommit).toHaveBeenCalledWith('Сертификат\n№ 5');
  });

  it.each([
    ['singleLine', { singleLine: true }],
    ['options', { options: ['шт', '', 'т'] }],
  ])('commits on Shift+Enter in a one-line field (%s)', async (_name, props) => {
    const { user, onCommit } = setup(props);
    fireEvent.doubleClick(screen.getByText('Сертификат'));
    expect(editor().tagName).toBe('INPUT');
    await user.type(editor(), ' 2{Shift>}{Enter}{/Shift}');
    expect(onCommit).toHaveBeenCalledWith('Сертификат 2');
  });

  const offered = () => [...document.querySelectorAll('[role="option"]')].map((o) => o.textContent);

  it('offers the non-empty options as choices while the editor has the focus', async () => {
    const { user } = setup({ value: '', options: ['шт', '', 'т'], alwaysEditing: true });
    expect(offered()).toEqual([]);
    await user.click(editor());
    expect(offered()).toEqual(['шт', 'т']);
    const list = document.getElementById(editor().getAttribute('aria-controls')!)!;
    expect(list.getAttribute('role')).toBe('listbox');
    expect(editor().getAttribute('aria-expanded')).toBe('true');
  });

  it('offers those that hold the typed text, those starting with it first', async () => {
    const { user } = setup({ value: '', options: ['Паспорт', 'Технический паспорт', 'Сертификат', 'Паспорт качества'] });
    fireEvent.doubleClick(screen.getByText('—'));
    await user.type(editor(), 'пасп');
    expect(offered()).toEqual(['Паспорт', 'Паспорт качества', 'Технический паспорт']);
    await user.type(editor(), 'xyz');
    expect(offered()).toEqual([]);
    expect(editor().getAttribute('aria-expanded')).toBe('false');
  });

  it.each([
    ['Tab', async (user: ReturnType<typeof userEvent.setup>) => user.tab()],
    ['Escape', async (user: ReturnType<typeof userEvent.setup>) => user.keyboard('{Escape}')],
    ['Enter', async (user: ReturnType<typeof userEvent.setup>) => user.keyboard('{Enter}')],
    ['a click elsewhere', async (user: ReturnType<typeof userEvent.setup>) => user.click(document.body)],
  ])('closes the list with its editor on %s', async (_name, leave) => {
    const { user } = setup({ options: ['Паспорт', 'Сертификат'] });
    fireEvent.doubleClick(screen.getByText('Сертификат'));
    await user.clear(editor());
    expect(offered()).toEqual(['Паспорт', 'Сертификат']);
    await leave(user);
    expect(editor()).toBeNull();
    expect(document.querySelector('[role="listbox"]')).toBeNull();
  });

  it('closes the list when the field goes away', async () => {
    const { user, unmount } = setup({ options: ['Паспорт', 'Сертификат'] });
    fireEvent.doubleClick(screen.getByText('Сертификат'));
    await user.clear(editor());
    expect(offered()).toHaveLength(2);
    unmount();
    expect(document.querySelector('[role="listbox"]')).toBeNull();
  });

  it('chooses with the arrows and Enter, and commits the choice', async () => {
    const { user, onCommit } = setup({ value: '', options: ['Паспорт', 'Сертификат', 'Решение'] });
    fireEvent.doubleClick(screen.getByText('—'));
    await user.keyboard('{ArrowDown}{ArrowDown}{ArrowDown}{ArrowDown}{ArrowUp}');
    const active = document.getElementById(editor().getAttribute('aria-activedescendant')!)!;
    expect(active.textContent).toBe('Решение');
    expect(active.getAttribute('aria-selected')).toBe('true');
    await user.keyboard('{Enter}');
    expect(onCommit).toHaveBeenCalledWith('Решение');
    expect(editor()).toBeNull();
    expect(document.querySelector('[role="listbox"]')).toBeNull();
  });

  it('chooses with a click, and commits the choice without the typed text', async () => {
    const { user, onCommit } = setup({ value: '', options: ['Паспорт', 'Паспорт качества'] });
    fireEvent.doubleClick(screen.getByText('—'));
    await user.type(editor(), 'пасп');
    await user.click(screen.getByRole('option', { name: 'Паспорт качества' }));
    expect(onCommit).toHaveBeenCalledTimes(1);
    expect(onCommit).toHaveBeenCalledWith('Паспорт качества');
    expect(document.querySelector('[role="listbox"]')).toBeNull();
  });

  it('takes a new value from outside while the user types in an always-editing field', async () => {
    const { user, rerender, onCommit } = setup({ alwaysEditing: true });
    await user.click(editor());
    await user.type(editor(), ' черновик');
    rerender(
      <div>
        <InlineEdit value="Декларация" alwaysEditing onCommit={onCommit} />
      </div>,
    );
    expect(editor().value).toBe('Декларация');
  });

  it('keeps the user text in an opened field when the value changes from outside', async () => {
    const { user, rerender, onCommit } = setup();
    fireEvent.doubleClick(screen.getByText('Сертификат'));
    await user.type(editor(), '!');
    rerender(
      <div>
        <InlineEdit value="Декларация" onCommit={onCommit} />
      </div>,
    );
    expect(editor().value).toBe('Сертификат!');
  });

  it('when locked, cannot be opened and lets a press on its text reach the card', async () => {
    const { user, onParentPress } = setup({ interactive: false });
    expect(screen.queryByRole('button', { name: 'Редактировать поле' })).toBeNull();
    fireEvent.doubleClick(screen.getByText('Сертификат'));
    expect(editor()).toBeNull();
    await user.click(screen.getByText('Сертификат'));
    expect(onParentPress).toHaveBeenCalled();
  });

  it('when interactive, keeps presses on its text from the card', async () => {
    const { user, onParentPress } = setup();
    await user.click(screen.getByText('Сертификат'));
    expect(onParentPress).not.toHaveBeenCalled();
  });

  it('closes without committing when locked while open', async () => {
    const { user, rerender, onCommit } = setup();
    fireEvent.doubleClick(screen.getByText('Сертификат'));
    await user.type(editor(), ' изменено');
    rerender(
      <div>
        <InlineEdit value="Сертификат" interactive={false} onCommit={onCommit} />
      </div>,
    );
    expect(editor()).toBeNull();
    expect(onCommit).not.toHaveBeenCalled();
  });

  it('shows the suggestion in its own style, else the placeholder', () => {
    const { rerender } = render(<InlineEdit value="" suggested="ГОСТ 5781-82" />);
    expect(screen.getByText('ГОСТ 5781-82').className).toContain('ui-edit--suggested');
    rerender(<InlineEdit value={null} />);
    expect(screen.getByText('—').className).not.toContain('ui-edit--suggested');
  });
});
