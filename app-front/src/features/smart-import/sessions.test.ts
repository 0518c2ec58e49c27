import { describe, expect, it } from 'vitest';
import type {
  Recognition,
  SmartBatchComposition,
  SmartDocumentDraft,
  SmartPageCandidate,
  SmartProgress,
  SmartSession,
} from '../../records/smart';
import {
  applyProgressEvent,
  applyProgressEvents,
  candidateFromRow,
  cleanPaths,
  draftRows,
  editedRecognition,
  groupCandidatesBySourceFile,
  pendingId,
  progressPercent,
  restoredProgress,
  withDraftMetadata,
  withPageRecognition,
  withPausing,
  type PageView,
} from './sessions';

function row(fields: Partial<SmartPageCandidate>): SmartPageCandidate {
  return {
    id: 'SP-1',
    source_file_name: 'a.pdf',
    source_file_index: 0,
    source_page_num: 1,
    stored_path: '/p/a.pdf',
    is_pdf: true,
    file_size: null,
    recognition_json: null,
    ...fields,
  };
}

const page = (fields: Partial<PageView>): PageView => ({ ...candidateFromRow(row({})), ...fields });

function session(fields: Partial<SmartSession>): SmartSession {
  return {
    id: 'SB-000001',
    batchId: 'SB-000001',
    sectionId: '3_Материалы',
    candidates: [],
    composition: null,
    progress: null,
    status: 'running',
    error: null,
    ...fields,
  };
}

describe('page views from stored rows', () => {
  it.each([
    ['no recognition', null, null, 'pending'],
    ['a recognition', '{"document_number":"12","warnings":[]}', { document_number: '12', warnings: [] }, 'recognized'],
    ['text that is not JSON', '{broken', null, 'pending'],
    ['JSON that is no object', '[1,2]', null, 'pending'],
  ])('%s', (_, text, recognition, status) => {
    const view = candidateFromRow(row({ recognition_json: text }));
    expect(view.recognition).toEqual(recognition);
    expect(view.status).toBe(status);
  });
});

describe('progress events applied to the imports', () => {
  const pages = [page({ id: 'P0' }), page({ id: 'P1', source_page_num: 2 })];
  const base = [session({ candidates: pages }), session({ id: 'SB-000002', batchId: 'SB-000002', candidates: pages })];
  const cases: [string, SmartProgress, (after: SmartSession[]) => void][] = [
    [
      'a recognizing event marks its page and takes the new file of a split',
      {
        batch_id: 'SB-000001',
        phase: 'recognizing',
        index: 1,
        current: 1,
        total: 2,
        status: 'Распознавание страницы 2 из 2',
        candidate: { id: 'P1', stored_path: '/p/a_p2.pdf', source_page_num: 2 },
      },
      (after) => {
        expect(after[0].candidates[1]).toMatchObject({ id: 'P1', status: 'recognizing', stored_path: '/p/a_p2.pdf' });
        expect(after[0].candidates[0]).toBe(pages[0]);
        expect(after[0].progress?.status).toBe('Распознавание страницы 2 из 2');
        expect(after[1]).toBe(base[1]);
      },
    ],
    [
      'a recognized event brings the recognition',
      { batch_id: 'SB-000001', phase: 'recognized', index: 0, current: 1, total: 2, recognition: { document_number: '7' } },
      (after) => expect(after[0].candidates[0]).toMatchObject({ status: 'recognized', recognition: { document_number: '7' } }),
    ],
    [
      'a waiting event changes only the progress',
      { batch_id: 'SB-000001', phase: 'waiting', index: 0, current: 0, total: 2, status: 'Ожидание лимита сервера 55 сек.' },
      (after) => {
        expect(after[0].candidates).toBe(pages);
        expect(after[0].progress?.status).toBe('Ожидание лимита сервера 55 сек.');
      },
    ],
    [
      'an index past the pages changes only the progress',
      { batch_id: 'SB-000001', phase: 'recognized', index: 5, current: 6, total: 6 },
      (after) => expect(after[0].candidates).toBe(pages),
    ],
    [
      'a fractional index changes only the progress',
      { batch_id: 'SB-000001', phase: 'recognized', index: 0.5 },
      (after) => expect(after[0].candidates).toBe(pages),
    ],
    [
      'the final event replaces the whole progress',
      { batch_id: 'SB-000001', current: 2, total: 2, status: 'complete' },
      (after) => expect(after[0].progress).toEqual({ batch_id: 'SB-000001', current: 2, total: 2, status: 'complete' }),
    ],
    [
      'an event of an unknown batch changes nothing',
      { batch_id: 'SB-000009', phase: 'recognized', index: 0 },
      (after) => expect(after).toBe(base),
    ],
    ['an event without a batch changes nothing', { status: 'complete' }, (after) => expect(after).toBe(base)],
  ];
  it.each(cases)('%s', (_, payload, check) => check(applyProgressEvent(base, payload)));

  // Events of a frame applied together end as the same events applied one by one, and leave the
  // imports they started from as they were.
  const A = 'SB-000001';
  const B = 'SB-000002';
  it.each<[string, SmartProgress[]]>([
    ['no events', []],
    [
      'a page read and then recognised, in one import',
      [
        { batch_id: A, phase: 'recognizing', index: 0, current: 0, total: 2 },
        { batch_id: A, phase: 'recognized', index: 0, current: 1, total: 2, recognition: { document_number: '1' } },
      ],
    ],
    [
      'both imports, interleaved, the later event of a page winning',
      [
        { batch_id: A, phase: 'recognizing', index: 1, candidate: { id: 'P1', stored_path: '/p/x.pdf' } },
        { batch_id: B, phase: 'recognized', index: 0, recognition: { document_number: 'B0' } },
        { batch_id: A, phase: 'recognized', index: 1, recognition: { document_number: 'A1' } },
        { batch_id: B, phase: 'recognized', index: 0, recognition: { document_number: 'B0-again' } },
      ],
    ],
    [
      'progress alone, events of no import, and pages that are not there',
      [
        { batch_id: A, phase: 'waiting', status: 'Ожидание лимита сервера 5 сек.' },
        { batch_id: 'SB-000009', phase: 'recognized', index: 0 },
        { status: 'complete' },
        { batch_id: B, phase: 'recognized', index: 7 },
      ],
    ],
  ])('%s: together as one by one', (_, events) => {
    const before = structuredClone(base);
    const oneByOne = events.reduce(applyProgressEvent, base);
    const together = applyProgressEvents(base, events);
    expect(together).toEqual(oneByOne);
    expect(base).toEqual(before);
    together.forEach((s, i) => {
      if (oneByOne[i] === base[i]) expect(s).toBe(base[i]);
      if (oneByOne[i].candidates === base[i].candidates) expect(s.candidates).toBe(base[i].candidates);
    });
  });
});

describe('source-file rows of a running import', () => {
  it('keeps one row per file in first-seen order with pages in page order', () => {
    const groups = groupCandidatesBySourceFile([
      page({ id: 'B2', source_file_index: 1, stored_path: '/p/b.pdf', source_page_num: 2 }),
      page({ id: 'A1', source_file_index: 0, stored_path: '/p/a.pdf', source_page_num: 1 }),
      page({ id: 'B1', source_file_index: 1, stored_path: '/p/b.pdf', source_page_num: 1, recognition: { x: 1 } }),
    ]);
    expect(groups.map((g) => [g.id, g.pages.map((p) => p.id)])).toEqual([
      ['1:/p/b.pdf', ['B1', 'B2']],
      ['0:/p/a.pdf', ['A1']],
    ]);
    // The row shows the recognition of its first page in list order, which has none yet.
    expect(groups[0].recognition).toBeNull();
  });

  it.each([
    ['a split file gives one row per page', [{ stored_path: '/p/a_1.pdf' }, { stored_path: '/p/a_2.pdf' }], 2],
    ['pages without a path fall back to the file name', [{ stored_path: '', source_file_name: 'x.png' }, { stored_path: '', source_file_name: 'x.png' }], 1],
    ['pages without path and name fall back to their ids', [{ id: 'a', stored_path: '', source_file_name: '' }, { id: 'b', stored_path: '', source_file_name: '' }], 2],
  ])('%s', (_, fields, count) => {
    expect(groupCandidatesBySourceFile(fields.map((f) => page(f as Partial<PageView>)))).toHaveLength(count);
  });

  it.each([
    [['pending', 'recognized', 'recognizing'], 'recognizing'],
    [['pending', 'recognized'], 'recognized'],
    [['pending', 'pending'], 'pending'],
  ] as const)('pages %j make the row %s', (statuses, status) => {
    const pages = statuses.map((s, i) => page({ id: `P${i}`, status: s, source_page_num: i + 1 }));
    expect(groupCandidatesBySourceFile(pages)[0].status).toBe(status);
  });

  it('keeps the list order of pages with equal or missing numbers', () => {
    const pages = [page({ id: 'x', source_page_num: 0 }), page({ id: 'y', source_page_num: 0 })];
    expect(groupCandidatesBySourceFile(pages)[0].pages.map((p) => p.id)).toEqual(['x', 'y']);
  });
});

describe('draft rows of a composed import', () => {
  const composition = (documents: { id: string; ids: string[]; meta?: string | null }[]): SmartBatchComposition => ({
    batch_id: 'SB-000001',
    section_id: '3_Материалы',
    supplies: [],
    documents: documents.map((d, i) => ({
      id: d.id,
      batch_id: 'SB-000001',
      primary_page_candidate_id: null,
      page_candidate_ids: d.ids,
      metadata_json: d.meta ?? null,
      confidence: null,
      warnings: [],
      sort_order: i,
    })),
    candidates: [row({ id: 'P1' }), row({ id: 'P2' }), row({ id: 'P3' })],
    confirmed_group_ids: [],
    confirmed_document_ids: [],
  });

  it('drops unknown pages and drafts that keep none, and parses the values', () => {
    const rows = draftRows(
      composition([
        { id: 'D1', ids: ['P2', 'missing', 'P1'], meta: '{"document_number":"5"}' },
        { id: 'D2', ids: ['gone'] },
        { id: 'D3', ids: ['P3'], meta: 'not json' },
      ]),
    );
    expect(rows.map((r) => [r.draft.id, r.pages.map((p) => p.id), r.fields])).toEqual([
      ['D1', ['P2', 'P1'], { document_number: '5' }],
      ['D3', ['P3'], {}],
    ]);
  });

  it('has no rows before composing', () => expect(draftRows(null)).toEqual([]));
});

describe('figures and texts', () => {
  it.each([
    [{ current: 1, total: 3 }, 100 / 3],
    [{ current: 0, total: 0 }, 0],
    [{ current: 5, total: 2 }, 100],
    [{}, 0],
    [{ current: 1 }, 100],
    [null, 0],
  ])('progress %j is %d %%', (progress, percent) => expect(progressPercent(progress)).toBeCloseTo(percent));

  it.each([
    [0, 4, 0, 'Распознавание не стартовало. Продолжите разбор.'],
    [2, 4, 2, 'Распознано 2 из 4. Продолжите разбор.'],
    [4, 4, 4, 'Готов продолжить сборку.'],
  ])('a restored import with %d of %d pages read', (k, n, current, status) =>
    expect(restoredProgress(k, n)).toEqual({ current, total: n, status }),
  );

  // A stand-in only has to be told apart: from one made in the same millisecond, and from a batch's id.
  it('makes stand-in ids that differ from each other and from batch ids', () => {
    const ids = [pendingId(1700000000000, 0.5), pendingId(1700000000000, 0.25), pendingId(1700000000001, 0.5)];
    expect(new Set(ids).size).toBe(ids.length);
    for (const id of ids) expect(id).not.toMatch(/^SB-\d+$/);
  });

  it('cleans dropped or chosen paths', () =>
    expect(cleanPaths(['/a', '', '/b', '/a', null, '/A'])).toEqual(['/a', '/b', '/A']));
});

describe('edited recognitions', () => {
  it.each([
    ['no recognition yet', null, 'document_number', '12', { warnings: [], document_number: '12' }],
    ['a recognition without warnings', { material_name: 'x' }, 'material_name', '', { warnings: [], material_name: null }],
    ['a recognition with warnings', { warnings: ['w'] }, 'rotation', 90, { warnings: ['w'], rotation: 90 }],
    ['warnings that are no list', { warnings: 'w' }, 'gost_tu', 'Г', { warnings: [], gost_tu: 'Г' }],
  ])('%s', (_, base, key, value, expected) => {
    expect(editedRecognition(base as never, key, value)).toEqual(expected);
  });

  it('leaves the old recognition as it was', () => {
    const base = { warnings: ['w'], document_number: '1' };
    editedRecognition(base, 'document_number', '2');
    expect(base.document_number).toBe('1');
  });
});

describe('edits shown before the command answers', () => {
  // One composed import holding page P1 in its view and its row, and draft D1; a second import
  // that holds neither.
  const old: Recognition = { warnings: [], document_type: 'Паспорт' };
  const edited: Recognition = { warnings: [], document_type: 'Сертификат' };
  const draft = (meta: string | null): SmartDocumentDraft => ({
    id: 'D1',
    batch_id: 'SB-000001',
    primary_page_candidate_id: 'P1',
    page_candidate_ids: ['P1'],
    metadata_json: meta,
    confidence: null,
    warnings: [],
    sort_order: 0,
  });
  const imports = (recognition: Recognition | null, rowText: string | null, meta: string | null): SmartSession[] => [
    session({
      candidates: [page({ id: 'P1', recognition }), page({ id: 'P2', recognition: null })],
      composition: {
        batch_id: 'SB-000001',
        section_id: '3_Материалы',
        supplies: [],
        documents: [draft(meta)],
        candidates: [row({ id: 'P1', recognition_json: rowText }), row({ id: 'P2' })],
        confirmed_group_ids: [],
        confirmed_document_ids: [],
      },
      status: 'ready',
    }),
    session({ id: 'SB-000002', batchId: 'SB-000002' }),
  ];
  const shown = (list: SmartSession[]) => ({
    view: list[0].candidates[0].recognition,
    row: list[0].composition!.candidates[0].recognition_json,
    meta: list[0].composition!.documents[0].metadata_json,
  });

  const before = imports(old, JSON.stringify(old), '{"a":1}');
  const afterEdit = withPageRecognition(before, 'P1', edited);
  const draftEdited = withDraftMetadata(before, 'D1', '{"a":2}');
  const editedAgain = withPageRecognition(afterEdit, 'P1', { warnings: [], document_type: 'Акт' });
  it.each<[string, SmartSession[], () => SmartSession[], ReturnType<typeof shown> | 'same']>([
    ['an edit reaches the view and the row', before, () => afterEdit, { view: edited, row: JSON.stringify(edited), meta: '{"a":1}' }],
    ['a refused edit is taken back', afterEdit, () => withPageRecognition(afterEdit, 'P1', old, edited), { view: old, row: JSON.stringify(old), meta: '{"a":1}' }],
    ['an edit cleared to nothing leaves no text in the row', before, () => withPageRecognition(before, 'P1', null), { view: null, row: null, meta: '{"a":1}' }],
    // The user edited the page again before the first save was refused: the newer value stays.
    ['taking back leaves a later edit', editedAgain, () => withPageRecognition(editedAgain, 'P1', old, edited), 'same'],
    ['an unknown page changes nothing', before, () => withPageRecognition(before, 'P9', edited), 'same'],
    ['a draft edit reaches its values', before, () => withDraftMetadata(before, 'D1', '{"a":2}'), { view: old, row: JSON.stringify(old), meta: '{"a":2}' }],
    ['a refused draft edit is taken back', draftEdited, () => withDraftMetadata(draftEdited, 'D1', '{"a":1}', '{"a":2}'), { view: old, row: JSON.stringify(old), meta: '{"a":1}' }],
    ['taking back a draft edit leaves a later one', before, () => withDraftMetadata(before, 'D1', '{"a":1}', '{"a":2}'), 'same'],
    ['an unknown draft changes nothing', before, () => withDraftMetadata(before, 'D9', '{"a":2}'), 'same'],
  ])('%s', (_, input, edit, expected) => {
    const result = edit();
    if (expected === 'same') {
      expect(result).toBe(input);
      return;
    }
    expect(shown(result)).toEqual(expected);
    // The other page, the other import and the list given stay as they were.
    expect(result[0].candidates[1]).toBe(input[0].candidates[1]);
    expect(result[1]).toBe(input[1]);
    expect(shown(input)).not.toEqual(expected);
  });

  it('marks only the paused import, keeping its figures', () => {
    const list = [
      session({ progress: { current: 3, total: 8, status: 'Распознавание…' } }),
      session({ id: 'SB-000002', batchId: 'SB-000002' }),
    ];
    const paused = withPausing(list, 'SB-000001');
    expect(paused[0]).toMatchObject({ __pausing: true, progress: { current: 3, total: 8, status: 'Приостанавливается…' } });
    expect(paused[1]).toBe(list[1]);
    expect(list[0].__pausing).toBeUndefined();
  });
});
