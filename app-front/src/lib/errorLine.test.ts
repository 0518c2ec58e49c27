import { describe, expect, it } from 'vitest';
import { errorLine } from './errorLine';

describe('error line', () => {
  it('shows a message property when there is one, else the value as text', () => {
    expect(errorLine('Ошибка поиска', new Error('database is locked'))).toBe('Ошибка поиска: database is locked');
    expect(errorLine('Ошибка поиска', { message: 'Нет связи' })).toBe('Ошибка поиска: Нет связи');
    expect(errorLine('Не удалось открыть проект', 'Project not initialized')).toBe(
      'Не удалось открыть проект: Project not initialized',
    );
  });
});
