// SPDX-License-Identifier: AGPL-3.0-or-later
// The editor is laid out at 960 x 600 base pixels and scaled as a whole to the window.

export const BASE_WIDTH = 960;
export const BASE_HEIGHT = 600;

export const editor = document.getElementById('editor');

// Shared by the knob drag and the tooltip placement, which both work in base pixels.
let scale = 1;

export const editorScale = () => scale;

export function fitToWindow() {
  scale = Math.min(window.innerWidth / BASE_WIDTH, window.innerHeight / BASE_HEIGHT);
  editor.style.transform = `scale(${scale})`;
}
