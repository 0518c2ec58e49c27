// @vitest-environment jsdom
import { act, cleanup, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { deferred, installFakeApi, SECTIONS } from '../../test/fakeApi';
import { renderApp } from '../../test/fakeShell';
import { doc, group } from '../../test/records';
import type { SmartBatch } from '../../records/smart';
import { startProjectOpening, takeProjectOpening } from './projectOpening';

beforeEach(() => localStorage.clear());
afterEach(() => {
  cleanup();
  // No early opening may leak into the next test.
  takeProjectOpening(window.api);
});

const shell = () => document.querySelector('.wf-shell') as HTMLElement;
const pathChip = () => document.querySelector('.wf-path-chip')!.textContent;

describe('opening the project as the bundle starts', () => {
  it('is asked for before the first render and used by the workspace once', async () => {
    const api = installFakeApi({
      listGroups: (id: string) => (id === '3_Материалы' ? [group({ id: 'M-000001' })] : []),
      listDocuments: () => [doc({ id: 'DOC-000004' })],
    });
    startProjectOpening(window.api);
    expect(api.getAppDir).toHaveBeenCalledTimes(1);
    renderApp();
    await waitFor(() => expect(shell().dataset.document).toBe('DOC-000004'));
    expect(pathChip()).toBe('Объект 7');
    expect(api.getAppDir).toHaveBeenCalledTimes(1);
    expect(api.initProject).toHaveBeenCalledTimes(1);
    expect(api.listSections).toHaveBeenCalledTimes(1);
  });

  it('asks for the first view before the first render, each list once', async () => {
    const api = installFakeApi({
      listGroups: (id: string) => (id === '3_Материалы' ? [group({ id: 'M-000001' }), group({ id: 'M-000002' })] : []),
      listDocuments: () => [doc({ id: 'DOC-000004', group_id: 'M-000001' })],
    });
    startProjectOpening(window.api);
    await waitFor(() => expect(api.listDocuments).toHaveBeenCalled());
    expect(api.listSmartBatches).toHaveBeenCalledTimes(1);
    expect(api.listGroups.mock.calls.map(([id]) => id)).toEqual(SECTIONS.map((s) => s.id));
    expect(api.listDocuments.mock.calls).toEqual([['M-000001']]);
    renderApp();
    await waitFor(() => expect(shell().dataset.document).toBe('DOC-000004'));
    expect(shell().dataset.group).toBe('M-000001');
    expect(api.listSmartBatches).toHaveBeenCalledTimes(1);
    expect(api.listGroups).toHaveBeenCalledTimes(SECTIONS.length);
    expect(api.listDocuments).toHaveBeenCalledTimes(1);
  });

  it('asks for no documents when the start section has no group', async () => {
    const api = installFakeApi();
    startProjectOpening(window.api);
    await waitFor(() => expect(api.listGroups).toHaveBeenCalledTimes(SECTIONS.length));
    renderApp();
    await waitFor(() => expect(shell().dataset.section).toBe('3_Материалы'));
    await act(async () => {});
    expect(api.listDocuments).not.toHaveBeenCalled();
    expect(api.listGroups).toHaveBeenCalledTimes(SECTIONS.length);
  });

  it('is taken once: a later mount opens the project again', async () => {
    const api = installFakeApi();
    startProjectOpening(window.api);
    const first = renderApp();
    await waitFor(() => expect(api.listGroups).toHaveBeenCalled());
    first.unmount();
    renderApp();
    await waitFor(() => expect(api.getAppDir).toHaveBeenCalledTimes(2));
    await waitFor(() => expect(api.initProject).toHaveBeenCalledTimes(2));
  });

  it.each([
    ['the project', { initProject: () => Promise.reject(new Error('unable to open database file')) }, 'Папка проекта не выбрана',
      'Не удалось открыть проект: unable to open database file'],
    ['the sections', { listSections: () => Promise.reject('Project not initialized') }, 'Объект 7',
      'Не удалось открыть проект: Project not initialized'],
  ])('shows a refusal of %s on the error line, with the root that was opened', async (_what, impl, chip, line) => {
    const api = installFakeApi(impl);
    startProjectOpening(window.api);
    renderApp();
    expect((await screen.findByRole('alert')).textContent).toBe(line);
    expect(pathChip()).toBe(chip);
    expect(api.listGroups).not.toHaveBeenCalled();
  });

  it('asks for the groups and documents while the smart imports are still coming', async () => {
    const batches = deferred<SmartBatch[]>();
    const api = installFakeApi({
      listSmartBatches: () => batches.promise,
      listGroups: (id: string) => (id === '3_Материалы' ? [group({ id: 'M-000001' })] : []),
      listDocuments: () => [doc({ id: 'DOC-000002' })],
    });
    renderApp();
    await waitFor(() => expect(api.listDocuments).toHaveBeenCalledWith('M-000001'));
    expect(api.listSmartBatches).toHaveBeenCalledTimes(1);
    // The workspace counts as loaded only once every part of the start-up is in.
    expect(document.querySelector('.wf-doc-row')).toBeNull();
    await act(async () => batches.resolve([]));
    await waitFor(() => expect(shell().dataset.document).toBe('DOC-000002'));
  });
});
