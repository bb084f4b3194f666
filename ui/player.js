// SPDX-License-Identifier: AGPL-3.0-or-later
// The stand-alone's player bar: open, play, scrub, loop, compare with the original, export.
import { clamp, setAttr, setClass, setDisabled, setHidden, setText, setWidth } from './dom.js';
import { native } from './native.js';
import { pageTexts } from './texts.js';

function formatTime(seconds) {
  const whole = Math.max(0, Math.floor(Number.isFinite(seconds) ? seconds : 0));
  const hours = Math.floor(whole / 3600);
  const minutes = Math.floor((whole % 3600) / 60);
  const secs = String(whole % 60).padStart(2, '0');
  return hours > 0 ? `${hours}:${String(minutes).padStart(2, '0')}:${secs}` : `${minutes}:${secs}`;
}

export function setUpPlayer(bypassRelay) {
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
  let state = { file: '', playing: false, looping: false, position: 0, duration: 0, error: '' };
  let scrub = null;
  let scrubPointer = null;

  function draw() {
    const words = pageTexts().player;
    setText(open, words.open);
    setText(loop, words.loop);
    setText(exportButton, words.export);
    for (const button of compareButtons) {
      setText(button, button.dataset.bypass === '1' ? words.original : words.tolvane);
    }

    const error = state.error ? (words.errors[state.error] ?? words.errors.unknown) : '';
    setText(name, error || state.file || words.noFile);
    setClass(name, 'error', error !== '');
    setAttr(name, 'title', state.file || '');

    const noFile = !state.file;
    setHidden(close, noFile);
    for (const button of [rewind, play, loop, exportButton]) setDisabled(button, noFile);
    setClass(scrubber, 'disabled', noFile);

    setAttr(play, 'data-playing', String(state.playing === true));
    setAttr(play, 'aria-label', state.playing === true ? words.pause : words.play);
    setAttr(rewind, 'aria-label', words.rewind);
    setAttr(close, 'aria-label', words.close);
    setAttr(scrubber, 'aria-label', words.position);
    setAttr(loop, 'aria-pressed', String(state.looping === true));

    const duration = Number(state.duration) || 0;
    const shown = scrub !== null ? scrub * duration : Number(state.position) || 0;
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
    const seconds = scrub * (Number(state.duration) || 0);
    scrub = null;
    scrubPointer = null;
    if (scrubber.hasPointerCapture(event.pointerId)) scrubber.releasePointerCapture(event.pointerId);
    // Shown at once, so the bar does not jump back before the plug-in confirms.
    state = { ...state, position: seconds };
    native.seek(seconds);
    draw();
  }

  function togglePlay() {
    if (state.playing === true) native.pause();
    else native.play();
  }

  open.addEventListener('click', () => native.openFile());
  close.addEventListener('click', () => native.closeFile());
  rewind.addEventListener('click', () => native.seek(0));
  play.addEventListener('click', togglePlay);
  loop.addEventListener('click', () => native.setLoop(state.looping !== true));
  exportButton.addEventListener('click', () => native.exportFile());
  for (const button of compareButtons) {
    // The comparison is the plug-in's own Bypass: same latency, no click.
    button.addEventListener('click', () => bypassRelay.setValue(button.dataset.bypass === '1'));
  }

  scrubber.addEventListener('pointerdown', (event) => {
    if (event.button !== 0 || !state.file) return;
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
    if (event.key !== ' ' || bar.hidden || !state.file) return;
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
