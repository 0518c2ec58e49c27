import { StrictMode, startTransition } from 'react';
import { createRoot } from 'react-dom/client';
import { LucideProvider } from 'lucide-react';
import { createApi } from './api';
import { markStart } from './lib/startMarks';
import { ErrorBoundary } from './ErrorBoundary';
import { startProjectOpening } from './features/catalogue/projectOpening';
import { TooltipProvider } from './ui';
import { WorkflowApp } from './workspace/WorkflowApp';
import './styles.css';

markStart('quobel:script');

// The facade exists before anything is mounted.
window.api = createApi();
startProjectOpening(window.api);

// The first render yields to the opening's answers as they come in, so the project's data is on
// its way while the workspace is drawn for the first time, rather than asked for after it.
const root = createRoot(document.getElementById('root')!);
startTransition(() =>
  root.render(
    <StrictMode>
      <ErrorBoundary>
        <TooltipProvider delayDuration={300}>
          {/* Icons are 16 px unless a component sizes them. */}
          <LucideProvider size={16} strokeWidth={1.75}>
            <WorkflowApp />
          </LucideProvider>
        </TooltipProvider>
      </ErrorBoundary>
    </StrictMode>,
  ),
);
