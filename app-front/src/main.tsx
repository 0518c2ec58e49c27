import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { LucideProvider } from 'lucide-react';
import { createApi } from './api';
import { ErrorBoundary } from './ErrorBoundary';
import { TooltipProvider } from './ui';
import { WorkflowApp } from './workspace/WorkflowApp';
import './styles.css';

// The facade exists before anything is mounted.
window.api = createApi();

createRoot(document.getElementById('root')!).render(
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
);
