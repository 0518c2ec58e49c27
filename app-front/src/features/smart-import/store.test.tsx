// @vitest-environment jsdom
import { act, render } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import type { SmartPageCandidate, SmartProgress, SmartSession } from '../../records/smart';
import { applyProgressEvent, candidateFromRow } from './sessions';
import { SmartStore, useSmartPage } from './store';

function row(id: string, recognition_json: string | null = null): SmartPageCandidate {
  return {
    id,
    source_file_name: `${id}.png`,
    source_file_index: 0,
    source_page_num: 1,
    stored_path: `/p/${id}.png`,
    is_pdf: false,
    file_size: null,
    recognition_json,
  };
}

function session(id: string, fields: Partial<SmartSession> = {}): SmartSession {
  return {
    id,
    batchId: id,
    sectionId: '3_Материалы',
    candidates: [candidateFromRow(row(`${id}-P1`)), candidateFromRow(row(`${id}-P2`))],
    composition: null,
    progress: null,
    status: 'running',
    error: null,
    ...fields,
  };
}

const event = (batch: string, index: number): SmartProgress => ({
  batch_id: batch,
  phase: 'recognized',
  index,
  current: index + 1,
  total: 2,
  status: `Распознано ${index + 1} из 2`,
  recognition: { warnings: [] },
});

describe('the store of imports', () => {
  it('keeps the outline while only progress changes, and gives a new one when imports come, go or move', () => {
    const store = new SmartStore();
    store.set([session('A'), session('B')]);
    const first = store.outline();
    store.setLive(applyProgressEvent(store.sessions, event('A', 0)), event('A', 0));
    store.set(store.sessions.map((s) => (s.id === 'B' ? { ...s, status: 'interrupted' as const } : s)));
    expect(store.outline()).toBe(first);
    for (const change of [
      (list: readonly SmartSession[]) => list.slice(1),
      (list: readonly SmartSession[]) => [...list, session('C')],
      (list: readonly SmartSession[]) => list.map((s) => (s.id === 'A' ? { ...s, targetGroupId: 'G-1' } : s)),
      (list: readonly SmartSession[]) => list.map((s) => (s.id === 'A' ? { ...s, batchId: 'SB-2' } : s)),
    ]) {
      store.set([session('A'), session('B')]);
      const before = store.outline();
      store.set(change(store.sessions));
      expect.soft(store.outline(), String(change)).not.toBe(before);
      expect.soft(store.outline().map((o) => o.id), String(change)).toEqual(store.sessions.map((s) => s.id));
    }
  });

  it('applies the progress events waiting for a frame before a new list replaces the imports', () => {
    const store = new SmartStore();
    store.set([session('A')]);
    // The queue's flush: it finds the imports of before, and its event lands on them.
    const applyWaiting = vi.fn(() => {
      const shown = store.sessions.map((s) => s.id);
      store.setLive(applyProgressEvent(store.sessions, event('A', 0)), event('A', 0));
      return shown;
    });
    store.setFrames(() => {}, applyWaiting);
    store.replace([session('B')]);
    expect(applyWaiting).toHaveReturnedWith(['A']);
    expect(store.sessions.map((s) => s.id)).toEqual(['B']);
    store.setFrames(null);
    store.replace([session('C')]);
    expect(applyWaiting).toHaveBeenCalledTimes(1);
  });

  it('lists a progress frame for the sidebar only once caught up; a change of all views lists it at once', () => {
    const store = new SmartStore();
    let notified = 0;
    store.subscribe(() => notified++);
    store.set([session('A')]);
    const listed = store.findListed('A');
    store.setLive(applyProgressEvent(store.sessions, event('A', 0)), event('A', 0));
    expect(store.find('A')?.progress?.status).toBe('Распознано 1 из 2');
    expect(store.findListed('A')).toBe(listed);
    expect(store.catchUp()).toBe(true);
    expect(store.findListed('A')).toBe(store.find('A'));
    expect(store.catchUp()).toBe(false);
    store.setLive(applyProgressEvent(store.sessions, event('A', 1)), event('A', 1));
    store.set(store.sessions.map((s) => ({ ...s, status: 'ready' as const })));
    expect(store.findListed('A')?.status).toBe('ready');
    expect(store.catchUp()).toBe(false);
    expect(notified).toBe(5);
  });

  it('with frames of the cards, lists every change in a frame after theirs', () => {
    const store = new SmartStore();
    let frames = 0;
    store.setFrames(() => frames++);
    store.set([session('A')]);
    expect(store.find('A')).not.toBeNull();
    expect(store.findListed('A')).toBeNull();
    expect(frames).toBe(1);
    expect(store.catchUp()).toBe(true);
    expect(store.findListed('A')).toBe(store.find('A'));
    // Work left for the cards' frames waits for one, and runs at once when there are none.
    const done: string[] = [];
    store.requestCardWork(() => done.push('framed'));
    expect(done).toEqual([]);
    store.runCardWork();
    store.set([]);
    store.setFrames(null);
    expect(store.listed).toEqual([]);
    store.requestCardWork(() => done.push('at once'));
    expect(done).toEqual(['framed', 'at once']);
  });
});

describe('a smart page read from the store', () => {
  function Probe({ store, id, seen }: { store: SmartStore; id: string | null; seen: (PageView | null)[] }) {
    seen.push(useSmartPage(store, id));
    return null;
  }
  type PageView = ReturnType<typeof useSmartPage>;

  it('is the same object until its own record changes, among the pages or the composed rows', () => {
    const store = new SmartStore();
    const composed = session('B', {
      candidates: [],
      composition: {
        batch_id: 'B',
        section_id: '3_Материалы',
        supplies: [],
        documents: [],
        candidates: [row('B-P1', '{"rotation":90,"warnings":[]}')],
        confirmed_group_ids: [],
        confirmed_document_ids: [],
      },
    });
    store.set([session('A'), composed]);
    for (const [id, rotation] of [
      ['B-P1', 90],
      ['A-P2', undefined],
    ] as const) {
      const seen: PageView[] = [];
      const view = render(<Probe store={store} id={id} seen={seen} />);
      // Another page's event draws nothing again.
      act(() => store.setLive(applyProgressEvent(store.sessions, event('A', 0)), event('A', 0)));
      expect.soft(seen.length, id).toBe(1);
      expect.soft(seen[0]?.id, id).toBe(id);
      expect.soft(seen[0]?.recognition?.rotation, id).toBe(rotation);
      view.unmount();
    }
    const seen: PageView[] = [];
    render(<Probe store={store} id="A-P2" seen={seen} />);
    act(() => store.setLive(applyProgressEvent(store.sessions, event('A', 1)), event('A', 1)));
    expect(seen.length).toBe(2);
    expect(seen[1]?.status).toBe('recognized');
    act(() => store.set([]));
    expect(seen[seen.length - 1]).toBeNull();
  });
});
