import { useEffect, useRef, useState, type ReactNode } from 'react';
import { canWatch, type NearView } from '../nearView';

// A row of a long list, drawn while it is near the view and otherwise an empty box of its last
// height. A row that holds the focus stays drawn, so an edit under way is never dropped.
export function RowSlot({ view, index, children }: { view: NearView; index: number; children: ReactNode }) {
  const box = useRef<HTMLDivElement>(null);
  const [place, setPlace] = useState({ near: index < view.firstRows, height: 0 });
  useEffect(() => {
    const element = box.current;
    if (!element) return;
    return view.watch(element, (near, height) => {
      if (!near && element.contains(document.activeElement)) return;
      setPlace((p) => (p.near === near ? p : { near, height: near ? p.height : height }));
    });
  }, [view]);
  const drawn = place.near || !canWatch();
  return (
    <div
      ref={box}
      className="wf-smart-row-slot"
      style={drawn ? undefined : { height: place.height || view.rowHeight }}
    >
      {drawn ? children : null}
    </div>
  );
}
