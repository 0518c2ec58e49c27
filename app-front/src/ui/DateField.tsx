import { EditPencil } from './InlineEdit';
import {
  useEffect,
  useLayoutEffect,
  useRef,
  useState,
  type ClipboardEvent,
  type FocusEvent,
  type KeyboardEvent,
  type SyntheticEvent,
} from 'react';
import { cx } from 'front-shared/cx';
import { allPartsEmpty, formatDateParts, readDateText, writeDate, type DateParts } from './dateText';

export interface DateFieldProps {
  value: string | null | undefined;
  placeholder?: string;
  interactive?: boolean;
  onCommit?: (text: string) => void;
  onFocus?: () => void;
  className?: string;
}

type Part = keyof DateParts;
const LIMIT: Record<Part, number> = { day: 2, month: 2, year: 4 };
const NEXT: Partial<Record<Part, Part>> = { day: 'month', month: 'year' };
const PREVIOUS: Partial<Record<Part, Part>> = { month: 'day', year: 'month' };
const SEPARATORS = new Set(['-', '.', ',', '/', ' ']);

const stop = (e: SyntheticEvent) => e.stopPropagation();

// A date shown as DD.MM.YYYY and edited in three small inputs; stored as YYYY-MM-DD.
export function DateField({
  value,
  placeholder = 'дд.мм.гггг',
  interactive = true,
  onCommit,
  onFocus,
  className,
}: DateFieldProps) {
  const [editing, setEditing] = useState(false);
  const [parts, setParts] = useState<DateParts>(() => readDateText(value));
  const [invalid, setInvalid] = useState(false);
  const open = useRef(false);
  const box = useRef<HTMLDivElement>(null);
  const inputs = {
    day: useRef<HTMLInputElement>(null),
    month: useRef<HTMLInputElement>(null),
    year: useRef<HTMLInputElement>(null),
  };
  const focusTarget = useRef<Part | null>(null);
  // Parts typed in this event loop turn, read by the handlers before React renders again.
  const partsRef = useRef(parts);
  partsRef.current = parts;

  const focusPart = (part: Part) => {
    const el = inputs[part].current;
    if (el) {
      el.focus();
      el.select();
    }
  };

  const reset = () => {
    const fresh = readDateText(value);
    partsRef.current = fresh;
    setParts(fresh);
    setInvalid(false);
  };

  const close = () => {
    open.current = false;
    setEditing(false);
  };

  // While closed the parts follow the stored value. They were read from it as the field was made:
  // read again at once, every date of a long list's new cards was drawn a second time.
  const readFrom = useRef(value);
  useEffect(() => {
    if (readFrom.current === value) return;
    readFrom.current = value;
    if (!editing) reset();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [value]);

  // A field locked while open closes and forgets the input.
  useEffect(() => {
    if (!interactive && editing) {
      reset();
      close();
    }
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [interactive]);

  useLayoutEffect(() => {
    if (editing && focusTarget.current) {
      const part = focusTarget.current;
      focusTarget.current = null;
      focusPart(part);
    }
  });

  const start = (e: SyntheticEvent) => {
    if (!interactive || editing) return;
    e.stopPropagation();
    onFocus?.();
    const p = partsRef.current;
    focusTarget.current = p.day === '' ? 'day' : p.month === '' ? 'month' : p.year === '' ? 'year' : 'day';
    open.current = true;
    setEditing(true);
  };

  // Enter accepts; leaving accepts a valid date and silently drops an invalid one.
  const accept = (leaving: boolean) => {
    const p = partsRef.current;
    const result = writeDate(p);
    if (result === null && !allPartsEmpty(p)) {
      if (leaving) {
        reset();
        close();
      } else {
        setInvalid(true);
        focusPart('day');
      }
      return;
    }
    setInvalid(false);
    const next = result ?? '';
    close();
    if (next !== (value ?? '').trim()) onCommit?.(next);
  };

  const setPart = (part: Part, raw: string) => {
    const digits = raw.replace(/[^0-9]/g, '').slice(0, LIMIT[part]);
    const next = { ...partsRef.current, [part]: digits };
    partsRef.current = next;
    setParts(next);
    setInvalid(false);
    const follow = NEXT[part];
    if (follow && digits.length === 2) focusPart(follow);
  };

  const onKeyDown = (part: Part) => (e: KeyboardEvent<HTMLInputElement>) => {
    e.stopPropagation();
    if (e.key === 'Enter') {
      e.preventDefault();
      accept(false);
    } else if (e.key === 'Escape') {
      e.preventDefault();
      reset();
      close();
    } else if (SEPARATORS.has(e.key)) {
      e.preventDefault();
      const follow = NEXT[part];
      if (follow) focusPart(follow);
    } else if (e.key === 'Backspace' && e.currentTarget.value === '' && PREVIOUS[part]) {
      e.preventDefault();
      focusPart(PREVIOUS[part]!);
    }
  };

  const onPaste = (e: ClipboardEvent<HTMLInputElement>) => {
    const text = e.clipboardData.getData('text');
    const read = readDateText(text);
    if (allPartsEmpty(read)) {
      // Without a digit the paste would only wipe the selected part.
      if (!/[0-9]/.test(text)) e.preventDefault();
      return;
    }
    e.preventDefault();
    partsRef.current = read;
    setParts(read);
    setInvalid(false);
    focusPart(read.year.length < 4 ? 'year' : 'day');
  };

  const onBlur = (e: FocusEvent<HTMLInputElement>) => {
    const to = e.relatedTarget as Node | null;
    if (to && box.current?.contains(to)) return;
    if (open.current) accept(true);
  };

  if (!editing) {
    const formatted = formatDateParts(readDateText(value));
    return (
      <div className={cx('ui-date-field', className)}>
        <div
          className={cx('ui-edit', !interactive && 'ui-edit--locked')}
          title={formatted || placeholder}
          onDoubleClick={start}
        >
          <span className={cx('ui-edit__text', 'ui-date__text', formatted === '' && 'ui-edit--suggested')}>
            {formatted || placeholder}
          </span>
          {interactive && (
            <EditPencil label="Редактировать дату" onClick={start} />
          )}
        </div>
      </div>
    );
  }

  const input = (part: Part, label: string, hint: string) => (
    <input
      ref={inputs[part]}
      inputMode="numeric"
      aria-label={label}
      placeholder={hint}
      maxLength={LIMIT[part]}
      value={parts[part]}
      onChange={(e) => setPart(part, e.target.value)}
      onKeyDown={onKeyDown(part)}
      onPaste={onPaste}
      onBlur={onBlur}
    />
  );

  return (
    <div className={cx('ui-date-field', className)}>
      <div
        ref={box}
        className={cx('ui-date', invalid && 'is-invalid')}
        aria-invalid={invalid ? 'true' : undefined}
        onMouseDown={stop}
        onPointerDown={stop}
        onClick={stop}
        onDoubleClick={stop}
      >
        {input('day', 'День', 'ДД')}
        <span aria-hidden="true">.</span>
        {input('month', 'Месяц', 'ММ')}
        <span aria-hidden="true">.</span>
        {input('year', 'Год', 'ГГГГ')}
      </div>
    </div>
  );
}
