import { describe, expect, it } from 'vitest';
import { matchingSuggestions, suggestionsPlace } from './Suggestions';

describe('suggestionsPlace', () => {
  const window = { width: 1000, height: 700 };
  it.each([
    ['under a field high in the window', { left: 300, top: 100, bottom: 130, width: 200 }, { top: 134, maxHeight: 240 }],
    ['under a field with less room below than the list wants but more than above', { left: 300, top: 300, bottom: 330, width: 200 }, { top: 334, maxHeight: 240 }],
    ['over a field low in the window', { left: 300, top: 600, bottom: 630, width: 200 }, { bottom: 104, maxHeight: 240 }],
    ['over a field near the bottom, as high as the room above', { left: 300, top: 150, bottom: 640, width: 200 }, { bottom: 554, maxHeight: 138 }],
  ])('opens %s', (_name, field, expected) => {
    expect(suggestionsPlace(field, window)).toMatchObject({ left: 300, minWidth: 200, ...expected });
  });

  it('keeps a field at the right edge inside the window', () => {
    expect(suggestionsPlace({ left: 900, top: 100, bottom: 130, width: 200 }, window).left).toBe(792);
  });
});

describe('matchingSuggestions', () => {
  it('puts the choices starting with the text before those holding it, in any case', () => {
    const choices = ['Технический паспорт', 'Паспорт', 'Сертификат', 'Паспорт качества'];
    expect(matchingSuggestions(choices, ' ПАСП ')).toEqual(['Паспорт', 'Паспорт качества', 'Технический паспорт']);
    expect(matchingSuggestions(choices, '')).toEqual(choices);
  });
});
