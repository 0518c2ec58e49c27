// @vitest-environment jsdom
import { act, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { deferred, installFakeApi } from '../../test/fakeApi';
import { fakeShell, renderApp } from '../../test/fakeShell';
import { group } from '../../test/records';
import { addStylesheet } from '../../test/stylesheet';
import type { SmartBatch, SmartBatchComposition, SmartPageCandidate, SmartProgress } from '../../records/smart';
import { ROWS_PER_FRAME } from './components/SmartBatchCard';

// The shell's event side: the test emits "smart-progress" itself, and waits for two frames: before
// the first the events that arrived together reach the cards; the frame after any that did belongs
// to the sidebar's entries, so events can wait that one too.
const { handlers } = fakeShell();
const frame = () => new Promise((r) => requestAnimationFrame(r));
async function emit(...payloads: SmartProgress[]) {
  await act(async () => {
    for (const payload of payloads) handlers['smart-progress']?.({ event: 'smart-progress', payload });
    await frame();
    await frame();
  });
}

function batch(id: string, status: SmartBatch['status'], section = '3_Материалы'): SmartBatch {
  return {
    id,
    section_id: section,
    status,
    source_summary: null,
    document_kind: null,
    document_kind_confidence: null,
    document_kind_reason_codes: [],
    source_page_count: null,
    created_at: '2024-01-01 00:00:00',
    updated_at: '2024-01-01 00:00:00',
  };
}

function candidate(id: string, index: number, recognition: object | null = null): SmartPageCandidate {
  return {
    id,
    source_file_name: `скан ${index + 1}.png`,
    source_file_index: index,
    source_page_num: 1,
    stored_path: `/p/batch/${id}.png`,
    is_pdf: false,
    file_size: 10,
    recognition_json: recognition ? JSON.stringify(recognition) : null,
  };
}

function composition(batchId: string, drafts: { id: string; pages: string[]; meta?: object | null }[]): SmartBatchComposition {
  const ids = drafts.flatMap((d) => d.pages);
  return {
    batch_id: batchId,
    section_id: '3_Материалы',
    supplies: [],
    documents: drafts.map((d, i) => ({
      id: d.id,
      batch_id: batchId,
      primary_page_candidate_id: d.pages[0],
      page_candidate_ids: d.pages,
      metadata_json: d.meta ? JSON.stringify(d.meta) : null,
      confidence: null,
      warnings: [],
      sort_order: i,
    })),
    candidates: ids.map((id, i) => candidate(id, i, { warnings: [] })),
    confirmed_group_ids: [],
    confirmed_document_ids: [],
  };
}

const sidebarItems = () => [...document.querySelectorAll('.wf-supply--smart')] as HTMLElement[];
const card = () => document.querySelector('.wf-smart-result') as HTMLElement;
const title = () => card().querySelector('.wf-smart-result__title > strong')!.textContent;
const rows = () => [...card().querySelectorAll('.wf-doc-row--smart')] as HTMLElement[];

async function openFirstImport() {
  await waitFor(() => expect(sidebarItems().length).toBeGreaterThan(0));
  fireEvent.click(sidebarItems()[0]);
  await waitFor(() => expect(card()).not.toBeNull());
}

describe('unfinished imports of a project', () => {
  it('brings back interrupted, composed and broken imports of the project sections', async () => {
    const api = installFakeApi({
      listSmartBatches: () => [
        batch('SB-000001', 'recognizing'),
        batch('SB-000002', 'recognized'),
        batch('SB-000003', 'prepared', '9_Чужой'),
        batch('SB-000004', 'prepared'),
      ],
      getSmartBatchCandidates: (id: string) =>
        id === 'SB-000001'
          ? [candidate('SP-1', 0, { warnings: [] }), candidate('SP-2', 1)]
          : id === 'SB-000002'
            ? [candidate('SP-3', 0, { warnings: [] })]
            : [],
      getSmartBatchComposition: (id: string) => composition(id, []),
      composeSmartBatch: (id: string) => composition(id, [{ id: 'SD-1', pages: ['SP-3'] }]),
    });
    renderApp();
    await waitFor(() => expect(sidebarItems()).toHaveLength(3));
    expect(api.getSmartBatchCandidates).not.toHaveBeenCalledWith('SB-000003');
    expect(api.composeSmartBatch).toHaveBeenCalledWith('SB-000002');
    expect(document.querySelector('.wf-section-tab.is-active')!.textContent).toContain('3');

    // In every state a bold title over a status of one line (cut with an ellipsis when long).
    const removeStylesheet = addStylesheet();
    const seen = [];
    try {
      for (const i of [0, 1, 2]) {
        fireEvent.click(sidebarItems()[i]);
        await waitFor(() => expect(card()).not.toBeNull());
        const [head, status] = [...card().querySelector('.wf-smart-result__title')!.children].map((e) => getComputedStyle(e));
        expect.soft([head.display, Number(head.fontWeight) >= 600], `title of import ${i}`).toEqual(['block', true]);
        expect
          .soft([status.display, status.whiteSpace, status.overflow, status.textOverflow], `status of import ${i}`)
          .toEqual(['block', 'nowrap', 'hidden', 'ellipsis']);
        seen.push([title(), card().querySelector('.wf-smart-result__title > :nth-child(2)')!.textContent]);
      }
    } finally {
      removeStylesheet();
    }
    expect(seen).toEqual([
      ['Разбор прерван', 'Распознано 1 из 2. Продолжите разбор.'],
      ['Разбор завершён', '1 документ, 1 страница'],
      ['Ошибка разбора', 'Разбор был прерван. Отмените пачку и запустите импорт заново.'],
    ]);
  });
});

describe('a resumed run', () => {
  function setup() {
    const run = deferred<{ batch_id: string; paused: boolean; recognized_count: number; total: number }>();
    const api = installFakeApi({
      getAuthTokenExists: () => true,
      listSmartBatches: () => [batch('SB-000001', 'prepared')],
      getSmartBatchCandidates: () => [candidate('SP-1', 0), candidate('SP-2', 1)],
      recognizeSmartBatch: () => run.promise,
      composeSmartBatch: (id: string) => composition(id, [{ id: 'SD-1', pages: ['SP-1'] }, { id: 'SD-2', pages: ['SP-2'] }]),
    });
    return { api, run };
  }

  it('shows every event on its card and ends composed', async () => {
    const { api, run } = setup();
    renderApp();
    await openFirstImport();
    expect(title()).toBe('Разбор прерван');
    fireEvent.click(within(card()).getByRole('button', { name: /Продолжить/ }));
    await waitFor(() => expect(api.recognizeSmartBatch).toHaveBeenCalledWith('SB-000001'));
    expect(title()).toBe('Авторазбор сканов');
    expect(card().querySelector('.wf-smart-result__pct')!.textContent).toBe('0%');

    await emit({
      batch_id: 'SB-000001',
      phase: 'recognizing',
      index: 1,
      current: 1,
      total: 2,
      status: 'Распознавание страницы 2 из 2',
      candidate: { id: 'SP-2' },
    });
    expect(card().querySelector('.wf-smart-result__title > :nth-child(2)')!.textContent).toBe('Распознавание страницы 2 из 2');
    // The rows follow in the card's next frames.
    await waitFor(() => expect(rows().map((r) => r.querySelector('.ui-pill')?.textContent)).toEqual(['В очереди', 'Распознаю']));
    // The sidebar shows the change in a frame of its own, which may come before or after the rows'.
    await waitFor(() =>
      expect(sidebarItems()[0].querySelector('.wf-supply__chip')!.textContent).toBe('Распознавание страницы 2 из 2'),
    );
    await emit({
      batch_id: 'SB-000001',
      phase: 'waiting',
      index: 1,
      current: 1,
      total: 2,
      status: 'Сервер ограничил частоту запросов. Повтор через 55 сек. (1/3)',
      candidate: { id: 'SP-2' },
    });
    // Events that follow others soon wait out the spacing of the progress frames.
    await waitFor(() => expect(card().textContent).toContain('Сервер ограничил частоту запросов. Повтор через 55 сек. (1/3)'));
    await emit({
      batch_id: 'SB-000001',
      phase: 'recognized',
      index: 1,
      current: 2,
      total: 2,
      status: 'Распознано 2 из 2',
      candidate: { id: 'SP-2' },
      recognition: { document_number: '41', warnings: ['Нет подписи'] },
    });
    await waitFor(() => expect(card().querySelector('.wf-smart-result__pct')!.textContent).toBe('100%'));
    await waitFor(() => expect(rows()[1].querySelector('.ui-pill')!.textContent).toBe('Готово'));
    expect(rows()[1].textContent).toContain('Нет подписи');
    // The run's last event names no text of its own: the card and the sidebar say it in Russian.
    await emit({ batch_id: 'SB-000001', current: 2, total: 2, status: 'complete' });
    await waitFor(() =>
      expect(card().querySelector('.wf-smart-result__title > :nth-child(2)')!.textContent).toBe('Все страницы распознаны'),
    );
    await waitFor(() => expect(sidebarItems()[0].querySelector('.wf-supply__chip')!.textContent).toBe('Все страницы распознаны'));

    await act(async () => run.resolve({ batch_id: 'SB-000001', paused: false, recognized_count: 2, total: 2 }));
    await waitFor(() => expect(title()).toBe('Разбор завершён'));
    expect(rows().map((r) => r.getAttribute('aria-label'))).toEqual(['Документ 1', 'Документ 2']);
    expect(within(card()).getByRole('button', { name: /Сохранить как отдельные поставки/ })).not.toBeNull();
    expect(card().querySelector('[data-page-drop-new]')).not.toBeNull();
  });

  it('draws a run whose events change many rows at once over the frames after, every row in the end', async () => {
    const count = 3 * ROWS_PER_FRAME + 1;
    const pages = Array.from({ length: count }, (_, i) => candidate(`SP-${i + 1}`, i));
    const api = installFakeApi({
      getAuthTokenExists: () => true,
      listSmartBatches: () => [batch('SB-000001', 'prepared')],
      getSmartBatchCandidates: () => pages,
      recognizeSmartBatch: () => new Promise(() => {}),
    });
    renderApp();
    await openFirstImport();
    fireEvent.click(within(card()).getByRole('button', { name: /Продолжить/ }));
    await waitFor(() => expect(api.recognizeSmartBatch).toHaveBeenCalled());
    await emit(
      ...pages.map((p, index): SmartProgress => ({
        batch_id: 'SB-000001',
        phase: 'recognized',
        index,
        current: index + 1,
        total: count,
        status: `Распознано ${index + 1} из ${count}`,
        candidate: { id: p.id },
        recognition: { warnings: [] },
      })),
    );
    // Events that came together come to the card in one frame, which may wait out the spacing
    // after the frame of the work the click asked for.
    await waitFor(() => expect(card().querySelector('.wf-smart-result__pct')!.textContent).toBe('100%'));
    const ready = () => rows().filter((r) => r.querySelector('.ui-pill')?.textContent === 'Готово').length;
    // The rows are drawn over the card's frames after the events', a few at a time.
    expect(ready()).toBeLessThan(count);
    await waitFor(() => expect(ready()).toBe(count));
  });

  it('stops at a pause and can be resumed again', async () => {
    const { api, run } = setup();
    renderApp();
    await openFirstImport();
    fireEvent.click(within(card()).getByRole('button', { name: /Продолжить/ }));
    await waitFor(() => expect(api.recognizeSmartBatch).toHaveBeenCalled());
    fireEvent.click(within(card()).getByRole('button', { name: 'Поставить на паузу' }));
    expect(api.pauseSmartBatch).toHaveBeenCalledWith('SB-000001');
    expect(within(card()).queryByRole('button', { name: 'Поставить на паузу' })).toBeNull();
    expect(card().textContent).toContain('Приостанавливается…');
    api.getSmartBatchCandidates.mockResolvedValue([candidate('SP-1', 0, { warnings: [] }), candidate('SP-2', 1)]);
    await act(async () => run.resolve({ batch_id: 'SB-000001', paused: true, recognized_count: 1, total: 2 }));
    await waitFor(() => expect(title()).toBe('Разбор прерван'));
    expect(card().textContent).toContain('Приостановлено. Распознано 1 из 2.');
    expect(within(card()).getByRole('button', { name: /Продолжить/ })).not.toHaveProperty('disabled', true);
  });

  it('applies events that arrive together in their order, and a reply that follows them wins', async () => {
    const { api, run } = setup();
    renderApp();
    await openFirstImport();
    fireEvent.click(within(card()).getByRole('button', { name: /Продолжить/ }));
    await waitFor(() => expect(api.recognizeSmartBatch).toHaveBeenCalled());
    const page = (index: number, phase: 'recognizing' | 'recognized', status: string): SmartProgress => ({
      batch_id: 'SB-000001',
      phase,
      index,
      current: phase === 'recognized' ? index + 1 : index,
      total: 2,
      status,
      candidate: { id: `SP-${index + 1}` },
      ...(phase === 'recognized' ? { recognition: { warnings: [], document_number: `${index}` } } : {}),
    });
    await emit(
      page(0, 'recognizing', 'Распознавание страницы 1 из 2'),
      page(0, 'recognized', 'Распознано 1 из 2'),
      page(1, 'recognizing', 'Распознавание страницы 2 из 2'),
    );
    await waitFor(() => expect(rows().map((r) => r.querySelector('.ui-pill')?.textContent)).toEqual(['Готово', 'Распознаю']));
    expect(card().querySelector('.wf-smart-result__title > :nth-child(2)')!.textContent).toBe('Распознавание страницы 2 из 2');
    expect(card().querySelector('.wf-smart-result__pct')!.textContent).toBe('50%');

    // The final events are still waiting when the paused answer comes: the answer has the last word.
    api.getSmartBatchCandidates.mockResolvedValue([candidate('SP-1', 0, { warnings: [] }), candidate('SP-2', 1)]);
    await act(async () => {
      handlers['smart-progress']?.({ event: 'smart-progress', payload: { batch_id: 'SB-000001', current: 1, total: 2, status: 'Остановлено после 1 из 2: приостановлен' } });
      run.resolve({ batch_id: 'SB-000001', paused: true, recognized_count: 1, total: 2 });
    });
    await waitFor(() => expect(title()).toBe('Разбор прерван'));
    await act(async () => new Promise((r) => requestAnimationFrame(() => r(undefined))));
    expect(card().querySelector('.wf-smart-result__title > :nth-child(2)')!.textContent).toBe('Приостановлено. Распознано 1 из 2.');
  });

  it('shows a failed pause and offers the pause again', async () => {
    const { api } = setup();
    api.pauseSmartBatch.mockRejectedValue(new Error('Batch not found: SB-000001'));
    renderApp();
    await openFirstImport();
    fireEvent.click(within(card()).getByRole('button', { name: /Продолжить/ }));
    await waitFor(() => expect(api.recognizeSmartBatch).toHaveBeenCalled());
    fireEvent.click(within(card()).getByRole('button', { name: 'Поставить на паузу' }));
    expect((await screen.findByRole('alert')).textContent).toBe(
      'Не удалось поставить на паузу: Batch not found: SB-000001',
    );
    expect(within(card()).getByRole('button', { name: 'Поставить на паузу' })).not.toBeNull();
  });

  it('keeps the import interrupted with the reason when the run fails', async () => {
    const { api, run } = setup();
    renderApp();
    await openFirstImport();
    fireEvent.click(within(card()).getByRole('button', { name: /Продолжить/ }));
    await waitFor(() => expect(api.recognizeSmartBatch).toHaveBeenCalled());
    await act(async () => run.reject(new Error('Недостаточно сканов')));
    expect((await screen.findByRole('alert')).textContent).toBe('Ошибка возобновления разбора: Недостаточно сканов');
    expect(title()).toBe('Разбор прерван');
    expect(card().querySelector('.wf-smart-result__title > :nth-child(2)')!.textContent).toBe('Недостаточно сканов');
  });
});

describe('values of a page being read', () => {
  it('saves a page edit as the whole recognition, puts it back when refused, and turns a page not yet read', async () => {
    const api = installFakeApi({
      listSmartBatches: () => [batch('SB-000001', 'recognizing')],
      getSmartBatchCandidates: () => [candidate('SP-1', 0, { warnings: ['Нет подписи'], document_number: '3' }), candidate('SP-2', 1)],
      updateSmartCandidateRecognition: () => Promise.reject(new Error('Пакет уже сохранён')),
    });
    renderApp();
    await openFirstImport();
    // A row without a recognition shows placeholders and cannot be edited.
    expect(rows()[1].querySelectorAll('.wf-smart-skel')).toHaveLength(3);
    fireEvent.click(rows()[0]);
    fireEvent.click(rows()[0].querySelector('.wf-doc-field--number .ui-edit__edit') as HTMLButtonElement);
    const input = rows()[0].querySelector('.wf-doc-field--number textarea') as HTMLTextAreaElement;
    fireEvent.change(input, { target: { value: '4' } });
    fireEvent.blur(input);
    expect((await screen.findByRole('alert')).textContent).toBe('Не удалось сохранить поле: Пакет уже сохранён');
    expect(api.updateSmartCandidateRecognition).toHaveBeenCalledWith('SP-1', {
      warnings: ['Нет подписи'],
      document_number: '4',
    });
    await waitFor(() => expect(rows()[0].querySelector('.wf-doc-field--number .ui-edit__text')!.textContent).toBe('3'));

    // A page without a recognition turned in the preview is saved with an empty warnings list.
    fireEvent.click(rows()[1]);
    fireEvent.click(screen.getByRole('button', { name: 'Повернуть на 90°' }));
    await waitFor(() =>
      expect(api.updateSmartCandidateRecognition).toHaveBeenLastCalledWith('SP-2', { warnings: [], rotation: 90 }),
    );
  });
});

describe('a composed import', () => {
  const ready = (drafts: { id: string; pages: string[]; meta?: object | null }[]) => ({
    listSmartBatches: () => [batch('SB-000001', 'composed')],
    getSmartBatchCandidates: () => [],
    getSmartBatchComposition: (id: string) => composition(id, drafts),
  });

  it('saves an edited value of a draft that has none as a whole recognition with its warnings', async () => {
    const api = installFakeApi(ready([{ id: 'SD-1', pages: ['SP-1', 'SP-2'], meta: null }]));
    renderApp();
    await openFirstImport();
    fireEvent.click(rows()[0]);
    const number = rows()[0].querySelector('.wf-doc-field--number .ui-edit__edit') as HTMLButtonElement;
    fireEvent.click(number);
    const input = rows()[0].querySelector('.wf-doc-field--number textarea') as HTMLTextAreaElement;
    fireEvent.change(input, { target: { value: '55' } });
    fireEvent.blur(input);
    await waitFor(() => expect(api.updateSmartDocumentDraft).toHaveBeenCalled());
    expect(api.updateSmartDocumentDraft).toHaveBeenCalledWith('SD-1', { warnings: [], document_number: '55' });
    expect(rows()[0].querySelector('.wf-doc-field--number .ui-edit__text')!.textContent).toBe('55');
  });

  it('puts the stored value back and says why when a save is refused', async () => {
    const api = installFakeApi({
      ...ready([{ id: 'SD-1', pages: ['SP-1'], meta: { document_number: '7', warnings: [] } }]),
      updateSmartDocumentDraft: () => Promise.reject(new Error('Пакет уже сохранён')),
    });
    renderApp();
    await openFirstImport();
    fireEvent.click(rows()[0]);
    fireEvent.click(rows()[0].querySelector('.wf-doc-field--number .ui-edit__edit') as HTMLButtonElement);
    const input = rows()[0].querySelector('.wf-doc-field--number textarea') as HTMLTextAreaElement;
    fireEvent.change(input, { target: { value: '8' } });
    fireEvent.blur(input);
    expect((await screen.findByRole('alert')).textContent).toBe('Не удалось сохранить поле: Пакет уже сохранён');
    expect(api.updateSmartDocumentDraft).toHaveBeenCalledWith('SD-1', { warnings: [], document_number: '8' });
    await waitFor(() =>
      expect(rows()[0].querySelector('.wf-doc-field--number .ui-edit__text')!.textContent).toBe('7'),
    );
  });

  it('saves a single draft as one supply and selects the new group', async () => {
    const saved = group({ id: 'M-000009', name: 'Поставка' });
    let groups = [] as ReturnType<typeof group>[];
    const api = installFakeApi({
      ...ready([{ id: 'SD-1', pages: ['SP-1'] }]),
      composeSmartBatchAsSingleSupply: (id: string) => composition(id, [{ id: 'SD-1', pages: ['SP-1'] }]),
      confirmSmartBatch: (id: string) => {
        groups = [saved];
        return { ...composition(id, []), confirmed_group_ids: ['M-000009'], confirmed_document_ids: ['DOC-000004'] };
      },
      listGroups: (id: string) => (id === '3_Материалы' ? groups : []),
    });
    renderApp();
    await openFirstImport();
    fireEvent.click(within(card()).getByRole('button', { name: /Сохранить поставку/ }));
    await waitFor(() => expect((document.querySelector('.wf-shell') as HTMLElement).dataset.group).toBe('M-000009'));
    expect(api.composeSmartBatchAsSingleSupply).toHaveBeenCalledWith('SB-000001');
    expect(api.confirmSmartBatch).toHaveBeenCalledWith('SB-000001');
    expect(sidebarItems()).toHaveLength(0);
    expect(document.querySelector('.wf-smart-result')).toBeNull();
  });

  it('keeps the import and says why when saving fails', async () => {
    installFakeApi({
      ...ready([{ id: 'SD-1', pages: ['SP-1'] }, { id: 'SD-2', pages: ['SP-2'] }]),
      composeSmartBatchAsSeparateSupplies: (id: string) => composition(id, [{ id: 'SD-1', pages: ['SP-1', 'SP-2'] }]),
      confirmSmartBatch: () => Promise.reject(new Error('disk full')),
    });
    renderApp();
    await openFirstImport();
    fireEvent.click(within(card()).getByRole('button', { name: /Сохранить как отдельные поставки/ }));
    expect((await screen.findByRole('alert')).textContent).toBe('Ошибка подтверждения: disk full');
    expect(title()).toBe('Разбор завершён');
    expect(within(card()).getByRole('button', { name: /Сохранить поставку/ })).toHaveProperty('disabled', false);
  });

  it('removes a draft after consent only, and discards the batch', async () => {
    const api = installFakeApi({
      ...ready([{ id: 'SD-1', pages: ['SP-1'] }, { id: 'SD-2', pages: ['SP-2'] }]),
      removeSmartDocumentDraft: (id: string) => composition(id, [{ id: 'SD-2', pages: ['SP-2'] }]),
    });
    const confirm = vi.spyOn(window, 'confirm').mockReturnValue(false);
    renderApp();
    await openFirstImport();
    const remove = () => {
      fireEvent.click(within(rows()[0]).getByRole('button', { name: 'Действия' }));
      fireEvent.click(within(rows()[0]).getByRole('menuitem', { name: /Удалить/ }));
    };
    remove();
    expect(confirm).toHaveBeenCalledWith('Удалить документ из поставки?');
    expect(api.removeSmartDocumentDraft).not.toHaveBeenCalled();
    confirm.mockReturnValue(true);
    remove();
    await waitFor(() => expect(rows()).toHaveLength(1));
    expect(api.removeSmartDocumentDraft).toHaveBeenCalledWith('SB-000001', 'SD-1');

    fireEvent.click(within(card()).getByRole('button', { name: 'Отменить разбор' }));
    await waitFor(() => expect(document.querySelector('.wf-smart-result')).toBeNull());
    expect(api.discardSmartBatch).toHaveBeenCalledWith('SB-000001');
    expect(sidebarItems()).toHaveLength(0);
  });

  it('turns a selected page by its recognition, storing a full turn as no rotation', async () => {
    const api = installFakeApi(ready([{ id: 'SD-1', pages: ['SP-1', 'SP-2'] }]));
    renderApp();
    await openFirstImport();
    fireEvent.click(rows()[0].querySelectorAll('.wf-smart-page-strip button')[1]);
    const turn = () => fireEvent.click(screen.getByRole('button', { name: 'Повернуть на 90°' }));
    for (let i = 0; i < 4; i++) turn();
    await waitFor(() => expect(api.updateSmartCandidateRecognition).toHaveBeenCalledTimes(4));
    expect(api.updateSmartCandidateRecognition.mock.calls.map(([id, r]) => [id, r.rotation])).toEqual([
      ['SP-2', 90],
      ['SP-2', 180],
      ['SP-2', 270],
      ['SP-2', null],
    ]);
    expect(api.updateSmartCandidateRecognition.mock.calls[0][1].warnings).toEqual([]);
  });
});
