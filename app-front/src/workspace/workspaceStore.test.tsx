// @vitest-environment jsdom
import { act, cleanup, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { DocumentRecord } from '../records/catalogue';
import { deferred, installFakeApi } from '../test/fakeApi';
import { renderApp } from '../test/fakeShell';
import { doc, group } from '../test/records';

// Every drawing of the top bar: it is drawn exactly when the workspace around the views is.
const workspaceDrawn = vi.hoisted(() => ({ count: 0 }));
vi.mock('./components/TopBar', async (original) => {
  const actual = await original<typeof import('./components/TopBar')>();
  return {
    ...actual,
    TopBar: (props: Parameters<typeof actual.TopBar>[0]) => {
      workspaceDrawn.count += 1;
      return actual.TopBar(props);
    },
  };
});

beforeEach(() => localStorage.clear());
afterEach(cleanup);

const shell = () => document.querySelector('.wf-shell') as HTMLElement;
const card = () => document.querySelector('.wf-doc-row') as HTMLElement;

// The busy marker, the documents being recognised and the error line are drawn by the views that
// show them; the workspace around them is not drawn again for them.
describe('the workspace store', () => {
  it('draws a running recognition and its failure without drawing the workspace again', async () => {
    const reply = deferred<DocumentRecord>();
    installFakeApi({
      listGroups: (id: string) => (id === '3_Материалы' ? [group({ id: 'M-000001' })] : []),
      listDocuments: () => [doc({ id: 'DOC-000001', group_id: 'M-000001', status: 'pending' })],
      getAuthTokenExists: () => true,
      recognizeDocument: () => reply.promise,
    });
    renderApp();
    await waitFor(() => expect(shell().dataset.document).toBe('DOC-000001'));
    // The click chooses the document (the selection is the workspace's own state) and starts the
    // recognition; from then on only the store changes.
    fireEvent.click(within(card()).getByRole('button', { name: 'Распознать' }));
    await waitFor(() => expect(card().querySelectorAll('.ui-edit--locked').length).toBeGreaterThan(0));
    await act(async () => {});
    const before = workspaceDrawn.count;

    await act(async () => reply.reject(new Error('сервис недоступен')));
    expect((await screen.findByRole('alert')).textContent).toBe('Ошибка распознавания: сервис недоступен');
    await waitFor(() => expect(card().querySelectorAll('.ui-edit--locked')).toHaveLength(0));
    fireEvent.click(within(screen.getByRole('alert')).getByRole('button', { name: 'Закрыть' }));
    expect(screen.queryByRole('alert')).toBeNull();
    expect(workspaceDrawn.count).toBe(before);
  });
});
