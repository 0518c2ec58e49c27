import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { By, Key } from 'selenium-webdriver';
import { driverCall, inPage, recordingOpener, screenshot, startApp, waitFor } from '../lib/app.js';
import { PNG, answers, settle, started, startWithOneCard, stored } from '../lib/everyday.js';

describe('groups and documents', () => {
  let app;
  let project;
  before(async () => {
    ({ project, app } = await startWithOneCard());
  });
  after(async () => {
    if (app) await app.stop();
  });

  it('saves a typed type in its canonical form', async () => {
    const { driver } = app;
    await driver.findElement(By.css('.wf-doc-row')).click();
    await driver.findElement(By.css('.wf-doc-type .ui-edit__edit')).click();
    const input = await driver.findElement(By.css('.wf-doc-type input'));
    await input.sendKeys('паспорт   КАЧЕСТВА', Key.ENTER);
    await waitFor(
      () => stored(project.projectDir, 'list_documents', { groupId: project.doc.group_id })[0].doc_type === 'Паспорт качества',
      'the stored type',
    );
    await screenshot('cards-materials.png');
  });

  it('saves the supply volume as a number', async () => {
    const { driver } = app;
    const volume = await driver.findElement(By.css('input[placeholder="объём"]'));
    await volume.sendKeys('12,5 м3', Key.ENTER);
    await waitFor(
      () => stored(project.projectDir, 'list_groups', { sectionId: '3_Материалы' })[0].volume === 12.5,
      'the stored volume',
    );
  });

  it('verifies a recognised document', async () => {
    const { driver } = app;
    await driver.findElement(By.xpath("//button[normalize-space()='Подтвердить']")).click();
    await waitFor(
      () => stored(project.projectDir, 'list_documents', { groupId: project.doc.group_id })[0].status === 'verified',
      'the verified status',
    );
    await waitFor(async () => (await driver.findElements(By.xpath("//button[normalize-space()='Подтвердить']"))).length === 0, 'no verify button');
  });

  it('turns the page, and the turn is there after a restart', async () => {
    const { driver } = app;
    await driver.findElement(By.css('button[aria-label="Повернуть на 90°"]')).click();
    await waitFor(
      () => stored(project.projectDir, 'get_document_pages', { docId: project.doc.id })[0].rotation === 90,
      'the stored turn',
    );
    await app.stop();
    app = await startApp({ projectDir: project.projectDir });
    await started(app.driver);
    await waitFor(async () => {
      const found = await app.driver.findElements(By.css('button[aria-label="Повернуть на 90°"]'));
      return found.length === 1 && (await found[0].getAttribute('title')) === 'Поворот: 90°';
    }, 'the turn after the restart');
  });

  it('creates a group through the prompt under its default name', async () => {
    const { driver } = app;
    await driver.findElement(By.css('button[aria-label="Создать пустую группу"]')).click();
    const prompt = await waitFor(async () => {
      try {
        return await driver.switchTo().alert();
      } catch {
        return null;
      }
    }, 'the prompt');
    await prompt.accept();
    const d = new Date();
    const name = `Новая поставка ${String(d.getDate()).padStart(2, '0')}.${String(d.getMonth() + 1).padStart(2, '0')}.${d.getFullYear()}`;
    await waitFor(
      () => stored(project.projectDir, 'list_groups', { sectionId: '3_Материалы' }).some((g) => g.name === name),
      'the new group',
    );
    const group = stored(project.projectDir, 'list_groups', { sectionId: '3_Материалы' }).find((g) => g.name === name);
    await waitFor(
      async () => (await inPage(driver, "return document.querySelector('.wf-shell').dataset.group;")) === group.id,
      'the new group selected',
    ).catch(async (e) => {
      const seen = await inPage(driver, `return [document.querySelector('.wf-shell').dataset.group,
        document.querySelector('.wf-supply-panel').innerText, document.querySelector('.wf-error')?.innerText];`);
      throw new Error(`${e.message}: ${JSON.stringify(seen)}`);
    });
    assert.deepEqual(
      await inPage(driver, "return [...document.querySelectorAll('.wf-supply.is-active .wf-supply__name')].map((e) => e.textContent);"),
      [name],
    );
    assert.equal(await driver.findElement(By.css('.wf-col--supply .catalog-empty-title')).getText(), 'Нет документов');
  });
});

