// @vitest-environment jsdom
import { act, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { beforeEach, describe, expect, it } from 'vitest';
import { deferred, installFakeApi } from '../../test/fakeApi';
import { fakeShell, renderApp } from '../../test/fakeShell';
import type { SmartBatchComposition } from '../../records/smart';

// The shell's file dialog answers what the test chose.
let chosen: unknown = null;
let dialogCalls: unknown[] = [];
const { handlers } = fakeShell(async (name, args) => {
  if (name !== 'plugin:dialog|open') throw new Error('no shell');
  dialogCalls.push(args);
  if (chosen instanceof Error) throw chosen;
  return chosen;
});

beforeEach(() => {
  chosen = null;
  dialogCalls = [];
});

const dialog = () => document.querySelector('.wf-import-dialog') as HTMLElement;
const names = () => [...dialog().querySelectorAll('.wf-upload-item__name')].map((n) => n.textContent);
const chips = () => [...dialog().querySelectorAll('.wf-section-chip__btn')].map((n) => n.textContent);

async function openDialog() {
  await waitFor(() => expect(window.api.listGroups).toHaveBeenCalled());
  fireEvent.click(screen.getAllByRole('button', { name: /Добавить документы/ })[0]);
  await waitFor(() => expect(dialog()).not.toBeNull());
}

async function choose(paths: unknown) {
  chosen = paths;
  await act(async () => fireEvent.click(within(dialog()).getByRole('button', { name: /Перетащите файлы/ })));
}

const emptyComposition = (id: string): SmartBatchComposition => ({
  batch_id: id,
  section_id: '',
  supplies: [],
  documents: [],
  candidates: [],
  confirmed_group_ids: [],
  confirmed_document_ids: [],
});

describe('import dialog', () => {
  it('collects files per section, keeps the first entry of a path and asks the file dialog for documents', async () => {
    installFakeApi();
    renderApp();
    await openDialog();
    expect(within(dialog()).getByRole('button', { name: 'Распознать' })).toHaveProperty('disabled', true);
    await choose(['/scans/a.pdf', '/scans/b.png']);
    expect(dialogCalls[0]).toEqual({
      multiple: true,
      filters: [{ name: 'Documents', extensions: ['pdf', 'jpg', 'jpeg', 'png', 'tif', 'tiff'] }],
    });
    fireEvent.click(within(dialog()).getByRole('tab', { name: 'Схемы' }));
    await choose('C:\\scans\\c.tif');
    await choose(['/scans/a.pdf']);
    await choose(null);
    expect(names()).toEqual(['a.pdf', 'b.png', 'c.tif']);
    expect(chips()).toEqual(['Материалы', 'Материалы', 'Схемы']);
    expect(dialog().querySelector('.wf-upload-note')!.textContent).toBe('Каждый файл уйдёт в свой раздел');

    fireEvent.click(within(dialog()).getAllByRole('button', { name: 'Убрать' })[1]);
    expect(names()).toEqual(['a.pdf', 'c.tif']);
    fireEvent.click(dialog().querySelectorAll('.wf-section-chip__btn')[0]);
    const list = screen.getByRole('listbox');
    expect(list.closest('[role="dialog"]')).toBeNull();
    expect([...list.querySelectorAll('[role="option"]')].map((o) => o.textContent)).toEqual([
      'Материалы',
      'Схемы',
      'Протоколы',
      'Рабочая документация',
    ]);
    fireEvent.click(within(list).getByRole('option', { name: 'Протоколы' }));
    expect(screen.queryByRole('listbox')).toBeNull();
    expect(chips()).toEqual(['Протоколы', 'Схемы']);
  });

  it('names the files that are gone as they are added, counts the list and starts nothing until they are removed', async () => {
    const gone = new Set(['/scans/нет.pdf', '/scans/удалён 2.png']);
    const api = installFakeApi({ getAuthTokenExists: () => true, pathIsFile: (path: string) => !gone.has(path) });
    renderApp();
    await openDialog();
    const count = () => {
      const line = dialog().querySelector('.wf-upload-count');
      return line ? [...line.querySelectorAll('span')].map((s) => s.textContent).join(' · ') : null;
    };
    const missing = () =>
      [...dialog().querySelectorAll('.wf-upload-item.is-missing')].map((row) => [
        row.querySelector('.wf-upload-item__name')!.textContent,
        row.querySelector('.wf-upload-item__missing')!.textContent,
      ]);
    const recognize = () => within(dialog()).getByRole('button', { name: 'Распознать' }) as HTMLButtonElement;
    expect(count()).toBeNull();
    const thirty = Array.from({ length: 28 }, (_, i) => `/scans/скан ${i + 1}.pdf`);
    await choose([...thirty.slice(0, 10), '/scans/нет.pdf']);
    await choose([...thirty.slice(10), '/scans/удалён 2.png', '/scans/скан 1.pdf']);
    await waitFor(() => expect(missing()).toHaveLength(2));
    expect(missing()).toEqual([
      ['нет.pdf', 'Файл не найден'],
      ['удалён 2.png', 'Файл не найден'],
    ]);
    // Each path is looked up once, when it joins the list.
    expect(api.pathIsFile).toHaveBeenCalledTimes(30);
    expect(count()).toBe('30 файлов · не найдено: 2 — нет.pdf, удалён 2.png');
    expect(recognize().disabled).toBe(true);
    expect(dialog().querySelector('.wf-upload-note')!.textContent).toBe('Уберите из списка файлы, которых нет');

    // One by its row, the other with every file that is gone.
    const row = [...dialog().querySelectorAll('.wf-upload-item')].find((r) => r.textContent!.includes('нет.pdf'))!;
    fireEvent.click(within(row as HTMLElement).getByRole('button', { name: 'Убрать' }));
    expect(count()).toBe('29 файлов · не найдено: 1 — удалён 2.png');
    fireEvent.click(within(dialog()).getByRole('button', { name: 'Убрать ненайденные' }));
    expect(count()).toBe('28 файлов');
    expect(recognize().disabled).toBe(false);
    fireEvent.click(recognize());
    await waitFor(() => expect(api.prepareSmartBatch).toHaveBeenCalledWith('3_Материалы', thirty));
  });

  it('shows a failing file dialog on the error line and keeps the list', async () => {
    installFakeApi();
    renderApp();
    await openDialog();
    await choose(['/a.pdf']);
    await choose(new Error('portal closed'));
    expect((await screen.findByRole('alert', { hidden: true })).textContent).toBe('Ошибка выбора файлов: portal closed');
    expect(names()).toEqual(['a.pdf']);
  });

  it('keeps the dialog and its list under the settings when there is no token', async () => {
    const api = installFakeApi({ getAuthTokenExists: () => false });
    renderApp();
    await openDialog();
    await choose(['/a.pdf']);
    fireEvent.click(within(dialog()).getByRole('button', { name: 'Распознать' }));
    await waitFor(() => expect(screen.getAllByRole('dialog', { hidden: true })).toHaveLength(2));
    expect(screen.getByText('Для умного разбора нужен токен доступа. Добавьте его в настройках ниже.')).not.toBeNull();
    expect(api.prepareSmartBatch).not.toHaveBeenCalled();
    expect(names()).toEqual(['a.pdf']);
  });

  it('starts one batch per section, the second after the first has ended', async () => {
    const first = deferred<{ batch_id: string; paused: boolean; recognized_count: number; total: number }>();
    let n = 0;
    const api = installFakeApi({
      getAuthTokenExists: () => true,
      prepareSmartBatch: () => ({ id: `SB-00000${++n}` }),
      recognizeSmartBatch: (id: string) =>
        id === 'SB-000001' ? first.promise : { batch_id: id, paused: false, recognized_count: 0, total: 0 },
      composeSmartBatch: emptyComposition,
    });
    renderApp();
    await openDialog();
    await choose(['/1.pdf']);
    fireEvent.click(within(dialog()).getByRole('tab', { name: 'Схемы' }));
    await choose(['/2.pdf']);
    fireEvent.click(within(dialog()).getByRole('tab', { name: 'Материалы' }));
    await choose(['/3.pdf']);
    fireEvent.click(within(dialog()).getByRole('button', { name: 'Распознать' }));
    await waitFor(() => expect(api.recognizeSmartBatch).toHaveBeenCalledTimes(1));
    expect(dialog()).toBeNull();
    expect(api.prepareSmartBatch.mock.calls).toEqual([['3_Материалы', ['/1.pdf', '/3.pdf']]]);
    await act(async () => first.resolve({ batch_id: 'SB-000001', paused: false, recognized_count: 2, total: 2 }));
    await waitFor(() => expect(api.prepareSmartBatch).toHaveBeenCalledTimes(2));
    expect(api.prepareSmartBatch.mock.calls[1]).toEqual(['1_Схемы', ['/2.pdf']]);
    await waitFor(() => expect(document.querySelector('.wf-shell')!.getAttribute('data-section')).toBe('1_Схемы'));
  });

  it('cannot be dismissed while an import runs and shows its progress', async () => {
    const run = deferred<{ batch_id: string; paused: boolean; recognized_count: number; total: number }>();
    const api = installFakeApi({
      getAuthTokenExists: () => true,
      prepareSmartBatch: () => ({ id: 'SB-000001' }),
      recognizeSmartBatch: () => run.promise,
    });
    renderApp();
    await openDialog();
    await choose(['/1.pdf']);
    fireEvent.click(within(dialog()).getByRole('button', { name: 'Распознать' }));
    await waitFor(() => expect(api.recognizeSmartBatch).toHaveBeenCalled());
    await openDialog();
    expect(dialog().querySelector('.wf-dropzone__title')!.textContent).toBe('Идёт распознавание файлов');
    expect(within(dialog()).getByRole('button', { name: 'Распознать' })).toHaveProperty('disabled', true);
    act(() => {
      handlers['smart-progress']({
        event: 'smart-progress',
        payload: { batch_id: 'SB-000001', current: 1, total: 4, status: 'Распознано 1 из 4', phase: 'recognized', index: 0 },
      });
    });
    // Progress events are applied in a frame of their own.
    await waitFor(() => expect(dialog().querySelector('.wf-progress__row')?.textContent).toBe('Распознано 1 из 41 / 4'));
    expect((dialog().querySelector('.wf-progress__bar') as HTMLElement).style.width).toBe('25%');
    expect(within(dialog()).queryByRole('button', { name: 'Распознать' })).toBeNull();
    fireEvent.keyDown(dialog(), { key: 'Escape' });
    expect(dialog()).not.toBeNull();
    await act(async () => run.resolve({ batch_id: 'SB-000001', paused: true, recognized_count: 1, total: 4 }));
    await waitFor(() => expect(dialog().querySelector('.wf-upload-note')!.textContent).toBe(''));
    fireEvent.keyDown(dialog(), { key: 'Escape' });
    await waitFor(() => expect(dialog()).toBeNull());
  });
});
