import { describe, expect, it, vi } from 'vitest';
import { deferred } from '../test/fakeApi';
import { holdThumbnails, queueThumbnail } from './thumbnailQueue';

// A busy two-core machine may take its time between two turns of the event loop.
const patiently = { timeout: 10000 };

// A job the test finishes when it chooses, recording when it started.
function job(name: string, started: string[]) {
  const reply = deferred<void>();
  return {
    run: () => {
      started.push(name);
      return reply.promise;
    },
    finish: () => reply.resolve(),
    fail: () => reply.reject(new Error('unreadable file')),
  };
}

async function turns(count = 4) {
  for (let i = 0; i < count; i++) await new Promise((resolve) => setTimeout(resolve, 0));
}

describe('thumbnail queue', () => {
  it('reads one thumbnail at a time, in the order asked, past a failed one', async () => {
    const started: string[] = [];
    const [a, b, c] = ['a', 'b', 'c'].map((n) => job(n, started));
    [a, b, c].forEach((j) => queueThumbnail(j.run));
    await vi.waitFor(() => expect(started).toEqual(['a']), patiently);
    a.fail();
    await vi.waitFor(() => expect(started).toEqual(['a', 'b']), patiently);
    b.finish();
    await vi.waitFor(() => expect(started).toEqual(['a', 'b', 'c']), patiently);
    c.finish();
  });

  it('never starts a thumbnail dropped before its turn', async () => {
    const started: string[] = [];
    const [a, b, c] = ['a', 'b', 'c'].map((n) => job(n, started));
    queueThumbnail(a.run);
    const dropB = queueThumbnail(b.run);
    queueThumbnail(c.run);
    await vi.waitFor(() => expect(started).toEqual(['a']), patiently);
    dropB();
    a.finish();
    await vi.waitFor(() => expect(started).toEqual(['a', 'c']), patiently);
    c.finish();
  });

  it('starts none while a list is coming in, and lets the one being read finish', async () => {
    const started: string[] = [];
    const [a, b, c] = ['a', 'b', 'c'].map((n) => job(n, started));
    queueThumbnail(a.run);
    await vi.waitFor(() => expect(started).toEqual(['a']), patiently);
    const release = holdThumbnails();
    const other = holdThumbnails();
    queueThumbnail(b.run);
    queueThumbnail(c.run);
    a.finish();
    // The next thumbnail starts a few turns of the event loop after one ends, when nothing holds it.
    await turns();
    expect(started).toEqual(['a']);
    release();
    release();
    await turns();
    expect(started).toEqual(['a']);
    other();
    await vi.waitFor(() => expect(started).toEqual(['a', 'b']), patiently);
    b.finish();
    await vi.waitFor(() => expect(started).toEqual(['a', 'b', 'c']), patiently);
    c.finish();
  });
});
