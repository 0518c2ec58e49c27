// What the act progress panel shows, worked out from the act worker's events.

export interface ActProgress {
  message: string;
  step: number;
  done: boolean;
  error: string | null;
  // The act's file name "act-done" gave, as the worker names it.
  outputName: string;
}

export const INITIAL_PROGRESS: ActProgress = { message: 'Загрузка...', step: 0, done: false, error: null, outputName: '' };

// Later tests overwrite earlier ones; a text without any keyword keeps the step.
const STEP_KEYWORDS: [(t: string) => boolean, number][] = [
  [(t) => t.includes('Замена'), 2],
  [(t) => t.includes('Сохранение'), 4],
  [(t) => t.includes('Чтение'), 0],
  [(t) => t.includes('Запуск Word'), 1],
  [(t) => t.includes('Готово') || t.includes('OK'), 5],
];

const textOf = (v: unknown) => (typeof v === 'string' ? v : '');

export type ActEvent = { event: 'act-progress' | 'act-done' | 'act-error'; payload: unknown };

export function applyActEvent(state: ActProgress, { event, payload }: ActEvent): ActProgress {
  const p = (payload && typeof payload === 'object' ? payload : {}) as Record<string, unknown>;
  if (event === 'act-progress') {
    const message = textOf(p.message);
    let step = state.step;
    for (const [test, s] of STEP_KEYWORDS) if (test(message)) step = s;
    return { ...state, message, step };
  }
  if (event === 'act-done') {
    const name = textOf(p.outputName) || textOf(p.output_name);
    return { ...state, message: name ? `Готово: ${name}` : 'Готово!', done: true, step: 5, outputName: name };
  }
  const error = textOf(p.message) || 'Неизвестная ошибка';
  return { ...state, error, message: error };
}

export function barPercent(state: ActProgress): number {
  if (state.done) return 100;
  if (state.error !== null) return 0;
  return Math.min((state.step / 5) * 100, 95);
}
