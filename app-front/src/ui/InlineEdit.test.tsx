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

  it('offers the non-empty options as choices', () => {
    setup({ options: ['шт', '', 'т'], alwaysEditing: true });
    const list = document.getElementById(editor().getAttribute('list')!)!;
    expect([...list.querySelectorAll('option')].map((o) => o.value)).toEqual(['шт', 'т']);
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
