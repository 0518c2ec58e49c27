// @vitest-environment jsdom
import { act, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeApi } from '../../test/fakeApi';
import { fakeShell, renderApp } from '../../test/fakeShell';
import { doc, group } from '../../test/records';
import type { DocumentPage } from '../../records/catalogue';
import type { SmartBatch, SmartBatchComposition } from '../../records/smart';

const { handlers } = fakeShell();
// jsdom lays nothing out: the test says which element lies under the pointer.
let under: Element | null = null;

beforeEach(() => {
  under = null;
  document.elementFromPoint = () => under;
});

const shell = () => document.querySelector('.wf-shell') as HTMLElement;
const wraps = () => [...document.querySelectorAll('.wf-doc-drag-wrap')] as HTMLElement[];
const handle = (i: number) => wraps()[i].querySelector('.wf-doc-drag-handle') as HTMLElement;
const supplyItem = (name: string) =>
  [...document.querySelectorAll('.wf-supply')].find((el) => el.textContent?.includes(name)) as HTMLElement;

async function flushTimers() {
  await act(async () => {
    await new Promise((r) => setTimeout(r, 0));
  });
}

const groups = [group({ id: 'M-000001', name: 'Арматура' }), group({ id: 'M-000002', name: 'Бетон' })];
const docs = ['A', 'B', 'C', 'D'].map((id, i) =>
  doc({ id: `DOC-00000${i + 1}`, group_id: 'M-000001', original_name: id, page_count: 3 }),
);

// A document's stored pages in list order, numbered as given (a gap where a page was cut out).
const pagesNumbered = (docId: string, nums: number[]): DocumentPage[] =>
  nums.map((n) => ({
    id: `${docId}-P${n}`,
    document_id: docId,
    page_num: n,
    filename: `${n}.png`,
    stored_path: '',
    is_pdf: false,
    file_size: null,
    rotation: null,
    created_at: '2024-01-01 00:00:00',
  }));

function catalogueApi(extra = {}) {
  return installFakeApi({
    listGroups: (id: string) => (id === '3_Материалы' ? groups : []),
    listDocuments: (id: string) => (id === 'M-000001' ? docs : []),
    getDocumentPages: (id: string) => pagesNumbered(id, [1, 2, 3]),
    ...extra,
  });
}

async function started() {
  await waitFor(() => expect(wraps()).toHaveLength(4));
}

function release(target: Element | null, x = 10, y = 10) {
  under = target;
  fireEvent.pointerMove(window, { clientX: x, clientY: y });
  fireEvent.pointerUp(window, { clientX: x, clientY: y });
}

describe('dragging a document', () => {
  it('reorders the group: the dragged document takes the place of the one it is dropped on', async () => {
    const api = catalogueApi({ reorderDocumentsInGroup: () => [docs[1], docs[2], docs[0], docs[3]] });
    renderApp();
    await started();
    fireEvent.pointerDown(handle(0), { button: 0 });
    expect(document.body.classList.contains('is-doc-pointer-dragging')).toBe(true);
    expect(wraps()[0].className).toContain('is-dragging');
    under = wraps()[2];
    fireEvent.pointerMove(window, { clientX: 5, clientY: 5 });
    expect(wraps()[2].className).toContain('is-drop-before');
    release(wraps()[2]);
    await waitFor(() => expect(api.reorderDocumentsInGroup).toHaveBeenCalled());
    expect(api.reorderDocumentsInGroup).toHaveBeenCalledWith('M-000001', [
      'DOC-000002',
      'DOC-000003',
      'DOC-000001',
      'DOC-000004',
    ]);
    await waitFor(() => expect(shell().dataset.document).toBe('DOC-000001'));
    await flushTimers();
    expect(document.body.classList.contains('is-doc-pointer-dragging')).toBe(false);
  });

  it.each([
    ['released without moving', 'self'],
    ['released over empty space', 'empty'],
    ['ended by Escape', 'escape'],
  ])('does nothing when %s', async (_, end) => {
    const api = catalogueApi();
    renderApp();
    await started();
    fireEvent.pointerDown(handle(1), { button: 0 });
    if (end === 'escape') fireEvent.keyDown(window, { key: 'Escape' });
    else release(end === 'self' ? handle(1) : document.body);
    await flushTimers();
    expect(api.reorderDocumentsInGroup).not.toHaveBeenCalled();
    expect(document.querySelector('.wf-copy-move-popover')).toBeNull();
    expect(shell().dataset.document).toBe('DOC-000001');
  });

  it('draws the label that follows the pointer in the page body, outside the supply list that holds its own layout', async () => {
    catalogueApi();
    renderApp();
    await started();
    fireEvent.pointerDown(handle(0), { button: 0 });
    under = document.body;
    await flushTimers();
    // The label reads the position the drag took from the move before.
    fireEvent.pointerMove(window, { clientX: 40, clientY: 60 });
    fireEvent.pointerMove(window, { clientX: 40, clientY: 60 });
    const ghost = await waitFor(() => {
      const found = document.querySelector<HTMLElement>('.wf-drag-ghost');
      expect(found).not.toBeNull();
      return found!;
    });
    expect(ghost.parentElement).toBe(document.body);
    expect([ghost.style.left, ghost.style.top]).toEqual(['54px', '30px']);
    fireEvent.keyDown(window, { key: 'Escape' });
    await flushTimers();
  });

  it('shows the reorder failure and the stored order again', async () => {
    const api = catalogueApi({ reorderDocumentsInGroup: () => Promise.reject(new Error('database is locked')) });
    renderApp();
    await started();
    fireEvent.pointerDown(handle(3), { button: 0 });
    release(wraps()[1]);
    expect((await screen.findByRole('alert')).textContent).toBe('Ошибка изменения порядка: database is locked');
    expect(api.listDocuments).toHaveBeenLastCalledWith('M-000001');
  });

  it('copies onto another group through the popover and selects the copy there', async () => {
    const copy = doc({ id: 'DOC-000009', group_id: 'M-000002' });
    const api = catalogueApi({
      copyDocumentsToSupply: () => [copy],
      listDocuments: (id: string) => (id === 'M-000001' ? docs : [copy]),
    });
    renderApp();
    await started();
    fireEvent.pointerDown(handle(0), { button: 0 });
    fireEvent.pointerEnter(supplyItem('Бетон'));
    expect(supplyItem('Бетон').className).toContain('is-drop-target');
    release(supplyItem('Бетон'), 300, 200);
    const popover = await waitFor(() => document.querySelector('.wf-copy-move-popover') as HTMLElement);
    expect(popover.style.left).toBe('300px');
    expect(popover.textContent).toContain('1 документ');
    fireEvent.click(within(popover).getByRole('button', { name: /Копировать/ }));
    await waitFor(() => expect(shell().dataset.group).toBe('M-000002'));
    expect(api.copyDocumentsToSupply).toHaveBeenCalledWith(['DOC-000001'], 'M-000002');
    await waitFor(() => expect(shell().dataset.document).toBe('DOC-000009'));
    expect(document.querySelector('.wf-copy-move-popover')).toBeNull();
  });

  it('ignores a drop on its own group, and moves into a new supply under the prompted name', async () => {
    const created = group({ id: 'M-000003', name: 'Склад' });
    const api = catalogueApi({ createNewSupplyFromDocuments: () => created });
    const prompt = vi.spyOn(window, 'prompt').mockReturnValue(null);
    renderApp();
    await started();
    fireEvent.pointerDown(handle(0), { button: 0 });
    release(supplyItem('Арматура'));
    await flushTimers();
    expect(document.querySelector('.wf-copy-move-popover')).toBeNull();

    fireEvent.pointerDown(handle(0), { button: 0 });
    const zone = document.querySelector('[data-supply-drop-id="__new__"]') as HTMLElement;
    expect(zone.textContent).toBe('Новая поставка');
    expect(document.querySelector('[data-supply-drop-id="__smart__"]')!.textContent).toBe('Новый пакет с разбором');
    fireEvent.pointerEnter(zone);
    expect(zone.className).toContain('is-hover');
    release(zone);
    await flushTimers();
    fireEvent.click(within(document.querySelector('.wf-copy-move-popover') as HTMLElement).getByRole('button', { name: /Перенести/ }));
    expect(prompt).toHaveBeenCalledWith('Название новой поставки', expect.stringMatching(/^Поставка \d\d\.\d\d\.\d{4}$/));
    expect(api.createNewSupplyFromDocuments).not.toHaveBeenCalled();
    expect(document.querySelector('.wf-copy-move-popover')).toBeNull();

    fireEvent.pointerDown(handle(0), { button: 0 });
    fireEvent.pointerEnter(document.querySelector('[data-supply-drop-id="__new__"]') as HTMLElement);
    release(document.querySelector('[data-supply-drop-id="__new__"]'));
    await flushTimers();
    prompt.mockReturnValue('  Склад ');
    fireEvent.click(within(document.querySelector('.wf-copy-move-popover') as HTMLElement).getByRole('button', { name: /Перенести/ }));
    await waitFor(() => expect(api.createNewSupplyFromDocuments).toHaveBeenCalledWith(['DOC-000001'], '3_Материалы', 'Склад', 'move'));
  });
});

describe('dragging a page', () => {
  it('selects the page on a click and moves it onto another document after 5 px', async () => {
    const api = catalogueApi({ moveSavedPage: () => docs[2] });
    renderApp();
    await started();
    const chip = () => wraps()[0].querySelectorAll('.wf-smart-page-strip button')[1] as HTMLElement;
    fireEvent.pointerDown(chip(), { button: 0, clientX: 100, clientY: 100 });
    under = wraps()[2].querySelector('.wf-doc-row');
    fireEvent.pointerMove(window, { clientX: 103, clientY: 103 });
    expect(document.body.classList.contains('is-page-pointer-dragging')).toBe(false);
    fireEvent.pointerUp(window, { clientX: 103, clientY: 103 });
    fireEvent.click(chip());
    expect(api.moveSavedPage).not.toHaveBeenCalled();

    fireEvent.pointerDown(chip(), { button: 0, clientX: 100, clientY: 100 });
    fireEvent.pointerMove(window, { clientX: 100, clientY: 106 });
    expect(document.body.classList.contains('is-page-pointer-dragging')).toBe(true);
    expect(wraps()[2].querySelector('.wf-doc-row')!.className).toContain('is-page-drop');
    fireEvent.pointerUp(window, { clientX: 100, clientY: 106 });
    fireEvent.click(chip());
    await waitFor(() => expect(api.moveSavedPage).toHaveBeenCalledWith('DOC-000001', 2, 'DOC-000003', null));
    expect(document.querySelector('.is-page-drop')).toBeNull();
    await waitFor(() => expect(shell().dataset.document).toBe('DOC-000003'));
  });

  it('moves a page onto a group, and does nothing over its own card', async () => {
    const api = catalogueApi({ moveSavedPage: () => doc({ id: 'DOC-000010', group_id: 'M-000002' }) });
    renderApp();
    await started();
    const chip = () => wraps()[1].querySelectorAll('.wf-smart-page-strip button')[0] as HTMLElement;
    fireEvent.pointerDown(chip(), { button: 0, clientX: 0, clientY: 0 });
    under = wraps()[1].querySelector('.wf-doc-row');
    fireEvent.pointerMove(window, { clientX: 10, clientY: 0 });
    fireEvent.pointerUp(window, { clientX: 10, clientY: 0 });
    fireEvent.pointerDown(chip(), { button: 0, clientX: 0, clientY: 0 });
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(api.moveSavedPage).not.toHaveBeenCalled();

    fireEvent.pointerDown(chip(), { button: 0, clientX: 0, clientY: 0 });
    under = supplyItem('Бетон');
    fireEvent.pointerMove(window, { clientX: 10, clientY: 0 });
    fireEvent.pointerUp(window, { clientX: 10, clientY: 0 });
    await waitFor(() => expect(api.moveSavedPage).toHaveBeenCalledWith('DOC-000002', 1, null, 'M-000002'));
    await waitFor(() => expect(shell().dataset.group).toBe('M-000002'));
  });

  // The first document's second page was cut out: its chips stand for stored pages 1, 3 and 4.
  const gapped = (id: string) => pagesNumbered(id, id === 'DOC-000001' ? [1, 3, 4] : [1, 2, 3]);
  const chipOf = (row: number, i: number) => wraps()[row].querySelectorAll('.wf-smart-page-strip button')[i] as HTMLElement;
  it.each([
    { chip: 1, target: 'another document', drop: () => wraps()[2].querySelector('.wf-doc-row'), sent: ['DOC-000001', 3, 'DOC-000003', null] },
    { chip: 2, target: 'a group', drop: () => supplyItem('Бетон'), sent: ['DOC-000001', 4, null, 'M-000002'] },
    { chip: 0, target: 'a group', drop: () => supplyItem('Бетон'), sent: ['DOC-000001', 1, null, 'M-000002'] },
  ])('sends the stored number of chip $chip, not its place, when moved onto $target', async ({ chip, drop, sent }) => {
    const api = catalogueApi({ getDocumentPages: gapped, moveSavedPage: () => docs[2] });
    renderApp();
    await started();
    fireEvent.pointerDown(chipOf(0, chip), { button: 0, clientX: 0, clientY: 0 });
    release(drop());
    await waitFor(() => expect(api.moveSavedPage).toHaveBeenCalledWith(...sent));
  });

  it('says the page is gone, and moves nothing, when the document no longer has the chip\'s page', async () => {
    const api = catalogueApi({ getDocumentPages: (id: string) => pagesNumbered(id, id === 'DOC-000001' ? [1] : [1, 2, 3]) });
    renderApp();
    await started();
    fireEvent.pointerDown(chipOf(0, 2), { button: 0, clientX: 0, clientY: 0 });
    release(wraps()[2].querySelector('.wf-doc-row'));
    expect((await screen.findByRole('alert')).textContent).toBe('Ошибка переноса листа: Страница не найдена');
    expect(api.moveSavedPage).not.toHaveBeenCalled();
  });

  it('moves a draft page onto another draft or into a new one', async () => {
    const batch = { id: 'SB-000001', section_id: '3_Материалы', status: 'composed' } as SmartBatch;
    const comp = (docsOf: string[][]): SmartBatchComposition => ({
      batch_id: 'SB-000001',
      section_id: '3_Материалы',
      supplies: [],
      documents: docsOf.map((pages, i) => ({
        id: `SD-${i + 1}`,
        batch_id: 'SB-000001',
        primary_page_candidate_id: pages[0],
        page_candidate_ids: pages,
        metadata_json: null,
        confidence: null,
        warnings: [],
        sort_order: i,
      })),
      candidates: ['SP-1', 'SP-2', 'SP-3'].map((id, i) => ({
        id,
        source_file_name: 'a.pdf',
        source_file_index: 0,
        source_page_num: i + 1,
        stored_path: `/p/${id}.pdf`,
        is_pdf: true,
        file_size: null,
        recognition_json: null,
      })),
      confirmed_group_ids: [],
      confirmed_document_ids: [],
    });
    const api = installFakeApi({
      listSmartBatches: () => [batch],
      getSmartBatchComposition: () => comp([['SP-1', 'SP-2'], ['SP-3']]),
      moveSmartPages: (_b: string, _ids: string[], target: string | null) =>
        target ? comp([['SP-1'], ['SP-3', 'SP-2']]) : comp([['SP-1'], ['SP-3'], ['SP-2']]),
    });
    renderApp();
    await waitFor(() => expect(document.querySelector('.wf-supply--smart')).not.toBeNull());
    fireEvent.click(document.querySelector('.wf-supply--smart') as HTMLElement);
    await waitFor(() => expect(document.querySelectorAll('.wf-doc-row--smart')).toHaveLength(2));
    const rows = () => [...document.querySelectorAll('.wf-doc-row--smart')] as HTMLElement[];
    expect(rows().map((r) => r.getAttribute('data-page-drop-id'))).toEqual(['SD-1', 'SD-2']);
    const chip = () => rows()[0].querySelectorAll('.wf-smart-page-strip button')[1] as HTMLElement;

    fireEvent.pointerDown(chip(), { button: 0, clientX: 0, clientY: 0 });
    under = rows()[1];
    fireEvent.pointerMove(window, { clientX: 0, clientY: 8 });
    fireEvent.pointerUp(window, { clientX: 0, clientY: 8 });
    await waitFor(() => expect(api.moveSmartPages).toHaveBeenCalledWith('SB-000001', ['SP-2'], 'SD-2'));
    await waitFor(() => expect(rows()[1].querySelectorAll('.wf-smart-page-strip button')).toHaveLength(2));

    const chip2 = rows()[1].querySelectorAll('.wf-smart-page-strip button')[1] as HTMLElement;
    fireEvent.pointerDown(chip2, { button: 0, clientX: 0, clientY: 0 });
    under = document.querySelector('[data-page-drop-new]');
    fireEvent.pointerMove(window, { clientX: 0, clientY: 8 });
    expect(document.querySelector('[data-page-drop-new]')!.className).toContain('is-over');
    fireEvent.pointerUp(window, { clientX: 0, clientY: 8 });
    await waitFor(() => expect(api.moveSmartPages).toHaveBeenLastCalledWith('SB-000001', ['SP-2'], null));
    await waitFor(() => expect(rows()).toHaveLength(3));
  });
});

describe('files dropped from the desktop', () => {
  const fire = (name: string, payload: unknown) => act(() => handlers[name]?.({ event: name, payload }));
  const box = (el: Element, left: number, right: number) => {
    el.getBoundingClientRect = () => ({ left, right, top: 0, bottom: 800, x: left, y: 0, width: right - left, height: 800, toJSON: () => ({}) });
  };

  it('starts an import into the selected group from the document column and a new one from the sidebar', async () => {
    const api = catalogueApi({ getAuthTokenExists: () => false });
    renderApp();
    await started();
    await waitFor(() => expect(handlers['drag-drop']).toBeDefined());
    box(document.querySelector('.wf-sidebar')!, 0, 264);
    box(document.querySelector('.wf-pane > .wf-col--supply')!, 270, 700);

    fire('drag-enter', { paths: ['/x/1.pdf'], position: { x: 100, y: 100 } });
    expect(document.querySelector('.wf-sidebar')!.className).toContain('is-file-drop-active');
    fire('drag-over', { position: { x: 400, y: 100 } });
    expect(document.querySelector('.wf-sidebar')!.className).not.toContain('is-file-drop-active');
    expect(document.querySelector('.wf-col--supply')!.className).toContain('is-file-drop-active');
    fire('drag-drop', { paths: ['/x/1.pdf', '/x/1.pdf', ''], position: { x: 400, y: 100 } });
    expect(document.querySelector('.wf-col--supply')!.className).not.toContain('is-file-drop-active');
    await waitFor(() => expect(api.getAuthTokenExists).toHaveBeenCalled());
    // Without a token the settings dialog says why; the import stops before preparing.
    await waitFor(() => expect(screen.getByText(/Для умного разбора нужен токен доступа/)).not.toBeNull());
    expect(api.prepareSmartBatch).not.toHaveBeenCalled();
    expect(shell().dataset.group).toBe('M-000001');
  });

  it('adds dropped files to the open import dialog wherever they are released', async () => {
    catalogueApi();
    renderApp();
    await started();
    await waitFor(() => expect(handlers['drag-drop']).toBeDefined());
    fireEvent.click(screen.getAllByRole('button', { name: /Добавить документы/ })[0]);
    await waitFor(() => expect(document.querySelector('.wf-import-dialog')).not.toBeNull());
    fire('drag-over', { position: { x: 900, y: 100 } });
    expect(document.querySelector('.wf-dropzone')!.className).toContain('is-drag-over');
    expect(document.querySelector('.wf-dropzone__title')!.textContent).toBe('Отпустите, чтобы добавить файлы');
    fire('drag-drop', { paths: ['/x/a.docx', '/x/b.pdf'], position: { x: 900, y: 100 } });
    expect([...document.querySelectorAll('.wf-upload-item__name')].map((n) => n.textContent)).toEqual(['a.docx', 'b.pdf']);
    fire('drag-drop', { paths: [], position: { x: 900, y: 100 } });
    expect(document.querySelectorAll('.wf-upload-item')).toHaveLength(2);
  });
});
