// @vitest-environment jsdom
import { act, cleanup, fireEvent, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { deferred, installFakeApi, SECTIONS } from '../test/fakeApi';
import { renderApp } from '../test/fakeShell';
import { addStylesheet } from '../test/stylesheet';
import { doc, group } from '../test/records';
import type { DocumentRecord, Group, Section } from '../records/catalogue';

const pdfJs = vi.hoisted(() => ({ preloads: 0 }));
vi.mock('../pictures/pdf', async (original) => ({
  ...(await original<typeof import('../pictures/pdf')>()),
  preloadPdfJs: () => {
    pdfJs.preloads++;
  },
}));

beforeEach(() => {
  localStorage.clear();
  pdfJs.preloads = 0;
});
afterEach(cleanup);

const shell = () => document.querySelector('.wf-shell') as HTMLElement;
const tabs = () => [...document.querySelectorAll('.wf-section-tab')] as HTMLButtonElement[];
const tab = (label: string) => tabs().find((t) => t.textContent === label)!;
const searchBox = () => document.querySelector('.wf-search input') as HTMLInputElement;
const dropdownText = () => document.querySelector('.wf-search-dropdown')?.textContent ?? null;

async function started(api: ReturnType<typeof installFakeApi>) {
  await waitFor(() => expect(api.listGroups).toHaveBeenCalled());
  await act(async () => {});
}

describe('start-up', () => {
  it('opens the program folder, shows the tabs in their order and writes the widths', async () => {
    const api = installFakeApi();
    renderApp();
    await started(api);
    expect(api.initProject).toHaveBeenCalledWith('/home/engineer/Объект 7');
    expect(tabs().map((t) => t.textContent)).toEqual(['Материалы', 'Схемы', 'Протоколы', 'ПД / РД']);
    expect(tabs().filter((t) => t.classList.contains('is-active')).map((t) => t.textContent)).toEqual(['Материалы']);
    expect(tab('Материалы').getAttribute('aria-current')).toBe('page');
    expect(document.querySelector('.wf-path-chip')!.textContent).toBe('Объект 7');
    expect(searchBox().placeholder).toBe('Поиск по всем документам…  (Ctrl+F)');
    expect(document.querySelector('[role="alert"]')).toBeNull();
    expect(shell().dataset.group).toBe('');
    expect([localStorage.getItem('wf.col3'), localStorage.getItem('wf.col1x'), localStorage.getItem('wf.sidebar')]).toEqual(
      ['22', '42', '264'],
    );
    expect((document.querySelector('.wf-sidebar') as HTMLElement).style.width).toBe('264px');
  });

  it('takes stored widths inside their ranges and the defaults otherwise', async () => {
    localStorage.setItem('wf.sidebar', '300');
    localStorage.setItem('wf.col3', '70.1');
    const api = installFakeApi();
    renderApp();
    await started(api);
    expect((document.querySelector('.wf-sidebar') as HTMLElement).style.width).toBe('300px');
    expect(localStorage.getItem('wf.col3')).toBe('22');
  });

  it('selects the first group and its first document', async () => {
    const api = installFakeApi({
      listGroups: (id: string) => (id === '3_Материалы' ? [group({ id: 'M-000002' }), group({ id: 'M-000001' })] : []),
      listDocuments: () => [doc({ id: 'DOC-000007' }), doc({ id: 'DOC-000003' })],
    });
    renderApp();
    await waitFor(() => expect(shell().dataset.document).toBe('DOC-000007'));
    expect(shell().dataset.group).toBe('M-000002');
    expect(api.listDocuments).toHaveBeenCalledWith('M-000002');
    // The pages are asked for once the selection has been drawn.
    await waitFor(() => expect(api.getDocumentPages).toHaveBeenCalledWith('DOC-000007'));
  });

  it('makes pdf.js ready once the workspace is on screen, though no preview asks for it', async () => {
    const sections = deferred<Section[]>();
    installFakeApi({ listSections: () => sections.promise, listGroups: () => [] });
    renderApp();
    await act(async () => {});
    // Not while the start-up's own data is still on its way.
    expect(pdfJs.preloads).toBe(0);
    sections.resolve(SECTIONS);
    await waitFor(() => expect(pdfJs.preloads).toBe(1));
    expect(document.querySelector('.wf-stage')!.textContent).toBe('Нет превью');
  });

  it('with no sections shows no tabs and stays on the materials section', async () => {
    const api = installFakeApi({ listSections: () => [] });
    renderApp();
    await waitFor(() => expect(api.listSections).toHaveBeenCalled());
    await act(async () => {});
    expect(document.querySelector('.wf-section-tabs')).toBeNull();
    expect(shell().dataset.section).toBe('3_Материалы');
    expect(api.listGroups).toHaveBeenCalledTimes(1);
  });

  it('starts on the first section when there is no materials section', async () => {
    const api = installFakeApi({ listSections: () => [SECTIONS[1], SECTIONS[0]] });
    renderApp();
    await started(api);
    expect(shell().dataset.section).toBe('2_Протоколы');
    expect(tab('Протоколы').className).toContain('is-active');
  });

  it('shows a project that cannot be opened on the error line', async () => {
    const api = installFakeApi({ initProject: () => Promise.reject(new Error('unable to open database file')) });
    renderApp();
    const alert = await screen.findByRole('alert');
    expect(alert.textContent).toBe('Не удалось открыть проект: unable to open database file');
    expect(document.querySelector('.wf-path-chip')!.textContent).toBe('Папка проекта не выбрана');
    expect(api.listGroups).not.toHaveBeenCalled();
    fireEvent.click(screen.getByRole('button', { name: 'Закрыть' }));
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('wraps the error line between words, breaking only a token longer than the line', async () => {
    installFakeApi({ initProject: () => Promise.reject(new Error('unable to open /home/engineer/Объект/база')) });
    const removeStylesheet = addStylesheet();
    try {
      renderApp();
      const text = (await screen.findByRole('alert')).querySelector('.wf-error__text')!;
      const css = getComputedStyle(text);
      // "break-all" cut Russian words anywhere ("подключ|ение").
      expect([css.wordBreak, css.overflowWrap, css.whiteSpace]).toEqual(['normal', 'anywhere', 'pre-wrap']);
    } finally {
      removeStylesheet();
    }
  });

  it('shows a plain-text refusal unchanged', async () => {
    installFakeApi({ listSections: () => Promise.reject('Project not initialized') });
    renderApp();
    expect((await screen.findByRole('alert')).textContent).toBe('Не удалось открыть проект: Project not initialized');
  });
});

describe('replies that overtake each other', () => {
  it('drops the groups of a section left before they arrived', async () => {
    const slow = deferred<Group[]>();
    let armed = false;
    const api = installFakeApi({
      listGroups: (id: string) =>
        id === '1_Схемы' && armed ? slow.promise : id === '2_Протоколы' ? [group({ id: 'P-000001', section_id: id })] : [],
      listDocuments: (id: string) => [doc({ id: id === 'P-000001' ? 'DOC-000002' : 'DOC-000001', group_id: id })],
    });
    renderApp();
    await waitFor(() => expect(tab('Материалы').className).toContain('is-active'));
    // The start-up asks once for each section's groups.
    await waitFor(() => expect(api.listGroups).toHaveBeenCalledTimes(4));
    armed = true;
    fireEvent.click(tab('Схемы'));
    fireEvent.click(tab('Протоколы'));
    await waitFor(() => expect(shell().dataset.document).toBe('DOC-000002'));
    await act(async () => slow.resolve([group({ id: 'S-000001', section_id: '1_Схемы' })]));
    expect(shell().dataset.section).toBe('2_Протоколы');
    expect(shell().dataset.group).toBe('P-000001');
    expect(shell().dataset.document).toBe('DOC-000002');
    expect(api.listDocuments).not.toHaveBeenCalledWith('S-000001');
  });

  it('drops the documents of a group that is no longer selected', async () => {
    const slow = deferred<DocumentRecord[]>();
    const api = installFakeApi({
      listGroups: (id: string) => (id === '1_Схемы' ? [group({ id: 'S-000001', section_id: id })] : []),
      listDocuments: () => slow.promise,
    });
    renderApp();
    await started(api);
    fireEvent.click(tab('Схемы'));
    await waitFor(() => expect(api.listDocuments).toHaveBeenCalledWith('S-000001'));
    fireEvent.click(tab('Протоколы'));
    await waitFor(() => expect(api.listGroups).toHaveBeenCalledWith('2_Протоколы'));
    await act(async () => slow.resolve([doc({ id: 'DOC-000009', group_id: 'S-000001' })]));
    expect(shell().dataset.group).toBe('');
    expect(shell().dataset.document).toBe('');
    expect(api.getDocumentPages).not.toHaveBeenCalled();
  });

  it('drops search hits of an earlier query that arrive after a later one', async () => {
    const early = deferred<DocumentRecord[]>();
    const api = installFakeApi({
      listGroups: (id: string) => (id === '3_Материалы' ? [group({ id: 'M-000001', name: 'Арматура' })] : []),
      searchDocuments: (q: string) => (q === 'арм' ? early.promise : [doc({ id: 'DOC-000002', group_id: 'M-000001' })]),
    });
    renderApp();
    await started(api);
    fireEvent.change(searchBox(), { target: { value: 'арм' } });
    await waitFor(() => expect(api.searchDocuments).toHaveBeenCalledWith('арм'));
    fireEvent.change(searchBox(), { target: { value: 'арма' } });
    await waitFor(() => expect(document.querySelectorAll('.wf-search-result')).toHaveLength(1));
    await act(async () => early.resolve([doc({ id: 'DOC-000001' }), doc({ id: 'DOC-000003' })]));
    expect(document.querySelectorAll('.wf-search-result')).toHaveLength(1);
    expect(document.querySelector('.wf-search-hl')!.textContent).toBe('Арма');
  });
});

describe('search', () => {
  it('asks nothing below two characters, and one request after a quick run of typing', async () => {
    const api = installFakeApi();
    renderApp();
    await started(api);
    fireEvent.change(searchBox(), { target: { value: '  a ' } });
    expect(dropdownText()).toBe('Введите минимум 2 символа');
    fireEvent.change(searchBox(), { target: { value: 'ab' } });
    fireEvent.change(searchBox(), { target: { value: ' abc ' } });
    await waitFor(() => expect(api.searchDocuments).toHaveBeenCalled());
    await waitFor(() => expect(dropdownText()).toBe('Ничего не найдено'));
    expect(api.searchDocuments.mock.calls).toEqual([['abc']]);
  });

  it('marks the query in the lines of each hit and keeps the letters of the text', async () => {
    const api = installFakeApi({
      listGroups: (id: string) =>
        id === '3_Материалы' ? [group({ id: 'M-000001', name: 'Поставка арматуры', received_date: '2024-02-01' })] : [],
      searchDocuments: () => [
        doc({ id: 'DOC-000001', group_id: 'M-000001', doc_type: 'Сертификат', doc_number: '17', material_name: 'Арматура А500С' }),
        doc({ id: 'DOC-000002', group_id: null, doc_type: 'Паспорт' }),
      ],
    });
    renderApp();
    await started(api);
    fireEvent.change(searchBox(), { target: { value: 'арматур' } });
    await waitFor(() => expect(document.querySelectorAll('.wf-search-result')).toHaveLength(2));
    const [first, second] = [...document.querySelectorAll('.wf-search-result')];
    expect([...first.querySelectorAll('.wf-search-result__main > span')].map((l) => l.innerHTML)).toEqual([
      'Поставка <mark class="wf-search-hl">арматур</mark>ы',
      '2024-02-01 · Сертификат',
      '№ 17 · <mark class="wf-search-hl">Арматур</mark>а А500С',
    ]);
    expect(second.querySelector('.wf-search-result__supply')).toBeNull();
  });

  it('shows a failed search on the error line and keeps the earlier hits', async () => {
    let fail = false;
    const api = installFakeApi({
      searchDocuments: () => (fail ? Promise.reject(new Error('database is locked')) : [doc({ id: 'DOC-000001' , doc_type: 'Паспорт'})]),
    });
    renderApp();
    await started(api);
    fireEvent.change(searchBox(), { target: { value: 'пасп' } });
    await waitFor(() => expect(document.querySelectorAll('.wf-search-result')).toHaveLength(1));
    fail = true;
    fireEvent.change(searchBox(), { target: { value: 'паспо' } });
    expect((await screen.findByRole('alert')).textContent).toBe('Ошибка поиска: database is locked');
    expect(document.querySelectorAll('.wf-search-result')).toHaveLength(1);
  });

  it('goes to the section, group and document of a chosen hit', async () => {
    const api = installFakeApi({
      listGroups: (id: string) =>
        id === '2_Протоколы' ? [group({ id: 'P-000001' }), group({ id: 'P-000002', name: 'Испытания' })] : [],
      listDocuments: (id: string) => (id === 'P-000002' ? [doc({ id: 'DOC-000004' }), doc({ id: 'DOC-000005' })] : []),
      searchDocuments: () => [doc({ id: 'DOC-000005', group_id: 'P-000002', doc_type: 'Протокол' })],
    });
    renderApp();
    await started(api);
    fireEvent.change(searchBox(), { target: { value: 'протокол' } });
    fireEvent.click(await screen.findByRole('button', { name: /Испытания/ }));
    await waitFor(() => expect(shell().dataset.document).toBe('DOC-000005'));
    expect(shell().dataset.section).toBe('2_Протоколы');
    expect(shell().dataset.group).toBe('P-000002');
    expect(tab('Протоколы').className).toContain('is-active');
    expect(searchBox().value).toBe('');
    expect(dropdownText()).toBeNull();
    // The pages are asked for once the chosen document is drawn, which may be a render later.
    await waitFor(() => expect(api.getDocumentPages).toHaveBeenLastCalledWith('DOC-000005'));
  });

  it('only closes the drop-down for a hit without a group', async () => {
    const api = installFakeApi({ searchDocuments: () => [doc({ id: 'DOC-000001', doc_type: 'Паспорт' })] });
    renderApp();
    await started(api);
    const calls = api.listGroups.mock.calls.length;
    fireEvent.change(searchBox(), { target: { value: 'паспорт' } });
    fireEvent.click(await screen.findByRole('button', { name: /Паспорт/ }));
    expect(dropdownText()).toBeNull();
    expect(searchBox().value).toBe('');
    expect(api.listGroups.mock.calls.length).toBe(calls);
  });

  it('closes on Escape emptying the query, and on a press outside keeping it', async () => {
    const api = installFakeApi();
    renderApp();
    await started(api);
    fireEvent.change(searchBox(), { target: { value: 'x' } });
    fireEvent.mouseDown(document.body);
    expect(dropdownText()).toBeNull();
    expect(searchBox().value).toBe('x');
    fireEvent.change(searchBox(), { target: { value: 'xy' } });
    fireEvent.keyDown(searchBox(), { key: 'Escape', code: 'Escape' });
    expect(dropdownText()).toBeNull();
    expect(searchBox().value).toBe('');
  });

  it('takes Ctrl+F by its key code, also in a Russian layout and inside a text field', async () => {
    const api = installFakeApi();
    renderApp();
    await started(api);
    const other = document.createElement('input');
    document.body.appendChild(other);
    other.focus();
    const event = new KeyboardEvent('keydown', { key: 'а', code: 'KeyF', ctrlKey: true, bubbles: true, cancelable: true });
    act(() => {
      other.dispatchEvent(event);
    });
    expect(event.defaultPrevented).toBe(true);
    expect(document.activeElement).toBe(searchBox());
    expect(dropdownText()).toBe('Введите минимум 2 символа');

    // "/" typed into a text field stays there; elsewhere it goes to the search.
    other.focus();
    const typed = new KeyboardEvent('keydown', { key: '.', code: 'Slash', bubbles: true, cancelable: true });
    other.dispatchEvent(typed);
    expect(typed.defaultPrevented).toBe(false);
    expect(document.activeElement).toBe(other);
    other.blur();
    const slash = new KeyboardEvent('keydown', { key: '/', code: 'Slash', bubbles: true, cancelable: true });
    act(() => {
      document.body.dispatchEvent(slash);
    });
    expect(slash.defaultPrevented).toBe(true);
    expect(document.activeElement).toBe(searchBox());
    other.remove();
  });
});

describe('top bar', () => {
  it('toggles the preview column and sends nothing for the current tab', async () => {
    const api = installFakeApi();
    renderApp();
    await started(api);
    expect(document.querySelector('.wf-col--right')).not.toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Скрыть превью' }));
    expect(document.querySelector('.wf-col--right')).toBeNull();
    expect((document.querySelector('.wf-pane') as HTMLElement).style.gridTemplateColumns).toBe('1fr');
    expect(screen.getByRole('button', { name: 'Показать превью' }).getAttribute('aria-pressed')).toBe('false');
    const calls = api.listGroups.mock.calls.length;
    fireEvent.click(tab('Материалы'));
    expect(api.listGroups.mock.calls.length).toBe(calls);
  });

  it('marks the account button when a newer version exists', async () => {
    const api = installFakeApi({
      checkAppVersion: () => ({ current_version: '1.0.18', latest_version: '1.1.0', update_available: true, download_url: '' }),
    });
    renderApp();
    await started(api);
    const button = await screen.findByRole('button', { name: 'Аккаунт, доступна новая версия' });
    expect(button.className).toContain('has-update');
    expect(button.querySelector('.wf-settings-button__dot')).not.toBeNull();
  });
});
