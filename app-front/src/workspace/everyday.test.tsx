// @vitest-environment jsdom
import { act, cleanup, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { DocumentPage, DocumentRecord, Group } from '../records/catalogue';
import { deferred, installFakeApi } from '../test/fakeApi';
import { renderApp } from '../test/fakeShell';
import { doc, group } from '../test/records';

beforeEach(() => localStorage.clear());
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

const shell = () => document.querySelector('.wf-shell') as HTMLElement;
const sidebar = () => document.querySelector('.wf-supply-panel') as HTMLElement;
const supplies = () => [...sidebar().querySelectorAll('.wf-supply__name')].map((e) => e.textContent);
const card = (i: number) => document.querySelectorAll('.wf-doc-row')[i] as HTMLElement;

function page(fields: Partial<DocumentPage>): DocumentPage {
  return {
    id: 'DOC-000001-p01',
    document_id: 'DOC-000001',
    page_num: 1,
    filename: 'скан.pdf',
    stored_path: '/p/скан.pdf',
    is_pdf: true,
    file_size: 10,
    rotation: null,
    created_at: '2024-01-01 00:00:00',
    ...fields,
  };
}

describe('supply sidebar', () => {
  const materials = [
    group({ id: 'M-000001', name: 'Арматура', material_category: 'Металл', folder_path: '3_Материалы/M001', doc_count: 2 }),
    group({ id: 'M-000002', name: 'Бетон B25', material_category: ' Бетон ', received_date: '2024-03-05' }),
  ];

  it('lists supplies by category, filters them flat, and restores the tree when cleared', async () => {
    installFakeApi({ listGroups: (id: string) => (id === '3_Материалы' ? materials : []) });
    renderApp();
    await waitFor(() => expect(supplies()).toEqual(['Арматура', 'Бетон B25']));
    expect([...sidebar().querySelectorAll('.wf-tree-label')].map((e) => e.textContent)).toEqual(['Металл', 'Бетон']);
    expect(sidebar().querySelector('.wf-supply__ext')!.textContent).toBe('#1');
    expect(sidebar().querySelector('.wf-supply__date')!.textContent).toBe('05.03.2024');
    expect(sidebar().querySelector('.wf-supply__count.is-empty')!.textContent).toBe('Документов нет');

    fireEvent.click(within(sidebar()).getByRole('button', { name: /Металл/ }));
    expect(supplies()).toEqual(['Бетон B25']);
    const filter = within(sidebar()).getByLabelText('Поиск поставок');
    fireEvent.change(filter, { target: { value: ' m001 ' } });
    expect(supplies()).toEqual(['Арматура']);
    expect(sidebar().querySelector('.wf-tree-label')).toBeNull();
    expect(sidebar().querySelector('.wf-supply-panel__count')!.textContent).toBe('1');
    fireEvent.change(filter, { target: { value: 'нет такой' } });
    expect(supplies()).toEqual([]);
    expect(sidebar().querySelector('.wf-supply-panel__count')!.textContent).toBe('0');
    fireEvent.click(within(sidebar()).getByRole('button', { name: 'Очистить' }));
    // The collapsed category stays collapsed.
    expect(supplies()).toEqual(['Бетон B25']);
    expect(sidebar().querySelector('.wf-supply-panel__count')!.textContent).toBe('2');
  });

  it('creates a group under the default name when the prompt is left empty, and selects it', async () => {
    const created = group({ id: 'M-000003', name: 'Новая поставка 05.03.2024' });
    let list = materials;
    const api = installFakeApi({
      listGroups: (id: string) => (id === '3_Материалы' ? list : []),
      createGroup: () => {
        list = [...materials, created];
        return created;
      },
    });
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(new Date(2024, 2, 5, 12));
    const prompt = vi.spyOn(window, 'prompt').mockReturnValue('   ');
    renderApp();
    await waitFor(() => expect(supplies()).toHaveLength(2));
    fireEvent.click(screen.getByRole('button', { name: 'Создать пустую группу' }));
    await waitFor(() => expect(shell().dataset.group).toBe('M-000003'));
    vi.useRealTimers();
    expect(prompt).toHaveBeenCalledWith('Название', 'Новая поставка 05.03.2024');
    expect(api.createGroup).toHaveBeenCalledWith('3_Материалы', 'Новая поставка 05.03.2024');
    expect(supplies()).toContain('Новая поставка 05.03.2024');
  });

  it('creates nothing when the prompt is cancelled, and shows a failure on the error line', async () => {
    const api = installFakeApi({ createGroup: () => Promise.reject(new Error('database is locked')) });
    const prompt = vi.spyOn(window, 'prompt').mockReturnValue(null);
    renderApp();
    await waitFor(() => expect(api.listGroups).toHaveBeenCalled());
    fireEvent.click(screen.getByRole('button', { name: 'Создать пустую группу' }));
    expect(api.createGroup).not.toHaveBeenCalled();
    prompt.mockReturnValue('Склад');
    fireEvent.click(screen.getByRole('button', { name: 'Создать пустую группу' }));
    expect((await screen.findByRole('alert')).textContent).toBe('Ошибка создания: database is locked');
  });
});

describe('document cards', () => {
  const g = group({ id: 'M-000001', name: 'Арматура' });

  it('saves a typed type in its canonical form, and puts the old value back when the save fails', async () => {
    let fail = false;
    const api = installFakeApi({
      listGroups: (id: string) => (id === '3_Материалы' ? [g] : []),
      listDocuments: () => [doc({ id: 'DOC-000001', group_id: 'M-000001', doc_number: '17' })],
      updateDocumentFields: () => (fail ? Promise.reject(new Error('disk full')) : null),
    });
    renderApp();
    await waitFor(() => expect(shell().dataset.document).toBe('DOC-000001'));
    const typeEditor = card(0).querySelector('.wf-doc-type .ui-edit__edit') as HTMLButtonElement;
    fireEvent.click(typeEditor);
    const input = card(0).querySelector('.wf-doc-type input') as HTMLInputElement;
    fireEvent.change(input, { target: { value: '  паспорт   КАЧЕСТВА ' } });
    fireEvent.blur(input);
    await waitFor(() => expect(api.updateDocumentFields).toHaveBeenCalled());
    expect(api.updateDocumentFields.mock.calls[0][0]).toMatchObject({ id: 'DOC-000001', doc_type: 'Паспорт качества' });

    fail = true;
    const number = card(0).querySelector('.wf-doc-field--number .ui-edit__edit') as HTMLButtonElement;
    fireEvent.click(number);
    const numberInput = card(0).querySelector('.wf-doc-field--number textarea') as HTMLTextAreaElement;
    fireEvent.change(numberInput, { target: { value: '18' } });
    fireEvent.blur(numberInput);
    expect((await screen.findByRole('alert')).textContent).toBe('Ошибка сохранения: disk full');
    expect(card(0).querySelector('.wf-doc-field--number .ui-edit__text')!.textContent).toBe('17');
  });

  it('keeps a card locked while its recognition runs, so no edit can overwrite the result', async () => {
    const reply = deferred<DocumentRecord>();
    const api = installFakeApi({
      listGroups: (id: string) => (id === '3_Материалы' ? [g] : []),
      listDocuments: () => [doc({ id: 'DOC-000001', group_id: 'M-000001', status: 'pending' })],
      getAuthTokenExists: () => true,
      recognizeDocument: () => reply.promise,
    });
    renderApp();
    await waitFor(() => expect(shell().dataset.document).toBe('DOC-000001'));
    fireEvent.click(within(card(0)).getByRole('button', { name: 'Распознать' }));
    await waitFor(() => expect(api.recognizeDocument).toHaveBeenCalledWith('DOC-000001'));
    // The lock is drawn by the render that follows the call.
    await waitFor(() => expect(card(0).querySelectorAll('.ui-edit--locked').length).toBeGreaterThan(0));
    expect(card(0).querySelector('.wf-doc-field--number .ui-edit__edit')).toBeNull();
    expect(card(0).querySelector('.wf-doc-field--number .ui-edit--locked')).not.toBeNull();
    // Leaving the page now asks first; once the reply is in, it does not.
    const leaving = () => {
      const e = new Event('beforeunload', { cancelable: true });
      window.dispatchEvent(e);
      return e.defaultPrevented;
    };
    expect(leaving()).toBe(true);
    await act(async () =>
      reply.resolve(doc({ id: 'DOC-000001', group_id: 'M-000001', status: 'recognized', doc_number: '42' })),
    );
    expect(card(0).querySelector('.wf-doc-field--number .ui-edit__text')!.textContent).toBe('42');
    expect((card(0).querySelector('.wf-doc-field--number .ui-edit__edit') as HTMLButtonElement).disabled).toBe(false);
    expect(within(card(0)).getByRole('button', { name: 'Подтвердить' })).toBeTruthy();
    expect(api.updateDocumentFields).not.toHaveBeenCalled();
    await waitFor(() => expect(leaving()).toBe(false));
  });

  it('asks for a token in the settings instead of recognising without one', async () => {
    const api = installFakeApi({
      listGroups: (id: string) => (id === '3_Материалы' ? [g] : []),
      listDocuments: () => [doc({ id: 'DOC-000001', group_id: 'M-000001', status: 'pending' })],
      getAuthTokenExists: () => false,
    });
    renderApp();
    await waitFor(() => expect(shell().dataset.document).toBe('DOC-000001'));
    fireEvent.click(within(card(0)).getByRole('button', { name: 'Распознать' }));
    const dialog = await screen.findByRole('dialog');
    expect(within(dialog).getByRole('status').textContent).toBe(
      'Для распознавания нужен токен доступа. Добавьте его в настройках ниже.',
    );
    expect(api.recognizeDocument).not.toHaveBeenCalled();
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('deletes a document only after its confirmation and reloads the group, its count in the sidebar too', async () => {
    let docs = [
      doc({ id: 'DOC-000001', group_id: 'M-000001', original_name: 'скан.pdf' }),
      doc({ id: 'DOC-000002', group_id: 'M-000001', original_name: 'акт.pdf' }),
    ];
    const api = installFakeApi({
      listGroups: (id: string) => (id === '3_Материалы' ? [{ ...g, doc_count: docs.length }] : []),
      listDocuments: () => docs,
      deleteDocument: (id: string) => {
        docs = docs.filter((d) => d.id !== id);
        return null;
      },
    });
    const count = () => sidebar().querySelector('.wf-supply__count')!.textContent;
    renderApp();
    await waitFor(() => expect(shell().dataset.document).toBe('DOC-000001'));
    fireEvent.click(within(card(0)).getByRole('button', { name: 'Действия документа' }));
    fireEvent.click(screen.getByRole('menuitem', { name: 'Удалить' }));
    const dialog = await screen.findByRole('dialog');
    expect(within(dialog).getByText('Удалить документ?')).toBeTruthy();
    expect(within(dialog).getByText('скан.pdf')).toBeTruthy();
    expect(api.deleteDocument).not.toHaveBeenCalled();
    expect(count()).toBe('2');
    fireEvent.click(within(dialog).getByRole('button', { name: 'Удалить' }));
    await waitFor(() => expect(document.querySelectorAll('.wf-doc-row')).toHaveLength(1));
    expect(api.deleteDocument).toHaveBeenCalledWith('DOC-000001');
    expect(count()).toBe('1');

    fireEvent.click(within(card(0)).getByRole('button', { name: 'Действия документа' }));
    fireEvent.click(screen.getByRole('menuitem', { name: 'Удалить' }));
    fireEvent.click(within(await screen.findByRole('dialog')).getByRole('button', { name: 'Удалить' }));
    await waitFor(() => expect(screen.getByText('Нет документов')).toBeTruthy());
    expect(count()).toBe('Документов нет');
  });

  it('saves the supply volume as a number read from the typed text', async () => {
    const api = installFakeApi({ listGroups: (id: string) => (id === '3_Материалы' ? [g] : []) });
    renderApp();
    await waitFor(() => expect(shell().dataset.group).toBe('M-000001'));
    const volume = screen.getByPlaceholderText('объём') as HTMLInputElement;
    fireEvent.change(volume, { target: { value: '12,5 м3' } });
    fireEvent.blur(volume);
    await waitFor(() => expect(api.updateGroup).toHaveBeenCalled());
    expect((api.updateGroup.mock.calls[0][0] as Group).volume).toBe(12.5);
  });
});

describe('page preview', () => {
  it('turns a page of a PDF stored as one row under the id of that row', async () => {
    const pages = [1, 2, 3].map((n) =>
      page({ id: `DOC-000001-p0${n}`, page_num: n, stored_path: '/p/скан.pdf', rotation: 90 }),
    );
    const api = installFakeApi({
      listGroups: (id: string) => (id === '3_Материалы' ? [group({ id: 'M-000001' })] : []),
      listDocuments: () => [doc({ id: 'DOC-000001', group_id: 'M-000001', page_count: 3 })],
      getDocumentPages: () => pages,
      readFilePreview: () => '',
    });
    renderApp();
    await waitFor(() => expect(screen.getByText('Стр. 1 / 3')).toBeTruthy());
    fireEvent.click(screen.getByRole('button', { name: 'Следующая' }));
    fireEvent.click(screen.getByRole('button', { name: 'Следующая' }));
    expect(screen.getByText('Стр. 3 / 3')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Повернуть на 90°' }));
    await waitFor(() => expect(api.setPageRotation).toHaveBeenCalledWith('DOC-000001-p01', 180));
    expect(screen.getByRole('button', { name: 'Повернуть на 90°' }).getAttribute('title')).toBe('Поворот: 180°');
    // Another entry of the same file shows the same turn.
    fireEvent.click(screen.getByRole('button', { name: 'Предыдущая' }));
    expect(screen.getByRole('button', { name: 'Повернуть на 90°' }).getAttribute('title')).toBe('Поворот: 180°');
  });

  // A PDF imported with a row per page, turned on its first page and loaded again: every page
  // shows and names the stored turn, and a turn from a later page goes on from it.
  it('shows and names the turn of a PDF with a row per page on every page', async () => {
    const pages = [1, 2, 3].map((n) =>
      page({ id: `DOC-000001-p0${n}`, page_num: n, stored_path: '/p/скан.pdf', rotation: n === 1 ? 90 : null }),
    );
    const api = installFakeApi({
      listGroups: (id: string) => (id === '3_Материалы' ? [group({ id: 'M-000001' })] : []),
      listDocuments: () => [doc({ id: 'DOC-000001', group_id: 'M-000001', page_count: 3 })],
      getDocumentPages: () => pages,
      readFilePreview: () => '',
    });
    renderApp();
    await waitFor(() => expect(screen.getByText('Стр. 1 / 3')).toBeTruthy());
    const title = () => screen.getByRole('button', { name: 'Повернуть на 90°' }).getAttribute('title');
    expect(title()).toBe('Поворот: 90°');
    fireEvent.click(screen.getByRole('button', { name: 'Следующая' }));
    expect(screen.getByText('Стр. 2 / 3')).toBeTruthy();
    expect(title()).toBe('Поворот: 90°');
    fireEvent.click(screen.getByRole('button', { name: 'Повернуть на 90°' }));
    await waitFor(() => expect(api.setPageRotation).toHaveBeenCalledWith('DOC-000001-p01', 180));
    expect(title()).toBe('Поворот: 180°');
  });

  it('turns each page of a document of separate files under its own id, four turns coming round', async () => {
    const pages = [page({ id: 'DOC-000001-p01', stored_path: '/p/1.jpg', rotation: 270 })];
    const api = installFakeApi({
      listGroups: (id: string) => (id === '3_Материалы' ? [group({ id: 'M-000001' })] : []),
      listDocuments: () => [doc({ id: 'DOC-000001', group_id: 'M-000001' })],
      getDocumentPages: () => pages,
      readFilePreview: () => '',
    });
    renderApp();
    await waitFor(() => expect(screen.getByText('Стр. 1 / 1')).toBeTruthy());
    const turn = screen.getByRole('button', { name: 'Повернуть на 90°' });
    expect(turn.getAttribute('title')).toBe('Поворот: 270°');
    fireEvent.click(turn);
    expect(turn.getAttribute('title')).toBe('Повернуть на 90°');
    await waitFor(() => expect(api.setPageRotation).toHaveBeenLastCalledWith('DOC-000001-p01', 0));
    for (let i = 0; i < 3; i++) fireEvent.click(turn);
    await waitFor(() => expect(api.setPageRotation).toHaveBeenLastCalledWith('DOC-000001-p01', 270));
  });

  // A window too narrow for the preview's column: the preview opens over the documents, from the
  // card or the header, and closes by its own button or Escape.
  it('opens the preview over the documents in a narrow window', async () => {
    vi.spyOn(window, 'matchMedia').mockImplementation(
      (query: string) =>
        ({
          matches: query === '(max-width: 1100px)',
          media: query,
          addEventListener: () => {},
          removeEventListener: () => {},
        }) as unknown as MediaQueryList,
    );
    installFakeApi({
      listGroups: (id: string) => (id === '3_Материалы' ? [group({ id: 'M-000001' })] : []),
      listDocuments: () => [doc({ id: 'DOC-000001', group_id: 'M-000001' })],
      getDocumentPages: () => [page({})],
      readFilePreview: () => '',
    });
    renderApp();
    await waitFor(() => expect(shell().dataset.document).toBe('DOC-000001'));
    const overlay = () => document.querySelector('.wf-col--right.wf-col--overlay');
    const toggle = () => screen.getByRole('button', { name: /превью$/, pressed: !!overlay() });
    expect(overlay()).toBeNull();
    expect((toggle() as HTMLButtonElement).disabled).toBe(false);

    fireEvent.click(card(0).querySelector('[aria-label="Открыть превью документа"]')!);
    expect(overlay()).not.toBeNull();
    expect(toggle().getAttribute('aria-label')).toBe('Скрыть превью');
    expect(within(overlay() as HTMLElement).queryByRole('button', { name: 'Развернуть превью' })).toBeNull();
    fireEvent.click(within(overlay() as HTMLElement).getByRole('button', { name: 'Закрыть превью' }));
    expect(overlay()).toBeNull();

    fireEvent.click(toggle());
    expect(overlay()).not.toBeNull();
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(overlay()).toBeNull();
    expect(toggle().getAttribute('aria-label')).toBe('Показать превью');
  });

  it('steps the zoom within its bounds and expands until Escape', async () => {
    installFakeApi({
      listGroups: (id: string) => (id === '3_Материалы' ? [group({ id: 'M-000001' })] : []),
      listDocuments: () => [doc({ id: 'DOC-000001', group_id: 'M-000001' })],
      getDocumentPages: () => [page({ stored_path: '/p/1.jpg' })],
      readFilePreview: () => 'data:image/jpeg;base64,AAAA',
    });
    renderApp();
    const img = (await waitFor(() => {
      const found = document.querySelector('.catalog-preview-image');
      expect(found).not.toBeNull();
      return found;
    })) as HTMLImageElement;
    for (let i = 0; i < 3; i++) fireEvent.click(screen.getByRole('button', { name: 'Уменьшить' }));
    expect(img.style.width).toBe('50%');
    fireEvent.click(screen.getByRole('button', { name: 'По ширине' }));
    expect(img.style.width).toBe('100%');
    fireEvent.click(screen.getByRole('button', { name: 'Развернуть превью' }));
    expect(document.querySelector('.wf-col--supply')).toBeNull();
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(document.querySelector('.wf-col--supply')).not.toBeNull();
  });
});

describe('settings', () => {
  it('saves a typed token without its blanks, and keeps the dialog open with a refusal', async () => {
    let refuse = true;
    const api = installFakeApi({
      getAuthTokenExists: () => false,
      setAuthToken: () => (refuse ? Promise.reject(new Error('Токен недействителен')) : null),
    });
    renderApp();
    await waitFor(() => expect(api.listGroups).toHaveBeenCalled());
    fireEvent.click(screen.getByRole('button', { name: 'Аккаунт' }));
    const dialog = await screen.findByRole('dialog');
    expect(dialog.querySelector('.wf-balance-card__figure')!.textContent).toBe('—');
    const field = within(dialog).getByLabelText('Токен доступа', { selector: 'input' }) as HTMLInputElement;
    expect(field.placeholder).toBe('Вставьте токен');
    fireEvent.change(field, { target: { value: '  qt-123  ' } });
    fireEvent.click(within(dialog).getByRole('button', { name: 'Сохранить' }));
    await waitFor(() => expect(within(dialog).getByRole('status').textContent).toBe('Токен недействителен'));
    expect(api.setAuthToken).toHaveBeenCalledWith('qt-123');
    refuse = false;
    fireEvent.click(within(dialog).getByRole('button', { name: 'Сохранить' }));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
  });

  it('shows a stored token with its balance, and deletes it only after the question', async () => {
    const api = installFakeApi({
      getAuthTokenExists: () => true,
      getAuthToken: () => 'qt-123',
      getBalance: () => 0,
    });
    const confirm = vi.spyOn(window, 'confirm').mockReturnValue(false);
    renderApp();
    await waitFor(() => expect(api.listGroups).toHaveBeenCalled());
    fireEvent.click(screen.getByRole('button', { name: 'Аккаунт' }));
    const dialog = await screen.findByRole('dialog');
    await waitFor(() => expect(dialog.querySelector('.wf-balance-card__figure')!.textContent).toBe('0'));
    expect((within(dialog).getByLabelText('Токен доступа', { selector: 'input' }) as HTMLInputElement).value).toBe('qt-123');
    fireEvent.click(within(dialog).getByRole('button', { name: /Удалить токен/ }));
    await waitFor(() => expect(confirm).toHaveBeenCalled());
    expect(api.deleteAuthToken).not.toHaveBeenCalled();
    confirm.mockReturnValue(true);
    fireEvent.click(within(dialog).getByRole('button', { name: /Удалить токен/ }));
    await waitFor(() => expect(api.deleteAuthToken).toHaveBeenCalled());
    await waitFor(() => expect(dialog.querySelector('.wf-balance-card--empty')).not.toBeNull());
    expect(dialog.querySelector('.wf-balance-card__figure')!.textContent).toBe('—');
    // Pressing save with an untouched field sends nothing.
    fireEvent.click(within(dialog).getByRole('button', { name: 'Сохранить' }));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(api.setAuthToken).not.toHaveBeenCalled();
    expect(api.deleteAuthToken).toHaveBeenCalledTimes(1);
  });

  it('offers a newer version and shows the program version', async () => {
    installFakeApi({
      checkAppVersion: () => ({
        current_version: '1.0.18',
        latest_version: '1.1.0',
        update_available: true,
        download_url: 'https://zentaro.example/download',
      }),
    });
    renderApp();
    fireEvent.click(await screen.findByRole('button', { name: 'Аккаунт, доступна новая версия' }));
    const dialog = await screen.findByRole('dialog');
    expect(dialog.querySelector('.wf-settings__update-title')!.textContent).toBe('Доступна новая версия 1.1.0');
    expect(dialog.querySelector('.wf-settings__version')!.textContent).toBe('Версия программы: 1.0.18');
  });
});
