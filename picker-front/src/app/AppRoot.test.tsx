// @vitest-environment jsdom
import { cleanup, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { sampleLaunchContext } from '../fixture/sampleContext';
import { installFakeBridge, removeFakeBridge } from '../test/fakeBridge';
import { AppRoot } from './AppRoot';

beforeEach(() => localStorage.clear());
afterEach(() => {
  cleanup();
  removeFakeBridge();
});

describe('the launch mode', () => {
  it('shows the picker for any mode but act and collector', async () => {
    installFakeBridge({ get_app_mode: () => 'people', load_data: () => sampleLaunchContext() });
    render(<AppRoot />);
    expect(screen.getByText('Загрузка...')).toBeTruthy();
    // The picker is shown and its catalogue list, built in a background render, has caught up.
    await screen.findByPlaceholderText('Поиск…');
    await waitFor(() => expect(document.querySelector('.picker__left .picker__count-top')!.textContent).toMatch(/^Найдено/));
  });
});
