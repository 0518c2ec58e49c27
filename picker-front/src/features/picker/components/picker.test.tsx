// @vitest-environment jsdom
import { StrictMode } from 'react';
import { act, cleanup, createEvent, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { sampleLaunchContext } from '../../../fixture/sampleContext';
import { LAYOUT_KEY } from '../../../platform/layoutSettings';
import { deferred, installFakeBridge, removeFakeBridge } from '../../../test/fakeBridge';
import { setPdfLibraryForTests } from '../../../pictures/pdf';
import type { PdfLibrary } from 'front-shared/pdf';
import type { LaunchContext } from '../../../records/launch';
import { ActPicker } from './ActPicker';
import { REVEAL_STEP } from './useRevealed';

beforeEach(() => localStorage.clear());
afterEach(() => {
  cleanup();
  removeFakeBridge();
});

function picker(context: LaunchContext | (() => unknown) = sampleLaunchContext(), extra: Record<string, (a: Record<string, unknown>) => unknown> = {}) {
  const bridge = installFakeBridge({
    get_app_mode: () => 'picker',
    load_data: typeof context === 'function' ? context : () => context,
    list_files: () => [],
    read_file_preview: () => 'data:image/png;base64,AAAA',
    save_data: () => null,
    save_act_fields: () => null,
    ...extra,
  });
  render(
    <StrictMode>
      <ActPicker />
    </StrictMode>,
  );
  return bridge;
}

// The picker is shown and its catalogue list, built in a background render, has caught up.
async function ready(listed = true) {
  await screen.findByPlaceholderText('Поиск…');
  if (listed) await waitFor(() => expect(catalog().querySelector('.picker__count-top')!.textContent).toMatch(/^Найдено/));
}
const closed = (bridge: ReturnType<typeof installFakeBridge>) => bridge.names().filter((n) => n === 'plugin:window|close').length;
const tab = (label: string) => screen.getByRole('button', { name: new RegExp(`^${label}`) });
const actColumn = () => document.querySelector('.picker__buf') as HTMLElement;
const catalog = () => document.querySelector('.picker__left') as HTMLElement;

describe('loading', () => {
  it('reads the launch context exactly once, also under strict mode', async () => {
    const bridge = picker();
    expect(document.querySelector('.picker--loading')).not.toBeNull();
    await ready();
    expect(bridge.names().filter((n) => n === 'load_data')).toHaveLength(1);
    expect(document.activeElement).toBe(screen.getByPlaceholderText('Поиск…'));
  });

  it('shows the launch-required screen for a missing launch context, and its button closes the window', async () => {
    const bridge = picker(() => {
      throw new Error('ERR_NO_LAUNCH_CONTEXT: Не найден контекст запуска (ctx.tab): No such file');
    });
    fireEvent.click(await screen.findByRole('button', { name: 'Закрыть окно' }));
    expect(screen.getByText('Запустите из Excel')).toBeTruthy();
    await waitFor(() => expect(closed(bridge)).toBe(1));
  });

  it('keeps the picker with the text of any other failure on its error line', async () => {
    picker(() => {
      throw new Error('Ошибка чтения каталога C:/x/catalog_materials.tab: bad');
    });
    await ready(false);
    expect(document.querySelector('.picker__error')!.textContent).toBe('Ошибка чтения каталога C:/x/catalog_materials.tab: bad');
    expect(await within(catalog()).findByText('Нет данных')).toBeTruthy();
    expect(document.querySelector('.meta-text')!.textContent).toBe('—');
  });
});

describe('catalogue and act columns', () => {
  it('puts a clicked item into the act and takes it out again', async () => {
    picker();
    await ready();
    expect(within(catalog()).getByText('Найдено 9 позиций')).toBeTruthy();
    fireEvent.click(within(catalog()).getByText('Бетон В30').closest('button')!);
    expect(within(actColumn()).getByText('Бетон В30')).toBeTruthy();
    expect(within(actColumn()).getByText('4 позиции')).toBeTruthy();
    expect(within(catalog()).queryByText('Бетон В30')).toBeNull();
    expect(tab('Материалы').textContent).toContain('4');
    fireEvent.click(within(actColumn()).getByText('Бетон В30').closest('.buf-item')!.querySelector('.buf-item__remove')!);
    expect(within(catalog()).getByText('Бетон В30')).toBeTruthy();
  });

  it('filters on every keystroke, also by columns the cards do not show', async () => {
    picker();
    await ready();
    fireEvent.change(screen.getByPlaceholderText('Поиск…'), { target: { value: 'шт' } });
    expect(within(catalog()).getByText('Найдено 1 позиция')).toBeTruthy();
    expect(within(catalog()).getByText('Кирпич керамический')).toBeTruthy();
    fireEvent.change(screen.getByPlaceholderText('Поиск…'), { target: { value: '   ' } });
    expect(within(catalog()).getByText('Найдено 9 позиций')).toBeTruthy();
    fireEvent.change(screen.getByPlaceholderText('Поиск…'), { target: { value: 'нет такого' } });
    expect(within(catalog()).getAllByText('Ничего не найдено')).toHaveLength(2);
    fireEvent.click(screen.getByRole('button', { name: 'Очистить поиск' }));
    expect((screen.getByPlaceholderText('Поиск…') as HTMLInputElement).value).toBe('');
  });

  it('lists a long catalogue whole, also after a new search and in the date groups', async () => {
    const context = sampleLaunchContext();
    const date = (i: number) => `${String(1 + (i % 28)).padStart(2, '0')}.03.2024`;
    // One more row, already in the act, so the groups start open.
    const items = Array.from({ length: 251 }, (_, i) => ({
      id: String(1000 + i), name: `Материал ${i}`, doctype: 'Паспорт', docnum: `П-${i}`, docdate: date(i),
      category: `Категория ${i % 7}`, date: date(i), remain: '10', unit: 'т', volume: '0',
    }));
    context.tabs!.materials = { ...context.tabs!.materials, items, selected: [{ id: '1250', volume: 1 }] };
    picker(context);
    await ready();
    const cards = () => [...catalog().querySelectorAll('.card__title')].map((t) => t.textContent);
    expect(within(catalog()).getByText('Найдено 250 позиций')).toBeTruthy();
    await waitFor(() => expect(cards()).toHaveLength(250));
    expect(new Set(cards()).size).toBe(250);

    fireEvent.change(screen.getByPlaceholderText('Поиск…'), { target: { value: 'Материал 1' } });
    const hits = items.filter((item) => item.name.startsWith('Материал 1'));
    await waitFor(() => expect(within(catalog()).getByText(`Найдено ${hits.length} позиций`)).toBeTruthy());
    await waitFor(() => expect(cards()).toHaveLength(hits.length));
    expect(new Set(cards())).toEqual(new Set(hits.map((item) => item.name)));

    fireEvent.click(screen.getByRole('button', { name: 'По датам' }));
    const dates = new Set(hits.map((item) => item.date));
    await waitFor(() => expect(catalog().querySelectorAll('.group__title')).toHaveLength(dates.size));
    await waitFor(() => expect(cards()).toHaveLength(hits.length));
    expect(new Set([...catalog().querySelectorAll('.group__title')].map((t) => t.textContent))).toEqual(dates);
  });

  it('brings the next cards of a long list as its end comes near the view, from the top again on a new search', async () => {
    const observers: { callback: IntersectionObserverCallback; target: Element | null; root: Element | null; live: boolean }[] = [];
    vi.stubGlobal(
      'IntersectionObserver',
      class {
        entry: (typeof observers)[number];
        constructor(callback: IntersectionObserverCallback, options: IntersectionObserverInit) {
          this.entry = { callback, target: null, root: (options.root as Element) ?? null, live: true };
          observers.push(this.entry);
        }
        observe(target: Element) {
          this.entry.target = target;
        }
        disconnect() {
          this.entry.live = false;
        }
      },
    );
    try {
      const context = sampleLaunchContext();
      const items = Array.from({ length: 151 }, (_, i) => ({
        id: String(1000 + i), name: `Материал ${i}`, doctype: 'Паспорт', docnum: `П-${i}`, docdate: '01.03.2024',
        category: 'Бетон', date: '01.03.2024', remain: '10', unit: 'т', volume: '0',
      }));
      context.tabs!.materials = { ...context.tabs!.materials, items, selected: [{ id: '1150', volume: 1 }] };
      picker(context);
      await ready();
      fireEvent.click(screen.getByRole('button', { name: 'Список' }));
      const cards = () => catalog().querySelectorAll('.card').length;
      const mark = () => observers.filter((o) => o.live && o.target?.isConnected).slice(-1)[0];
      const near = (isIntersecting: boolean) =>
        act(() => mark().callback([{ isIntersecting } as IntersectionObserverEntry], {} as IntersectionObserver));
      await waitFor(() => expect(mark()).toBeTruthy());
      expect(cards()).toBe(REVEAL_STEP);
      expect(mark().root).toBe(catalog().querySelector('.col__body'));
      near(false);
      expect(cards()).toBe(REVEAL_STEP);
      near(true);
      expect(cards()).toBe(2 * REVEAL_STEP);
      near(true);
      expect(cards()).toBe(150);
      expect(catalog().querySelector('.picker__more')).toBeNull();

      fireEvent.change(screen.getByPlaceholderText('Поиск…'), { target: { value: 'Материал 1' } });
      await waitFor(() => expect(within(catalog()).getByText('Найдено 61 позиция')).toBeTruthy());
      expect(cards()).toBe(REVEAL_STEP);
      near(true);
      expect(cards()).toBe(61);
    } finally {
      vi.unstubAllGlobals();
    }
  });

  it('hides chosen items until show added is on', async () => {
    picker();
    await ready();
    fireEvent.click(tab('Исп. схемы'));
    fireEvent.click(screen.getByRole('button', { name: 'Показать добавленные' }));
    const chosen = within(catalog()).getByText('Исп. схема армирования, оси 33–34/А′–Б').closest('.card')!;
    expect(chosen.className).toContain('is-selected');
    expect(screen.getByRole('button', { name: 'Скрыть добавленные' }).getAttribute('aria-pressed')).toBe('true');
  });

  it('turns to the by-name view on a kind without dates and keeps it', async () => {
    picker();
    await ready();
    fireEvent.click(screen.getByRole('button', { name: 'По датам' }));
    fireEvent.click(tab('СП / СНиП'));
    expect((screen.getByRole('button', { name: 'По датам' }) as HTMLButtonElement).disabled).toBe(true);
    expect(screen.getByRole('button', { name: 'По типам' }).className).toContain('is-active');
    fireEvent.click(tab('Материалы'));
    expect(screen.getByRole('button', { name: 'По типам' }).className).toContain('is-active');
  });

  it('shows volumes, the excess warning and the whole volume', async () => {
    picker();
    await ready();
    const row = within(actColumn()).getByText('Бетон В25 (подмес)').closest('.buf-item') as HTMLElement;
    const input = row.querySelector('input')!;
    expect(input.value).toBe('6');
    expect(within(row).getByText('из 20 м³')).toBeTruthy();
    fireEvent.change(input, { target: { value: '25' } });
    expect(within(row).getByText('превышение!')).toBeTruthy();
    fireEvent.click(within(row).getByText('Весь объём'));
    expect(input.value).toBe('20');
    expect(within(row).queryByText('превышение!')).toBeNull();
  });

  it('fills people slots from the catalogue, one person per role', async () => {
    picker();
    await ready();
    fireEvent.click(tab('Люди'));
    const slots = document.querySelector('.people-slots') as HTMLElement;
    expect(within(slots).getByText('Иные лица')).toBeTruthy();
    expect(within(actColumn()).getByText('4 представителя')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Показать добавленные' }));
    fireEvent.click(within(catalog()).getByText('Волкова Елена Сергеевна').closest('button')!);
    expect(within(slots).getByText('Волкова Елена Сергеевна')).toBeTruthy();
    // person 8 starts after the act date
    expect(within(catalog()).getByText('Григорьева Анна Юрьевна').closest('.card')!.className).toContain('is-invalid');
    fireEvent.click(within(slots).getAllByTitle('Убрать представителя')[0]);
    expect(within(actColumn()).getByText('4 представителя')).toBeTruthy();
  });

  it('lists an item’s files once and previews a chosen one', async () => {
    const bridge = picker(sampleLaunchContext(), {
      list_files: ({ id }) => [{ name: `${id}.png`, path: `/w/3_Материалы/${id}/${id}.png`, ext: 'png', is_image: true }],
    });
    await ready();
    const row = within(actColumn()).getByText('Бетон В20').closest('.buf-item') as HTMLElement;
    fireEvent.click(within(row).getByRole('button', { name: 'Показать файлы' }));
    const thumb = await within(row).findByTitle('5.png');
    fireEvent.click(within(row).getByRole('button', { name: 'Свернуть файлы' }));
    fireEvent.click(within(row).getByRole('button', { name: 'Показать файлы' }));
    expect(bridge.calls.filter((c) => c.command === 'list_files')).toEqual([{ command: 'list_files', args: { kind: 'materials', id: '5' } }]);
    fireEvent.click(await within(row).findByTitle('5.png'));
    expect(thumb).toBeTruthy();
    await waitFor(() => expect(document.querySelector('.picker__preview .preview-image')).not.toBeNull());
    fireEvent.click(within(row).getByTitle('5.png'));
    expect(within(document.querySelector('.picker__preview') as HTMLElement).getByText('Выберите файл для превью')).toBeTruthy();
  });

  it('opens the PDFs of the thumbnails and of the preview on one pdf.js worker', async () => {
    const workers: object[] = [];
    const opened: unknown[] = [];
    class PDFWorker {
      destroyed = false;
      constructor() {
        workers.push(this);
      }
    }
    const page = {
      rotate: 0,
      getViewport: () => ({ width: 100, height: 140 }),
      render: () => ({ promise: Promise.resolve(), cancel() {} }),
      cleanup() {},
    };
    const lib = {
      GlobalWorkerOptions: { workerSrc: '' },
      PDFWorker,
      getDocument: (src: { worker?: unknown }) => {
        opened.push(src.worker);
        return { promise: Promise.resolve({ numPages: 1, getPage: async () => page, destroy() {} }), destroy() {} };
      },
    };
    setPdfLibraryForTests(async () => lib as unknown as PdfLibrary);
    picker(sampleLaunchContext(), {
      list_files: ({ id }) => [1, 2].map((n) => ({ name: `${id}-${n}.pdf`, path: `/w/3_Материалы/${id}/${id}-${n}.pdf`, ext: 'pdf', is_image: false })),
      read_file_preview: () => 'data:application/pdf;base64,JVBERi0=',
    });
    await ready();
    const row = within(actColumn()).getByText('Бетон В20').closest('.buf-item') as HTMLElement;
    fireEvent.click(within(row).getByRole('button', { name: 'Показать файлы' }));
    await waitFor(() => expect(opened).toHaveLength(2));
    fireEvent.click(within(row).getByTitle('5-1.pdf'));
    await waitFor(() => expect(opened).toHaveLength(3));
    expect(workers).toHaveLength(1);
    expect(opened).toEqual([workers[0], workers[0], workers[0]]);
  });
});

describe('act list', () => {
  const names = () => [...actColumn().querySelectorAll('.buf-item__name')].map((n) => n.textContent);

  // Rows report no size in this test page: a pointer above 0 lies below every row's middle.
  function drag(row: string, clientY: number) {
    const item = within(actColumn()).getByText(row).closest('.buf-item') as HTMLElement;
    expect(item.getAttribute('draggable')).toBe('false');
    fireEvent.mouseDown(item.querySelector('.buf-item__handle')!);
    expect(item.getAttribute('draggable')).toBe('true');
    const dataTransfer = { setData: () => {}, effectAllowed: '', dropEffect: '' };
    fireEvent.dragStart(item, { dataTransfer });
    const body = actColumn().querySelector('.col__body')!;
    fireEvent(body, at(createEvent.dragOver(body, { dataTransfer }), clientY));
    return { item, body, dataTransfer };
  }

  // This test page's drag events carry no pointer position of their own.
  function at(event: Event, clientY: number): Event {
    Object.defineProperty(event, 'clientY', { value: clientY });
    return event;
  }

  it('moves a row by its grip to the end or to the top', async () => {
    picker();
    await ready();
    expect(names()).toEqual(['Бетон В20', 'Бетон В25 (подмес)', 'Прокат арматурный А500С ГОСТ 34028-2016 — 16 мм']);
    let d = drag('Бетон В20', 10);
    expect(d.item.className).toContain('is-dragging');
    const last = within(actColumn()).getByText('Прокат арматурный А500С ГОСТ 34028-2016 — 16 мм').closest('.buf-item')!;
    expect(last.className).toContain('is-drop-after');
    fireEvent(d.body, at(createEvent.drop(d.body, { dataTransfer: d.dataTransfer }), 10));
    fireEvent.mouseUp(window);
    expect(names()).toEqual(['Бетон В25 (подмес)', 'Прокат арматурный А500С ГОСТ 34028-2016 — 16 мм', 'Бетон В20']);

    d = drag('Бетон В20', -10);
    expect(within(actColumn()).getByText('Бетон В25 (подмес)').closest('.buf-item')!.className).toContain('is-drop-before');
    fireEvent(d.body, at(createEvent.drop(d.body, { dataTransfer: d.dataTransfer }), -10));
    expect(names()).toEqual(['Бетон В20', 'Бетон В25 (подмес)', 'Прокат арматурный А500С ГОСТ 34028-2016 — 16 мм']);
    expect(actColumn().querySelector('.is-dragging')).toBeNull();
  });

  it('accepts no drop while no row of the list is dragged, and a cancelled drag moves nothing', async () => {
    picker();
    await ready();
    const body = actColumn().querySelector('.col__body')!;
    expect(fireEvent.dragOver(body, { clientY: 10 })).toBe(true);
    const d = drag('Бетон В20', 10);
    fireEvent.dragEnd(d.item);
    expect(actColumn().querySelector('.is-drop-after, .is-drop-before, .is-dragging')).toBeNull();
    expect(names()[0]).toBe('Бетон В20');
  });

  it('switches all rows to compact rows and back; a row added later comes in full', async () => {
    picker();
    await ready();
    fireEvent.click(screen.getByRole('button', { name: 'Компактный режим строк' }));
    expect(actColumn().querySelectorAll('.buf-item--compact.is-collapsed')).toHaveLength(3);
    expect(actColumn().querySelector('.buf-item__vol-row')).toBeNull();
    fireEvent.click(within(catalog()).getByText('Бетон В30').closest('button')!);
    expect(screen.getByRole('button', { name: 'Компактный режим строк' })).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Компактный режим строк' }));
    fireEvent.click(screen.getByRole('button', { name: 'Полный режим карточек' }));
    expect(actColumn().querySelector('.buf-item--compact')).toBeNull();
  });

  it('starts with every group closed when the first kind had nothing chosen, and open after a kind switch', async () => {
    picker({ ...sampleLaunchContext(), initialType: 'rd' });
    await ready();
    await waitFor(() => expect(catalog().querySelectorAll('.group')).toHaveLength(2));
    expect(catalog().querySelector('.card')).toBeNull();
    fireEvent.click(tab('Материалы'));
    fireEvent.click(tab('Рабочая док.'));
    expect(catalog().querySelectorAll('.card')).toHaveLength(3);
  });
});

describe('saving and cancelling', () => {
  it('writes every kind, then the header cells, then closes', async () => {
    const bridge = picker();
    await ready();
    fireEvent.click(screen.getByRole('button', { name: 'Сохранить' }));
    await waitFor(() => expect(closed(bridge)).toBe(1));
    const save = bridge.calls.find((c) => c.command === 'save_data')!.args;
    expect(save.materials).toEqual({
      sheet: 'БД',
      cell: 'B4',
      text: '[5]_(4)_Бетон В20;\n[7]_(6)_Бетон В25 (подмес);\n[1]_Прокат арматурный А500С ГОСТ 34028-2016 — 16 мм;',
    });
    expect(Object.keys(save)).toEqual(['materials', 'schemas', 'protocols', 'rd', 'ntd', 'people']);
    expect(bridge.calls.find((c) => c.command === 'save_act_fields')!.args).toEqual({
      payload: {
        sheet: 'БД',
        cells: {
          B2: 'АОСР',
          A3: 'Армирование вертикальных конструкций с опалубкой',
          A4: 'в осях 33–34/А′–Б',
          B3: 'на отм. −0.100, +4.750',
          B8: '18.03.2024',
          C8: '25.03.2024',
          D8: '25.03.2024',
        },
      },
    });
    expect(bridge.names().filter((n) => n !== 'load_data')).toEqual(['save_data', 'save_act_fields', 'plugin:window|close']);
  });

  it('stops at a failed save, shows its text unchanged and lets the user save again', async () => {
    let fail = true;
    const bridge = picker(sampleLaunchContext(), {
      save_data: () => {
        if (fail) throw new Error('Ошибка записи в Excel [materials; лист "БД"; ячейка "B4"]: занято');
        return null;
      },
    });
    await ready();
    fireEvent.click(screen.getByRole('button', { name: 'Сохранить' }));
    await screen.findByText('Ошибка записи в Excel [materials; лист "БД"; ячейка "B4"]: занято');
    expect(bridge.names()).not.toContain('save_act_fields');
    expect(closed(bridge)).toBe(0);
    fail = false;
    fireEvent.click(screen.getByRole('button', { name: 'Сохранить' }));
    await waitFor(() => expect(closed(bridge)).toBe(1));
  });

  it('starts one save for two fast presses and reads "..." meanwhile', async () => {
    const answer = deferred<null>();
    const bridge = picker(sampleLaunchContext(), { save_data: () => answer.promise });
    await ready();
    const button = screen.getByRole('button', { name: 'Сохранить' });
    fireEvent.click(button);
    fireEvent.click(button);
    expect(button.textContent).toBe('...');
    await act(async () => answer.resolve(null));
    await waitFor(() => expect(closed(bridge)).toBe(1));
    expect(bridge.names().filter((n) => n === 'save_data')).toHaveLength(1);
  });

  it('closes at once on cancel without changes', async () => {
    const bridge = picker();
    await ready();
    fireEvent.click(screen.getByRole('button', { name: 'Отмена' }));
    await waitFor(() => expect(closed(bridge)).toBe(1));
  });

  it('asks before closing with unsaved changes', async () => {
    const bridge = picker();
    await ready();
    fireEvent.click(within(catalog()).getByText('Бетон В30').closest('button')!);
    fireEvent.click(screen.getByRole('button', { name: 'Отмена' }));
    const dialog = screen.getByRole('dialog', { name: 'Несохранённые изменения' });
    fireEvent.click(within(dialog).getByRole('button', { name: 'Отмена' }));
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(within(actColumn()).getByText('Бетон В30')).toBeTruthy();

    fireEvent.click(screen.getByRole('button', { name: 'Отмена' }));
    fireEvent.click(screen.getByRole('button', { name: 'Не сохранять' }));
    await waitFor(() => expect(closed(bridge)).toBe(1));
    expect(bridge.names()).not.toContain('save_data');
  });

  it('saves from the question', async () => {
    const bridge = picker();
    await ready();
    fireEvent.click(within(catalog()).getByText('Бетон В30').closest('button')!);
    fireEvent.click(screen.getByRole('button', { name: 'Отмена' }));
    fireEvent.click(within(screen.getByRole('dialog')).getByRole('button', { name: 'Сохранить' }));
    await waitFor(() => expect(closed(bridge)).toBe(1));
    expect(bridge.calls.find((c) => c.command === 'save_data')!.args.materials).toMatchObject({ text: expect.stringContaining('[8]_Бетон В30;') });
  });

  it('does nothing on Escape, Enter or Ctrl+S', async () => {
    const bridge = picker();
    await ready();
    fireEvent.click(within(catalog()).getByText('Бетон В30').closest('button')!);
    const before = bridge.calls.length;
    for (const key of [{ key: 'Escape' }, { key: 'Enter' }, { key: 's', ctrlKey: true }]) {
      fireEvent.keyDown(document.body, key);
      fireEvent.keyDown(screen.getByPlaceholderText('Поиск…'), key);
    }
    expect(screen.queryByRole('dialog')).toBeNull();
    // A save and close asked for now take the way a key's would have taken: once the window has
    // closed, anything a key started would stand in the calls before them.
    fireEvent.click(screen.getByRole('button', { name: 'Отмена' }));
    fireEvent.click(within(screen.getByRole('dialog')).getByRole('button', { name: 'Сохранить' }));
    await waitFor(() => expect(closed(bridge)).toBe(1));
    expect(bridge.names().slice(before)).toEqual(['save_data', 'save_act_fields', 'plugin:window|close']);
  });
});

describe('act header', () => {
  it('edits the header in place; a later end date pulls the act date along', async () => {
    picker({ ...sampleLaunchContext(), dateStart: '01.03.2024', dateEnd: '10.03.2024', actDate: '05.03.2024' });
    await ready();
    fireEvent.click(document.querySelector('.picker__meta')!);
    const dialog = screen.getByRole('dialog', { name: 'Редактирование акта' });
    expect(within(dialog).getByText('Раньше даты окончания')).toBeTruthy();
    const end = within(dialog).getByLabelText('Дата окончания') as HTMLInputElement;
    fireEvent.change(end, { target: { value: '20.03.2024' } });
    expect((within(dialog).getByLabelText('Дата акта') as HTMLInputElement).value).toBe('20.03.2024');
    expect(within(dialog).queryByText('Раньше даты окончания')).toBeNull();
    fireEvent.change(end, { target: { value: '01.02.2024' } });
    expect(within(dialog).getByText('Раньше даты начала')).toBeTruthy();
    expect((within(dialog).getByLabelText('Дата акта') as HTMLInputElement).value).toBe('20.03.2024');
    // An unfinished or impossible date is shown as typed, with why, and stores nothing.
    for (const [typed, why] of [['3103', 'Дата: ДД.ММ.ГГГГ'], ['31.02.2024', 'Нет такой даты']]) {
      fireEvent.change(end, { target: { value: typed } });
      expect.soft(within(dialog).queryByText(why), typed).not.toBeNull();
    }
    expect((within(dialog).getByLabelText('Дата акта') as HTMLInputElement).value).toBe('20.03.2024');
    fireEvent.change(within(dialog).getByLabelText('Название работы'), { target: { value: 'Бетонирование' } });
    fireEvent.keyDown(within(dialog).getByLabelText('Название работы'), { key: 'Escape' });
    expect(screen.getByRole('dialog')).toBeTruthy();
    fireEvent.click(within(dialog).getByRole('button', { name: 'Готово' }));
    expect(document.querySelector('.meta-text')!.textContent).toBe('Бетонирование');
    expect(document.querySelector('.meta-chip--num')!.textContent).toBe('№ 1 от 20.03.2024');
  });
});

describe('column widths', () => {
  afterEach(() => {
    delete (HTMLElement.prototype as { clientWidth?: number }).clientWidth;
  });

  // The stored widths are the user's: clamped to their ranges, never lowered by a narrow window.
  it.each([
    [1920, { leftWidth: 320, rightWidth: 1200 }],
    [1100, { leftWidth: 320, rightWidth: 1200 }],
  ])('starts from stored widths, clamped, shows them fitted to a body %i wide, and keeps them', async (body, stored) => {
    Object.defineProperty(HTMLElement.prototype, 'clientWidth', {
      configurable: true,
      get(this: HTMLElement) {
        return this.classList.contains('picker__body') ? body : 0;
      },
    });
    localStorage.setItem(LAYOUT_KEY, JSON.stringify({ leftWidth: 100, rightWidth: 5000 }));
    picker();
    await ready();
    await waitFor(() => expect(JSON.parse(localStorage.getItem(LAYOUT_KEY)!)).toEqual(stored));
    expect(catalog().style.width).toBe('320px');
  });

  it('drags the catalogue splitter between its bounds', async () => {
    Object.defineProperty(HTMLElement.prototype, 'clientWidth', {
      configurable: true,
      get(this: HTMLElement) {
        return this.classList.contains('picker__body') ? 1400 : 0;
      },
    });
    picker();
    await ready();
    const splitter = document.querySelector('.splitter') as HTMLElement;
    fireEvent.mouseDown(splitter, { clientX: 500 });
    expect(document.body.classList.contains('is-col-resizing')).toBe(true);
    fireEvent.mouseMove(document, { clientX: 5000 });
    expect(catalog().style.width).toBe('728px');
    fireEvent.mouseMove(document, { clientX: 0 });
    expect(catalog().style.width).toBe('320px');
    fireEvent.mouseUp(document);
    expect(document.body.classList.contains('is-col-resizing')).toBe(false);
    expect(JSON.parse(localStorage.getItem(LAYOUT_KEY)!).leftWidth).toBe(320);
  });
});
