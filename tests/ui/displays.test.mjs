// SPDX-License-Identifier: AGPL-3.0-or-later
// The meter and the history strip: what frames, the ceiling and clicks do to them.
import { test, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { uiRoot, useEditorSuite } from './support/editor.mjs';

const TOKENS = JSON.parse(readFileSync(path.join(uiRoot, 'design-handoff', 'tokens.json'), 'utf8')).colour;
const rgb = (token) => [1, 3, 5].map((at) => parseInt(TOKENS[token].slice(at, at + 2), 16));

const suite = useEditorSuite();
let editor;
beforeEach(async () => {
  editor = await suite.open();
  // Remember the texts each canvas drew since it was last cleared.
  await editor.page.evaluate(() => {
    const proto = CanvasRenderingContext2D.prototype;
    const { clearRect, fillText } = proto;
    proto.clearRect = function clear(...args) {
      this.canvas.drawnTexts = [];
      this.canvas.draws = (this.canvas.draws ?? 0) + 1;
      return clearRect.apply(this, args);
    };
    proto.fillText = function draw(text, x, y, ...rest) {
      (this.canvas.drawnTexts ??= []).push({ text, x, y });
      return fillText.call(this, text, x, y, ...rest);
    };
  });
});
afterEach(() => editor.close());

const frame = (fields) => ({ i: -30, t: -18, g: 0, o: -120, r: 0, ...fields });

async function sendFrames(...frames) {
  await editor.mock.emitAll(frames.map((fields) => ['meter', frame(fields)]));
}

const repeat = (count, fields) => Array.from({ length: count }, () => fields);

// The flag above the Out column is the only text drawn on the line y = 10 (nothing drawn since
// the page started: no flag).
async function meterFlag() {
  return editor.page.evaluate(() => (document.getElementById('meter-canvas').drawnTexts ?? [])
    .filter((entry) => entry.y === 10).map((entry) => entry.text)[0] ?? null);
}

const drawCounts = () => editor.page.evaluate(() => ['meter-canvas', 'history-canvas'].map((id) => document.getElementById(id).draws ?? 0));

// The colour at a point given in the canvas's CSS pixels.
async function pixel(canvasId, x, y) {
  return editor.page.evaluate(([id, cssX, cssY]) => {
    const canvas = document.getElementById(id);
    const ratio = canvas.width / canvas.clientWidth;
    return [...canvas.getContext('2d').getImageData(Math.floor(cssX * ratio), Math.floor(cssY * ratio), 1, 1).data];
  }, [canvasId, x, y]);
}

// token may be [token, opacity, token below] for a translucent fill.
async function assertColour(canvasId, x, y, token) {
  const [r, g, b, a] = await pixel(canvasId, x, y);
  if (token === null) {
    assert.equal(a, 0, `(${x}, ${y}) should be empty`);
    return;
  }
  const [top, opacity = 1, below = top] = [token].flat();
  const expected = rgb(top).map((value, index) => value * opacity + rgb(below)[index] * (1 - opacity));
  const off = Math.max(...[r, g, b].map((value, index) => Math.abs(value - expected[index])));
  assert.ok(off <= 4 && a === 255, `(${x}, ${y}) is ${[r, g, b, a]}, not ${token} ${expected}`);
}

// Out column: 0 dBFS at y 18, -24 dBFS at y 144, 126 px for 24 dB.
const outY = (db) => 144 - (126 * (db + 24)) / 24;

test('before any frame the displays show their resting state', async () => {
  assert.equal(await editor.page.textContent('#meter-value'), '0.0');
  assert.equal(await editor.page.textContent('#out-value'), '–');
  await assertColour('meter-canvas', 87, 140, 'paper-sunk');
  // History: input pinned at the level lane's floor, target at -18 dB, gain at 0 dB.
  await assertColour('history-canvas', 200, 108.2, 'taupe');
  await assertColour('history-canvas', 35, 48.2, 'teal');
  await assertColour('history-canvas', 200, 137.2, 'amber');
});

test('the Out bar jumps to a peak, falls 0.8 dB a frame and leaves the floor after 27 frames', async () => {
  await sendFrames({ o: -3 });
  assert.equal(await editor.page.textContent('#out-value'), '-3.0');
  await assertColour('meter-canvas', 87, outY(-3) + 2, 'ink-soft');
  await assertColour('meter-canvas', 87, outY(-3) - 2, 'paper-sunk');

  await sendFrames(...repeat(10, { o: -120 }));
  assert.equal(await editor.page.textContent('#out-value'), '–', 'the readout shows the frame, not the bar');
  await assertColour('meter-canvas', 87, outY(-11) + 2, 'ink-soft');
  await assertColour('meter-canvas', 87, outY(-11) - 2, 'paper-sunk');

  await sendFrames(...repeat(16, { o: -120 }));
  await assertColour('meter-canvas', 87, 143.6, 'ink-soft');
  await sendFrames({ o: -120 });
  await assertColour('meter-canvas', 87, 143.6, 'rule-soft');
});

const clipCases = [
  { o: 0.0005, flag: null },
  { o: 0.002, flag: 'CLIP' },
];

for (const { o, flag } of clipCases) {
  test(`an output peak of ${o} dBFS ${flag ? 'latches' : 'does not latch'} the clip flag`, async () => {
    await sendFrames({ o });
    assert.equal(await meterFlag(), flag);
  });
}

test('a latched clip outranks the limiter until the meter is clicked', async () => {
  await sendFrames({ o: 0.5, r: -3 }, ...repeat(40, { o: -6, r: -3 }));
  assert.equal(await meterFlag(), 'CLIP');
  await editor.page.click('#meter-canvas');
  assert.equal(await meterFlag(), 'LIM -3.0');
});

test('frames that change nothing on screen draw nothing, and the next change draws at once', async () => {
  // Silence from the start: every trace of the history is flat, and the meter rests.
  const before = await drawCounts();
  await sendFrames(...repeat(20, { i: -120, t: -18, g: 0, o: -120, r: 0 }));
  assert.deepEqual(await drawCounts(), before);

  await sendFrames({ i: -30, t: -18, g: 2, o: -12, r: 0 });
  const [meterDraws, historyDraws] = await drawCounts();
  assert.deepEqual([meterDraws, historyDraws], [before[0] + 1, before[1] + 1]);

  // The peak falls away frame by frame, and the history scrolls its bump: each frame draws both.
  await sendFrames(...repeat(5, { i: -120, t: -18, g: 2, o: -120, r: 0 }));
  assert.deepEqual(await drawCounts(), [meterDraws + 5, historyDraws + 5]);
});

test('LIM holds for 30 frames after the last reduction deeper than 0.1 dB', async () => {
  await sendFrames({ r: -0.05 });
  assert.equal(await meterFlag(), null);
  await sendFrames({ r: -2.34 }, ...repeat(29, { r: 0 }));
  assert.equal(await meterFlag(), 'LIM -2.3');
  await sendFrames({ r: 0 });
  assert.equal(await meterFlag(), null);
});

test('the part of the bar above the ceiling is painted as clipping', async () => {
  await sendFrames({ o: -0.5 });
  await assertColour('meter-canvas', 87, 21.6, 'clip');
  await assertColour('meter-canvas', 87, 30, 'ink-soft');
});

test('the ceiling mark follows the Ceiling parameter at once, without a frame', async () => {
  await assertColour('meter-canvas', 74.5, outY(-1), 'amber');
  await editor.mock.setParameter('ceiling', -6);
  await assertColour('meter-canvas', 74.5, outY(-6), 'amber');
  await assertColour('meter-canvas', 74.5, outY(-1), null);
});

test('a gain beyond the scale fills the Gain column to its end and reads in full', async () => {
  await sendFrames({ g: 15 });
  assert.equal(await editor.page.textContent('#meter-value'), '+15.0');
  // The gain bar is drawn at 0.85 opacity over the well.
  await assertColour('meter-canvas', 43, 19, ['amber', 0.85, 'paper-sunk']);
  await sendFrames({ g: -4 });
  assert.equal(await editor.page.textContent('#meter-value'), '-4.0');
  await assertColour('meter-canvas', 43, 84, ['teal', 0.85, 'paper-sunk']);
});

test('the scale labels end up drawn in the loaded mono face, with no frame to redraw them', async () => {
  // Every canvas text from the first draw on, with whether its face had arrived when drawn.
  const recordTexts = () => {
    const { fillText } = CanvasRenderingContext2D.prototype;
    window.canvasTexts = [];
    CanvasRenderingContext2D.prototype.fillText = function draw(text, ...rest) {
      window.canvasTexts.push({ canvas: this.canvas.id, text: String(text), font: this.font, loaded: document.fonts.check(this.font) });
      return fillText.call(this, text, ...rest);
    };
  };
  const own = await suite.open({ initScript: recordTexts });
  try {
    await own.page.waitForFunction(() => {
      const last = new Map(window.canvasTexts.map((entry) => [`${entry.canvas} ${entry.text}`, entry]));
      return last.size > 0 && [...last.values()].every((entry) => entry.loaded);
    }, null, { timeout: 5000, polling: 50 }).catch(() => {});
    const texts = await own.page.evaluate(() => window.canvasTexts);
    const last = new Map(texts.map((entry) => [`${entry.canvas} ${entry.text}`, entry]));
    for (const canvas of ['meter-canvas', 'history-canvas']) {
      const labels = [...last.values()].filter((entry) => entry.canvas === canvas);
      assert.ok(labels.length > 3, `${canvas} drew no labels`);
      for (const entry of labels) {
        assert.match(entry.font, /IBM Plex Mono/, `${canvas} "${entry.text}"`);
        assert.equal(entry.loaded, true, `${canvas} "${entry.text}" was last drawn before "${entry.font}" arrived`);
      }
    }
  } finally {
    await own.close();
  }
});
