// SPDX-License-Identifier: AGPL-3.0-or-later
// Tolvane editor: starts the page. Every control value lives in a plug-in parameter and reaches
// the page through JUCE's relays; the rest arrives as the protocol's "status", "meter" and
// "fileDrag" events. The page keeps no setting of its own.
import { getToggleState } from './juce/index.js';
import { setHidden, setText } from './dom.js';
import { fitToWindow } from './layout.js';
import { byName, native } from './native.js';
import { EVENT, METER, PLAYER, RENDER, STATUS, UI_STATE } from './protocol.js';
import { chooseLanguage, pageTexts } from './texts.js';
import { setUpKnob } from './knob.js';
import {
  applyUiMode, setUpChoiceSwitch, setUpLearnButtons, setUpPresetPicker, setUpToggle, setUpUiModeSwitch,
} from './controls.js';
import {
  applyStandaloneLayout, drawHistory, drawMeter, redrawWhenCanvasFontsArrive, setUpMeter, showFrame,
} from './displays.js';
import { setUpPlayer } from './player.js';
import { setUpExportPanel } from './export-panel.js';
import { setUpHoverHelp } from './hover-help.js';

async function loadDefaults() {
  try {
    const response = await fetch('defaults.json');
    return response.ok ? await response.json() : {};
  } catch {
    console.warn('could not load defaults.json');
    return {};
  }
}

// A status event under the protocol's names, its export job and player too.
function readStatus(payload) {
  const status = byName(STATUS, payload);
  if (status?.render) status.render = byName(RENDER, status.render);
  if (status?.player) status.player = byName(PLAYER, status.player);
  return status;
}

async function start() {
  const defaults = await loadDefaults();

  const knobs = [...document.querySelectorAll('.knob')].map((element) => setUpKnob(element, defaults));
  document.querySelectorAll('.toggle').forEach(setUpToggle);

  const learnOnStatus = setUpLearnButtons();
  const presets = setUpPresetPicker();
  setUpUiModeSwitch();
  setUpHoverHelp();
  const exportOnStatus = setUpExportPanel();
  const player = setUpPlayer(getToggleState('bypass'));
  document.getElementById('manual-button').addEventListener('click', () => native.openManual());

  const state = byName(UI_STATE, await native.getUiState());
  if (state) {
    chooseLanguage(state.language, state.platform ?? '', state.format ?? '');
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
  backend.addEventListener(EVENT.status, (payload) => {
    const status = readStatus(payload);
    learnOnStatus(status);
    presets.onStatus(status);
    exportOnStatus(status);
    if (status.player) player.onStatus(status.player);
  });

  const dropHint = document.getElementById('drop-hint');
  backend.addEventListener(EVENT.fileDrag, (dragging) => {
    if (dragging === true) setText(document.getElementById('drop-hint-text'), pageTexts().player.dropHint);
    setHidden(dropHint, !(dragging === true && player.isVisible()));
  });

  setUpMeter();

  const rideKnobs = knobs.filter((knob) => knob.element.dataset.param === 'ride');
  setUpChoiceSwitch(document.querySelector('.segmented[data-param="mode"]'), (index) => {
    // In Ride mode the plug-in writes Ride itself; the knob is only a display.
    rideKnobs.forEach((knob) => knob.setReadOnly(index === 0));
  });

  backend.addEventListener(EVENT.meter, (frame) => showFrame(byName(METER, frame)));

  fitToWindow();
  window.addEventListener('resize', fitToWindow);

  drawMeter();
  drawHistory();
  redrawWhenCanvasFontsArrive();

  // Last: before it the plug-in sends nothing, and its bridge may not exist yet.
  native.uiReady();
}

start();
