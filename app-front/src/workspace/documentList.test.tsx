// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { DocumentCard } from '../ui/DocumentCard';
import { installFakeApi } from '../test/fakeApi';
import { doc, group } from '../test/records';
import { TooltipProvider } from '../ui';
import { FIRST_ROWS } from './hooks/useRevealedCount';
import { WorkflowApp } from './WorkflowApp';

// The cards' renders are counted.
vi.mock('../ui/DocumentCard', async (original) => {
  const module = await original<typeof import('../ui/DocumentCard')>();
  return { ...module, DocumentCard: vi.fn(module.DocumentCard) };
});

// The whole list comes in over a number of frames; a loaded machine takes its time.
const WHOLE_LIST = { timeout: 45000 };

beforeEach(() => localStorage.clear());
afterEach(cleanup);

const id = (n: number) => `DOC-${String(n).padStart(6, '0')}`;
const docs = (groupId: string, count: number) =>
  Array.from({ length: count }, (_, i) => doc({ id: id(i + 1), group_id: groupId, original_name: `Скан ${i + 1}.png` }));
const rows = () => [...document.querySelectorAll('.wf-doc-row')];
const shell = () => document.querySelector('.wf-shell') as HTMLElement;
const rendersOf = (docId: string) => vi.mocked(DocumentCard).mock.calls.filter(([props]) => props.docId === docId).length;

function start(lists: Record<string, number>) {
  const groups = Object.keys(lists).map((g) => group({ id: g, name: `Поставка ${g}` }));
  const api = installFakeApi({
    listGroups: (section: string) => (section === '3_Материалы' ? groups : []),
    listDocuments: (g: string) => docs(g, lists[g]),
  });
  render(
    <TooltipProvider>
      <WorkflowApp />
    </TooltipProvider>,
  );
  return api;
}

describe('a long list of documents', { timeout: 90000 }, () => {
  it('puts its first cards in the page at once and the rest in order over the next frames', async () => {
    start({ 'M-000001': 80 });
    await waitFor(() => expect(shell().dataset.document).toBe(id(1)));
    expect(rows().length).toBeGreaterThanOrEqual(FIRST_ROWS);
    expect(rows().length).toBeLessThan(80);
    await waitFor(() => expect(rows()).toHaveLength(80), WHOLE_LIST);
    expect(rows().map((r) => r.closest('[data-doc-drop-id]')!.getAttribute('data-doc-drop-id'))).toEqual(
      docs('M-000001', 80).map((d) => d.id),
    );
  });

  it('draws again only the cards a choice changes', async () => {
    start({ 'M-000001': 60 });
    await waitFor(() => expect(rows()).toHaveLength(60), WHOLE_LIST);
    await act(async () => {});
    const before = [id(1), id(30), id(45)].map(rendersOf);
    fireEvent.click(rows()[29]);
    await waitFor(() => expect(shell().dataset.document).toBe(id(30)));
    await act(async () => {});
    const after = [id(1), id(30), id(45)].map(rendersOf);
    // The card left and the card chosen are drawn again; a card neither was is not.
    expect(after[0]).toBeGreaterThan(before[0]);
    expect(after[1]).toBeGreaterThan(before[1]);
    expect(after[2]).toBe(before[2]);
  });

  it('starts another group from its first cards again', async () => {
    start({ 'M-000001': 70, 'M-000002': 70 });
    await waitFor(() => expect(rows()).toHaveLength(70), WHOLE_LIST);
    fireEvent.click(document.querySelector('.wf-supply[data-supply-drop-id="M-000002"]')!);
    await waitFor(() => expect(shell().dataset.group).toBe('M-000002'));
    expect(rows().length).toBeLessThan(70);
    await waitFor(() => expect(rows()).toHaveLength(70), WHOLE_LIST);
  });
});
