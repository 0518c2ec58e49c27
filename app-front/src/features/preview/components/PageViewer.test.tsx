// @vitest-environment jsdom
import { cleanup, render, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { Api } from '../../../api';
import type { DocumentPage } from '../../../records/catalogue';
import { filePreviewOf, type FilePreview } from '../../../pictures/filePreview';
import { deferred } from '../../../test/fakeApi';
import { queueThumbnail } from '../../../pictures/thumbnailQueue';
import { PageViewer } from './PageViewer';

const opened = vi.hoisted(() => ({ files: [] as unknown[] }));

vi.mock('../../../pictures/pdf', async (original) => ({
  ...(await original<typeof import('../../../pictures/pdf')>()),
  preloadPdfJs: () => {},
  // pdf.js cannot run here; an opening that never ends is enough to see what was opened.
  openPdf: (file: unknown) => {
    opened.files.push(file);
    return new Promise(() => {});
  },
}));

afterEach(() => {
  cleanup();
  opened.files.length = 0;
});

function page(stored_path: string): DocumentPage {
  return {
    id: 'DOC-000001-p01',
    document_id: 'DOC-000001',
    page_num: 1,
    filename: stored_path.slice(stored_path.lastIndexOf('/') + 1),
    stored_path,
    is_pdf: stored_path.endsWith('.pdf'),
    file_size: 10,
    rotation: null,
    created_at: '2024-01-01 00:00:00',
  };
}

const PICTURE = 'data:image/png;base64,iVBORw0KGgo=';
const PDF = 'data:application/pdf;base64,JVBERi0=';
const preview = (url: string) => filePreviewOf(url, () => Promise.resolve(url));

describe('page viewer', () => {
  // While the next file is read, the one shown stays what it is: a picture is not opened as a PDF.
  it('keeps showing the previous file as its own kind until the next one comes', async () => {
    const answers = new Map([['/p/скан.png', deferred<FilePreview>()], ['/p/паспорт.pdf', deferred<FilePreview>()]]);
    const api = { previewFile: (path: string) => answers.get(path)!.promise } as unknown as Api;
    const props = { api, zoom: 1, rotation: 0, onZoomBy: () => {} };
    const view = render(<PageViewer {...props} page={page('/p/скан.png')} />);
    answers.get('/p/скан.png')!.resolve(preview(PICTURE));
    await waitFor(() => expect(document.querySelector('.catalog-preview-image')?.getAttribute('src')).toBe(PICTURE));

    // The render's effects have run when rerender returns.
    view.rerender(<PageViewer {...props} page={page('/p/паспорт.pdf')} />);
    expect(opened.files).toEqual([]);
    expect(document.querySelector('.catalog-preview-image')?.getAttribute('src')).toBe(PICTURE);

    const pdf = preview(PDF);
    answers.get('/p/паспорт.pdf')!.resolve(pdf);
    await waitFor(() => expect(opened.files).toEqual([pdf]));
    expect(document.querySelector('.catalog-preview-image')).toBeNull();
    expect(document.querySelector('.catalog-preview-pdf-strip canvas')).not.toBeNull();
  });

  // The cards' thumbnails wait while a PDF chosen for the preview is opened and drawn; a picture
  // holds nothing up.
  it.each([
    ['/p/паспорт.pdf', PDF, false],
    ['/p/скан.png', PICTURE, true],
  ])('lets thumbnails start while %s is being shown: %s', async (path, url, startsAtOnce) => {
    const api = { previewFile: () => Promise.resolve(preview(url)) } as unknown as Api;
    const view = render(<PageViewer api={api} zoom={1} rotation={0} onZoomBy={() => {}} page={page(path)} />);
    if (!startsAtOnce) await waitFor(() => expect(opened.files).toHaveLength(1));
    const thumbnail = vi.fn(() => Promise.resolve());
    if (startsAtOnce) {
      queueThumbnail(thumbnail);
      await waitFor(() => expect(thumbnail).toHaveBeenCalledTimes(1));
    } else {
      // The queue takes its turn on a timer set when a job comes: run that turn, then look.
      vi.useFakeTimers({ toFake: ['setTimeout'] });
      try {
        queueThumbnail(thumbnail);
        vi.runOnlyPendingTimers();
      } finally {
        vi.useRealTimers();
      }
      expect(thumbnail).not.toHaveBeenCalled();
    }
    view.unmount();
    await waitFor(() => expect(thumbnail).toHaveBeenCalledTimes(1));
  });
});
