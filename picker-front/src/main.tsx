import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { AppRoot } from './app/AppRoot';
import { startActEventLog } from './features/progress/actEvents';
import './styles.css';

// The act worker may report before the mode is known: its events are heard from the start.
startActEventLog();

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <AppRoot />
  </StrictMode>,
);
