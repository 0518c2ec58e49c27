// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeApi } from '../test/fakeApi';
import { doc, group } from '../test/records';
import { TooltipProvider } from '../ui';
import { DocumentWorkspace } from './components/DocumentWorkspace';
import { WorkflowApp } from './WorkflowApp';

// The document column's renders are counted.
vi.mock('./components/DocumentWorkspace', async (original) => {
  const module = await original<typeof import('./components/DocumentWorkspace')>();
  return { ...module, DocumentWorkspace: vi.fn(module.DocumentWorkspace) };
});

// The whole list comes in over a number of frames; a loaded machine takes its time.
const WHOLE_LIST = { timeout: 45000 };

beforeEach(() => localStorage.clear());
afterEach(cleanup);

const searchBox = () => document.querySelector('.wf-search input') as HTMLInputElement;

describe('typing a search over a long list', { timeout: 90000 }, () => {
  it('draws the search box and its hits again, never the document column', async () => {
    const docs = Array.from({ length: 60 }, (_, i) => doc({ id: `DOC-${String(i + 1).padStart(6, '0')}`, group_id: 'M-000001' }));
    const api = installFakeApi({
      listGroups: (id: string) => (id === '3_Материалы' ? [group({ id: 'M-000001', name: 'Поставка арматуры' })] : []),
      listDocuments: () => docs,
      searchDocuments: () => [docs[3]],
    });
    render(
      <TooltipProvider>
        <WorkflowApp />
      </TooltipProvider>,
    );
    await waitFor(() => expect((document.querySelector('.wf-shell') as HTMLElement).dataset.document).toBe('DOC-000001'));
    // The whole list is in the page before the typing starts.
    await waitFor(() => expect(document.querySelectorAll('.wf-doc-row')).toHaveLength(60), WHOLE_LIST);
    await act(async () => {});
    const column = vi.mocked(DocumentWorkspace);
    const before = column.mock.calls.length;
    for (const query of ['П', 'Па', 'Пас', 'Пасп']) fireEvent.change(searchBox(), { target: { value: query } });
    await waitFor(() => expect(api.searchDocuments).toHaveBeenCalledWith('Пасп'));
    await waitFor(() => expect(document.querySelectorAll('.wf-search-result')).toHaveLength(1), WHOLE_LIST);
    expect(document.querySelector('.wf-search-result__supply')!.textContent).toBe('Поставка арматуры');
    expect(column.mock.calls.length).toBe(before);
  });
});
