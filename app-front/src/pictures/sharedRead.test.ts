import { describe, expect, it, vi } from 'vitest';
import type { Api } from '../api';
import { deferred } from '../test/fakeApi';
import { readFilePreviewShared } from './sharedRead';

function reader() {
  const replies: ReturnType<typeof deferred<string>>[] = [];
  const readFilePreview = vi.fn(() => {
    const reply = deferred<string>();
    replies.push(reply);
    return reply.promise;
  });
  return { api: { previewFile: readFilePreview } as unknown as Api, readFilePreview, replies };
}

describe('shared preview read', () => {
  it('reads a path once for everyone who asks while it is on its way, and anew afterwards', async () => {
    const { api, readFilePreview, replies } = reader();
    const preview = readFilePreviewShared(api, '/p/Скан.pdf');
    const thumbnail = readFilePreviewShared(api, '/p/Скан.pdf');
    const other = readFilePreviewShared(api, '/p/Акт.pdf');
    expect(readFilePreview.mock.calls).toEqual([['/p/Скан.pdf'], ['/p/Акт.pdf']]);
    replies[0].resolve('data:application/pdf;base64,JVBE');
    replies[1].resolve('data:application/pdf;base64,AAAA');
    await expect(Promise.all([preview, thumbnail, other])).resolves.toEqual([
      'data:application/pdf;base64,JVBE',
      'data:application/pdf;base64,JVBE',
      'data:application/pdf;base64,AAAA',
    ]);
    // The file may have changed since: a later ask reads it again.
    void readFilePreviewShared(api, '/p/Скан.pdf');
    expect(readFilePreview).toHaveBeenCalledTimes(3);
  });

  it('gives a failed read to everyone who waited for it, and tries again on the next ask', async () => {
    const { api, readFilePreview, replies } = reader();
    const first = readFilePreviewShared(api, '/p/a.png');
    const second = readFilePreviewShared(api, '/p/a.png');
    replies[0].reject(new Error('Файл не найден'));
    await expect(first).rejects.toThrow('Файл не найден');
    await expect(second).rejects.toThrow('Файл не найден');
    void readFilePreviewShared(api, '/p/a.png').catch(() => {});
    expect(readFilePreview).toHaveBeenCalledTimes(2);
  });

  it('keeps the reads of different command layers apart', () => {
    const one = reader();
    const two = reader();
    void readFilePreviewShared(one.api, '/p/a.png');
    void readFilePreviewShared(two.api, '/p/a.png');
    expect(one.readFilePreview).toHaveBeenCalledTimes(1);
    expect(two.readFilePreview).toHaveBeenCalledTimes(1);
  });
});
