import { memo } from 'react';
import { FileText } from 'lucide-react';
import { cx } from 'front-shared/cx';
import { normalizeRole, text } from '../model/dates';
import { kindConfig, type Item, type Kind, type ViewMode } from '../model/kinds';
import { formatNumber } from '../model/numbers';

export interface CatalogCardProps {
  item: Item;
  kind: Kind;
  mode: ViewMode;
  selected: boolean;
  // people only: the reason he does not suit the act's date, "" when he does
  invalidReason: string;
  // materials only: what is left for this act
  available: number | null;
  onClick: (item: Item) => void;
}

export const CatalogCard = memo(function CatalogCard({ item, kind, mode, selected, invalidReason, available, onClick }: CatalogCardProps) {
  const cfg = kindConfig[kind];
  const isPeople = kind === 'people';
  const invalid = invalidReason !== '';
  let chip: string | null = null;
  let negative = false;
  if (cfg.hasVolume && available !== null) {
    const unit = text(item.unit);
    chip = `${formatNumber(available)} ${unit}`.trim();
    negative = available < 0;
  } else if (!cfg.hasVolume && cfg.cardAvail(item) !== '') {
    chip = cfg.cardAvail(item);
  }
  const allDocs = Array.isArray(item._allDocs) ? (item._allDocs as string[]) : [];
  const docs = allDocs.length > 0 ? allDocs : isPeople && cfg.doc(item) ? [cfg.doc(item)] : [];
  const mandate = isPeople ? text(item.mandate).trim() : '';
  const cardDate = cfg.cardDate(item);
  const supplyTip = invalid ? invalidReason : cfg.supplyIsDate ? 'Дата поставки' : undefined;
  const meta = isPeople && mode === 'list' ? normalizeRole(item.role) : mode === 'byName' ? cfg.metaGrouped(item) : cfg.meta(item);

  return (
    <button type="button" className={cx('card', selected && 'is-selected', invalid && 'is-invalid')} onClick={() => onClick(item)}>
      <div className="card__main">
        <span className="card__check" />
        <div className="card__body">
          <div className="card__head">
            <span className="card__title">{cfg.title(item)}</span>
            {chip !== null && <span className={cx('card__vol-chip', negative && 'card__vol-chip--neg')}>{chip}</span>}
          </div>
          {(mandate !== '' || docs.length > 0) && (
            <div className="card__docs">
              {mandate !== '' && (
                <div className="card__doc card__doc--people card__doc--people-mandate">
                  <FileText size={12} aria-hidden="true" />
                  <span>{mandate}</span>
                </div>
              )}
              {docs.map((d, i) => (
                <div key={i} className={cx('card__doc', isPeople && 'card__doc--people')}>
                  {d}
                </div>
              ))}
            </div>
          )}
          {cardDate !== '' ? (
            <div className="card__supply" title={supplyTip}>
              <span className={cx('card__supply-date', invalid && 'card__supply-date--invalid')}>
                {cfg.supplyIsDate && <span className="ico ico--truck" aria-hidden="true" />}
                {cardDate}
              </span>
              <span className="card__id card__id--body">#{text(item.id)}</span>
            </div>
          ) : (
            <div className="card__supply">
              <span className="card__id card__id--body">#{text(item.id)}</span>
            </div>
          )}
          {meta !== '' && (
            <div className={cx('card__meta', mode !== 'byName' && 'card__meta--cat')}>
              {mode !== 'byName' && <span className="ico ico--tag" aria-hidden="true" />}
              <span className="card__meta-text">{meta}</span>
            </div>
          )}
        </div>
      </div>
    </button>
  );
});
