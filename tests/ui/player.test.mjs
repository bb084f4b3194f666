// SPDX-License-Identifier: AGPL-3.0-or-later
// The standalone application's player bar, export panel and drop hint.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { saveScreenshot, idleStatus, useEditorSuite } from './support/editor.mjs';
import { UI_STATE } from './support/mock-juce.mjs';

const suite = useEditorSuite();

const STANDALONE = { ...UI_STATE, standalone: true };
const NO_FILE = { f: '', p: false, l: false, t: 0, d: 0, e: '' };
const withFile = (fields = {}) => ({ f: 'Take 3.wav', p: false, l: false, t: 62.5, d: 3725.9, e: '', ...fields });
const status = (fields) => idleStatus(fields);

async function openStandalone(options = {}) {
  const editor = await suite.open({ uiState: STANDALONE, ...options });
  await editor.mock.emit('status', status({ pl: NO_FILE }));
  return editor;
}

const lastCall = async (mock) => (await mock.calls()).at(-1);
const state = (page) => page.evaluate(() => {
  const byId = (id) => document.getElementById(id);
  return {
    name: byId('player-name').textContent,
    error: byId('player-name').classList.contains('error'),
    closeShown: !byId('player-close').hidden,
    disabled: ['player-rewind', 'player-play', 'player-loop', 'player-export'].filter((id) => byId(id).disabled),
    scrubDisabled: byId('player-scrub').classList.contains('disabled'),
    time: byId('player-time').textContent,
  };
});

test('without a file only Open and the compare switch react', async () => {
  const { page, mock, close } = await openStandalone();
  try {
    assert.deepEqual(await state(page), {
      name: 'No file open · audio input', error: false, closeShown: false,
      disabled: ['player-rewind', 'player-play', 'player-loop', 'player-export'], scrubDisabled: true, time: '0:00 / 0:00',
    });
    await mock.clearRecords();
    await page.click('#player-scrub', { force: true });
    await page.keyboard.press('Space');
    assert.deepEqual(await mock.calls(), []);
    await page.click('#player-open');
    assert.equal((await lastCall(mock)).name, 'openFile');
    await page.click('#player-compare button[data-bypass="1"]');
    await page.waitForFunction(() => document.querySelector('.toggle[data-param="bypass"]').getAttribute('aria-checked') === 'true');
  } finally {
    await close();
  }
});

test('every control of the bar is named to assistive technology in the page\'s language', async () => {
  const expected = {
    en: ['Back to the start', 'Play', 'Close file', 'Position'],
    cs: ['Zp\u011bt na za\u010d\u00e1tek', 'P\u0159ehr\u00e1t', 'Zav\u0159\u00edt soubor', 'Pozice'],
    es: ['Volver al inicio', 'Reproducir', 'Cerrar archivo', 'Posici\u00f3n'],
  };
  for (const [language, names] of Object.entries(expected)) {
    const { page, mock, close } = await openStandalone({ uiState: { ...STANDALONE, language } });
    try {
      await mock.emit('status', status({ pl: withFile() }));
      const labels = await page.evaluate(() => ['player-rewind', 'player-play', 'player-close', 'player-scrub']
        .map((id) => document.getElementById(id).getAttribute('aria-label')));
      assert.deepEqual(labels, names, language);
    } finally {
      await close();
    }
  }
});

test('with a file the bar plays, pauses, loops, rewinds, closes and exports', async () => {
  const { page, mock, close } = await openStandalone();
  try {
    await mock.emit('status', status({ pl: withFile() }));
    assert.deepEqual(await state(page), {
      name: 'Take 3.wav', error: false, closeShown: true, disabled: [], scrubDisabled: false, time: '1:02 / 1:02:05',
    });
    assert.equal(await page.getAttribute('#player-name', 'title'), 'Take 3.wav');

    const clicks = [
      ['#player-play', 'play', []],
      ['#player-loop', 'setLoop', [true]],
      ['#player-rewind', 'seek', [0]],
      ['#player-export', 'exportFile', []],
      ['#player-close', 'closeFile', []],
    ];
    for (const [selector, name, params] of clicks) {
      await page.click(selector);
      assert.deepEqual(await lastCall(mock).then(({ name: n, params: p }) => [n, p]), [name, params], selector);
    }

    await mock.emit('status', status({ pl: withFile({ p: true, l: true }) }));
    assert.equal(await page.getAttribute('#player-play', 'data-playing'), 'true');
    assert.equal(await page.getAttribute('#player-play', 'aria-label'), 'Pause');
    assert.equal(await page.isVisible('#player-play .glyph-pause'), true);
    assert.equal(await page.isVisible('#player-play .glyph-play'), false);
    assert.equal(await page.getAttribute('#player-loop', 'aria-pressed'), 'true');
    await page.click('#player-play');
    assert.equal((await lastCall(mock)).name, 'pause');
    await page.click('#player-loop');
    assert.deepEqual((await lastCall(mock)).params, [false]);
    await saveScreenshot(page, 'player-bar');
  } finally {
    await close();
  }
});

test('positions and durations read as hours, minutes and seconds', async () => {
  const { page, mock, close } = await openStandalone();
  try {
    for (const [t, d, shown] of [
      [3725.9, 3725.9, '1:02:05 / 1:02:05'],
      [59.9, 125, '0:59 / 2:05'],
      [9, 3600, '0:09 / 1:00:00'],
      [-2, 0, '0:00 / 0:00'],
    ]) {
      await mock.emit('status', status({ pl: withFile({ t, d }) }));
      assert.equal(await page.textContent('#player-time'), shown);
    }
  } finally {
    await close();
  }
});

test('a failed open shows its message in the name until the plug-in clears it', async () => {
  const { page, mock, close } = await openStandalone();
  try {
    for (const [e, text] of [
      ['inputUnreadable', 'Could not read that file. Tolvane opens WAV, AIFF and FLAC.'],
      ['somethingNew', 'The file could not be opened.'],
    ]) {
      await mock.emit('status', status({ pl: { ...NO_FILE, e } }));
      assert.equal(await page.textContent('#player-name'), text);
      assert.equal(await page.evaluate(() => document.getElementById('player-name').classList.contains('error')), true);
    }
    await mock.emit('status', status({ pl: NO_FILE }));
    assert.equal((await state(page)).error, false);
  } finally {
    await close();
  }
});

test('scrubbing sends one seek, at release, and the bar does not jump back', async () => {
  const { page, mock, close } = await openStandalone();
  try {
    await mock.emit('status', status({ pl: withFile({ t: 5, d: 100 }) }));
    const box = await page.locator('#player-scrub').boundingBox();
    const y = box.y + box.height / 2;
    await mock.clearRecords();
    await page.mouse.move(box.x + box.width * 0.1, y);
    await page.mouse.down();
    await page.mouse.move(box.x + box.width * 0.6, y, { steps: 6 });
    // Events during the drag update the state, not the shown position.
    await mock.emit('status', status({ pl: withFile({ t: 5.5, d: 100 }) }));
    assert.equal(await page.textContent('#player-time'), '1:00 / 1:40');
    assert.deepEqual(await mock.calls(), []);
    await page.mouse.up();
    const seeks = await mock.calls('seek');
    assert.equal(seeks.length, 1);
    assert.ok(Math.abs(seeks[0].params[0] - 60) < 0.5, `seek to ${seeks[0].params[0]}`);
    assert.equal(await page.textContent('#player-time'), '1:00 / 1:40');
    assert.equal(await page.evaluate(() => document.getElementById('player-scrub-fill').style.width.startsWith('60')), true);
  } finally {
    await close();
  }
});

test('the space bar plays and pauses, except where a control uses the key', async () => {
  const { page, mock, close } = await openStandalone();
  try {
    await mock.emit('status', status({ pl: withFile() }));
    await page.mouse.click(600, 200);
    await mock.clearRecords();
    await page.keyboard.press('Space');
    assert.deepEqual((await mock.calls()).map((call) => call.name), ['play']);
    await mock.emit('status', status({ pl: withFile({ p: true }) }));
    await page.keyboard.press('Space');
    assert.deepEqual((await mock.calls()).map((call) => call.name), ['play', 'pause']);

    await mock.clearRecords();
    await page.focus('.simple-row .knob[data-param="target"]');
    await page.keyboard.press('Space');
    await page.focus('.toggle[data-param="bypass"]');
    await page.keyboard.press('Space');
    assert.deepEqual((await mock.calls()).map((call) => call.name), []);
  } finally {
    await close();
  }
});

test('the compare switch is the Bypass switch', async () => {
  const { page, close } = await openStandalone();
  const checked = () => page.evaluate(() => ({
    original: document.querySelector('#player-compare [data-bypass="1"]').getAttribute('aria-checked'),
    tolvane: document.querySelector('#player-compare [data-bypass="0"]').getAttribute('aria-checked'),
    bypass: document.querySelector('.toggle[data-param="bypass"]').getAttribute('aria-checked'),
  }));
  try {
    assert.deepEqual(await checked(), { original: 'false', tolvane: 'true', bypass: 'false' });
    await page.click('#player-compare button[data-bypass="1"]');
    await page.waitForFunction(() => document.querySelector('#player-compare [data-bypass="1"]').getAttribute('aria-checked') === 'true');
    assert.deepEqual(await checked(), { original: 'true', tolvane: 'false', bypass: 'true' });
    await page.click('.toggle[data-param="bypass"]');
    await page.waitForFunction(() => document.querySelector('#player-compare [data-bypass="0"]').getAttribute('aria-checked') === 'true');
    assert.deepEqual(await checked(), { original: 'false', tolvane: 'true', bypass: 'false' });
  } finally {
    await close();
  }
});

const panel = (page) => page.evaluate(() => {
  const shown = (id) => !document.getElementById(id).hidden;
  const text = (id) => document.getElementById(id).textContent;
  return {
    shown: shown('render-panel'),
    title: text('render-title'),
    intro: shown('render-intro') ? text('render-intro') : null,
    progress: shown('render-progress') ? text('render-percent') : null,
    message: shown('render-message') ? text('render-message') : null,
    buttons: ['render-cancel', 'render-close', 'render-reveal'].filter(shown).map(text),
  };
});

const RUNNING = { s: 'running', p: 0.37, name: 'Take 3 (Tolvane).wav', e: '' };
const DONE = { s: 'done', p: 1, name: 'Take 3 (Tolvane).wav', e: '' };
const FAILED = { s: 'failed', p: 0.2, name: 'Take 3 (Tolvane).wav', e: 'sameFile' };

test('the export panel shows a running, a finished and a failed export', async () => {
  const { page, mock, close } = await openStandalone();
  try {
    await mock.emit('status', status({ pl: withFile(), ren: RUNNING }));
    assert.deepEqual(await panel(page), {
      shown: true, title: 'Exporting', intro: 'Riding Take 3 (Tolvane).wav with the current settings.',
      progress: '37 %', message: null, buttons: ['Cancel'],
    });
    assert.equal(await page.evaluate(() => document.getElementById('render-fill').style.width), '37%');
    await saveScreenshot(page, 'export-running');
    await page.click('#render-cancel');
    assert.equal((await lastCall(mock)).name, 'cancelRender');
    assert.equal((await panel(page)).shown, true, 'a cancelled export shows until the plug-in drops it');

    await mock.emit('status', status({ pl: withFile(), ren: DONE }));
    assert.deepEqual(await panel(page), {
      shown: true, title: 'Done', intro: 'Take 3 (Tolvane).wav is saved. The original is unchanged.',
      progress: null, message: null, buttons: ['Close', 'Show in folder'],
    });
    await saveScreenshot(page, 'export-done');
    await page.click('#render-reveal');
    assert.equal((await lastCall(mock)).name, 'revealRenderedFile');

    await mock.emit('status', status({ pl: withFile(), ren: FAILED }));
    assert.deepEqual(await panel(page), {
      shown: true, title: 'The file was not processed', intro: null, progress: null,
      message: 'Choose a different name for the result, so the original is not overwritten.', buttons: ['Close'],
    });
    await saveScreenshot(page, 'export-failed');

    await mock.emit('status', status({ pl: withFile(), ren: { s: 'failed' } }));
    assert.equal((await panel(page)).message, 'Something went wrong. Nothing was saved.');
  } finally {
    await close();
  }
});

test('the export intro shows a file name with "$" in it as it is', async () => {
  const { page, mock, close } = await openStandalone();
  try {
    await mock.emit('status', status({ ren: { ...DONE, name: "Mix $& $' $$.wav" } }));
    assert.equal((await panel(page)).intro, "Mix $& $' $$.wav is saved. The original is unchanged.");
  } finally {
    await close();
  }
});

test('a closed export panel does not flash back while the job is still reported', async () => {
  const { page, mock, close } = await openStandalone();
  try {
    await mock.emit('status', status({ pl: withFile(), ren: DONE }));
    await page.click('#render-close');
    assert.equal((await lastCall(mock)).name, 'closeRender');
    assert.equal((await panel(page)).shown, false);
    await mock.emitAll([['status', status({ ren: DONE })], ['status', status({ ren: DONE })]]);
    assert.equal((await panel(page)).shown, false);
    await mock.emitAll([['status', status({})], ['status', status({ ren: RUNNING })]]);
    assert.equal((await panel(page)).shown, true, 'a new export shows again');
  } finally {
    await close();
  }
});

for (const [language, platform, reveal] of [
  ['en', 'linux', 'Show in folder'],
  ['cs', 'linux', 'Ukázat ve složce'],
  ['es', 'linux', 'Mostrar en la carpeta'],
  ['en', 'windows', 'Show in Explorer'],
]) {
  test(`the reveal button on ${platform} in "${language}" reads "${reveal}"`, async () => {
    const { page, mock, close } = await openStandalone({ uiState: { ...STANDALONE, language, platform } });
    try {
      await mock.emit('status', status({ ren: DONE }));
      assert.equal(await page.textContent('#render-reveal'), reveal);
    } finally {
      await close();
    }
  });
}

test('the drop hint follows the drag in the standalone application only', async () => {
  for (const standalone of [true, false]) {
    const { page, mock, close } = await suite.open({ uiState: { ...UI_STATE, standalone } });
    try {
      await mock.emit('fileDrag', true);
      assert.equal(await page.isVisible('#drop-hint'), standalone);
      if (standalone) {
        assert.equal(await page.textContent('#drop-hint-text'), 'Drop a WAV, AIFF or FLAC file to open it');
        await saveScreenshot(page, 'drop-hint');
      }
      await mock.emit('fileDrag', false);
      assert.equal(await page.isVisible('#drop-hint'), false);
    } finally {
      await close();
    }
  }
});
