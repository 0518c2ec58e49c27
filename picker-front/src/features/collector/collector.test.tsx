// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { deferred, installFakeBridge, removeFakeBridge } from '../../test/fakeBridge';
import { resetBuildStateForTests } from './buildState';
import { CollectorTabs } from './CollectorTabs';
import { fileNameOfPath, folderOfPath, resultLine } from './collectorText';

beforeEach(() => resetBuildStateForTests());
afterEach(() => {
  cleanup();
  removeFakeBridge();
});

const buildButton = () => screen.getByRole('button', { name: /^(Собрать PDF|\.\.\.)$/ }) as HTMLButtonElement;
const openTab = (name: string) => fireEvent.click(screen.getByRole('button', { name }));

describe('result texts', () => {
  it.each([
    ['D:\\Акты\\Сборка.pdf', 21, 'Готово: Сборка.pdf — 21 страница', 'D:\\Акты'],
    ['C:/Папка/Сборка.pdf', 3, 'Готово: Сборка.pdf — 3 страницы', 'C:/Папка'],
    ['Сборка.pdf', 5, 'Готово: Сборка.pdf — 5 страниц', 'Сборка.pdf'],
    ['/out.pdf', 11, 'Готово: out.pdf — 11 страниц', '/out.pdf'],
    ['a/b.pdf', 22, 'Готово: b.pdf — 22 страницы', 'a'],
  ])('%s with %i pages', (path, pages, line, folder) => {
    expect(resultLine(path, pages)).toBe(line);
    expect(folderOfPath(path)).toBe(folder);
    expect(fileNameOfPath(path).endsWith('.pdf')).toBe(true);
  });
});

describe('collector window', () => {
  it('opens the collector tab and builds once without a click when started with a folder', async () => {
    const build = deferred<unknown>();
    const bridge = installFakeBridge({
      get_collector_config: () => ({ folder: 'C:/Акты', duplex: true, output: 'C:/out.pdf' }),
      collect_build: () => build.promise,
      open_path: () => null,
    });
    render(<CollectorTabs />);
    await screen.findByText('Собираю PDF');
    expect(bridge.calls.find((c) => c.command === 'collect_build')!.args).toEqual({
      args: { folder: 'C:/Акты', duplex: true, output: 'C:/out.pdf' },
    });
    expect(screen.getByText('0 / 0')).toBeTruthy();
    expect(screen.getByText('Подготовка файлов')).toBeTruthy();
    await waitFor(() => expect(bridge.listening('collect-progress')).toBe(true));
    act(() => bridge.emit('collect-progress', { done: 0, total: 10, current: 'Подготовка' }));
    act(() => bridge.emit('collect-progress', { done: 3, total: 10, current: 'акт3.docx' }));
    expect(screen.getByText('3 / 10')).toBeTruthy();
    expect((document.querySelector('.collector__progress-bar') as HTMLElement).style.width).toBe('30%');
    await act(async () => build.resolve({ outputPath: 'C:/Акты/Сборка.pdf', pageCount: 21, fileCount: 10 }));
    expect(await screen.findByText('Готово: Сборка.pdf — 21 страница')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Открыть папку' }));
    fireEvent.click(screen.getByRole('button', { name: 'Открыть PDF' }));
    await waitFor(() =>
      expect(bridge.calls.filter((c) => c.command === 'open_path').map((c) => c.args.path)).toEqual(['C:/Акты', 'C:/Акты/Сборка.pdf']),
    );

    // Back from the first tab: the folder again, no result, no second automatic build.
    openTab('Зентаро');
    openTab('Сборщик PDF');
    expect(screen.getByText('C:/Акты')).toBeTruthy();
    expect(screen.queryByText(/^Готово/)).toBeNull();
    expect(bridge.names().filter((n) => n === 'collect_build')).toHaveLength(1);
  });

  it('stays busy across a tab switch, so a second build cannot start while the first runs', async () => {
    const build = deferred<unknown>();
    const bridge = installFakeBridge({
      get_collector_config: () => ({ folder: null, duplex: false, output: null }),
      collect_build: () => build.promise,
    });
    render(<CollectorTabs />);
    await waitFor(() => expect(bridge.names()).toContain('get_collector_config'));
    openTab('Сборщик PDF');
    expect(buildButton().disabled).toBe(true);
    expect(screen.getByText('Перетащите папку сюда')).toBeTruthy();
    await waitFor(() => expect(bridge.listening('drag-drop')).toBe(true));
    act(() => bridge.emit('drag-enter', { paths: ['C:/Папка'], position: { x: 1, y: 1 } }));
    expect(document.querySelector('.collector__drop')!.className).toContain('is-drag-over');
    act(() => bridge.emit('drag-drop', { paths: ['C:/Папка', 'C:/Другая'], position: { x: 1, y: 1 } }));
    expect(screen.getByText('C:/Папка')).toBeTruthy();
    fireEvent.click(buildButton());
    expect(buildButton().textContent).toBe('...');

    openTab('Зентаро');
    openTab('Сборщик PDF');
    expect(screen.getByText('Собираю PDF')).toBeTruthy();
    expect(buildButton().disabled).toBe(true);
    await waitFor(() => expect(bridge.listening('drag-drop')).toBe(true));
    act(() => bridge.emit('drag-drop', { paths: ['C:/Папка'], position: { x: 1, y: 1 } }));
    fireEvent.click(buildButton());
    expect(bridge.names().filter((n) => n === 'collect_build')).toHaveLength(1);

    await act(async () => build.reject(new Error('В папке нет поддерживаемых файлов: C:/Папка')));
    expect(await screen.findByText('В папке нет поддерживаемых файлов: C:/Папка')).toBeTruthy();
    expect(buildButton().disabled).toBe(false);
  });

  it('stays on the first tab without a folder, and its button closes the window', async () => {
    const bridge = installFakeBridge({ get_collector_config: () => ({ folder: '', duplex: false, output: null }) });
    render(<CollectorTabs />);
    await waitFor(() => expect(bridge.names()).toContain('get_collector_config'));
    expect(screen.getByRole('button', { name: 'Зентаро' }).className).toContain('is-active');
    fireEvent.click(screen.getByRole('button', { name: 'Закрыть окно' }));
    await waitFor(() => expect(bridge.names()).toContain('plugin:window|close'));
  });

  it('takes a folder from the dialog; cancelling keeps everything; a failed dialog shows its text', async () => {
    let answer: unknown = 'C:/Выбранная';
    const bridge = installFakeBridge({
      get_collector_config: () => ({}),
      'plugin:dialog|open': (args) => {
        expect(args).toEqual({ directory: true, multiple: false });
        if (answer instanceof Error) throw answer;
        return answer;
      },
    });
    render(<CollectorTabs />);
    await waitFor(() => expect(bridge.names()).toContain('get_collector_config'));
    openTab('Сборщик PDF');
    fireEvent.click(screen.getByRole('button', { name: 'Выбрать папку' }));
    expect(await screen.findByText('C:/Выбранная')).toBeTruthy();
    answer = null;
    fireEvent.click(screen.getByRole('button', { name: 'Выбрать папку' }));
    await waitFor(() => expect(bridge.names().filter((n) => n === 'plugin:dialog|open')).toHaveLength(2));
    expect(screen.getByText('C:/Выбранная')).toBeTruthy();
    answer = new Error('dialog.open not allowed');
    fireEvent.click(screen.getByRole('button', { name: 'Выбрать папку' }));
    expect(await screen.findByText('dialog.open not allowed')).toBeTruthy();
  });
});
