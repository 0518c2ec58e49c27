import { PencilIcon as Pencil } from './maskIcons';
import { matchingSuggestions, optionId, Suggestions } from './Suggestions';
import {
  useId,
  useLayoutEffect,
  useRef,
  useState,
  type FocusEvent,
  type KeyboardEvent,
  type MouseEvent,
  type SyntheticEvent,
} from 'react';
import { cx } from 'front-shared/cx';

export interface InlineEditProps {
  value: string | null | undefined;
  placeholder?: string;
  suggested?: string;
  options?: string[];
  singleLine?: boolean;
  alwaysEditing?: boolean;
  interactive?: boolean;
  inputMode?: React.HTMLAttributes<HTMLInputElement>['inputMode'];
  onCommit?: (text: string) => void;
  onFocus?: () => void;
  className?: string;
}

const stop = (e: SyntheticEvent) => e.stopPropagation();

// The pencil that opens a field's editor; the text and the date fields differ only in its label.
// Reached by Tab from the field before, it opens the editor at once: left a button, it took the
// keys typed next and they were lost. A press of the pointer opens it on its click, as before.
export function EditPencil({ label, onClick }: { label: string; onClick: (e: SyntheticEvent) => void }) {
  const pressed = useRef(false);
  return (
    <button
      type="button"
      className="ui-edit__edit"
      aria-label={label}
      title="Редактировать"
      onPointerDown={() => {
        pressed.current = true;
      }}
      onFocus={(e) => {
        if (pressed.current) pressed.current = false;
        else onClick(e);
      }}
      onClick={(e: MouseEvent<HTMLButtonElement>) => {
        pressed.current = false;
        onClick(e);
      }}
    >
      <Pencil size={13} />
    </button>
  );
}

// A text shown as plain text that turns into an editor on double click or the pencil, and hands
// the trimmed text to onCommit when it is left changed. With options, the editor offers those that
// hold the typed text in a list of its own (arrows and Enter, or a click, choose one).
export function InlineEdit({
  value,
  placeholder = '—',
  suggested,
  options,
  singleLine = false,
  alwaysEditing = false,
  interactive = true,
  inputMode,
  onCommit,
  onFocus,
  className,
}: InlineEditProps) {
  const stored = value ?? '';
  const [text, setText] = useState(stored);
  const [editingState, setEditing] = useState(alwaysEditing);
  const editing = alwaysEditing || editingState;
  const cancelled = useRef(false);
  const editor = useRef<HTMLInputElement & HTMLTextAreaElement>(null);
  const listId = useId();
  const choices = (options ?? []).filter((o) => o !== '');
  const oneLine = singleLine || (options ?? []).length > 0;
  // The suggestions: open while the editor has the focus, until one is chosen or the list is closed.
  const [listOpen, setListOpen] = useState(false);
  const [active, setActive] = useState(-1);
  const chosen = useRef<string | null>(null);
  const offered = editing && oneLine && listOpen ? matchingSuggestions(choices, text) : [];
  const closeList = () => {
    setListOpen(false);
    setActive(-1);
  };

  // A value changed from outside replaces the working text, except under the user's hands in
  // a field they opened themselves; a field that gets locked while open closes without committing.
  const [seen, setSeen] = useState({ value, alwaysEditing, interactive });
  if (seen.value !== value || seen.alwaysEditing !== alwaysEditing || seen.interactive !== interactive) {
    setSeen({ value, alwaysEditing, interactive });
    if (seen.interactive !== interactive && !interactive && editingState && !alwaysEditing) {
      setEditing(false);
      setText(value ?? '');
      setListOpen(false);
    } else if ((seen.value !== value || seen.alwaysEditing !== alwaysEditing) && (!editing || alwaysEditing)) {
      setText(value ?? '');
    }
  }

  const wantFocus = useRef(false);
  useLayoutEffect(() => {
    if (wantFocus.current && editingState && editor.current) {
      wantFocus.current = false;
      editor.current.focus();
    }
  }, [editingState]);

  const fit = () => {
    const el = editor.current;
    if (!el || oneLine) return;
    el.style.height = 'auto';
    el.style.height = `${el.scrollHeight}px`;
  };
  useLayoutEffect(() => {
    if (editing) fit();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [text, editing]);

  const start = (e: SyntheticEvent) => {
    if (!interactive || alwaysEditing) return;
    e.stopPropagation();
    onFocus?.();
    cancelled.current = false;
    wantFocus.current = true;
    setEditing(true);
  };

  const onEditorFocus = (e: FocusEvent<HTMLInputElement | HTMLTextAreaElement>) => {
    if (!interactive) {
      e.currentTarget.blur();
      return;
    }
    fit();
    if (choices.length > 0) setListOpen(true);
    onFocus?.();
  };

  // Put in the field and committed, as Enter after typing it would.
  const choose = (item: string) => {
    chosen.current = item;
    setText(item);
    editor.current?.blur();
  };

  const onKeyDown = (e: KeyboardEvent<HTMLInputElement | HTMLTextAreaElement>) => {
    e.stopPropagation();
    if ((e.key === 'ArrowDown' || e.key === 'ArrowUp') && choices.length > 0) {
      e.preventDefault();
      const items = offered.length > 0 ? offered : matchingSuggestions(choices, text);
      if (items.length === 0) return;
      const step = e.key === 'ArrowDown' ? 1 : -1;
      setListOpen(true);
      setActive(active < 0 || offered.length === 0 ? (step > 0 ? 0 : items.length - 1) : (active + step + items.length) % items.length);
    } else if (e.key === 'Enter' && active >= 0 && active < offered.length) {
      e.preventDefault();
      choose(offered[active]);
    } else if (e.key === 'Enter' && (oneLine || !e.shiftKey)) {
      e.preventDefault();
      e.currentTarget.blur();
    } else if (e.key === 'Escape') {
      cancelled.current = true;
      setText(value ?? '');
      e.currentTarget.blur();
    }
  };

  const onBlur = (e: FocusEvent<HTMLInputElement | HTMLTextAreaElement>) => {
    closeList();
    const picked = chosen.current;
    chosen.current = null;
    if (cancelled.current) {
      cancelled.current = false;
    } else {
      const next = (picked ?? e.currentTarget.value).trim();
      if (next !== stored.trim()) onCommit?.(next);
    }
    if (!alwaysEditing) setEditing(false);
  };

  const shown = stored !== '' ? stored : suggested || placeholder;
  const editorProps = {
    ref: editor,
    className: cx('ui-edit__editor', singleLine && 'ui-edit__editor--single'),
    value: text,
    placeholder: suggested || placeholder,
    inputMode,
    onChange: (e: React.ChangeEvent<HTMLInputElement | HTMLTextAreaElement>) => {
      setText(e.target.value);
      if (choices.length > 0) {
        setListOpen(true);
        setActive(-1);
      }
      fit();
    },
    onFocus: onEditorFocus,
    onBlur,
    onKeyDown,
    onClick: stop,
  };

  return (
    <div
      className={cx('ui-edit', editing && 'ui-edit--editing', !interactive && 'ui-edit--locked', className)}
      onDoubleClick={editing ? undefined : start}
    >
      {editing ? (
        oneLine ? (
          <>
            <input
              {...editorProps}
              {...(choices.length > 0 && {
                role: 'combobox',
                'aria-autocomplete': 'list' as const,
                'aria-expanded': offered.length > 0,
                'aria-controls': offered.length > 0 ? listId : undefined,
                'aria-activedescendant': active >= 0 && offered.length > 0 ? optionId(listId, active) : undefined,
                autoComplete: 'off',
              })}
            />
            {offered.length > 0 && (
              <Suggestions
                id={listId}
                field={editor}
                items={offered}
                active={Math.min(active, offered.length - 1)}
                onChoose={choose}
                onAway={closeList}
              />
            )}
          </>
        ) : (
          <textarea {...editorProps} rows={1} />
        )
      ) : (
        <>
          <span
            className={cx('ui-edit__text', stored === '' && !!suggested && 'ui-edit--suggested')}
            title={shown}
            onMouseDown={interactive ? stop : undefined}
            onPointerDown={interactive ? stop : undefined}
            onClick={interactive ? stop : undefined}
          >
            {shown}
          </span>
          {/* A locked field has no pencil, as a locked date has none: a long list of cards
              whose fields are locked but the chosen one's draws none of them. */}
          {interactive && (
            <EditPencil label="Редактировать поле" onClick={start} />
          )}
        </>
      )}
    </div>
  );
}
