// SPDX-License-Identifier: AGPL-3.0-or-later
// Knobs, switches, learn buttons and the preset menu against the mock plug-in.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startServer, openEditor, idleStatus, useEditorSuite } from './support/editor.mjs';
import { UI_STATE, PRESET_NAMES } from './support/mock-juce.mjs';
import { PARAMETERS, toNormalised, toPlain } from './support/parameters.mjs';

const suite = useEditorSuite();

const ADVANCED = { ...UI_STATE, uiMode: 'advanced' };
const near = (actual, expected, label) => assert.ok(Math.abs(actual - expected) < 1e-3, `${label}: ${actual} != ${expected}`);

// Presses the dial's centre and moves by window pixels (negative is up),
// holding Shift for the moves that ask for it, then releases.
async function dragKnob(page, knob, moves) {
  const box = await knob.locator('.dial').boundingBox();
  const x = box.x + box.width / 2;
  const y = box.y + box.height / 2;
  await page.mouse.move(x, y);
  await page.mouse.down();
  for (const { dy, shift = false } of moves) {
    if (shift) await page.keyboard.down('Shift');
    await page.mouse.move(x, y + dy, { steps: 4 });
    if (shift) await page.keyboard.up('Shift');
  }
  await page.mouse.up();
}

async function normalised(mock, id) {
  return toNormalised(id, await mock.parameterValue(id));
}

async function gestureCounts(mock, id) {
  const events = await mock.relayEvents(id);
  const count = (type) => events.filter((event) => event.eventType === type).length;
  return { started: count('sliderDragStarted'), ended: count('sliderDragEnded') };
}

const dragCases = [
  { name: '100 base pixels up', id: 'bloom', start: 0.3, moves: [{ dy: -100 }], expected: 0.8 },
  { name: 'a skewed knob moves by position, not by value', id: 'speed', start: 0.3, moves: [{ dy: -100 }], expected: 0.8 },
  { name: 'with Shift held', id: 'bloom', start: 0.3, moves: [{ dy: -100, shift: true }], expected: 0.4 },
  { name: 'Shift pressed mid-drag rescales the whole travel', id: 'bloom', start: 0.3, moves: [{ dy: -100 }, { dy: -100, shift: true }], expected: 0.4 },
  { name: 'at scale 2 the same travel takes twice the window pixels', id: 'bloom', start: 0.3, moves: [{ dy: -200 }], expected: 0.8, width: 1920, height: 1200 },
  { name: 'held at the top while the pointer is beyond the span', id: 'bloom', start: 0.5, moves: [{ dy: -200 }, { dy: -150 }], expected: 1 },
  { name: 'moving back inside the span moves the value again', id: 'bloom', start: 0.5, moves: [{ dy: -200 }, { dy: -50 }], expected: 0.75 },
  { name: 'held at the bottom', id: 'bloom', start: 0.5, moves: [{ dy: 150 }, { dy: 110 }], expected: 0 },
];

for (const { name, id, start, moves, expected, width = 960, height = 600 } of dragCases) {
  test(`knob drag: ${name}`, async () => {
    const editor = await suite.open({ width, height, values: { [id]: toPlain(id, start) } });
    try {
      const knob = editor.page.locator(`.simple-row .knob[data-param="${id}"]`);
      await dragKnob(editor.page, knob, moves);
      await editor.page.waitForTimeout(20);
      near(await normalised(editor.mock, id), expected, id);
      assert.deepEqual(await gestureCounts(editor.mock, id), { started: 1, ended: 1 });
    } finally {
      await editor.close();
    }
  });
}

test('bipolar readouts and fills follow the sign of the value', async () => {
  const editor = await suite.open();
  const { page, mock } = editor;
  try {
    const knob = page.locator('.simple-row .knob[data-param="outputTrim"]');
    for (const { value, readout, fill } of [
      { value: 0, readout: '0.0', fill: null },
      { value: 1.5, readout: '+1.5', fill: 'right' },
      { value: -1.5, readout: '-1.5', fill: 'left' },
    ]) {
      await mock.setParameter('outputTrim', value);
      assert.equal(await knob.locator('.readout-value').textContent(), readout);
      const drawn = await knob.locator('.fill').evaluate((path) => ({
        d: path.getAttribute('d') ?? '',
        stroke: getComputedStyle(path).stroke,
        amber: getComputedStyle(path).getPropertyValue('--amber'),
      }));
      if (fill === null) {
        assert.equal(drawn.d, '');
        continue;
      }
      const endX = Number(drawn.d.trim().split(/\s+/).at(-2));
      assert.ok(fill === 'right' ? endX > 28 : endX < 28, `fill ends at x ${endX}`);
      const colour = await page.evaluate((token) => {
        const probe = document.createElement('div');
        probe.style.color = `var(--${token})`;
        document.body.append(probe);
        const value = getComputedStyle(probe).color;
        probe.remove();
        return value;
      }, fill === 'right' ? 'amber' : 'teal');
      assert.equal(drawn.stroke, colour);
    }
  } finally {
    await editor.close();
  }
});

test('the linked Range knob shows both values, points at the larger, and a drag sets both', async () => {
  const editor = await suite.open({ values: { rangeUp: 6, rangeDown: 4 } });
  const { page, mock } = editor;
  try {
    const knob = page.locator('.simple-row .knob[data-help="range"]');
    assert.equal(await knob.locator('.readout-value').textContent(), '6/4');
    // 6 of 0..12 is the middle of the sweep: the pointer stands straight up.
    const pointer = await knob.locator('.pointer').evaluate((line) => [line.getAttribute('x2'), line.getAttribute('y2')]);
    assert.deepEqual(pointer, ['28.00', '12.00']);

    await dragKnob(page, knob, [{ dy: -20 }]);
    await page.waitForTimeout(20);
    near(await mock.parameterValue('rangeUp'), 7.2, 'rangeUp');
    near(await mock.parameterValue('rangeDown'), 7.2, 'rangeDown');
    assert.equal(await knob.locator('.readout-value').textContent(), '7.2');
    assert.deepEqual(await gestureCounts(mock, 'rangeDown'), { started: 1, ended: 1 });
  } finally {
    await editor.close();
  }
});

test('double-click resets each parameter to its own default, and not without one', async () => {
  const defaults = Object.fromEntries(PARAMETERS.map((entry) => [entry.id, toNormalised(entry.id, entry.defaultValue)]));
  defaults.rangeDown = 0.25;
  delete defaults.bloom;
  const ownServer = await startServer({ defaults: JSON.stringify(defaults) });
  const editor = await openEditor(suite.browser, ownServer, { values: { rangeUp: 9, rangeDown: 2, bloom: 40, target: -30 } });
  const { page, mock } = editor;
  try {
    for (const selector of ['[data-help="range"]', '[data-param="bloom"]', '[data-param="target"]']) {
      await page.dblclick(`.simple-row .knob${selector} .dial`);
    }
    await page.waitForTimeout(20);
    near(await mock.parameterValue('rangeUp'), 6, 'rangeUp');
    near(await mock.parameterValue('rangeDown'), 3, 'rangeDown');
    near(await mock.parameterValue('target'), -18, 'target');
    assert.equal(await mock.parameterValue('bloom'), 40);
  } finally {
    await editor.close();
    await ownServer.close();
  }
});

test('the wheel over a knob is swallowed and changes nothing', async () => {
  const editor = await suite.open({ values: { bloom: 30 } });
  const { page, mock } = editor;
  try {
    await page.evaluate(() => window.addEventListener('wheel', (event) => { window.__wheelPrevented = event.defaultPrevented; }));
    await page.hover('.simple-row .knob[data-param="bloom"] .dial');
    await page.mouse.wheel(0, -120);
    await page.waitForFunction(() => window.__wheelPrevented !== undefined);
    assert.equal(await page.evaluate(() => window.__wheelPrevented), true);
    assert.equal(await mock.parameterValue('bloom'), 30);
  } finally {
    await editor.close();
  }
});

test('in Ride mode the Ride knob only displays; in Read mode it can be dragged at once', async () => {
  const editor = await suite.open({ uiState: ADVANCED, values: { ride: 0, mode: 0 } });
  const { page, mock } = editor;
  try {
    const knob = page.locator('.knob[data-param="ride"]');
    assert.equal(await knob.evaluate((element) => element.classList.contains('read-only')), true);
    await mock.setParameter('ride', 3.5);
    assert.equal(await knob.locator('.readout-value').textContent(), '+3.5');

    await mock.clearRecords();
    await dragKnob(page, knob, [{ dy: -40 }]);
    await page.dblclick('.knob[data-param="ride"] .dial');
    assert.deepEqual(await mock.relayEvents('ride'), []);
    assert.equal(await mock.parameterValue('ride'), 3.5);

    await page.click('.segmented[data-param="mode"] button[data-index="1"]');
    await page.waitForFunction(() => !document.querySelector('.knob[data-param="ride"]').classList.contains('read-only'));
    assert.equal(await page.getAttribute('.segmented[data-param="mode"] button[data-index="1"]', 'aria-checked'), 'true');
    await dragKnob(page, knob, [{ dy: -24 }]);
    await page.waitForTimeout(20);
    // From 3.5 dB (0.6458) up 24 of 200 pixels over a 24 dB span.
    near(await mock.parameterValue('ride'), 3.5 + 0.12 * 24, 'ride');
  } finally {
    await editor.close();
  }
});

test('switching Simple and Advanced changes no parameter, and the buttons follow before the answer', async () => {
  const editor = await suite.open({ manual: ['setUiMode'] });
  const { page, mock } = editor;
  try {
    await mock.clearRecords();
    await page.click('#ui-mode button[data-mode="advanced"]');
    assert.equal(await page.getAttribute('html', 'data-ui'), 'advanced');
    assert.equal(await page.getAttribute('#ui-mode button[data-mode="advanced"]', 'aria-checked'), 'true');
    assert.equal(await page.getAttribute('#ui-mode button[data-mode="simple"]', 'aria-checked'), 'false');
    assert.deepEqual((await mock.calls('setUiMode')).map((call) => call.params), [['advanced']]);

    // The plug-in's answer wins.
    await mock.complete('setUiMode', { ...UI_STATE, uiMode: 'simple' });
    await page.waitForFunction(() => document.documentElement.dataset.ui === 'simple');
    assert.equal(await page.getAttribute('#ui-mode button[data-mode="simple"]', 'aria-checked'), 'true');
    assert.deepEqual(await mock.relayEvents(), []);
  } finally {
    await editor.close();
  }
});

test('an on/off switch flips its parameter by click and by keyboard', async () => {
  const editor = await suite.open({ uiState: ADVANCED });
  const { page, mock } = editor;
  try {
    const toggle = page.locator('.toggle[data-param="kWeighting"]');
    assert.equal(await toggle.locator('.readout').textContent(), 'ON');
    await toggle.click();
    await page.waitForFunction(() => document.querySelector('.toggle[data-param="kWeighting"]').getAttribute('aria-checked') === 'false');
    assert.equal(await toggle.locator('.readout').textContent(), 'OFF');
    assert.equal(await mock.parameterValue('kWeighting'), false);
    await toggle.press('Space');
    await page.waitForFunction(() => document.querySelector('.toggle[data-param="kWeighting"]').getAttribute('aria-checked') === 'true');
    assert.equal(await mock.parameterValue('kWeighting'), true);
  } finally {
    await editor.close();
  }
});

test('keyboard focus rings a round button without squaring it', async () => {
  const editor = await suite.open();
  const { page } = editor;
  try {
    const roundness = () => getComputedStyle(document.getElementById('manual-button')).borderTopLeftRadius;
    const resting = await page.evaluate(roundness);
    for (let i = 0; i < 40 && await page.evaluate(() => document.activeElement?.id) !== 'manual-button'; ++i)
      await page.keyboard.press('Tab');
    assert.equal(await page.evaluate(() => document.getElementById('manual-button').matches(':focus-visible')), true);
    assert.equal(await page.evaluate(roundness), resting);
    assert.equal(resting, '50%');
    assert.notEqual(await page.evaluate(() => getComputedStyle(document.getElementById('manual-button')).outlineStyle), 'none');
  } finally {
    await editor.close();
  }
});

test('a learn from start to done, and a cancelled one', async () => {
  const editor = await suite.open({ clock: true });
  const { page, mock } = editor;
  const button = page.locator('.simple-row .learn-button');
  const shown = async () => [await button.getAttribute('data-state'), await button.textContent()];
  try {
    await mock.emit('status', idleStatus({ ln: 4 }));
    await button.click();
    assert.deepEqual((await mock.calls()).map((call) => call.name).slice(-1), ['learnTarget']);

    await mock.emit('status', idleStatus({ ln: 4, ls: 1, lp: 0.4 }));
    assert.deepEqual(await shown(), ['learning', 'Listening 40%']);
    assert.equal(await page.textContent('.advanced-only .learn-button'), 'Listening 40%');
    await mock.emit('status', idleStatus({ ln: 4, ls: 1, lp: 0.95 }));
    assert.deepEqual(await shown(), ['learning', 'Listening 95%']);

    await mock.emit('status', idleStatus({ ln: 5, ls: 0, lp: 1, lv: -17.5 }));
    assert.deepEqual(await shown(), ['done', 'Target -17.5']);
    await page.clock.runFor(2400);
    assert.deepEqual(await shown(), ['done', 'Target -17.5']);
    await page.clock.runFor(200);
    assert.deepEqual(await shown(), ['idle', 'Learn target']);

    await mock.emit('status', idleStatus({ ln: 5, ls: 1, lp: 0.2 }));
    await button.click();
    assert.deepEqual((await mock.calls()).map((call) => call.name).slice(-1), ['cancelLearn']);
    await mock.emit('status', idleStatus({ ln: 5, ls: 0, lp: 0 }));
    assert.deepEqual(await shown(), ['idle', 'Learn target']);
  } finally {
    await editor.close();
  }
});

test('the preset menu opens and closes as a menu should, and follows the plug-in', async () => {
  const editor = await suite.open();
  const { page, mock } = editor;
  const isOpen = async () => {
    const expanded = await page.getAttribute('#preset-button', 'aria-expanded');
    assert.equal(expanded === 'true', await page.isVisible('#preset-menu'));
    return expanded === 'true';
  };
  try {
    assert.equal(await page.textContent('#preset-name'), 'Standard');
    assert.deepEqual(await page.locator('#preset-menu li').allTextContents(), PRESET_NAMES);

    await page.click('#preset-button');
    assert.equal(await isOpen(), true);
    await page.click('#preset-menu', { position: { x: 2, y: 2 } });
    assert.equal(await isOpen(), true, 'a click inside the menu keeps it open');
    await page.keyboard.press('Escape');
    assert.equal(await isOpen(), false);

    await page.click('#preset-button');
    await page.mouse.click(600, 200);
    assert.equal(await isOpen(), false, 'a click outside closes it');
    await page.click('#preset-button');
    await page.click('#preset-button');
    assert.equal(await isOpen(), false, 'the button closes it again');

    await page.click('#preset-button');
    await page.click(`#preset-menu li >> nth=3`);
    assert.equal(await isOpen(), false);
    assert.deepEqual((await mock.calls('selectPreset')).map((call) => call.params), [[3]]);
    await page.waitForFunction(() => document.getElementById('preset-name').textContent === 'Lift Quiet Phrases');
    assert.equal(await page.getAttribute('#preset-menu li >> nth=3', 'aria-selected'), 'true');

    // A program chosen in the host.
    await mock.emit('status', idleStatus({ pi: 5 }));
    assert.equal(await page.textContent('#preset-name'), 'Pop Lead');
    assert.deepEqual(
      await page.locator('#preset-menu li[aria-selected="true"]').allTextContents(), ['Pop Lead']);
    await mock.emit('status', idleStatus({ pi: undefined }));
    assert.equal(await page.textContent('#preset-name'), 'Preset');
  } finally {
    await editor.close();
  }
});
