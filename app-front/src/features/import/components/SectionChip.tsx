import { Check, ChevronDown } from 'lucide-react';
import { useEffect, useLayoutEffect, useRef, useState } from 'react';
import { createPortal } from 'react-dom';
import type { Section } from '../../../records/catalogue';
import { cx } from '../../../ui';
import { orderTabs } from '../../../records/sections';
import { CHIP_MENU_WIDTH, chipMenuPosition } from '../entries';

export interface SectionChipProps {
  sectionId: string;
  sections: Section[];
  onChange: (sectionId: string) => void;
  disabled?: boolean;
}

// A file's section as a pill; its list opens above the dialog, at the top level of the page.
export function SectionChip({ sectionId, sections, onChange, disabled = false }: SectionChipProps) {
  const ordered = orderTabs(sections);
  const [open, setOpen] = useState(false);
  const [position, setPosition] = useState({ left: 0, top: 0 });
  const button = useRef<HTMLButtonElement>(null);
  const menu = useRef<HTMLDivElement>(null);
  const label = (ordered.find((s) => s.id === sectionId) ?? ordered[0])?.name ?? 'Раздел';

  // Placed before it is painted, from where the button is now.
  useLayoutEffect(() => {
    if (!open || !button.current) return;
    const r = button.current.getBoundingClientRect();
    setPosition(chipMenuPosition(r, { width: window.innerWidth, height: window.innerHeight }));
  }, [open]);

  useEffect(() => {
    if (!open) return;
    const close = () => setOpen(false);
    const onDown = (e: MouseEvent) => {
      const t = e.target as Node;
      if (button.current?.contains(t) || menu.current?.contains(t)) return;
      close();
    };
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') close();
    };
    document.addEventListener('mousedown', onDown, true);
    document.addEventListener('keydown', onKey, true);
    window.addEventListener('resize', close);
    document.addEventListener('scroll', close, true);
    return () => {
      document.removeEventListener('mousedown', onDown, true);
      document.removeEventListener('keydown', onKey, true);
      window.removeEventListener('resize', close);
      document.removeEventListener('scroll', close, true);
    };
  }, [open]);

  return (
    <div className="wf-section-chip">
      <button
        ref={button}
        type="button"
        className="wf-section-chip__btn"
        aria-haspopup="listbox"
        aria-expanded={open}
        disabled={disabled}
        onClick={() => {
          if (!disabled) setOpen((o) => !o);
        }}
      >
        {label}
        <ChevronDown size={13} aria-hidden="true" />
      </button>
      {open &&
        createPortal(
          <>
            <div
              className="wf-section-chip__backdrop wf-section-chip__catcher"
              data-above-modal=""
              style={{ zIndex: 1101, pointerEvents: 'auto' }}
              onClick={() => setOpen(false)}
            />
            <div
              ref={menu}
              className="wf-section-chip__menu"
              role="listbox"
              data-above-modal=""
              style={{ position: 'fixed', zIndex: 1102, width: CHIP_MENU_WIDTH, pointerEvents: 'auto', ...position }}
            >
              {ordered.map((s) => (
                <button
                  key={s.id}
                  type="button"
                  role="option"
                  aria-selected={s.id === sectionId}
                  className={cx('wf-section-chip__opt', s.id === sectionId && 'is-active')}
                  onClick={() => {
                    onChange(s.id);
                    setOpen(false);
                  }}
                >
                  {s.name}
                  {s.id === sectionId && <Check size={13} aria-hidden="true" />}
                </button>
              ))}
            </div>
          </>,
          document.body,
        )}
    </div>
  );
}
