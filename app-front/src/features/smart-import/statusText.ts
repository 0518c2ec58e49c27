// The texts a smart import's card and sidebar entry show of its run.

// The run's last event carries "complete": a word of the events, not a text for the user.
const COMPLETE = 'complete';

export function statusText(status: string | null | undefined): string {
  if (!status) return '';
  return status === COMPLETE ? 'Все страницы распознаны' : status;
}
