// SPDX-License-Identifier: AGPL-3.0-or-later
// Hover cards: timing on a controlled clock, placement at any scale, languages.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { saveScreenshot, useEditorSuite } from './support/editor.mjs';
import { UI_STATE } from './support/mock-juce.mjs';
import { helpTexts } from '../../ui/help.js';

const suite = useEditorSuite();

const ADVANCED = { ...UI_STATE, uiMode: 'advanced' };

function openWithClock(options = {}) {
  return suite.open({ clock: true, uiState: ADVANCED, ...options });
}

const card = (page) => page.evaluate(() => {
  const tooltip = document.getElementById('tooltip');
  const how = document.getElementById('tip-how');
  return tooltip.hidden ? null : {
    title: document.getElementById('tip-title').textContent,
    what: document.getElementById('tip-what').textContent,
    how: how.getClientRects().length > 0 ? how.textContent : null,
  };
});

async function hoverCentre(page, selector) {
  const box = await page.locator(selector).boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
}

test('a card shows after 600 ms, and the next one 60 ms after leaving the last', async () => {
  const { page, close } = await openWithClock();
  try {
    await hoverCentre(page, '.advanced-only .knob[data-param="speed"]');
    await page.clock.runFor(590);
    assert.equal(await card(page), null);
    await page.clock.runFor(10);
    assert.equal((await card(page)).title, 'Speed');

    await hoverCentre(page, '.advanced-only .knob[data-param="tolerance"]');
    assert.equal(await card(page), null, 'leaving hides the card');
    await page.clock.runFor(55);
    assert.equal(await card(page), null);
    await page.clock.runFor(5);
    assert.equal((await card(page)).title, 'Tolerance');

    // Once the last card has been gone for 400 ms, the full wait applies again.
    await page.mouse.move(480, 590);
    await page.clock.runFor(450);
    await hoverCentre(page, '.advanced-only .knob[data-param="speed"]');
    await page.clock.runFor(300);
    assert.equal(await card(page), null);
    await page.clock.runFor(300);
    assert.equal((await card(page)).title, 'Speed');
  } finally {
    await close();
  }
});

test('no card while the pointer is pressed, not even after the wait', async () => {
  const { page, close } = await openWithClock();
  try {
    await hoverCentre(page, '.advanced-only .knob[data-param="speed"]');
    await page.clock.runFor(600);
    await page.mouse.down();
    assert.equal(await card(page), null, 'a press hides the card');
    await page.mouse.move(500, 300, { steps: 3 });
    await page.clock.runFor(1500);
    assert.equal(await card(page), null);
    await page.mouse.up();

    await hoverCentre(page, '.advanced-only .knob[data-param="tolerance"]');
    await page.mouse.down();
    await page.clock.runFor(1500);
    assert.equal(await card(page), null, 'a press cancels a pending card');
    await page.mouse.up();
  } finally {
    await close();
  }
});

// The card's box and its control's box, in the editor's own coordinates.
async function placement(page, selector) {
  await hoverCentre(page, selector);
  await page.clock.runFor(600);
  return page.evaluate((controlSelector) => {
    const editorBox = document.getElementById('editor').getBoundingClientRect();
    const scale = editorBox.width / 960;
    const local = (element) => {
      const box = element.getBoundingClientRect();
      return {
        left: (box.left - editorBox.left) / scale,
        top: (box.top - editorBox.top) / scale,
        right: (box.right - editorBox.left) / scale,
        bottom: (box.bottom - editorBox.top) / scale,
      };
    };
    return { card: local(document.getElementById('tooltip')), control: local(document.querySelector(controlSelector)) };
  }, selector);
}

const closeTo = (actual, expected, label) => assert.ok(Math.abs(actual - expected) < 0.05, `${label}: ${actual} != ${expected}`);

test('the card sits 8 px below its control, centred, at the same place at scale 1 and 1.5', async () => {
  const selector = '.advanced-only .knob[data-param="speed"]';
  const seen = [];
  for (const [width, height] of [[960, 600], [1440, 900]]) {
    const { page, close } = await openWithClock({ width, height });
    try {
      seen.push(await placement(page, selector));
    } finally {
      await close();
    }
  }
  const [{ card, control }, atLarger] = seen;
  closeTo(card.top, control.bottom + 8, 'top');
  closeTo((card.left + card.right) / 2, (control.left + control.right) / 2, 'centre');
  closeTo(card.right - card.left, 236, 'width');
  for (const edge of ['left', 'top', 'right', 'bottom']) closeTo(atLarger.card[edge], card[edge], `scale 1.5 ${edge}`);
});

test('at the bottom edge the card opens above; at the right edge it stays 8 px inside', async () => {
  const { page, close } = await openWithClock();
  try {
    const { card, control } = await placement(page, '.toggle[data-param="limiter"]');
    closeTo(card.bottom, control.top - 8, 'above the control');
    closeTo(card.right, 960 - 8, 'right edge');
  } finally {
    await close();
  }
});

test('a language without texts of its own gets English; Czech keeps English titles', async () => {
  for (const language of ['de', 'cs', 'es']) {
    const { page, close } = await openWithClock({ uiState: { ...ADVANCED, language } });
    try {
      await hoverCentre(page, '.advanced-only .knob[data-param="speed"]');
      await page.clock.runFor(600);
      const expected = helpTexts(language === 'de' ? 'en' : language, 'linux').speed;
      assert.deepEqual(await card(page), { title: expected.title, what: expected.what, how: expected.how });
      assert.equal(expected.title, 'Speed');
      if (language !== 'de') assert.notEqual(expected.what, helpTexts('en', 'linux').speed.what);
      await saveScreenshot(page, `hover-card-${language}`);
    } finally {
      await close();
    }
  }
});

test('the Manual card has no "how" paragraph', async () => {
  const { page, close } = await openWithClock();
  try {
    await hoverCentre(page, '#manual-button');
    await page.clock.runFor(600);
    const shown = await card(page);
    assert.equal(shown.title, 'Manual');
    assert.equal(shown.how, null);
  } finally {
    await close();
  }
});

test('in an LV2 host the Ride card points to the VST3 for recording the ride', async () => {
  const { page, close } = await openWithClock({ uiState: { ...UI_STATE, uiMode: 'advanced', format: 'lv2' } });
  try {
    await hoverCentre(page, '[data-param="ride"]');
    await page.clock.runFor(600);
    const { how } = await card(page);
    assert.equal(how, helpTexts('en', 'linux', 'lv2').ride.how);
    assert.match(how, /VST3/);
  } finally {
    await close();
  }
});

test('on Windows the Open card does not mention dragging', async () => {
  for (const platform of ['windows', 'mac']) {
    const { page, close } = await openWithClock({ uiState: { ...UI_STATE, standalone: true, platform } });
    try {
      await hoverCentre(page, '#player-open');
      await page.clock.runFor(600);
      const { how } = await card(page);
      assert.equal(how, helpTexts('en', platform).playerOpen.how);
      assert.equal(/drag/i.test(how), platform !== 'windows');
    } finally {
      await close();
    }
  }
});
