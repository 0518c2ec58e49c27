import { Fragment } from 'react';
import { cx } from 'front-shared/cx';
import { KINDS, kindConfig, type Kind } from '../model/kinds';
import { KIND_ICONS } from './icons';

export interface KindNavProps {
  active: Kind;
  counts: Record<Kind, number>;
  onSwitch: (kind: Kind) => void;
}

export function KindNav({ active, counts, onSwitch }: KindNavProps) {
  return (
    <nav className="picker__nav" aria-label="Разделы">
      {KINDS.map((kind) => {
        const Icon = KIND_ICONS[kind];
        return (
          <Fragment key={kind}>
            {kind === 'people' && <div className="picker__nav-divider" aria-hidden="true" />}
            <button type="button" className={cx('picker__nav-tab', kind === active && 'is-active')} onClick={() => onSwitch(kind)}>
              <Icon size={15} />
              <span className="picker__nav-label">{kindConfig[kind].label}</span>
              {counts[kind] > 0 && <span className="picker__tab-count">{counts[kind]}</span>}
            </button>
          </Fragment>
        );
      })}
    </nav>
  );
}
