// SPDX-License-Identifier: AGPL-3.0-or-later
// The panel's switches and buttons: on/off toggles and segmented choices on their relays, the
// Simple/Advanced switch, Learn, and the preset picker.
import { getComboBoxState, getToggleState } from './juce/index.js';
import { setAttr, setHidden, setText } from './dom.js';
import { byName, native } from './native.js';
import { UI_STATE } from './protocol.js';
import { pageTexts } from './texts.js';

const LEARN_DONE_MS = 2500;
const root = document.documentElement;

export function setUpToggle(element) {
  const relay = getToggleState(element.dataset.param);
  const readout = element.querySelector('.readout');

  function redraw() {
    const on = Boolean(relay.getValue());
    setAttr(element, 'aria-checked', String(on));
    if (readout) setText(readout, on ? pageTexts().panel.on : pageTexts().panel.off);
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

export function setUpChoiceSwitch(element, onChange) {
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

export function applyUiMode(mode) {
  setAttr(root, 'data-ui', mode);
  for (const button of document.querySelectorAll('#ui-mode button')) {
    setAttr(button, 'aria-checked', String(button.dataset.mode === mode));
  }
}

export function setUpUiModeSwitch() {
  for (const button of document.querySelectorAll('#ui-mode button')) {
    button.addEventListener('click', async () => {
      const mode = button.dataset.mode;
      applyUiMode(mode);
      const state = byName(UI_STATE, await native.setUiMode(mode));
      if (state) applyUiMode(state.uiMode);
    });
  }
}

export function setUpLearnButtons() {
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
    const words = pageTexts().panel;
    if (lastCount === null) lastCount = status.learnCount;
    if (status.learnCount !== lastCount) {
      // The plug-in has already moved Target itself; the page only reports it.
      lastCount = status.learnCount;
      running = false;
      show('done', words.learned(Number(status.learnedTarget).toFixed(1)));
      clearTimeout(doneTimer);
      doneTimer = setTimeout(() => show('idle', words.learn), LEARN_DONE_MS);
      return;
    }
    running = status.learning === 1;
    if (running) show('learning', words.listening(Math.round(status.learnProgress * 100)));
    else if (buttons[0].dataset.state === 'learning') show('idle', words.learn);
  };
}

export function setUpPresetPicker() {
  const button = document.getElementById('preset-button');
  const menu = document.getElementById('preset-menu');
  const nameElement = document.getElementById('preset-name');
  let names = [];
  let current = -1;

  function render() {
    setText(nameElement, names[current] ?? pageTexts().panel.preset);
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
          const state = byName(UI_STATE, await native.selectPreset(position));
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
      const index = Number.isInteger(status.preset) ? status.preset : -1;
      if (index === current) return;
      current = index;
      render();
    },
  };
}
