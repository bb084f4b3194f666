// SPDX-License-Identifier: AGPL-3.0-or-later
// The displays: the ten-second history (level, target and gain) and the meter (gain, output,
// ceiling, limiter and clip), drawn on two canvases from the plug-in's meter frames.
import { getSliderState } from './juce/index.js';
import { clamp, cssToken, formatSigned, formatUnsigned, setText } from './dom.js';
import { pageTexts } from './texts.js';

const HISTORY_SECONDS = 10;
const HISTORY_POINTS = 300;
const HISTORY_WIDTH = 730;
// The history's layout in base pixels: level plot over gain strip, scales left and right, the
// time labels under the strip.
const HISTORY_LEFT_SCALE = 34;
const HISTORY_RIGHT_SCALE = 30;
const HISTORY_TOP = 12;
const HISTORY_GAP = 12;
const HISTORY_GAIN_HEIGHT = 34;
const HISTORY_TIME_LABELS = 24;
const HISTORY_LEVEL_FLOOR_DB = -48;
const METER_WIDTH = 124;
const METER_OUT_FLOOR_DB = -24;
// Both displays show the gain on one scale, plus and minus the widest range.
const GAIN_SCALE_DB = 12;
const DISPLAY_HEIGHT = 178;
const STANDALONE_DISPLAY_HEIGHT = 134;

const root = document.documentElement;

const historyPoints = {
  input: new Array(HISTORY_POINTS).fill(-120),
  target: new Array(HISTORY_POINTS).fill(-18),
  gain: new Array(HISTORY_POINTS).fill(0),
};

const meter = {
  gain: 0,
  displayedOut: -120,
  reduction: 0,
  limitHold: 0,
  clipLatched: false,
  ceilingRelay: null,
};

const historyCanvas = document.getElementById('history-canvas');
const meterCanvas = document.getElementById('meter-canvas');
const gainReadout = document.getElementById('meter-value');
const outReadout = document.getElementById('out-value');

function pushFrame(frame) {
  historyPoints.input.push(frame.input);
  historyPoints.target.push(frame.target);
  historyPoints.gain.push(frame.gain);
  historyPoints.input.shift();
  historyPoints.target.shift();
  historyPoints.gain.shift();

  meter.gain = frame.gain;
  setText(gainReadout, formatSigned(frame.gain, 1));
  // Jumps up, falls 0.8 dB a frame, so that a single peak stays readable.
  meter.displayedOut = Math.max(frame.outputPeak, meter.displayedOut - 0.8);
  if (frame.outputPeak > 0.001) meter.clipLatched = true;
  if (frame.reduction < -0.1) {
    meter.reduction = frame.reduction;
    meter.limitHold = 30;
  } else {
    meter.limitHold = Math.max(0, meter.limitHold - 1);
  }
  setText(outReadout, frame.outputPeak <= -119 ? '\u2013' : formatUnsigned(frame.outputPeak, 1));
}

// Clears the surface and hands back a context in CSS pixels and the CSS height.
function beginDrawing(canvas, cssWidth) {
  const context = canvas.getContext('2d');
  const ratio = canvas.width / cssWidth;
  context.clearRect(0, 0, canvas.width, canvas.height);
  context.save();
  context.scale(ratio, ratio);
  return [context, canvas.height / ratio];
}

function strokeLine(context, x0, y0, x1, y1) {
  context.beginPath();
  context.moveTo(x0, y0);
  context.lineTo(x1, y1);
  context.stroke();
}

const GAIN_SCALE_SPAN_DB = 2 * GAIN_SCALE_DB;

// How far a gain lies above the foot of the shared scale, in dB.
function gainAboveScaleFoot(db) {
  return clamp(db, -GAIN_SCALE_DB, GAIN_SCALE_DB) + GAIN_SCALE_DB;
}

export function drawHistory() {
  const [context, height] = beginDrawing(historyCanvas, HISTORY_WIDTH);
  const left = HISTORY_LEFT_SCALE;
  const plotWidth = HISTORY_WIDTH - HISTORY_LEFT_SCALE - HISTORY_RIGHT_SCALE;
  const top = HISTORY_TOP;
  const levelHeight = height - HISTORY_TOP - HISTORY_GAP - HISTORY_GAIN_HEIGHT - HISTORY_TIME_LABELS;
  const gainTop = top + levelHeight + HISTORY_GAP;
  const floor = HISTORY_LEVEL_FLOOR_DB;
  const levelY = (db) => top + levelHeight * (1 - (clamp(db, floor, 0) - floor) / -floor);
  const gainY = (db) => gainTop + HISTORY_GAIN_HEIGHT * (1 - gainAboveScaleFoot(db) / GAIN_SCALE_SPAN_DB);
  const pointX = (k) => left + (plotWidth * k) / (HISTORY_POINTS - 1);
  const right = left + plotWidth;

  context.font = `8px ${cssToken('mono')}`;
  context.lineWidth = 1;
  context.fillStyle = cssToken('ink-faint');
  context.textAlign = 'right';
  context.strokeStyle = cssToken('rule-soft');
  for (const db of [0, -12, -24, -36, -48]) {
    const y = Math.round(levelY(db)) + 0.5;
    strokeLine(context, left, y, right, y);
    context.fillText(String(db), left - 7, y + 3);
  }
  context.textAlign = 'left';
  for (const [db, label] of [[GAIN_SCALE_DB, `+${GAIN_SCALE_DB}`], [0, '0'], [-GAIN_SCALE_DB, `-${GAIN_SCALE_DB}`]]) {
    const y = Math.round(gainY(db)) + 0.5;
    context.strokeStyle = cssToken(db === 0 ? 'rule' : 'rule-soft');
    strokeLine(context, left, y, right, y);
    context.fillText(label, right + 6, y + 3);
  }
  context.textAlign = 'center';
  for (let step = 0; step <= 5; step += 1) {
    const seconds = -HISTORY_SECONDS + step * (HISTORY_SECONDS / 5);
    context.fillText(`${seconds}s`, left + (plotWidth * step) / 5, gainTop + HISTORY_GAIN_HEIGHT + 13);
  }

  const bottom = top + levelHeight;
  context.beginPath();
  context.moveTo(left, bottom);
  historyPoints.input.forEach((db, k) => context.lineTo(pointX(k), levelY(db)));
  context.lineTo(right, bottom);
  context.closePath();
  context.globalAlpha = 0.32;
  context.fillStyle = cssToken('taupe-fill');
  context.fill();
  context.globalAlpha = 1;

  const trace = (values, toY, colour, width, dash) => {
    context.beginPath();
    values.forEach((db, k) => (k === 0 ? context.moveTo(pointX(k), toY(db)) : context.lineTo(pointX(k), toY(db))));
    context.strokeStyle = cssToken(colour);
    context.lineWidth = width;
    context.setLineDash(dash);
    context.stroke();
  };
  trace(historyPoints.input, levelY, 'taupe', 1.25, []);
  trace(historyPoints.target, levelY, 'teal', 1.5, [4, 3]);
  trace(historyPoints.gain, gainY, 'amber', 1.75, []);
  context.restore();
}

function drawWell(context, x, width, top, span) {
  context.fillStyle = cssToken('paper-sunk');
  context.fillRect(x, top, width, span);
  context.strokeStyle = cssToken('rule-soft');
  context.lineWidth = 1;
  context.strokeRect(x + 0.5, top + 0.5, width - 1, span - 1);
}

// Everything the meter's picture depends on: an equal look draws an equal picture.
function meterLook() {
  const ceiling = meter.ceilingRelay ? meter.ceilingRelay.getScaledValue() : -1;
  const out = meter.displayedOut > METER_OUT_FLOOR_DB ? meter.displayedOut : METER_OUT_FLOOR_DB;
  const flag = meter.clipLatched ? 'clip' : meter.limitHold > 0 ? formatUnsigned(meter.reduction, 1) : '';
  return [meterCanvas.width, meterCanvas.height, meter.gain, out, ceiling, flag].join(' ');
}

// A history whose three traces are each one value draws the same picture after a frame of those
// same values, however far it scrolls.
function historyIsFlat() {
  return Object.values(historyPoints).every((points) => points.every((value) => value === points[points.length - 1]));
}

let drawnMeterLook = '';

// A frame that changes nothing on screen draws nothing: an editor left open over silence costs no
// drawing at all.
export function showFrame(frame) {
  const historyWasFlat = historyIsFlat();
  pushFrame(frame);
  if (meterLook() !== drawnMeterLook) drawMeter();
  if (!(historyWasFlat && historyIsFlat())) drawHistory();
}

export function drawMeter() {
  drawnMeterLook = meterLook();
  const [context, height] = beginDrawing(meterCanvas, METER_WIDTH);
  const top = 18;
  const bottom = height - 34;
  const span = bottom - top;
  const gainY = (db) => bottom - (span * gainAboveScaleFoot(db)) / GAIN_SCALE_SPAN_DB;
  const outFloor = METER_OUT_FLOOR_DB;
  const outY = (db) => bottom - (span * (clamp(db, outFloor, 0) - outFloor)) / -outFloor;
  context.font = `8px ${cssToken('mono')}`;

  // Gain column
  drawWell(context, 30, 26, top, span);
  context.textAlign = 'right';
  const half = GAIN_SCALE_DB / 2;
  for (const [db, label] of [[GAIN_SCALE_DB, `+${GAIN_SCALE_DB}`], [half, `+${half}`], [0, '0'], [-half, `-${half}`], [-GAIN_SCALE_DB, `-${GAIN_SCALE_DB}`]]) {
    const y = Math.round(gainY(db)) + 0.5;
    context.strokeStyle = cssToken('rule');
    strokeLine(context, 24, y, 28, y);
    context.fillStyle = cssToken('ink-faint');
    context.fillText(label, 21, y + 3);
  }
  const zeroY = gainY(0);
  const gainAt = gainY(meter.gain);
  context.globalAlpha = 0.85;
  context.fillStyle = cssToken(meter.gain >= 0 ? 'amber' : 'teal');
  context.fillRect(30, Math.min(zeroY, gainAt), 26, Math.abs(zeroY - gainAt));
  context.globalAlpha = 1;
  context.strokeStyle = cssToken('ink');
  context.lineWidth = 1;
  strokeLine(context, 28, zeroY, 58, zeroY);
  context.lineWidth = 2;
  strokeLine(context, 27, gainAt, 59, gainAt);

  // Out column
  drawWell(context, 76, 22, top, span);
  context.textAlign = 'left';
  context.lineWidth = 1;
  for (const db of [0, -6, -12, -18, -24]) {
    const y = Math.round(outY(db)) + 0.5;
    context.strokeStyle = cssToken('rule');
    strokeLine(context, 100, y, 104, y);
    context.fillStyle = cssToken('ink-faint');
    context.fillText(String(db), 106, y + 3);
  }
  const ceiling = meter.ceilingRelay ? meter.ceilingRelay.getScaledValue() : -1;
  if (meter.displayedOut > METER_OUT_FLOOR_DB) {
    const barTop = outY(meter.displayedOut);
    context.fillStyle = cssToken('ink-soft');
    context.fillRect(76, barTop, 22, bottom - barTop);
    if (meter.displayedOut > ceiling) {
      context.fillStyle = cssToken('clip');
      context.fillRect(76, barTop, 22, outY(ceiling) - barTop);
    }
  }
  context.strokeStyle = cssToken('amber');
  context.lineWidth = 1.5;
  context.setLineDash([3, 2]);
  strokeLine(context, 73, outY(ceiling), 101, outY(ceiling));
  context.setLineDash([]);

  // A latched clip outranks a live limiter reading.
  context.font = `500 7px ${cssToken('mono')}`;
  context.textAlign = 'center';
  if (meter.clipLatched) {
    context.fillStyle = cssToken('clip');
    context.fillText(pageTexts().panel.clip, 87, 10);
  } else if (meter.limitHold > 0) {
    context.fillStyle = cssToken('amber');
    context.fillText(pageTexts().panel.limiting(formatUnsigned(meter.reduction, 1)), 87, 10);
  }
  context.restore();
}

export function applyStandaloneLayout() {
  root.setAttribute('data-standalone', '1');
  for (const canvas of [historyCanvas, meterCanvas]) {
    canvas.height = Math.round((canvas.height * STANDALONE_DISPLAY_HEIGHT) / DISPLAY_HEIGHT);
  }
}

// The meter follows the Ceiling parameter; a click on it clears a latched clip.
export function setUpMeter() {
  meter.ceilingRelay = getSliderState('ceiling');
  meter.ceilingRelay.valueChangedEvent.addListener(drawMeter);
  meterCanvas.addEventListener('click', () => {
    meter.clipLatched = false;
    drawMeter();
  });
}

// The canvases' labels use faces that nothing in the document asks for: the first draw only starts
// their download, so the displays are drawn again once they have arrived.
export function redrawWhenCanvasFontsArrive() {
  const mono = cssToken('mono');
  Promise.all([document.fonts.load(`8px ${mono}`), document.fonts.load(`500 7px ${mono}`)]).then(() => {
    drawMeter();
    drawHistory();
  }, () => {});
}
