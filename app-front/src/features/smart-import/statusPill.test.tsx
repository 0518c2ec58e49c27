// @vitest-environment jsdom
import { cleanup, render } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import type { Api } from '../../api';
import { SmartDocumentCard, type SmartRowStatus } from './components/SmartDocumentCard';

afterEach(cleanup);

const card = (status: SmartRowStatus) => (
  <SmartDocumentCard
    api={{} as Api}
    index={0}
    status={status}
    fields={{}}
    editable={false}
    pages={[]}
    thumb={{ path: '', isPdf: false, label: 'скан 001.png' }}
    warnings={[]}
    selected={false}
    docId={null}
    onSelectPage={() => {}}
    onUpdateField={() => {}}
    isMaterials
    isWorkingDocumentation={false}
  />
);

describe('the status pill of a page being read', () => {
  it('is a new pill at each change of status, never the last one rewritten', () => {
    const { container, rerender } = render(card('pending'));
    const pill = () => container.querySelector<HTMLElement>('.ui-pill');
    const seen: HTMLElement[] = [];
    for (const [status, text, tone] of [
      ['pending', 'В очереди', 'ui-pill--muted'],
      ['recognizing', 'Распознаю', 'ui-pill--accent'],
      ['recognized', 'Готово', 'ui-pill--success'],
    ] as const) {
      rerender(card(status));
      expect.soft(pill()!.textContent, status).toBe(text);
      expect.soft(pill()!.classList, status).toContain(tone);
      expect.soft(seen, status).not.toContain(pill());
      seen.push(pill()!);
    }
    // The spinner turns inside its picture: no element of the page turns.
    rerender(card('recognizing'));
    expect(pill()!.querySelector('svg')).toBeNull();
    expect(pill()!.querySelector('.ui-mask-icon.lucide-loader-circle')).not.toBeNull();
  });
});
