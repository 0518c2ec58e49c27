import { cleanup, render } from '@testing-library/react';
import { afterEach, beforeEach, vi } from 'vitest';
import type { ShellEvent } from 'front-shared/shell';
import { TooltipProvider } from '../ui';
import { WorkflowApp } from '../workspace/WorkflowApp';

type Invoke = (name: string, args?: Record<string, unknown>) => Promise<unknown>;
type Handler = (event: ShellEvent<unknown>) => void;

const noShell: Invoke = () => Promise.reject(new Error('no shell'));

// For every test of the file: a fresh window whose shell answers native calls with `invoke` (by
// default, none) and keeps the page's event listeners so the test can fire the shell's events;
// everything rendered and mocked goes after the test.
export function fakeShell(invoke: Invoke = noShell) {
  const handlers: Record<string, Handler> = {};
  beforeEach(() => {
    localStorage.clear();
    for (const name of Object.keys(handlers)) delete handlers[name];
    window.__quobel = {
      invoke: (name, args) => invoke(name, args),
      listen: (name, handler) => {
        handlers[name] = handler;
        return () => delete handlers[name];
      },
    };
  });
  afterEach(() => {
    cleanup();
    delete window.__quobel;
    vi.restoreAllMocks();
  });
  return { handlers };
}

export function renderApp() {
  return render(
    <TooltipProvider>
      <WorkflowApp />
    </TooltipProvider>,
  );
}
