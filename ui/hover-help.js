// SPDX-License-Identifier: AGPL-3.0-or-later
// The help that appears when the pointer rests on a control, placed beside it inside the editor.
import { HELP_DELAY_MS } from './help.js';
import { clamp, setHidden, setText } from './dom.js';
import { BASE_HEIGHT, BASE_WIDTH, editor, editorScale } from './layout.js';
import { pageTexts } from './texts.js';

const QUICK_HELP_DELAY_MS = 60;
const QUICK_HELP_WINDOW_MS = 400;
const TOOLTIP_MARGIN = 8;

export function setUpHoverHelp() {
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
    const scale = editorScale();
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
    const entry = pageTexts().help[element.dataset.help ?? element.dataset.param];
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
