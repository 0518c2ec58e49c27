// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { DateField } from './DateField';
import { InlineEdit } from './InlineEdit';

afterEach(cleanup);

function setup(value: string | null, props: Partial<React.ComponentProps<typeof DateField>> = {}) {
  const onCommit = vi.fn();
  const utils = render(
    <div>
      <DateField value={value} onCommit={onCommit} {...props} />
      <button type="button">elsewhere</button>
    </div>,
  );
  return { ...utils, onCommit, user: userEvent.setup() };
}

const part = (label: string) => screen.getByLabelText(label) as HTMLInputElement;
const open = () => fireEvent.click(screen.getByRole('button', { name: 'Редактировать дату' }));
const parts = () => [part('День').value, part('Месяц').value, part('Год').value];

describe('DateField', () => {
  it('shows stored and loose dates as written', () => {
    const { rerender } = setup('2024-03-05');
    expect(screen.getByText('05.03.2024')).toBeTruthy();
    rerender(<DateField value="5/3/2024" />);
    expect(screen.getByText('5.3.2024')).toBeTruthy();
    rerender(<DateField value="когда-то" />);
    expect(screen.getByText('дд.мм.гггг').className).toContain('ui-edit--suggested');
  });

  it('commits a loose stored date in its stored form when accepted unchanged', async () => {
    const { user, onCommit } = setup('5/3/2024');
    open();
    await user.keyboard('{Enter}');
    expect(onCommit).toHaveBeenCalledWith('2024-03-05');
  });

  it('moves on by itself while typing, and refuses 31 February on Enter', async () => {
    const { user, onCommit } = setup('2024-01-10');
    open();
    await user.clear(part('День'));
    await user.keyboard('{Backspace}');
    // Start again from an empty field.
    fireEvent.change(part('Месяц'), { target: { value: '' } });
    fireEvent.change(part('Год'), { target: { value: '' } });
    part('День').focus();
    await user.keyboard('31022024');
    expect(parts()).toEqual(['31', '02', '2024']);
    expect(document.activeElement).toBe(part('Год'));
    await user.keyboard('{Enter}');
    expect(document.querySelector('.ui-date')!.getAttribute('aria-invalid')).toBe('true');
    expect(document.querySelector('.ui-date')!.className).toContain('is-invalid');
    expect(document.activeElement).toBe(part('День'));
    expect(onCommit).not.toHaveBeenCalled();

    await user.click(screen.getByText('elsewhere'));
    expect(onCommit).not.toHaveBeenCalled();
    expect(screen.getByText('10.01.2024')).toBeTruthy();
  });

  it('opens on the first empty part and takes separators as moves', async () => {
    const { user, onCommit } = setup('');
    open();
    expect(document.activeElement).toBe(part('День'));
    await user.keyboard('7.3.2024');
    expect(parts()).toEqual(['7', '3', '2024']);
    await user.keyboard('{Enter}');
    expect(onCommit).toHaveBeenCalledWith('2024-03-07');
  });

  it('goes back with Backspace from an empty part', async () => {
    const { user } = setup('');
    open();
    await user.keyboard('1/');
    expect(document.activeElement).toBe(part('Месяц'));
    await user.keyboard('{Backspace}');
    expect(document.activeElement).toBe(part('День'));
    expect(part('День').value).toBe('1');
  });

  it.each([
    ['2024-03-05', ['05', '03', '2024'], 'День'],
    ['05032024', ['05', '03', '2024'], 'День'],
    ['5.3.24', ['5', '3', '24'], 'Год'],
  ])('fills all three parts from a pasted %j', async (text, expected, focused) => {
    const { user } = setup('');
    open();
    await user.paste(text);
    expect(parts()).toEqual(expected);
    expect(document.activeElement).toBe(part(focused));
  });

  it('pastes a text without digits as nothing', async () => {
    const { user } = setup('2024-03-05');
    open();
    await user.paste('сегодня');
    expect(parts()).toEqual(['05', '03', '2024']);
  });

  it('commits the empty text when every part is emptied', async () => {
    const { user, onCommit } = setup('2024-03-05');
    open();
    for (const label of ['День', 'Месяц', 'Год']) fireEvent.change(part(label), { target: { value: '' } });
    part('День').focus();
    await user.keyboard('{Enter}');
    expect(onCommit).toHaveBeenCalledWith('');
  });

  it('commits a valid date when left, and drops the edit on Escape', async () => {
    const { user, onCommit } = setup('2024-03-05');
    open();
    await user.clear(part('День'));
    await user.keyboard('06');
    await user.click(screen.getByText('elsewhere'));
    expect(onCommit).toHaveBeenCalledWith('2024-03-06');

    onCommit.mockClear();
    open();
    await user.clear(part('День'));
    await user.keyboard('07{Escape}');
    expect(onCommit).not.toHaveBeenCalled();
    expect(screen.getByText('05.03.2024')).toBeTruthy();
  });

  it('accepts the year 0100 and refuses 0050', async () => {
    const { user, onCommit } = setup('');
    open();
    await user.keyboard('01010050{Enter}');
    expect(onCommit).not.toHaveBeenCalled();
    fireEvent.change(part('Год'), { target: { value: '0100' } });
    part('Год').focus();
    await user.keyboard('{Enter}');
    expect(onCommit).toHaveBeenCalledWith('0100-01-01');
  });

  it('when locked, shows no pencil and does not open', () => {
    setup('2024-03-05', { interactive: false });
    expect(screen.queryByRole('button', { name: 'Редактировать дату' })).toBeNull();
    fireEvent.doubleClick(screen.getByText('05.03.2024'));
    expect(screen.queryByLabelText('День')).toBeNull();
  });

  // A group's subcategory and then its date, as on the group's card: Tab from the open text field
  // reached the date's pencil, and the digits typed next were lost.
  it('opens the next field by Tab, so what is typed lands in it', async () => {
    const onText = vi.fn();
    const onDate = vi.fn();
    render(
      <div>
        <InlineEdit value="" placeholder="подкатегория" singleLine onCommit={onText} />
        <DateField value={null} onCommit={onDate} />
        <InlineEdit value="" placeholder="поставщик" singleLine onCommit={onText} />
      </div>,
    );
    const user = userEvent.setup();
    await user.click(screen.getAllByRole('button', { name: 'Редактировать поле' })[0]);
    await user.keyboard('В25');
    await user.tab();
    expect(onText).toHaveBeenCalledWith('В25');
    expect(document.activeElement).toBe(part('День'));
    await user.keyboard('16122026');
    expect(parts()).toEqual(['16', '12', '2026']);
    await user.tab();
    expect(onDate).toHaveBeenCalledWith('2026-12-16');
    // On to the supplier's field, open for typing too.
    expect(document.activeElement!.classList).toContain('ui-edit__editor');
    await user.keyboard('ООО Север{Enter}');
    expect(onText).toHaveBeenLastCalledWith('ООО Север');
  });
});
