// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { ErrorBoundary } from '../ErrorBoundary';
import { installFakeApi } from '../test/fakeApi';
import { TooltipProvider } from '../ui';
import { ColumnLayout } from './components/ColumnLayout';
import { EmptyState } from '../ui/EmptyState';
import { Splitter } from './components/Splitter';
import { WorkflowApp } from './WorkflowApp';

afterEach(cleanup);

// The classes of an element as a set: the stylesheet keys on them in any order.
const classes = (el: Element) => [...el.classList].sort();
const only = (...names: string[]) => names.sort();

describe('Splitter', () => {
  it('reports small steps while the primary button is held, and nothing on a double click', () => {
    const onDrag = vi.fn();
    render(<Splitter onDrag={onDrag} />);
    const handle = screen.getByRole('separator', { name: 'Изменить ширину' });
    fireEvent.mouseDown(handle, { button: 2, clientX: 100 });
    fireEvent.mouseMove(document, { clientX: 140 });
    expect(onDrag).not.toHaveBeenCalled();

    fireEvent.mouseDown(handle, { button: 0, clientX: 100 });
    expect(document.body.classList.contains('is-col-resizing')).toBe(true);
    expect(handle.classList.contains('is-dragging')).toBe(true);
    fireEvent.mouseMove(document, { clientX: 90 });
    fireEvent.mouseMove(document, { clientX: 90 });
    fireEvent.mouseMove(document, { clientX: 95 });
    fireEvent.mouseUp(document);
    fireEvent.mouseMove(document, { clientX: 200 });
    expect(onDrag.mock.calls).toEqual([[-10], [5]]);
    expect(document.body.classList.contains('is-col-resizing')).toBe(false);
    expect(handle.classList.contains('is-dragging')).toBe(false);
    fireEvent.doubleClick(handle);
    expect(onDrag).toHaveBeenCalledTimes(2);
  });

  it('keeps the sidebar between 200 and 480 px and stores whole pixels', async () => {
    localStorage.clear();
    const api = installFakeApi();
    render(
      <TooltipProvider>
        <WorkflowApp />
      </TooltipProvider>,
    );
    await waitFor(() => expect(api.listGroups).toHaveBeenCalled());
    const handle = screen.getByRole('separator', { name: 'Ширина сайдбара' });
    const sidebar = document.querySelector('.wf-sidebar') as HTMLElement;
    fireEvent.mouseDown(handle, { button: 0, clientX: 300 });
    fireEvent.mouseMove(document, { clientX: 0 });
    fireEvent.mouseUp(document);
    expect(sidebar.style.width).toBe('200px');
    fireEvent.mouseDown(handle, { button: 0, clientX: 0 });
    fireEvent.mouseMove(document, { clientX: 1000 });
    fireEvent.mouseUp(document);
    expect(sidebar.style.width).toBe('480px');
    expect(localStorage.getItem('wf.sidebar')).toBe('480');
  });
});

describe('ColumnLayout', () => {
  const base = { col1Width: 42, col3Width: 22, onCol1Change: () => {}, onCol3Change: () => {}, previewHidden: false };

  it('lays out the document column, the splitter and the preview', () => {
    render(<ColumnLayout {...base} previewExpanded={false} left="список" right="превью" supplyDropVisible />);
    const pane = document.querySelector('.wf-pane') as HTMLElement;
    expect(pane.style.gridTemplateColumns).toBe('1fr 1px 22%');
    // Each part by the classes the stylesheet keys on, in any order.
    expect([...pane.children].map(classes)).toEqual([
      only('wf-col', 'wf-col--side', 'wf-col--supply', 'is-file-drop-visible'),
      only('wf-splitter', 'wf-splitter--right'),
      only('wf-col', 'wf-col--side', 'wf-col--right'),
    ]);
    expect(screen.getByRole('separator').getAttribute('aria-label')).toBe('Ширина превью');
  });

  it('lowers a share it raised for a narrow area once the area widens, never below the chosen width', () => {
    let resize = () => {};
    let areaWidth = 573;
    vi.stubGlobal(
      'ResizeObserver',
      class {
        constructor(callback: () => void) {
          resize = callback;
        }
        observe() {}
        disconnect() {}
      },
    );
    vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockImplementation(() => ({ width: areaWidth }) as DOMRect);
    function Harness() {
      const [col3, setCol3] = useState(22);
      return <ColumnLayout {...base} col3Width={col3} onCol3Change={setCol3} previewExpanded={false} left="a" right="b" />;
    }
    render(<Harness />);
    const tracks = () => (document.querySelector('.wf-pane') as HTMLElement).style.gridTemplateColumns;
    expect(tracks()).toBe('1fr 1px 62.8%');
    act(() => {
      areaWidth = 1003;
      resize();
    });
    expect(tracks()).toBe('1fr 1px 35.9%');
    act(() => {
      areaWidth = 2000;
      resize();
    });
    expect(tracks()).toBe('1fr 1px 22%');
    vi.unstubAllGlobals();
    vi.restoreAllMocks();
  });

  it('shows only the preview when it is expanded', () => {
    render(<ColumnLayout {...base} previewExpanded left="список" right="превью" />);
    const pane = document.querySelector('.wf-pane') as HTMLElement;
    expect(pane.style.gridTemplateColumns).toBe('1fr');
    expect(pane.textContent).toBe('превью');
    expect(classes(pane.firstElementChild!)).toEqual(only('wf-col', 'wf-col--right'));
  });
});

describe('EmptyState', () => {
  it('renders only the parts it is given, in order', () => {
    const { container } = render(<EmptyState title="Нет документов" className="wf-empty wf-empty--text" />);
    const box = container.firstElementChild!;
    expect(container.children).toHaveLength(1);
    expect(classes(box)).toEqual(only('catalog-empty', 'wf-empty', 'wf-empty--text'));
    expect([...box.children].map((part) => [classes(part), part.textContent])).toEqual([
      [only('catalog-empty-title'), 'Нет документов'],
    ]);
  });
});

describe('ErrorBoundary', () => {
  it('replaces the workspace by the error screen, and starts it afresh on request', async () => {
    const spy = vi.spyOn(console, 'error').mockImplementation(() => {});
    let broken = true;
    function Workspace() {
      if (broken) throw new Error('Cannot read properties of undefined');
      return <p>Рабочее место</p>;
    }
    render(
      <ErrorBoundary>
        <Workspace />
      </ErrorBoundary>,
    );
    expect(screen.getByText('Ошибка интерфейса')).toBeTruthy();
    expect(screen.getByText('Cannot read properties of undefined')).toBeTruthy();
    expect(spy.mock.calls.some((c) => c[0] === '[Workflow] render error:')).toBe(true);
    broken = false;
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Попробовать снова' })));
    expect(screen.getByText('Рабочее место')).toBeTruthy();
    spy.mockRestore();
  });

  it('runs the start-up again after trying again', async () => {
    const spy = vi.spyOn(console, 'error').mockImplementation(() => {});
    const api = installFakeApi();
    let broken = false;
    function Fragile() {
      if (broken) throw new Error('boom');
      return null;
    }
    const { rerender } = render(
      <ErrorBoundary>
        <TooltipProvider>
          <WorkflowApp />
          <Fragile />
        </TooltipProvider>
      </ErrorBoundary>,
    );
    await waitFor(() => expect(api.initProject).toHaveBeenCalledTimes(1));
    broken = true;
    rerender(
      <ErrorBoundary>
        <TooltipProvider>
          <WorkflowApp />
          <Fragile key="again" />
        </TooltipProvider>
      </ErrorBoundary>,
    );
    expect(screen.getByText('Ошибка интерфейса')).toBeTruthy();
    broken = false;
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Попробовать снова' })));
    await waitFor(() => expect(api.initProject).toHaveBeenCalledTimes(2));
    expect(api.getAppDir).toHaveBeenCalledTimes(2);
    spy.mockRestore();
  });
});
