import { Component, type ErrorInfo, type ReactNode } from 'react';

interface State {
  error: unknown;
  generation: number;
}

// A render failure replaces the workspace by a plain screen; trying again mounts a fresh
// workspace, which opens the project anew.
export class ErrorBoundary extends Component<{ children: ReactNode }, State> {
  state: State = { error: null, generation: 0 };

  static getDerivedStateFromError(error: unknown): Partial<State> {
    return { error: error ?? new Error(String(error)) };
  }

  componentDidCatch(error: unknown, info: ErrorInfo) {
    console.error('[Workflow] render error:', error, info.componentStack);
  }

  render() {
    const { error } = this.state;
    if (error) {
      const message = error instanceof Error ? error.message : String(error);
      const stack = error instanceof Error ? (error.stack ?? '') : '';
      return (
        <div
          role="alert"
          style={{ padding: 32, fontFamily: 'monospace', fontSize: 13, color: '#b91c1c', whiteSpace: 'pre-wrap' }}
        >
          <div style={{ fontSize: 16, color: '#0f172a', marginBottom: 12 }}>Ошибка интерфейса</div>
          <div>{message}</div>
          <div style={{ marginTop: 12, color: '#64748b' }}>{stack}</div>
          <button
            type="button"
            style={{
              marginTop: 16,
              padding: '8px 14px',
              cursor: 'pointer',
              border: '1px solid #cbd5e1',
              background: '#fff',
              borderRadius: 8,
            }}
            onClick={() => this.setState((s) => ({ error: null, generation: s.generation + 1 }))}
          >
            Попробовать снова
          </button>
        </div>
      );
    }
    return <ChildrenKeyed key={this.state.generation}>{this.props.children}</ChildrenKeyed>;
  }
}

function ChildrenKeyed({ children }: { children: ReactNode }) {
  return <>{children}</>;
}
