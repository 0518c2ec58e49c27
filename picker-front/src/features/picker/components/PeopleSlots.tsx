import { Fragment } from 'react';
import { FileText, X } from 'lucide-react';
import { cx } from 'front-shared/cx';
import { checkPersonValidity, periodText, text } from '../model/dates';
import { OTHER_ROLE, ROLES, type Item } from '../model/kinds';
import { idList, type Selection } from '../model/model';

export interface PeopleSlotsProps {
  persons: readonly Item[];
  selection: Selection;
  actDate: string;
  onRemove: (role: string, id: string) => void;
}

function PersonSlot({ person, role, actDate, onRemove }: { person: Item; role: string; actDate: string; onRemove: PeopleSlotsProps['onRemove'] }) {
  const id = text(person.id);
  const name = text(person.fio) || id;
  const validity = checkPersonValidity(person, actDate);
  const mandate = text(person.mandate).trim();
  const details = [periodText(person), text(person.org), text(person.position)].filter((p) => p !== '').join(' · ');
  const tipParts = [mandate, details].filter((p) => p !== '');
  const tip = (validity.invalid ? [validity.reason, ...tipParts] : tipParts).join(' · ');
  return (
    <section className={cx('people-slot', 'is-filled', validity.invalid && 'is-invalid')}>
      <div className="people-slot__head">
        <span className="people-slot__role" title={name}>
          {name}
        </span>
        <button type="button" className="people-slot__clear" title="Убрать представителя" onClick={() => onRemove(role, id)}>
          <X size={14} />
        </button>
      </div>
      <div className={cx('people-slot__person', validity.invalid && 'is-invalid')} title={tip}>
        {mandate !== '' && (
          <span className="people-slot__mandate">
            <FileText size={12} aria-hidden="true" />
            <span>{mandate}</span>
          </span>
        )}
        {mandate !== '' && details !== '' && <span className="people-slot__detail-separator"> · </span>}
        <span className="people-slot__detail-text">{details !== '' ? details : mandate === '' ? 'Подробности не указаны' : ''}</span>
      </div>
    </section>
  );
}

export function PeopleSlots({ persons, selection, actDate, onRemove }: PeopleSlotsProps) {
  const byId = new Map<string, Item>();
  for (const p of persons) if (!byId.has(text(p.id))) byId.set(text(p.id), p);
  return (
    <div className="people-slots">
      {ROLES.map((role) => {
        const shown = idList(selection[role])
          .map((id) => byId.get(id))
          .filter((p): p is Item => !!p);
        const label = role === OTHER_ROLE && shown.length > 1 ? 'Иные лица' : role;
        return (
          <Fragment key={role}>
            {role === OTHER_ROLE && <div className="people-group-divider" aria-hidden="true" />}
            <div className="people-slot-group">
              <div className="people-slot__label">{label}</div>
              {shown.length === 0 ? (
                <section className="people-slot">
                  <div className="people-slot__head">
                    <span className="people-slot__role" title="Выберите представителя">
                      Выберите представителя
                    </span>
                  </div>
                  <button type="button" className="people-slot__empty" aria-hidden="true" tabIndex={-1} />
                </section>
              ) : (
                shown.map((p, i) => <PersonSlot key={`${text(p.id)}#${i}`} person={p} role={role} actDate={actDate} onRemove={onRemove} />)
              )}
            </div>
          </Fragment>
        );
      })}
    </div>
  );
}
