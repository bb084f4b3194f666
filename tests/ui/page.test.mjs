// SPDX-License-Identifier: AGPL-3.0-or-later
// The page as a whole: start-up order, scaling, layout, tokens, change-only updates.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, readdirSync } from 'node:fs';
import path from 'node:path';
import { saveScreenshot, idleStatus, uiRoot, useEditorSuite } from './support/editor.mjs';
import { UI_STATE } from './support/mock-juce.mjs';

const suite = useEditorSuite();

test('start-up sets up the relays, asks for the UI state, subscribes, and calls uiReady last', async () => {
  const editor = await suite.open({ manual: ['getUiState'], waitForReady: false });
  const { page, mock } = editor;
  try {
    await page.waitForFunction(() => window.__tolvaneMock.calls.length > 0, null, { polling: 20 });
    assert.deepEqual((await mock.calls()).map((call) => call.name), ['getUiState']);
    const waiting = await mock.subscriptions();
    assert.ok(!waiting.some((entry) => ['status', 'meter', 'fileDrag'].includes(entry.eventId)),
      'no subscription to the plug-in\'s events before the UI state has arrived');

    await mock.complete('getUiState', { ...UI_STATE, uiMode: 'advanced' });
    await page.waitForFunction(() => window.__tolvaneMock.ready, null, { polling: 20 });
    const calls = await mock.calls();
    assert.deepEqual(calls.map((call) => call.name), ['getUiState', 'uiReady']);

    const initialRequests = (await mock.relayEvents()).filter((event) => event.eventType === 'requestInitialUpdate');
    assert.equal(new Set(initialRequests.map((event) => event.relay)).size, 20);
    assert.ok(initialRequests.every((event) => event.seq < calls[0].seq), 'relays come before getUiState');

    const atReady = await page.evaluate(() => window.__tolvaneMock.subscribedAtReady);
    for (const eventId of ['status', 'meter', 'fileDrag']) assert.ok(atReady.includes(eventId), eventId);
    assert.equal(await page.getAttribute('html', 'data-ui'), 'advanced');
    assert.deepEqual(editor.errors, []);
  } finally {
    await editor.close();
  }
});

test('without a UI state the page stays simple, English, with an empty preset menu and no player', async () => {
  const editor = await suite.open({ uiState: null });
  try {
    const { page } = editor;
    assert.equal(await page.getAttribute('html', 'data-ui'), 'simple');
    assert.equal(await page.textContent('#preset-name'), 'Preset');
    assert.equal(await page.locator('#preset-menu li').count(), 0);
    assert.equal(await page.isVisible('#player'), false);
    assert.deepEqual(editor.errors, []);
  } finally {
    await editor.close();
  }
});

const windowCases = [
  { width: 1920, height: 1200, scale: 2 },
  { width: 720, height: 450, scale: 0.75 },
  { width: 1200, height: 600, scale: 1 },
];

for (const { width, height, scale } of windowCases) {
  test(`a ${width} x ${height} window shows the editor at scale ${scale}`, async () => {
    const editor = await suite.open({ width, height });
    try {
      const box = await editor.page.evaluate(() => {
        const rect = document.getElementById('editor').getBoundingClientRect();
        return { left: rect.left, top: rect.top, width: rect.width, height: rect.height };
      });
      assert.deepEqual(box, { left: 0, top: 0, width: 960 * scale, height: 600 * scale });
      // Whatever the window has beyond the editor stays empty.
      if (width > 960 * scale) {
        const spare = await editor.page.evaluate(([x, y]) => document.elementFromPoint(x, y).id, [960 * scale + 10, height / 2]);
        assert.equal(spare, 'stage');
      }
    } finally {
      await editor.close();
    }
  });
}

test('the window keeps following its size', async () => {
  const editor = await suite.open({ width: 960, height: 600 });
  try {
    await editor.page.setViewportSize({ width: 1440, height: 900 });
    await editor.page.waitForFunction(() => document.getElementById('editor').getBoundingClientRect().width === 1440);
  } finally {
    await editor.close();
  }
});

const layoutCases = [
  { uiMode: 'simple', standalone: false },
  { uiMode: 'advanced', standalone: false },
  { uiMode: 'simple', standalone: true },
  { uiMode: 'advanced', standalone: true },
];

for (const { uiMode, standalone } of layoutCases) {
  test(`the ${uiMode}${standalone ? ' standalone' : ''} layout fits 960 x 600`, async () => {
    const editor = await suite.open({ uiState: { ...UI_STATE, uiMode, standalone } });
    try {
      const layout = await editor.page.evaluate(() => {
        const shown = [...document.getElementById('editor').children]
          .filter((element) => getComputedStyle(element).position !== 'absolute' && element.getClientRects().length > 0);
        return {
          bottom: Math.max(...shown.map((element) => element.getBoundingClientRect().bottom)),
          canvases: ['history-canvas', 'meter-canvas'].map((id) => document.getElementById(id).height),
          controls: [...document.querySelectorAll('.knob, .toggle')]
            .filter((element) => element.getClientRects().length > 0)
            .map((element) => element.dataset.param),
        };
      });
      assert.ok(layout.bottom <= 600, `page ends at ${layout.bottom}`);
      if (uiMode === 'simple') assert.equal(layout.bottom, 600);
      assert.deepEqual(layout.canvases, standalone ? [268, 268] : [356, 356]);
      const expected = uiMode === 'simple'
        ? ['bypass', 'target', 'rangeUp', 'speed', 'bloom', 'grid', 'outputTrim']
        : ['bypass', 'target', 'rangeUp', 'rangeDown', 'speed', 'tolerance', 'idleThreshold', 'idleReturn',
          'musicSensitivity', 'musicCalibration', 'lookahead', 'detectorWindow', 'kWeighting', 'bloom', 'grid',
          'ride', 'outputTrim', 'ceiling', 'limiter'];
      assert.deepEqual(layout.controls, expected);
      assert.equal(await editor.page.isVisible('#player'), standalone);
    } finally {
      await editor.close();
    }
  });
}

test('screenshots of both layouts at the base size and at twice it', async () => {
  for (const [width, height] of [[960, 600], [1920, 1200]]) {
    for (const uiMode of ['simple', 'advanced']) {
      const editor = await suite.open({ width, height, uiState: { ...UI_STATE, uiMode } });
      try {
        await saveScreenshot(editor.page, `${uiMode}-${width}x${height}`);
      } finally {
        await editor.close();
      }
    }
  }
});

test('every colour in the style sheet is a design token', () => {
  const css = readFileSync(path.join(uiRoot, 'styles.css'), 'utf8').replace(/\/\*[\s\S]*?\*\//g, '');
  const tokens = JSON.parse(readFileSync(path.join(uiRoot, 'design-handoff', 'tokens.json'), 'utf8')).colour;
  const rootBlock = /:root\s*{([^}]*)}/.exec(css)[1];
  const declared = Object.fromEntries([...rootBlock.matchAll(/--([\w-]+):\s*([^;]+);/g)].map((m) => [m[1], m[2].trim()]));
  for (const [name, value] of Object.entries(tokens)) {
    assert.equal(declared[name]?.toLowerCase(), value.toLowerCase(), `--${name}`);
  }
  const rest = css.replace(rootBlock, '');
  const literals = rest.match(/#[0-9a-f]{3,8}\b|\b(?:rgba?|hsla?)\(|(?<![\w-])(?:white|black|gray|grey|red)(?![\w-])/gi);
  assert.equal(literals, null, `colour literals outside the tokens: ${literals}`);

  for (const module of readdirSync(uiRoot).filter((name) => name.endsWith('.js'))) {
    const script = readFileSync(path.join(uiRoot, module), 'utf8');
    for (const [, name] of script.matchAll(/cssToken\(\s*'([\w-]+)'/g)) {
      assert.ok(name in tokens || name === 'mono', `${module} draws with unknown token ${name}`);
    }
  }
});

test('a status event equal to the last one changes nothing in the document', async () => {
  const editor = await suite.open({ uiState: { ...UI_STATE, standalone: true } });
  const { page, mock } = editor;
  try {
    const status = idleStatus({
      ls: 1, lp: 0.4, pi: 3,
      ren: { s: 'running', p: 0.37, name: 'Take 3 (Tolvane).wav', e: '' },
      pl: { f: 'Take 3.wav', p: true, l: true, t: 62.5, d: 3725.9, e: '' },
    });
    await mock.emit('status', status);
    await page.evaluate(() => {
      window.__mutations = [];
      new MutationObserver((records) => window.__mutations.push(...records))
        .observe(document, { subtree: true, childList: true, attributes: true, characterData: true });
    });
    await mock.emitAll([['status', status], ['status', status]]);
    const mutations = await page.evaluate(async () => {
      await new Promise((resolve) => setTimeout(resolve, 0));
      return window.__mutations.map((record) => `${record.type} ${record.target.id || record.target.nodeName}`);
    });
    assert.deepEqual(mutations, []);
    assert.equal(await page.textContent('#player-time'), '1:02 / 1:02:05');
  } finally {
    await editor.close();
  }
});
