import { useEffect, useLayoutEffect, useRef, type RefObject } from 'react';
import { createPortal } from 'react-dom';
import { cx } from 'front-shared/cx';

// A field's own list of suggestions, in place of the web view's native one: that list is a window
// of its own, which stayed on the screen over the cards after its field was left or removed.
// This one is part of the page and goes with its field.

const MAX_HEIGHT = 240;
const GAP = 4;
const MARGIN = 8;

const lower = (s: string) => s.toLocaleLowerCase('ru-RU');

// The choices that hold the typed text, those that start with it first; all of them for no text.
export function matchingSuggestions(choices: string[], text: string): string[] {
  const typed = lower(text.trim());
  if (typed === '') return choices;
  const starting = choices.filter((c) => lower(c).startsWith(typed));
  const holding = choices.filter((c) => !lower(c).startsWith(typed) && lower(c).includes(typed));
  return [...starting, ...holding];
}

export interface SuggestionsPlace {
  left: number;
  top?: number;
  bottom?: number;
  minWidth: number;
  maxWidth: number;
  maxHeight: number;
}

// Under the field, or over it where the window has more room above; inside the window either way.
export function suggestionsPlace(
  field: { left: number; top: number; bottom: number; width: number },
  window: { width: number; height: number },
): SuggestionsPlace {
  const below = window.height - field.bottom - GAP - MARGIN;
  const above = field.top - GAP - MARGIN;
  const left = Math.max(MARGIN, Math.min(field.left, window.width - MARGIN - field.width));
  const sideways = { left, minWidth: field.width, maxWidth: Math.max(field.width, window.width - left - MARGIN) };
  if (below >= MAX_HEIGHT || below >= above) {
    return { ...sideways, top: field.bottom + GAP, maxHeight: Math.min(MAX_HEIGHT, below) };
  }
  return { ...sideways, bottom: window.height - field.top + GAP, maxHeight: Math.min(MAX_HEIGHT, above) };
}

export interface SuggestionsProps {
  id: string;
  field: RefObject<HTMLElement | null>;
  items: string[];
  active: number;
  onChoose: (item: string) => void;
  // The page scrolled or the window changed its size: the list no longer lies at its field.
  onAway: () => void;
}

export const optionId = (listId: string, index: number) => `${listId}-${index}`;

// The open list, at the top of the page over the columns (a card clips what it holds).
export function Suggestions({ id, field, items, active, onChoose, onAway }: SuggestionsProps) {
  const list = useRef<HTMLUListElement>(null);

  // Placed before it is painted, from where the field is now.
  useLayoutEffect(() => {
    const el = field.current;
    const box = list.current;
    if (!el || !box) return;
    const place = suggestionsPlace(el.getBoundingClientRect(), { width: window.innerWidth, height: window.innerHeight });
    for (const [key, value] of Object.entries(place)) box.style.setProperty(key.replace(/[A-Z]/g, (c) => `-${c.toLowerCase()}`), `${value}px`);
  }, [field]);

  useEffect(() => {
    const onScroll = (e: Event) => {
      if (e.target instanceof Node && list.current?.contains(e.target)) return;
      onAway();
    };
    document.addEventListener('scroll', onScroll, true);
    window.addEventListener('resize', onAway);
    return () => {
      document.removeEventListener('scroll', onScroll, true);
      window.removeEventListener('resize', onAway);
    };
  }, [onAway]);

  // The active choice scrolled into the list's view; the list alone scrolls, never the page.
  useEffect(() => {
    const box = list.current;
    const item = active >= 0 ? (box?.children[active] as HTMLElement | undefined) : undefined;
    if (!box || !item) return;
    if (item.offsetTop < box.scrollTop) box.scrollTop = item.offsetTop;
    else if (item.offsetTop + item.offsetHeight > box.scrollTop + box.clientHeight)
      box.scrollTop = item.offsetTop + item.offsetHeight - box.clientHeight;
  }, [active]);

  return createPortal(
    <ul
      ref={list}
      id={id}
      className="ui-suggestions"
      role="listbox"
      // The field keeps the focus: a press here would take it, and leaving the field closes it.
      onMouseDown={(e) => e.preventDefault()}
      onPointerDown={(e) => e.stopPropagation()}
      onClick={(e) => e.stopPropagation()}
    >
      {items.map((item, i) => (
        <li
          key={item}
          id={optionId(id, i)}
          role="option"
          aria-selected={i === active}
          className={cx('ui-suggestions__item', i === active && 'is-active')}
          title={item}
          onClick={() => onChoose(item)}
        >
          {item}
        </li>
      ))}
    </ul>,
    document.body,
  );
}
