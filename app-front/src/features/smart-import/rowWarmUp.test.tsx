// @vitest-environment jsdom
import { act, cleanup, render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Api } from '../../api';
import { RowWarmUp, resetRowWarmUp } from './components/RowWarmUp';

const api = { readFilePreview: () => Promise.resolve('') } as unknown as Api;

describe('the rows drawn once unseen when a page first shows an import', () => {
  let frames: FrameRequestCallback[] = [];
  const nextFrame = () =>
    act(() => {
      const due = frames;
      frames = [];
      for (const f of due) f(0);
    });
  beforeEach(() => {
    resetRowWarmUp();
    frames = [];
    vi.spyOn(window, 'requestAnimationFrame').mockImplementation((f) => frames.push(f));
    vi.spyOn(window, 'cancelAnimationFrame').mockImplementation(() => {});
  });
  afterEach(() => {
    cleanup();
    vi.restoreAllMocks();
  });

  it.each([
    ['materials', true, false],
    ['other sections', false, false],
    ['working documentation', false, true],
  ])('draws each kind of row for %s, hidden from people and pointers, and drops them after a painted frame', (_, isMaterials, isWorkingDocumentation) => {
    const { container } = render(<RowWarmUp api={api} isMaterials={isMaterials} isWorkingDocumentation={isWorkingDocumentation} />);
    const box = container.querySelector('.wf-smart-warmup')!;
    expect(box.getAttribute('aria-hidden')).toBe('true');
    expect(box.hasAttribute('inert')).toBe(true);
    const rows = [...box.querySelectorAll('.wf-doc-row--smart')];
    expect(rows.map((r) => r.className)).toEqual([
      expect.stringContaining('is-recognizing'),
      expect.stringContaining('is-recognized'),
      expect.stringContaining('is-recognized'),
    ]);
    // A row being read, a read row with empty fields, and one with every field and a warning.
    expect(rows[1].querySelector('.is-empty')).not.toBeNull();
    expect(rows[2].querySelector('.wf-smart-card-warnings')).not.toBeNull();
    expect(rows[2].querySelector('.wf-smart-page-strip')).not.toBeNull();
    // The frame that paints them, then the one after.
    nextFrame();
    expect(container.querySelector('.wf-smart-warmup')).not.toBeNull();
    nextFrame();
    expect(container.querySelector('.wf-smart-warmup')).toBeNull();
  });

  it('draws them once a page: a card at the same time or later draws none; one gone before a frame leaves them to the next', () => {
    const gone = render(<RowWarmUp api={api} isMaterials isWorkingDocumentation={false} />);
    gone.unmount();
    const first = render(<RowWarmUp api={api} isMaterials isWorkingDocumentation={false} />);
    const beside = render(<RowWarmUp api={api} isMaterials isWorkingDocumentation={false} />);
    expect(first.container.querySelector('.wf-smart-warmup')).not.toBeNull();
    expect(beside.container.innerHTML).toBe('');
    nextFrame();
    nextFrame();
    expect(first.container.innerHTML).toBe('');
    const later = render(<RowWarmUp api={api} isMaterials isWorkingDocumentation={false} />);
    expect(later.container.innerHTML).toBe('');
  });
});
