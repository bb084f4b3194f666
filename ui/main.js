// Tolvane editor behaviour. Every control value lives in a plug-in parameter
// and reaches the page through JUCE's relays; the rest arrives as "status",
// "meter" and "fileDrag" events. The page keeps no setting of its own.
import {
  getNativeFunction, getSliderState, getToggleState, getComboBoxState,
} from './juce/index.js';
import { HELP_DELAY_MS, helpTexts, playerTexts, exportTexts } from './help.js';

const BASE_WIDTH = 960;
const BASE_HEIGHT = 600;

const SWEEP_START_DEG = 135;
const SWEEP_DEG = 270;
const DRAG_RANGE_PX = 200;
const FINE_FACTOR = 0.2;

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

const LEARN_DONE_MS = 2500;
const QUICK_HELP_DELAY_MS = 60;
const QUICK_HELP_WINDOW_MS = 400;
const TOOLTIP_MARGIN = 8;

const native = Object.fromEntries([
  'uiReady', 'learnTarget', 'cancelLearn', 'getUiState', 'setUiMode', 'selectPreset',
  'openManual', 'openFile', 'closeFile', 'play', 'pause', 'seek', 'setLoop',
  'exportFile', 'cancelRender', 'closeRender', 'revealRenderedFile',
].map((name) => [name, getNativeFunction(name)]));

const root = document.documentElement;
const editor = document.getElementById('editor');

// Shared by the knob drag and the tooltip placement, which both work in base pixels.
let scale = 1;
let defaults = {};
let texts = chooseTexts('en', '');

function chooseTexts(language, platformName) {
  return {
    help: helpTexts(language, platformName),
    player: playerTexts(language),
    export: exportTexts(language, platformName),
  };
}

// Status events arrive 30 times a second. Rewriting an unchanged text replaces
// its node, and WebKit drops a click whose pressed node vanished, so every
// write below happens only on a real change.
function setText(element, text) {
  if (element.textContent !== text) element.textContent = text;
}

function setHidden(element, hidden) {
  if (element.hidden !== hidden) element.hidden = hidden;
}

function setDisabled(element, disabled) {
  if (element.disabled !== disabled) element.disabled = disabled;
}

function setAttr(element, name, value) {
  if (element.getAttribute(name) !== value) element.setAttribute(name, value);
}

function setClass(element, name, on) {
  if (element.classList.contains(name) !== on) element.classList.toggle(name, on);
}

// The style object normalises what it is given ("37.50%" reads back "37.5%"),
// so the last written value is remembered instead.
const writtenWidths = new WeakMap();
function setWidth(element, width) {
  if (writtenWidths.get(element) === width) return;
  writtenWidths.set(element, width);
  element.style.width = width;
}

const clamp = (value, low, high) => Math.min(high, Math.max(low, value));

function formatSigned(value, decimals) {
  let text = value.toFixed(decimals);
  if (Number(text) === 0) text = (0).toFixed(decimals);
  return Number(text) > 0 ? `+${text}` : text;
}

function formatUnsigned(value, decimals) {
  const text = value.toFixed(decimals);
  return Number(text) === 0 ? (0).toFixed(decimals) : text;
}

function cssToken(name) {
  return getComputedStyle(root).getPropertyValue(`--${name}`).trim();
}

// ---------------------------------------------------------------- scaling

function fitToWindow() {
  scale = Math.min(window.innerWidth / BASE_WIDTH, window.innerHeight / BASE_HEIGHT);
  editor.style.transform = `scale(${scale})`;
}

// ---------------------------------------------------------------- knobs

function pointAt(fraction, radius) {
  const angle = ((SWEEP_START_DEG + SWEEP_DEG * fraction) * Math.PI) / 180;
  return [28 + radius * Math.cos(angle), 28 + radius * Math.sin(angle)];
}

function arcPath(from, to, radius) {
  if (Math.abs(to - from) < 1e-6) return '';
  const [x0, y0] = pointAt(from, radius);
  const [x1, y1] = pointAt(to, radius);
  // The 270 degree sweep passes 180 degrees only beyond two thirds of it.
  const largeArc = Math.abs(to - from) > 2 / 3 ? 1 : 0;
  const sweep = to > from ? 1 : 0;
  return `M ${x0.toFixed(2)} ${y0.toFixed(2)} A ${radius} ${radius} 0 ${largeArc} ${sweep} ${x1.toFixed(2)} ${y1.toFixed(2)}`;
}

function setLine(line, fraction, inner, outer) {
  const [x1, y1] = pointAt(fraction, inner);
  const [x2, y2] = pointAt(fraction, outer);
  setAttr(line, 'x1', x1.toFixed(2));
  setAttr(line, 'y1', y1.toFixed(2));
  setAttr(line, 'x2', x2.toFixed(2));
  setAttr(line, 'y2', y2.toFixed(2));
}

function setUpKnob(element) {
  const relays = [getSliderState(element.dataset.param)];
  if (element.dataset.link) relays.push(getSliderState(element.dataset.link));
  const decimals = element.dataset.decimals === undefined ? 1 : Number(element.dataset.decimals);
  const bipolar = element.dataset.bipolar === '1';
  const fill = element.querySelector('.fill');
  const pointer = element.querySelector('.pointer');
  const value = element.querySelector('.readout-value');
  let readOnly = false;
  let drag = null;

  element.querySelector('.track').setAttribute('d', arcPath(0, 1, 22));
  setLine(element.querySelector('.tick'), 0.5, 18, 26);

  const position = () => clamp(Math.max(...relays.map((relay) => relay.getNormalisedValue())), 0, 1);

  function readoutText() {
    const [own, linked] = relays.map((relay) => relay.getScaledValue());
    if (linked !== undefined && Math.abs(own - linked) > 0.05) {
      return `${formatUnsigned(own, 0)}/${formatUnsigned(linked, 0)}`;
    }
    return bipolar ? formatSigned(own, decimals) : formatUnsigned(own, decimals);
  }

  function redraw() {
    const at = position();
    setAttr(fill, 'd', arcPath(bipolar ? 0.5 : 0, at, 22));
    setClass(fill, 'negative', bipolar && relays[0].getScaledValue() < 0);
    setLine(pointer, at, 9, 16);
    // Until the plug-in has described the parameter the number would be made up.
    if (relays.every((relay) => relay.properties.parameterIndex >= 0)) {
      setText(value, readoutText());
      setAttr(element, 'aria-valuenow', formatUnsigned(relays[0].getScaledValue(), decimals));
    }
  }

  function endDrag(event) {
    if (!drag || event.pointerId !== drag.pointerId) return;
    drag = null;
    if (element.hasPointerCapture(event.pointerId)) element.releasePointerCapture(event.pointerId);
    relays.forEach((relay) => relay.sliderDragEnded());
  }

  element.addEventListener('pointerdown', (event) => {
    if (event.button !== 0 || readOnly || drag) return;
    drag = { pointerId: event.pointerId, startY: event.clientY, startPosition: position() };
    element.setPointerCapture(event.pointerId);
    relays.forEach((relay) => relay.sliderDragStarted());
    event.preventDefault();
  });

  element.addEventListener('pointermove', (event) => {
    if (!drag || event.pointerId !== drag.pointerId) return;
    // Measured from the press point each time, so Shift rescales the whole travel.
    let travel = (drag.startY - event.clientY) / scale / DRAG_RANGE_PX;
    if (event.shiftKey) travel *= FINE_FACTOR;
    const next = clamp(drag.startPosition + travel, 0, 1);
    relays.forEach((relay) => relay.setNormalisedValue(next));
    redraw();
  });

  element.addEventListener('pointerup', endDrag);
  element.addEventListener('pointercancel', endDrag);

  element.addEventListener('dblclick', () => {
    if (readOnly) return;
    for (const relay of relays) {
      if (!(relay.name in defaults)) continue;
      relay.sliderDragStarted();
      relay.setNormalisedValue(defaults[relay.name]);
      relay.sliderDragEnded();
    }
    redraw();
  });

  // Hosts scroll their own window with the wheel; a knob must not steal it.
  element.addEventListener('wheel', (event) => event.preventDefault(), { passive: false });

  for (const relay of relays) {
    relay.valueChangedEvent.addListener(redraw);
    relay.propertiesChangedEvent.addListener(redraw);
  }
  redraw();

  return {
    element,
    setReadOnly(on) {
      readOnly = on;
      setClass(element, 'read-only', on);
    },
  };
}

// ---------------------------------------------------------------- switches

function setUpToggle(element) {
  const relay = getToggleState(element.dataset.param);
  const readout = element.querySelector('.readout');

  function redraw() {
    const on = Boolean(relay.getValue());
    setAttr(element, 'aria-checked', String(on));
    if (readout) setText(readout, on ? 'ON' : 'OFF');
  }

  const flip = () => relay.setValue(!relay.getValue());
  element.addEventListener('click', flip);
  element.addEventListener('keydown', (event) => {
    if (event.key !== ' ' && event.key !== 'Enter') return;
    event.preventDefault();
    flip();
  });
  relay.valueChangedEvent.addListener(redraw);
  redraw();
}

function setUpChoiceSwitch(element, onChange) {
  const relay = getComboBoxState(element.dataset.param);
  const buttons = [...element.querySelectorAll('button')];

  function redraw() {
    const index = Math.round(relay.getChoiceIndex());
    buttons.forEach((button, position) => setAttr(button, 'aria-checked', String(position === index)));
    onChange(index);
  }

  buttons.forEach((button, position) => {
    button.addEventListener('click', () => relay.setChoiceIndex(position));
  });
  relay.valueChangedEvent.addListener(redraw);
  relay.propertiesChangedEvent.addListener(redraw);
  redraw();
}

// ---------------------------------------------------------------- UI mode

function applyUiMode(mode) {
  setAttr(root, 'data-ui', mode);
  for (const button of document.querySelectorAll('#ui-mode button')) {
    setAttr(button, 'aria-checked', String(button.dataset.mode === mode));
  }
}

function setUpUiModeSwitch() {
  for (const button of document.querySelectorAll('#ui-mode button')) {
    button.addEventListener('click', async () => {
      const mode = button.dataset.mode;
      applyUiMode(mode);
      const state = await native.setUiMode(mode);
      if (state) applyUiMode(state.uiMode);
    });
  }
}

// ---------------------------------------------------------------- learn

function setUpLearnButtons() {
  const buttons = [...document.querySelectorAll('.learn-button')];
  let running = false;
  let lastCount = null;
  let doneTimer = 0;

  function show(state, text) {
    for (const button of buttons) {
      setAttr(button, 'data-state', state);
      setText(button, text);
    }
  }

  for (const button of buttons) {
    button.addEventListener('click', () => (running ? native.cancelLearn() : native.learnTarget()));
  }

  return function onStatus(status) {
    if (lastCount === null) lastCount = status.ln;
    if (status.ln !== lastCount) {
      // The plug-in has already moved Target itself; the page only reports it.
      lastCount = status.ln;
      running = false;
      show('done', `Target ${Number(status.lv).toFixed(1)}`);
      clearTimeout(doneTimer);
      doneTimer = setTimeout(() => show('idle', 'Learn target'), LEARN_DONE_MS);
      return;
    }
    running = status.ls === 1;
    if (running) show('learning', `Listening ${Math.round(status.lp * 100)}%`);
    else if (buttons[0].dataset.state === 'learning') show('idle', 'Learn target');
  };
}

// ---------------------------------------------------------------- presets

function setUpPresetPicker() {
  const button = document.getElementById('preset-button');
  const menu = document.getElementById('preset-menu');
  const nameElement = document.getElementById('preset-name');
  let names = [];
  let current = -1;

  function render() {
    setText(nameElement, names[current] ?? 'Preset');
    [...menu.children].forEach((item, index) => {
      setAttr(item, 'aria-selected', String(index === current));
    });
  }

  function setOpen(open) {
    setHidden(menu, !open);
    setAttr(button, 'aria-expanded', String(open));
  }

  button.addEventListener('click', (event) => {
    event.stopPropagation();
    setOpen(menu.hidden);
  });
  document.addEventListener('click', (event) => {
    if (!menu.hidden && !menu.contains(event.target)) setOpen(false);
  });
  document.addEventListener('keydown', (event) => {
    if (event.key === 'Escape') setOpen(false);
  });

  return {
    fill(presetNames, index) {
      names = Array.isArray(presetNames) ? presetNames : [];
      menu.replaceChildren(...names.map((name, position) => {
        const item = document.createElement('li');
        item.setAttribute('role', 'option');
        item.textContent = name;
        item.addEventListener('click', async () => {
          setOpen(false);
          const state = await native.selectPreset(position);
          current = Number.isInteger(state?.preset) ? state.preset : position;
          render();
        });
        return item;
      }));
      current = Number.isInteger(index) ? index : -1;
      render();
    },
    onStatus(status) {
      // A program change made from the host's own menu.
      const index = Number.isInteger(status.pi) ? status.pi : -1;
      if (index === current) return;
      current = index;
      render();
    },
  };
}

// ---------------------------------------------------------------- displays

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
  historyPoints.input.push(frame.i);
  historyPoints.target.push(frame.t);
  historyPoints.gain.push(frame.g);
  historyPoints.input.shift();
  historyPoints.target.shift();
  historyPoints.gain.shift();

  meter.gain = frame.g;
  setText(gainReadout, formatSigned(frame.g, 1));
  // Jumps up, falls 0.8 dB a frame, so that a single peak stays readable.
  meter.displayedOut = Math.max(frame.o, meter.displayedOut - 0.8);
  if (frame.o > 0.001) meter.clipLatched = true;
  if (frame.r < -0.1) {
    meter.reduction = frame.r;
    meter.limitHold = 30;
  } else {
    meter.limitHold = Math.max(0, meter.limitHold - 1);
  }
  setText(outReadout, frame.o <= -119 ? '\u2013' : formatUnsigned(frame.o, 1));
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

function drawHistory() {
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
function showFrame(frame) {
  const historyWasFlat = historyIsFlat();
  pushFrame(frame);
  if (meterLook() !== drawnMeterLook) drawMeter();
  if (!(historyWasFlat && historyIsFlat())) drawHistory();
}

function drawMeter() {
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
    context.fillText('CLIP', 87, 10);
  } else if (meter.limitHold > 0) {
    context.fillStyle = cssToken('amber');
    context.fillText(`LIM ${formatUnsigned(meter.reduction, 1)}`, 87, 10);
  }
  context.restore();
}

function applyStandaloneLayout() {
  root.setAttribute('data-standalone', '1');
  for (const canvas of [historyCanvas, meterCanvas]) {
    canvas.height = Math.round((canvas.height * STANDALONE_DISPLAY_HEIGHT) / DISPLAY_HEIGHT);
  }
}

// ---------------------------------------------------------------- player bar

function formatTime(seconds) {
  const whole = Math.max(0, Math.floor(Number.isFinite(seconds) ? seconds : 0));
  const hours = Math.floor(whole / 3600);
  const minutes = Math.floor((whole % 3600) / 60);
  const secs = String(whole % 60).padStart(2, '0');
  return hours > 0 ? `${hours}:${String(minutes).padStart(2, '0')}:${secs}` : `${minutes}:${secs}`;
}

function setUpPlayer(bypassRelay) {
  const bar = document.getElementById('player');
  const byId = (id) => document.getElementById(id);
  const open = byId('player-open');
  const rewind = byId('player-rewind');
  const play = byId('player-play');
  const name = byId('player-name');
  const close = byId('player-close');
  const scrubber = byId('player-scrub');
  const scrubFill = byId('player-scrub-fill');
  const time = byId('player-time');
  const loop = byId('player-loop');
  const compareButtons = [...document.querySelectorAll('#player-compare button')];
  const exportButton = byId('player-export');
  let state = { f: '', p: false, l: false, t: 0, d: 0, e: '' };
  let scrub = null;
  let scrubPointer = null;

  function draw() {
    const words = texts.player;
    setText(open, words.open);
    setText(loop, words.loop);
    setText(exportButton, words.export);
    for (const button of compareButtons) {
      setText(button, button.dataset.bypass === '1' ? words.original : words.tolvane);
    }

    const error = state.e ? (words.errors[state.e] ?? words.errors.unknown) : '';
    setText(name, error || state.f || words.noFile);
    setClass(name, 'error', error !== '');
    setAttr(name, 'title', state.f || '');

    const noFile = !state.f;
    setHidden(close, noFile);
    for (const button of [rewind, play, loop, exportButton]) setDisabled(button, noFile);
    setClass(scrubber, 'disabled', noFile);

    setAttr(play, 'data-playing', String(state.p === true));
    setAttr(play, 'aria-label', state.p === true ? words.pause : words.play);
    setAttr(rewind, 'aria-label', words.rewind);
    setAttr(close, 'aria-label', words.close);
    setAttr(scrubber, 'aria-label', words.position);
    setAttr(loop, 'aria-pressed', String(state.l === true));

    const duration = Number(state.d) || 0;
    const shown = scrub !== null ? scrub * duration : Number(state.t) || 0;
    const fraction = duration > 0 ? clamp(shown / duration, 0, 1) : 0;
    setWidth(scrubFill, `${(fraction * 100).toFixed(2)}%`);
    setText(time, `${formatTime(shown)} / ${formatTime(duration)}`);

    const bypassed = Boolean(bypassRelay.getValue());
    for (const button of compareButtons) {
      setAttr(button, 'aria-checked', String((button.dataset.bypass === '1') === bypassed));
    }
  }

  function scrubFraction(event) {
    // Both in window pixels, so the editor's scale cancels out.
    const box = scrubber.getBoundingClientRect();
    return box.width > 0 ? clamp((event.clientX - box.left) / box.width, 0, 1) : 0;
  }

  function endScrub(event) {
    if (scrub === null || event.pointerId !== scrubPointer) return;
    const seconds = scrub * (Number(state.d) || 0);
    scrub = null;
    scrubPointer = null;
    if (scrubber.hasPointerCapture(event.pointerId)) scrubber.releasePointerCapture(event.pointerId);
    // Shown at once, so the bar does not jump back before the plug-in confirms.
    state = { ...state, t: seconds };
    native.seek(seconds);
    draw();
  }

  function togglePlay() {
    if (state.p === true) native.pause();
    else native.play();
  }

  open.addEventListener('click', () => native.openFile());
  close.addEventListener('click', () => native.closeFile());
  rewind.addEventListener('click', () => native.seek(0));
  play.addEventListener('click', togglePlay);
  loop.addEventListener('click', () => native.setLoop(state.l !== true));
  exportButton.addEventListener('click', () => native.exportFile());
  for (const button of compareButtons) {
    // The comparison is the plug-in's own Bypass: same latency, no click.
    button.addEventListener('click', () => bypassRelay.setValue(button.dataset.bypass === '1'));
  }

  scrubber.addEventListener('pointerdown', (event) => {
    if (event.button !== 0 || !state.f) return;
    scrub = scrubFraction(event);
    scrubPointer = event.pointerId;
    scrubber.setPointerCapture(event.pointerId);
    draw();
    event.preventDefault();
  });
  scrubber.addEventListener('pointermove', (event) => {
    if (scrub === null || event.pointerId !== scrubPointer) return;
    scrub = scrubFraction(event);
    draw();
  });
  scrubber.addEventListener('pointerup', endScrub);
  scrubber.addEventListener('pointercancel', endScrub);

  document.addEventListener('keydown', (event) => {
    if (event.key !== ' ' || bar.hidden || !state.f) return;
    // Buttons, knobs and switches use the space bar themselves.
    if (event.target instanceof Element && event.target.closest('button, input, .knob, .toggle')) return;
    event.preventDefault();
    togglePlay();
  });

  bypassRelay.valueChangedEvent.addListener(draw);

  return {
    isVisible: () => !bar.hidden,
    show() {
      setHidden(bar, false);
      draw();
    },
    onStatus(player) {
      state = player;
      draw();
    },
  };
}

// ---------------------------------------------------------------- export panel

function setUpExportPanel() {
  const byId = (id) => document.getElementById(id);
  const panel = byId('render-panel');
  const title = byId('render-title');
  const intro = byId('render-intro');
  const progress = byId('render-progress');
  const fill = byId('render-fill');
  const percent = byId('render-percent');
  const message = byId('render-message');
  const cancel = byId('render-cancel');
  const close = byId('render-close');
  const reveal = byId('render-reveal');
  let job = null;
  let dismissed = false;

  function draw() {
    setHidden(panel, !job);
    if (!job) return;
    const words = texts.export;
    const running = job.s === 'running';
    const done = job.s === 'done';
    const failed = !running && !done;

    setText(title, running ? words.titleRunning : done ? words.titleDone : words.titleFailed);
    setHidden(intro, failed);
    if (!failed) {
      // A function, so that a "$" in the file name is not read as a replacement pattern.
      setText(intro, (running ? words.introRunning : words.introDone).replace('{name}', () => job.name ?? ''));
    }
    setHidden(progress, !running);
    if (running) {
      const fraction = clamp(Number(job.p) || 0, 0, 1);
      setWidth(fill, `${(fraction * 100).toFixed(1)}%`);
      // The small bias keeps 0.29 at 29 % despite binary fractions.
      setText(percent, `${Math.floor(fraction * 100 + 1e-9)} %`);
    }
    setHidden(message, !failed);
    if (failed) setText(message, words.errors[job.e] ?? words.errors.unknown);
    setText(cancel, words.cancel);
    setText(close, words.close);
    setText(reveal, words.reveal);
    setHidden(cancel, !running);
    setHidden(close, running);
    setHidden(reveal, !done);
  }

  cancel.addEventListener('click', () => native.cancelRender());
  reveal.addEventListener('click', () => native.revealRenderedFile());
  close.addEventListener('click', () => {
    // Status events already on their way still carry the job; they must not reopen it.
    dismissed = true;
    native.closeRender();
    job = null;
    draw();
  });

  return function onStatus(status) {
    if (dismissed) {
      if (status.ren) return;
      dismissed = false;
    }
    job = status.ren ?? null;
    draw();
  };
}

// ---------------------------------------------------------------- hover help

function setUpHoverHelp() {
  const tooltip = document.getElementById('tooltip');
  const title = document.getElementById('tip-title');
  const what = document.getElementById('tip-what');
  const how = document.getElementById('tip-how');
  let pending = 0;
  let hiddenAt = null;
  let pressed = false;

  function hide() {
    clearTimeout(pending);
    if (!tooltip.hidden) hiddenAt = performance.now();
    setHidden(tooltip, true);
  }

  function place(element) {
    const box = element.getBoundingClientRect();
    const editorBox = editor.getBoundingClientRect();
    const left = (box.left - editorBox.left) / scale;
    const top = (box.top - editorBox.top) / scale;
    const width = box.width / scale;
    const height = box.height / scale;
    // offsetWidth and offsetHeight round; the box divided by the scale does not.
    const tipBox = tooltip.getBoundingClientRect();
    const tipWidth = tipBox.width / scale;
    const tipHeight = tipBox.height / scale;
    const x = clamp(left + width / 2 - tipWidth / 2, TOOLTIP_MARGIN, BASE_WIDTH - tipWidth - TOOLTIP_MARGIN);
    let y = top + height + TOOLTIP_MARGIN;
    if (y + tipHeight > BASE_HEIGHT - TOOLTIP_MARGIN) y = top - TOOLTIP_MARGIN - tipHeight;
    y = clamp(y, TOOLTIP_MARGIN, BASE_HEIGHT - tipHeight - TOOLTIP_MARGIN);
    tooltip.style.left = `${x}px`;
    tooltip.style.top = `${y}px`;
  }

  function show(element) {
    const entry = texts.help[element.dataset.help ?? element.dataset.param];
    if (!entry || pressed) return;
    setText(title, entry.title);
    setText(what, entry.what);
    setText(how, entry.how ?? '');
    setHidden(tooltip, false);
    place(element);
  }

  for (const element of document.querySelectorAll('[data-help], [data-param]')) {
    element.addEventListener('pointerenter', () => {
      clearTimeout(pending);
      // Moving straight on from one card to the next skips the wait.
      const quick = hiddenAt !== null && performance.now() - hiddenAt < QUICK_HELP_WINDOW_MS;
      pending = setTimeout(() => show(element), quick ? QUICK_HELP_DELAY_MS : HELP_DELAY_MS);
    });
    element.addEventListener('pointerleave', hide);
  }

  // Seen before any control handles the press: no help while dragging or clicking.
  window.addEventListener('pointerdown', () => {
    pressed = true;
    clearTimeout(pending);
    setHidden(tooltip, true);
  }, { capture: true });
  const release = () => { pressed = false; };
  window.addEventListener('pointerup', release, { capture: true });
  window.addEventListener('pointercancel', release, { capture: true });
}

// ---------------------------------------------------------------- start-up

async function loadDefaults() {
  try {
    const response = await fetch('defaults.json');
    return response.ok ? await response.json() : {};
  } catch {
    console.warn('could not load defaults.json');
    return {};
  }
}

// The canvases' labels use faces that nothing in the document asks for: the first draw only starts
// their download, so the displays are drawn again once they have arrived.
function redrawWhenCanvasFontsArrive() {
  const mono = cssToken('mono');
  Promise.all([document.fonts.load(`8px ${mono}`), document.fonts.load(`500 7px ${mono}`)]).then(() => {
    drawMeter();
    drawHistory();
  }, () => {});
}

async function start() {
  defaults = await loadDefaults();

  const knobs = [...document.querySelectorAll('.knob')].map(setUpKnob);
  document.querySelectorAll('.toggle').forEach(setUpToggle);

  const learnOnStatus = setUpLearnButtons();
  const presets = setUpPresetPicker();
  setUpUiModeSwitch();
  setUpHoverHelp();
  const exportOnStatus = setUpExportPanel();
  const player = setUpPlayer(getToggleState('bypass'));
  document.getElementById('manual-button').addEventListener('click', () => native.openManual());

  const state = await native.getUiState();
  if (state) {
    texts = chooseTexts(state.language, state.platform ?? '');
    applyUiMode(state.uiMode === 'advanced' ? 'advanced' : 'simple');
    presets.fill(state.presets, state.preset);
    if (state.standalone === true) {
      applyStandaloneLayout();
      player.show();
    }
  } else {
    applyUiMode('simple');
    presets.fill([], -1);
  }

  const backend = window.__JUCE__.backend;
  backend.addEventListener('status', (status) => {
    learnOnStatus(status);
    presets.onStatus(status);
    exportOnStatus(status);
    if (status.pl) player.onStatus(status.pl);
  });

  const dropHint = document.getElementById('drop-hint');
  backend.addEventListener('fileDrag', (dragging) => {
    if (dragging === true) setText(document.getElementById('drop-hint-text'), texts.player.dropHint);
    setHidden(dropHint, !(dragging === true && player.isVisible()));
  });

  meter.ceilingRelay = getSliderState('ceiling');
  meter.ceilingRelay.valueChangedEvent.addListener(drawMeter);
  meterCanvas.addEventListener('click', () => {
    meter.clipLatched = false;
    drawMeter();
  });

  const rideKnobs = knobs.filter((knob) => knob.element.dataset.param === 'ride');
  setUpChoiceSwitch(document.querySelector('.segmented[data-param="mode"]'), (index) => {
    // In Ride mode the plug-in writes Ride itself; the knob is only a display.
    rideKnobs.forEach((knob) => knob.setReadOnly(index === 0));
  });

  backend.addEventListener('meter', showFrame);

  fitToWindow();
  window.addEventListener('resize', fitToWindow);

  drawMeter();
  drawHistory();
  redrawWhenCanvasFontsArrive();

  // Last: before it the plug-in sends nothing, and its bridge may not exist yet.
  native.uiReady();
}

start();
