import { act } from '@testing-library/react';

// An IntersectionObserver whose reports the test makes: each one made is kept in `all`, and a
// report for an element it does not watch is dropped, as the browser's would be.
export class FakeObserver {
  static all: FakeObserver[] = [];
  targets = new Set<Element>();
  constructor(
    private callback: (entries: IntersectionObserverEntry[]) => void,
    public options: IntersectionObserverInit = {},
  ) {
    FakeObserver.all.push(this);
  }
  observe(el: Element) {
    this.targets.add(el);
  }
  unobserve(el: Element) {
    this.targets.delete(el);
  }
  disconnect() {
    this.targets.clear();
  }
  report(target: Element, near: boolean, height = 0) {
    if (!this.targets.has(target)) return;
    const entry = { target, isIntersecting: near, boundingClientRect: { height } } as unknown as IntersectionObserverEntry;
    act(() => this.callback([entry]));
  }
}
