// SPDX-License-Identifier: AGPL-3.0-or-later
// Writes to the document that happen only on a real change, and the small formatting helpers the
// page's parts share. Status events arrive 30 times a second: rewriting an unchanged text replaces
// its node, and WebKit drops a click whose pressed node vanished.

const root = document.documentElement;

export function setText(element, text) {
  if (element.textContent !== text) element.textContent = text;
}

export function setHidden(element, hidden) {
  if (element.hidden !== hidden) element.hidden = hidden;
}

export function setDisabled(element, disabled) {
  if (element.disabled !== disabled) element.disabled = disabled;
}

export function setAttr(element, name, value) {
  if (element.getAttribute(name) !== value) element.setAttribute(name, value);
}

export function setClass(element, name, on) {
  if (element.classList.contains(name) !== on) element.classList.toggle(name, on);
}

// The style object normalises what it is given ("37.50%" reads back "37.5%"),
// so the last written value is remembered instead.
const writtenWidths = new WeakMap();
export function setWidth(element, width) {
  if (writtenWidths.get(element) === width) return;
  writtenWidths.set(element, width);
  element.style.width = width;
}

export const clamp = (value, low, high) => Math.min(high, Math.max(low, value));

export function formatSigned(value, decimals) {
  let text = value.toFixed(decimals);
  if (Number(text) === 0) text = (0).toFixed(decimals);
  return Number(text) > 0 ? `+${text}` : text;
}

export function formatUnsigned(value, decimals) {
  const text = value.toFixed(decimals);
  return Number(text) === 0 ? (0).toFixed(decimals) : text;
}

export function cssToken(name) {
  return getComputedStyle(root).getPropertyValue(`--${name}`).trim();
}
