// @vitest-environment jsdom
import { act, cleanup, render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { installFakeBridge, removeFakeBridge } from '../../test/fakeBridge';
import { ActProgressPanel } from './ActProgressPanel';
import { resetActEventLogForTests, startActEventLog } from './actEvents';
import { applyActEvent, barPercent, INITIAL_PROGRESS, type ActEvent } from './actProgress';

describe('act progress state', () => {
  const run = (...events: [ActEvent['event'], unknown][]) =>
    events.reduce((s, [event, payload]) => applyActEvent(s, { event, payload }), INITIAL_PROGRESS);

  it.each([
    ['nothing yet', [], 'Загрузка...', 0],
    ['Word starts', [['act-progress', { message: 'Запуск Word...' }]], 'Запуск Word...', 20],
    ['reading after Word', [['act-progress', { message: 'Запуск Word...' }], ['act-progress', { message: 'Чтение данных акта...' }]], 'Чтение данных акта...', 0],
    ['the later keyword wins', [['act-progress', { message: 'Чтение ... Готово' }]], 'Чтение ... Готово', 95],
    ['OK inside a word', [['act-progress', { message: 'WORKBOOK' }]], 'WORKBOOK', 95],
    ['ok in lower case', [['act-progress', { message: 'workbook' }]], 'workbook', 0],
    ['no keyword keeps the step', [['act-progress', { message: 'Замена полей' }], ['act-progress', { message: 'ждём' }]], 'ждём', 40],
    ['no message', [['act-progress', { message: 'Сохранение' }], ['act-progress', {}]], '', 80],
    ['done', [['act-done', { outputName: 'АОСР_1.docx' }]], 'Готово: АОСР_1.docx', 100],
    ['done, old key', [['act-done', { output_name: 'акт.docx' }]], 'Готово: акт.docx', 100],
    ['done without name', [['act-done', { outputName: '' }]], 'Готово!', 100],
    ['failed', [['act-error', { message: 'Word COM: нет' }]], 'Word COM: нет', 0],
    ['failed without text', [['act-error', { message: '' }]], 'Неизвестная ошибка', 0],
    ['done after failure', [['act-error', { message: 'x' }], ['act-done', { outputName: 'a' }]], 'Готово: a', 100],
  ] as [string, [ActEvent['event'], unknown][], string, number][])('%s', (_name, events, message, bar) => {
    const s = run(...events);
    expect(s.message).toBe(message);
    expect(barPercent(s)).toBe(bar);
  });
});

describe('act progress panel', () => {
  beforeEach(() => resetActEventLogForTests());
  afterEach(() => {
    cleanup();
    resetActEventLogForTests();
    removeFakeBridge();
  });

  it('follows events that came before the panel was shown', async () => {
    const bridge = installFakeBridge();
    startActEventLog();
    await act(async () => {});
    bridge.emit('act-progress', { message: 'Запуск Word...' });
    const { container } = render(<ActProgressPanel />);
    const panel = container.querySelector('.progress-panel')!;
    expect(panel.querySelector('.progress__msg')!.textContent).toBe('Запуск Word...');
    expect((panel.querySelector('.progress__bar') as HTMLElement).style.width).toBe('20%');
    expect(panel.querySelector('.progress__icon')!.textContent).toBe('⚙');
    act(() => bridge.emit('act-error', { message: 'В папке [Шаблоны] нет .docx шаблона.' }));
    const states = () => ['is-error', 'is-done'].filter((name) => panel.classList.contains(name));
    expect(states()).toEqual(['is-error']);
    expect(panel.querySelector('.progress__icon')!.textContent).toBe('✕');
    expect(panel.querySelector('.progress__hint')!.textContent).toBe('Завершение...');
    act(() => bridge.emit('act-done', { outputName: 'акт.docx' }));
    expect(states()).toEqual(['is-error', 'is-done']);
    expect(panel.querySelector('.progress__icon')!.textContent).toBe('✕');
    expect((panel.querySelector('.progress__bar') as HTMLElement).style.width).toBe('100%');
  });
});
