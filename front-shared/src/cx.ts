// One rule for class lists everywhere: the given names in order, joined by single spaces, with
// false, null, undefined and empty entries left out.
export type ClassEntry = string | false | null | undefined;

export function cx(...entries: ClassEntry[]): string {
  return entries.filter((e): e is string => typeof e === 'string' && e !== '').join(' ');
}
