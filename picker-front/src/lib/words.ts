// Russian plural forms of the counts the picker shows.

function plural(n: number, one: string, few: string, many: string, manyFrom11To: number): string {
  const m = Math.abs(Math.trunc(n)) % 100;
  if (m >= 11 && m <= manyFrom11To) return many;
  const d = m % 10;
  if (d === 1) return one;
  if (d >= 2 && d <= 4) return few;
  return many;
}

export const positionsWord = (n: number) => plural(n, 'позиция', 'позиции', 'позиций', 19);
export const representativesWord = (n: number) => plural(n, 'представитель', 'представителя', 'представителей', 14);
export const pageWord = (n: number) => plural(n, 'страница', 'страницы', 'страниц', 14);
