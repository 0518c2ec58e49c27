import { describe, expect, it } from 'vitest';
import { ROWS_PER_FRAME, SourceFileRows } from './components/SmartBatchCard';
import { candidateFromRow, type PageView } from './sessions';

// One page per file, `read` marking the recognised ones.
function pages(count: number, read: (i: number) => boolean): PageView[] {
  return Array.from({ length: count }, (_, i) => {
    const page = candidateFromRow({
      id: `SP-${i}`,
      source_file_name: `скан ${i}.png`,
      source_file_index: i,
      source_page_num: 1,
      stored_path: `/p/${i}.png`,
      is_pdf: false,
      file_size: null,
      recognition_json: null,
    });
    return read(i) ? { ...page, status: 'recognized', recognition: { warnings: [] } } : page;
  });
}

// Rows `drawn` of `count` are in the page; each wake of a row is recorded.
function setup(count: number, drawn: number, frames: boolean) {
  const rows = new SourceFileRows();
  const queued: (() => void)[] = [];
  if (frames) rows.setFrames((work) => queued.push(work));
  let list = pages(count, () => false);
  rows.set(list, null);
  rows.notify();
  const woken: number[] = [];
  for (let i = 0; i < drawn; i++) rows.subscribeRow(rows.ids[i])(() => woken.push(i));
  const status = (i: number) => rows.group(rows.ids[i])?.status;
  const change = (read: (i: number) => boolean) => {
    list = list.map((p, i) => (read(i) ? { ...p, status: 'recognized', recognition: { warnings: [] } } : p));
    rows.set(list, null);
  };
  const frame = () => {
    const works = queued.splice(0);
    for (const work of works) work();
    return works.length;
  };
  return { rows, woken, status, change, frame, queued };
}

describe('source-file rows drawn a few per frame', () => {
  it('wakes the rows in the page in list order, a few per frame, until all show their state', () => {
    const { rows, woken, status, change, frame } = setup(12, 10, true);
    change(() => true);
    // A row out of the page shows its state at once and takes no place in a frame.
    expect(status(11)).toBe('recognized');
    expect(status(0)).toBe('pending');
    // The card's drawing asks for a frame; each frame wakes a few rows.
    rows.notify();
    expect(woken).toEqual([]);
    expect(frame()).toBe(1);
    expect(woken).toEqual([0, 1, 2, 3].slice(0, ROWS_PER_FRAME));
    expect(status(ROWS_PER_FRAME)).toBe('pending');
    let frames = 1;
    while (frame() > 0) frames += 1;
    expect(woken).toEqual([0, 1, 2, 3, 4, 5, 6, 7, 8, 9]);
    expect(frames).toBe(Math.ceil(10 / ROWS_PER_FRAME));
    expect(Array.from({ length: 12 }, (_, i) => status(i))).toEqual(Array(12).fill('recognized'));
  });

  it('draws a row that changed twice before its frame once, with its last state', () => {
    const { rows, woken, status, change, frame } = setup(8, 8, true);
    change((i) => i < 6);
    rows.notify();
    change((i) => i === 5 || i === 7);
    rows.notify();
    while (frame() > 0);
    expect([...woken].sort((a, b) => a - b)).toEqual([0, 1, 2, 3, 4, 5, 7]);
    expect(status(5)).toBe('recognized');
    expect(status(7)).toBe('recognized');
    expect(status(6)).toBe('pending');
  });

  it('without frames of its own wakes every changed row at once', () => {
    const { rows, woken, change, queued } = setup(10, 10, false);
    change(() => true);
    rows.notify();
    expect(woken).toEqual([0, 1, 2, 3, 4, 5, 6, 7, 8, 9]);
    expect(queued).toEqual([]);
  });
});
