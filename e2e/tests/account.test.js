// The account in the real window against the mock recognition service: the token gate, a token
// refused, accepted and deleted, the balance, the update notice and a recognition with the token.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { By, Key } from 'selenium-webdriver';
import { driverCall, inPage, recordingOpener, screenshot, startApp, tempDir, waitFor } from '../lib/app.js';
import { PNG, answers, settle, started } from '../lib/everyday.js';
import { balance, gatewayError, mockEnv, recognised, startMock, version } from '../lib/mock.js';

const DOWNLOAD = 'https://downloads.example/quobel/latest';

async function alertShown(driver) {
  return waitFor(async () => {
    try {
      return await driver.switchTo().alert();
    } catch {
      return null;
    }
  }, 'the confirmation');
}

describe('the account against the recognition service', () => {
  let mock;
  let app;
  let env;
  let projectDir;
  let doc;
  let opener;
  const dialog = () => inPage(app.driver, `
    const box = document.querySelector('.ui-modal');
    if (!box) return null;
    const text = (css) => box.querySelector(css)?.textContent ?? null;
    const input = box.querySelector('input[aria-label="Токен доступа"]');
    return { title: text('.ui-modal__title'), notice: text('.wf-settings__notice'), update: text('.wf-settings__update-title'),
             figure: text('.wf-balance-card__figure'), empty: box.querySelector('.wf-balance-card').classList.contains('wf-balance-card--empty'),
             remove: !!box.querySelector('.wf-settings__delete'), token: input.value, type: input.type,
             version: text('.wf-settings__version') };`);
  const storedToken = () => {
    const [exists] = answers(driverCall(projectDir, [{ cmd: 'get_auth_token_exists', args: {} }], env));
    return exists ? answers(driverCall(projectDir, [{ cmd: 'get_auth_token', args: {} }], env))[0] : null;
  };
  const click = async (css) => (await app.driver.findElement(By.css(css))).click();
  const button = async (text) =>
    (await app.driver.findElement(By.xpath(`//button[normalize-space()='${text}']`))).click();
  const closeDialog = async () => {
    await click('.ui-modal__close');
    await waitFor(async () => (await dialog()) === null, 'the dialog to close');
  };
  // Clicks land where they aim only once the dialog has stopped moving in.
  const dialogSettled = () =>
    waitFor(
      () => inPage(app.driver, `const box = document.querySelector('.ui-modal');
        const overlay = document.querySelector('.ui-modal-overlay');
        return !!box && [...box.getAnimations(), ...(overlay ? overlay.getAnimations() : [])].every((a) => a.playState !== 'running');`),
      'the settings dialog',
    );
  const openDialog = async () => {
    await click('.wf-settings-button');
    await dialogSettled();
  };

  before(async () => {
    mock = await startMock();
    const dir = tempDir('account');
    opener = recordingOpener(dir);
    env = { ...mockEnv(mock, dir), QUOBEL_OPENER: opener.script, QUOBEL_DOWNLOAD_URL: DOWNLOAD };
    projectDir = tempDir('account-project');
    const picture = path.join(dir, 'Паспорт бетон.png');
    fs.writeFileSync(picture, PNG);
    [[doc]] = answers(
      driverCall(projectDir, [
        { cmd: 'import_files', args: { sectionId: '3_Материалы', filePaths: [picture], intent: 'one_group' } },
      ]),
    );
    app = await startApp({ projectDir, env });
    await started(app.driver);
    await app.driver.manage().window().setRect({ width: 1400, height: 900 });
    await waitFor(async () => (await app.driver.findElements(By.css('.wf-doc-row'))).length === 1, 'the card');
  });
  after(async () => {
    if (app) await app.stop();
    if (mock) await mock.stop();
  });

  it('opens the settings with the reason when recognising without a token, and asks the service nothing', async () => {
    await button('Распознать');
    await dialogSettled();
    await waitFor(async () => (await dialog()).version === 'Версия программы: 1.0.18', 'the version line');
    assert.deepEqual(await dialog(), {
      title: 'Настройки аккаунта',
      notice: 'Для распознавания нужен токен доступа. Добавьте его в настройках ниже.',
      update: null,
      figure: '—',
      empty: true,
      remove: false,
      token: '',
      type: 'password',
      version: 'Версия программы: 1.0.18',
    });
    await settle(app.driver);
    await screenshot('settings-no-token.png');
    const asked = (await mock.log()).map((r) => r.path);
    assert.deepEqual(asked.filter((p) => p !== '/checkversion'), []);
    assert.equal(storedToken(), null);
  });

  it('keeps the dialog open with the service\'s message for a refused token and stores nothing', async () => {
    await mock.script('/api/balance', [gatewayError(401, 'invalid_token', 'Токен не найден или отозван')]);
    const input = await app.driver.findElement(By.css('input[aria-label="Токен доступа"]'));
    await input.sendKeys('  wrong-token  ');
    await button('Сохранить');
    await waitFor(async () => (await dialog())?.notice === 'Токен не найден или отозван', 'the refusal in the notice');
    assert.equal((await dialog()).token, '  wrong-token  ');
    const [asked] = await mock.log('/api/balance');
    assert.ok(asked.headers.some(([n, v]) => n.toLowerCase() === 'authorization' && v === 'Bearer wrong-token'), JSON.stringify(asked));
    assert.equal(storedToken(), null);
  });

  it('stores an accepted token without its blanks and shows the balance at the next opening', async () => {
    await mock.script('/api/balance', [], balance(42));
    const input = await app.driver.findElement(By.css('input[aria-label="Токен доступа"]'));
    const typed = await input.getAttribute('value');
    await input.sendKeys(...Array(typed.length).fill(Key.BACK_SPACE), '  secret-1  ');
    await button('Сохранить');
    await waitFor(async () => (await dialog()) === null, 'the dialog to close');
    assert.equal(storedToken(), 'secret-1');

    await openDialog();
    await waitFor(async () => (await dialog()).figure === '42', 'the balance');
    assert.deepEqual(await dialog(), {
      title: 'Настройки аккаунта',
      notice: null,
      update: null,
      figure: '42',
      empty: false,
      remove: true,
      token: 'secret-1',
      type: 'password',
      version: 'Версия программы: 1.0.18',
    });
    await click('.wf-settings__icon-input button[aria-label="Показать"]');
    assert.equal((await dialog()).type, 'text');
    await settle(app.driver);
    await screenshot('settings-token.png');
  });

  it('shows a balance that cannot be read as a dash with the service\'s message', async () => {
    await mock.script('/api/balance', [gatewayError(503, 'unavailable', 'Сервис временно недоступен')]);
    await click('button[aria-label="Обновить остаток"]');
    await waitFor(async () => (await dialog()).notice === 'Сервис временно недоступен', 'the balance failure');
    assert.equal((await dialog()).figure, '—');
    await closeDialog();
  });

  it('recognises the document with the stored token and shows what the service found', async () => {
    await mock.script('/api/proxy', [recognised({ document_type: 'паспорт качества', document_number: '77' })]);
    await button('Распознать');
    await waitFor(
      () => answers(driverCall(projectDir, [{ cmd: 'list_documents', args: { groupId: doc.group_id } }]))[0][0].status === 'recognized',
      'the recognised document',
    );
    const [sent] = await mock.log('/api/proxy');
    assert.ok(sent.headers.some(([n, v]) => n.toLowerCase() === 'authorization' && v === 'Bearer secret-1'));
    assert.match(sent.body, /"workplace_code":"[0-9A-F]{4}(-[0-9A-F]{4}){3}"/);
    const [stored] = answers(driverCall(projectDir, [{ cmd: 'list_documents', args: { groupId: doc.group_id } }]))[0];
    assert.equal(stored.doc_type, 'Паспорт качества');
    assert.equal(stored.doc_number, '77');
    await waitFor(
      async () => (await inPage(app.driver, "return document.querySelector('.wf-doc-row .wf-doc-type').innerText;")).includes('Паспорт качества'),
      'the card with the found type',
    );
    assert.equal((await app.driver.findElements(By.css('.wf-error'))).length, 0);
  });

  it('shows a newer version on the account button and in the dialog, and opens its download page', async () => {
    await mock.script('/checkversion', [], version('1.0.19'));
    await openDialog();
    await waitFor(async () => (await dialog()).update === 'Доступна новая версия 1.0.19', 'the update notice');
    await closeDialog();
    const account = await app.driver.findElement(By.css('.wf-settings-button'));
    assert.equal(await account.getAttribute('aria-label'), 'Аккаунт, доступна новая версия');
    assert.match(await account.getAttribute('class'), /\bhas-update\b/);
    assert.equal((await app.driver.findElements(By.css('.wf-settings-button .wf-settings-button__dot'))).length, 1);
    await openDialog();
    await button('Скачать новую версию');
    await waitFor(() => fs.existsSync(opener.record) && fs.readFileSync(opener.record, 'utf8').includes(DOWNLOAD), 'the download page');
    await settle(app.driver);
    await screenshot('settings-update.png');

    // An unreachable version site takes the notice, the dot and the version number away again.
    await mock.script('/checkversion', [], { status: 500, body: 'down', content_type: 'text/plain' });
    await closeDialog();
    await openDialog();
    await waitFor(async () => (await dialog()).version === 'Версия программы: —', 'the version line without a check');
    assert.equal((await dialog()).update, null);
    await closeDialog();
    assert.equal((await app.driver.findElements(By.css('.wf-settings-button__dot'))).length, 0);
  });

  it('deletes the token only after the confirmation', async () => {
    await openDialog();
    await waitFor(async () => (await dialog()).remove, 'the delete button');
    await click('.wf-settings__delete');
    const refused = await alertShown(app.driver);
    assert.equal(await refused.getText(), 'Удалить токен доступа из системы? Распознавание будет недоступно, пока не введёте новый токен.');
    await refused.dismiss();
    assert.equal(storedToken(), 'secret-1');
    assert.equal((await dialog()).remove, true);

    await click('.wf-settings__delete');
    await (await alertShown(app.driver)).accept();
    await waitFor(async () => !(await dialog()).remove, 'the dialog without a token');
    assert.deepEqual(await dialog(), {
      title: 'Настройки аккаунта',
      notice: null,
      update: null,
      figure: '—',
      empty: true,
      remove: false,
      token: '',
      type: 'password',
      version: 'Версия программы: —',
    });
    assert.equal(storedToken(), null);
  });
});
