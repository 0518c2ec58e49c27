// @vitest-environment jsdom
import { act, fireEvent, waitFor, within } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { deferred, installFakeApi } from '../../test/fakeApi';
import { fakeShell, renderApp } from '../../test/fakeShell';
import type { SmartBatch, SmartPageCandidate, SmartProgress } from '../../records/smart';

// Every drawing of a document card, by its label: what a progress frame costs is the rows it draws.
const drawn = vi.hoisted(() => [] as string[]);
vi.mock('../../ui/DocumentCard', async (original) => {
  const actual = await original<typeof import('../../ui/DocumentCard')>();
  return {
    ...actual,
    DocumentCard: (props: Parameters<typeof actual.DocumentCard>[0]) => {
      drawn.push(props.ariaLabel);
      return actual.DocumentCard(props);
    },
  };
});

// Every drawing of the workspace's top bar: it is drawn exactly when the workspace is.
const workspaceDrawn = vi.hoisted(() => ({ count: 0 }));
vi.mock('../../workspace/components/TopBar', async (original) => {
  const actual = await original<typeof import('../../workspace/components/TopBar')>();
  return {
    ...actual,
    TopBar: (props: Parameters<typeof actual.TopBar>[0]) => {
      workspaceDrawn.count += 1;
      return actual.TopBar(props);
    },
  };
});

const { handlers } = fakeShell();
const frame = () => new Promise((r) => requestAnimationFrame(r));

const PAGES = 8;
const pages: SmartPageCandidate[] = Array.from({ length: PAGES }, (_, i) => ({
  id: `SP-${i + 1}`,
  source_file_name: `скан ${i + 1}.png`,
  source_file_index: i,
  source_page_num: 1,
  stored_path: `/p/batch/SP-${i + 1}.png`,
  is_pdf: false,
  file_size: 10,
  recognition_json: null,
}));
const prepared: SmartBatch = {
  id: 'SB-000001',
  section_id: '3_Материалы',
  status: 'prepared',
  source_summary: null,
  document_kind: null,
  document_kind_confidence: null,
  document_kind_reason_codes: [],
  source_page_count: null,
  created_at: '2024-01-01 00:00:00',
  updated_at: '2024-01-01 00:00:00',
};

const progress = (index: number, phase: 'recognizing' | 'recognized', current: number): SmartProgress => ({
  batch_id: 'SB-000001',
  phase,
  index,
  current,
  total: PAGES,
  status: `Распознано ${current} из ${PAGES}`,
  candidate: { id: pages[index].id },
  ...(phase === 'recognized' ? { recognition: { warnings: [], document_number: `N-${index + 1}` } } : {}),
});

const card = () => document.querySelector('.wf-smart-result') as HTMLElement;
const pct = () => card().querySelector('.wf-smart-result__pct')?.textContent;

// Events as the shell delivers them, then the frames that draw them, until the card shows `percent`
// and no row waits any more.
async function deliver(percent: string, ...events: SmartProgress[]) {
  await act(async () => {
    for (const payload of events) handlers['smart-progress']?.({ event: 'smart-progress', payload });
    await frame();
  });
  await waitFor(async () => {
    await act(frame);
    expect(pct()).toBe(percent);
  });
  for (let i = 0; i < 4; i++) await act(frame);
}

describe('the work of a progress frame', () => {
  // Each case: the events of one delivery, the rows that must be drawn again for them, the figure.
  const cases: { name: string; events: SmartProgress[]; rows: string[]; percent: string }[] = [
    { name: 'a page being read draws its row alone', events: [progress(4, 'recognizing', 1)], rows: ['Документ 5'], percent: '13%' },
    {
      name: 'a page read draws its row alone, once for both of its events',
      events: [progress(2, 'recognizing', 1), progress(2, 'recognized', 2)],
      rows: ['Документ 3'],
      percent: '25%',
    },
    {
      name: 'pages of two rows draw those two',
      events: [progress(0, 'recognized', 1), progress(7, 'recognized', 2)],
      rows: ['Документ 1', 'Документ 8'],
      percent: '25%',
    },
    { name: 'a figure without a page draws no row', events: [{ ...progress(0, 'recognizing', 3), index: undefined }], rows: [], percent: '38%' },
  ];
  it.each(cases)('$name', async ({ events, rows, percent }) => {
    const api = installFakeApi({
      getAuthTokenExists: () => true,
      listSmartBatches: () => [prepared],
      getSmartBatchCandidates: () => pages,
      recognizeSmartBatch: () => new Promise(() => {}),
    });
    renderApp();
    await waitFor(() => expect(document.querySelector('.wf-supply--smart')).not.toBeNull());
    fireEvent.click(document.querySelector('.wf-supply--smart')!);
    await waitFor(() => expect(card()).not.toBeNull());
    fireEvent.click(within(card()).getByRole('button', { name: /Продолжить/ }));
    await waitFor(() => expect(api.recognizeSmartBatch).toHaveBeenCalled());
    await waitFor(() => expect(card().querySelectorAll('.wf-doc-row--smart')).toHaveLength(PAGES));
    for (let i = 0; i < 4; i++) await act(frame);
    drawn.length = 0;
    await deliver(percent, ...events);
    // The rows come in frames of their own after the figure's, timed apart from it.
    await waitFor(() => expect([...drawn].sort()).toEqual(rows));
    for (let i = 0; i < 4; i++) await act(frame);
    expect([...drawn].sort()).toEqual(rows);
  });
});

describe('the start and the end of a run', () => {
  it('draw the import, not the workspace, and leave the sidebar search untouched', async () => {
    const run = deferred<{ batch_id: string; paused: boolean; recognized_count: number; total: number }>();
    const api = installFakeApi({
      getAuthTokenExists: () => true,
      listSmartBatches: () => [prepared],
      getSmartBatchCandidates: () => pages,
      recognizeSmartBatch: () => run.promise,
      composeSmartBatch: () => ({
        batch_id: 'SB-000001',
        section_id: '3_Материалы',
        supplies: [],
        documents: [],
        candidates: pages,
        confirmed_group_ids: [],
        confirmed_document_ids: [],
      }),
    });
    renderApp();
    await waitFor(() => expect(document.querySelector('.wf-supply--smart')).not.toBeNull());
    fireEvent.click(document.querySelector('.wf-supply--smart')!);
    await waitFor(() => expect(card()).not.toBeNull());
    for (let i = 0; i < 4; i++) await act(frame);
    // React writes an input's attributes whenever it draws it: a change beside the card's.
    const search = new MutationObserver(() => {});
    search.observe(document.querySelector('.wf-supply-search')!, { subtree: true, attributes: true, childList: true });
    workspaceDrawn.count = 0;

    fireEvent.click(within(card()).getByRole('button', { name: /Продолжить/ }));
    await waitFor(() => expect(api.recognizeSmartBatch).toHaveBeenCalled());
    await waitFor(() => expect(card().classList.contains('is-running')).toBe(true));
    await deliver('100%', ...pages.map((_, i) => progress(i, 'recognized', i + 1)));
    // A page cannot be left while the run is on its way.
    const leaving = () => {
      const e = new Event('beforeunload', { cancelable: true });
      window.dispatchEvent(e);
      return e.defaultPrevented;
    };
    expect(leaving()).toBe(true);
    await act(async () => run.resolve({ batch_id: 'SB-000001', paused: false, recognized_count: PAGES, total: PAGES }));
    await waitFor(() => expect(card().querySelector('.wf-smart-result__title strong')!.textContent).toBe('Разбор завершён'));
    for (let i = 0; i < 4; i++) await act(frame);
    expect(document.querySelector('.wf-supply--smart .wf-supply__chip')!.textContent).toBe('Готово к проверке');
    expect(leaving()).toBe(false);

    expect(workspaceDrawn.count).toBe(0);
    expect(search.takeRecords()).toEqual([]);
    search.disconnect();
  });
});
