import { useLayoutEffect, useRef, useState, type MouseEvent, type ReactNode } from 'react';
import { X } from 'lucide-react';
import { cx } from 'front-shared/cx';
import { completeRuDate, editRuDate, parseRuDate } from '../model/dates';
import type { Header, HeaderKey } from '../model/model';

export function ActSummary({ header, onOpen }: { header: Header; onOpen: () => void }) {
  const dates = [header.dateStart, header.dateEnd].filter((d) => d !== '').join(' — ');
  return (
    <div className="picker__meta" onClick={onOpen}>
      {header.actType !== '' && <span className="meta-chip meta-chip--type">{header.actType}</span>}
      {header.finalNumber !== '' && (
        <span className="meta-chip meta-chip--num">
          № {header.finalNumber}
          {header.actDate !== '' && ` от ${header.actDate}`}
        </span>
      )}
      <span className="meta-text">{header.workTitle || '—'}</span>
      {header.marks !== '' && <span className="meta-chip meta-chip--marks">{header.marks}</span>}
      {header.axes !== '' && <span className="meta-chip meta-chip--axes">{header.axes}</span>}
      {dates !== '' && <span className="meta-chip meta-chip--date">{dates}</span>}
    </div>
  );
}

interface ModalProps {
  title: string;
  small?: boolean;
  // With text selected in the page a press on the backdrop keeps the dialog (a drag that selects
  // text in a field and ends outside it must not close it).
  keepOnSelection?: boolean;
  onClose: () => void;
  foot: ReactNode;
  children: ReactNode;
}

function Modal({ title, small, keepOnSelection, onClose, foot, children }: ModalProps) {
  const onBackdrop = (e: MouseEvent) => {
    if (e.target !== e.currentTarget) return;
    if (keepOnSelection && (window.getSelection()?.toString() ?? '') !== '') return;
    onClose();
  };
  return (
    <div className="modal-overlay" onMouseDown={onBackdrop}>
      <div className={cx('modal', small && 'modal--sm')} role="dialog" aria-modal="true" aria-label={title}>
        <div className="modal__head">
          <h2>{title}</h2>
          <button type="button" className="modal__close" aria-label="Закрыть" onClick={onClose}>
            <X size={16} />
          </button>
        </div>
        {children}
        {foot}
      </div>
    </div>
  );
}

interface DateFieldProps {
  label: string;
  value: string;
  warning: string | null;
  onChange: (value: string) => void;
}

// A date typed as ДД.ММ.ГГГГ whatever the system's locale (a native date field follows the locale):
// the dots come by themselves, and only a complete real date, or an emptied field, is passed on, so
// nothing changes that the user did not type.
function DateField({ label, value, warning, onChange }: DateFieldProps) {
  const [text, setText] = useState(value);
  const [seen, setSeen] = useState(value);
  const input = useRef<HTMLInputElement | null>(null);
  const caret = useRef<number | null>(null);
  // A value changed from outside (a later end date pulls the act date along) is shown.
  if (seen !== value) {
    setSeen(value);
    if (value !== (completeRuDate(text) ?? (text === '' ? '' : null))) setText(value);
  }
  useLayoutEffect(() => {
    if (caret.current === null || !input.current) return;
    input.current.setSelectionRange(caret.current, caret.current);
    caret.current = null;
  });
  const complete = completeRuDate(text);
  const own = text === '' || complete !== null || text === value ? null : /^\d{2}\.\d{2}\.\d{4}$/.test(text) ? 'Нет такой даты' : 'Дата: ДД.ММ.ГГГГ';
  const shown = own ?? warning;
  return (
    <label className={cx('modal__field', shown && 'modal__field--error')}>
      <span>{label}</span>
      <input
        ref={input}
        type="text"
        inputMode="numeric"
        placeholder="ДД.ММ.ГГГГ"
        autoComplete="off"
        value={text}
        onChange={(e) => {
          const edit = editRuDate(text, e.target.value, e.target.selectionStart ?? e.target.value.length);
          caret.current = edit.caret;
          setText(edit.text);
          const date = edit.text === '' ? '' : completeRuDate(edit.text);
          if (date !== null && date !== value) onChange(date);
        }}
      />
      {shown && <span className="modal__field-error">{shown}</span>}
    </label>
  );
}

export interface ActHeaderDialogProps {
  header: Header;
  onChange: (key: HeaderKey, value: string) => void;
  onEndDate: (value: string) => void;
  onClose: () => void;
}

const earlier = (a: string, b: string) => {
  const da = parseRuDate(a);
  const db = parseRuDate(b);
  return !!da && !!db && da < db;
};

export function ActHeaderDialog({ header, onChange, onEndDate, onClose }: ActHeaderDialogProps) {
  const actDateWarn = earlier(header.actDate, header.dateEnd);
  const endWarn = earlier(header.dateEnd, header.dateStart);
  const textField = (label: string, key: HeaderKey, full = false) => (
    <label className={cx('modal__field', full && 'modal__field--full')}>
      <span>{label}</span>
      <input type="text" value={header[key]} onChange={(e) => onChange(key, e.target.value)} />
    </label>
  );
  const dateField = (label: string, key: HeaderKey, warning: string | null, set: (v: string) => void) => (
    <DateField label={label} value={header[key]} warning={warning} onChange={set} />
  );
  return (
    <Modal
      title="Редактирование акта"
      keepOnSelection
      onClose={onClose}
      foot={
        <div className="modal__foot">
          <button type="button" className="picker__btn picker__btn--primary" onClick={onClose}>
            Готово
          </button>
        </div>
      }
    >
      <div className="modal__body">
        {textField('Тип', 'actType')}
        {dateField('Дата акта', 'actDate', actDateWarn ? 'Раньше даты окончания' : null, (v) => onChange('actDate', v))}
        <label className="modal__field modal__field--full">
          <span>Название работы</span>
          <textarea rows={4} value={header.workTitle} onChange={(e) => onChange('workTitle', e.target.value)} />
        </label>
        {textField('Отметки', 'marks', true)}
        {textField('Оси', 'axes', true)}
        {dateField('Дата начала', 'dateStart', null, (v) => onChange('dateStart', v))}
        {dateField('Дата окончания', 'dateEnd', endWarn ? 'Раньше даты начала' : null, onEndDate)}
      </div>
    </Modal>
  );
}

export interface UnsavedChangesDialogProps {
  onCancel: () => void;
  onDiscard: () => void;
  onSave: () => void;
}

export function UnsavedChangesDialog({ onCancel, onDiscard, onSave }: UnsavedChangesDialogProps) {
  return (
    <Modal
      title="Несохранённые изменения"
      small
      onClose={onCancel}
      foot={
        <div className="modal__foot modal__foot--split">
          <button type="button" className="picker__btn" onClick={onCancel}>
            Отмена
          </button>
          <div className="modal__foot-right">
            <button type="button" className="picker__btn" onClick={onDiscard}>
              Не сохранять
            </button>
            <button type="button" className="picker__btn picker__btn--primary" onClick={onSave}>
              Сохранить
            </button>
          </div>
        </div>
      }
    >
      <div className="modal__body">
        <p className="modal__hint">Данные были изменены. Сохранить перед закрытием?</p>
      </div>
    </Modal>
  );
}
