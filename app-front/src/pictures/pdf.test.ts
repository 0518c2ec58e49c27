import { describe, expect, it } from 'vitest';
import { movableBytes } from './pdf';

describe('bytes pdf.js can move to its worker', () => {
  const of = (buffer: ArrayBufferLike) => {
    const bytes = new Uint8Array(buffer);
    bytes.set([0x25, 0x50, 0x44, 0x46, 1, 2]);
    return bytes;
  };

  it('moves bytes that can move, without a copy', () => {
    const bytes = of(new ArrayBuffer(6));
    const moved = movableBytes(bytes);
    expect([...moved]).toEqual([0x25, 0x50, 0x44, 0x46, 1, 2]);
    // The page's own array is emptied: the memory went along, nothing was copied.
    expect(bytes.byteLength).toBe(0);
    expect(structuredClone(moved.buffer, { transfer: [moved.buffer] }).byteLength).toBe(6);
  });

  // A buffer the engine will not move stands for the bytes the window handed over; a part of a
  // buffer would take the whole buffer along.
  it.each([
    ['bytes that cannot move', () => of(new SharedArrayBuffer(6))],
    ['a part of a larger buffer', () => of(new ArrayBuffer(8)).subarray(0, 6)],
  ])('copies %s, leaving them as they were', (_, make) => {
    const bytes = make();
    const copy = movableBytes(bytes);
    expect([...copy]).toEqual([...bytes]);
    expect(bytes.byteLength).toBe(6);
    expect(structuredClone(copy.buffer, { transfer: [copy.buffer] }).byteLength).toBe(6);
  });
});
